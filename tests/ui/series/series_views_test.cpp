/*
 * Drives a real series page and its card painter with Qt signals, clicks and scrolling, and checks
 * the category rows, the grid and the poster requests they cause. Most tests follow one path: a
 * JSON catalogue is handed to the page through a data manager signal, background work is waited
 * out, then widgets and the request log of a local HTTP server are read. The delegate test skips
 * the page and paints into an image directly. Since work arrives in queued batches, counts are
 * meaningful only after the fixture's waits, and a click on a category must come before the grid
 * is inspected.
 */
#include "ui/series/series_delegate.h"
#include "ui/series/series_page.h"

#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/image_loader.h"
#include "core/watch_history.h"
#include "core/xtream_api.h"
#include "support/fake_http_server.h"
#include "support/held_answer.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/category_row.h"
#include "utils/json_parse.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zelvo::CatalogueRecord;
using zelvo::SeriesDelegate;
using zelvo::SeriesPage;
using zelvo::SharedCategoryRowWidget;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;
using zelvo::test::wait_until;

namespace {

// Encodes a plain red 40 by 60 picture in memory. The bytes are converted by length, so the zero
// bytes inside a PNG survive the trip into the string.
std::string png_body() {
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Members are built from top to bottom, and the order matters: the window needs the database and
// language manager, the data manager needs the provider's address, and the page needs the window
// and the manager.
class SeriesViewsTest : public testing::Test {
protected:
    SeriesViewsTest() {
        zelvo::setup_logging();
        // The image is encoded once per fixture and kept in the handler. Whatever follows "/p/"
        // gets the same picture, so tests can invent poster numbers freely and tell them apart by
        // path.
        posters.on_prefix("/p/", [body = png_body()](const zelvo::test::Request&) {
            return Reply::text(body, 200, "image/png");
        });
    }
    ~SeriesViewsTest() override {
        // The page holds the window's address and a share of the manager, so it goes first, while
        // both still exist.
        page.reset();
        manager.reset();
    }

    // Returns a value, so it checks with EXPECT: the ASSERT macros need a void function. A failure
    // here is recorded and the test carries on.
    SeriesPage& open_with(const boost::json::value& catalogue, QSize size = {1600, 1000}) {
        page = std::make_unique<SeriesPage>(&window, manager);
        page->resize(size);
        // Emitting the signal by hand stands for a finished load, so the test controls the whole
        // catalogue. The value is copied into arena storage before sharing, which leaves the
        // caller's JSON untouched.
        Q_EMIT manager->data_loaded("series", zelvo::catalogue_payload::share(boost::json::value(
                                                  catalogue, zelvo::catalogue_payload::make_arena())));
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        idle();
        return *page;
    }
    // Waits until the page shows what it was last asked for: catalogues, the rows view and grid
    // lists are worked out off the GUI thread.
    void idle() const { ASSERT_TRUE(wait_until([&] { return !page->busy(); })); }
    std::string poster(int i) const { return posters.base_url() + "/p/" + std::to_string(i) + ".png"; }

    // Returns the rows in layout order. Layout items without a widget, and widgets of another
    // class, give a null cast and are skipped, so the result can be shorter than the layout's
    // count.
    std::vector<SharedCategoryRowWidget*> rows() const {
        std::vector<SharedCategoryRowWidget*> found;
        for (int i = 0; i < page->scroll_layout()->count(); ++i)
            if (auto* row = qobject_cast<SharedCategoryRowWidget*>(page->scroll_layout()->itemAt(i)->widget()))
                found.push_back(row);
        return found;
    }
    static QString header(SharedCategoryRowWidget* row) { return row->findChild<QLabel*>()->text(); }
    // Needs a row with at least one card whose record has a string name; an empty list would give
    // a null item here.
    static std::string first_name(SharedCategoryRowWidget* row) {
        const auto record = row->list_widget()->item(0)->data(Qt::UserRole).value<CatalogueRecord>();
        return std::string(record->at("name").as_string());
    }
    // A set hides repeated requests and their order. Tests that care how often a poster was
    // fetched must count the request log itself.
    std::set<std::string> poster_paths() const {
        std::set<std::string> paths;
        for (const auto& request : posters.requests()) paths.insert(request.path);
        return paths;
    }
    // The range is half open: paths(0, 50) holds /p/0.png to /p/49.png, which matches a grid of 50
    // cards numbered from 0.
    static std::set<std::string> paths(int from, int to) {
        std::set<std::string> out;
        for (int i = from; i < to; ++i) out.insert("/p/" + std::to_string(i) + ".png");
        return out;
    }
    // Lets queued batches and layouts run until no batch is waiting, however slow the machine.
    void settle() {
        // Background work comes first because its result can queue new batches; looking at the
        // batch flag earlier could find it clear too soon. The final event pass lets layout
        // changes already posted take effect.
        idle();
        EXPECT_TRUE(wait_until([&] { return !page->top_up_pending(); }));
        QCoreApplication::processEvents();
    }

    FakeHttpServer provider;
    FakeHttpServer posters;
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    zelvo::MainWindow window{db, lang, std::nullopt};
    std::shared_ptr<zelvo::DataManager> manager = std::make_shared<zelvo::DataManager>(
        std::make_shared<zelvo::XtreamAPI>(provider.base_url(), "user", "pass"), std::nullopt,
        [](const QString&) {});
    std::unique_ptr<SeriesPage> page;
};

boost::json::value parse(const std::string& text) { return zelvo::json_parse::parse(text); }

}  // namespace

TEST_F(SeriesViewsTest, RowsFollowTheProviderOrderOneForEachCategoryWithSeries) {
    // Stored before the page exists, so the setting is already there when the rows are built.
    db.set_setting("hidden_categories", R"({"series": ["2"]})");
    // Ids come as numbers and as strings, and must meet in one group: d2 has "1", d1 has 1, and
    // both land under drama. "Kids" is a bare string serving as id and name. "Empty" has no
    // series, and neither the category 17 nor the stream "x" yields a row, which leaves three.
    open_with(parse(R"({"categories": [{"category_id": 1, "category_name": "drama"}, {"category_id": "9", "category_name": "Empty"},)"
                    R"( "Kids", {"category_id": "2", "category_name": "Hidden one"}, 17],)"
                    R"( "streams": [{"name": "k", "category_id": "Kids"}, {"name": "d2", "category_id": "1", "added": 1},)"
                    R"( {"name": "h", "category_id": 2}, {"name": "d1", "category_id": 1, "added": 2},)"
                    R"( {"name": "lost", "category_id": "77"}, "x"]})"));
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(header(rows()[0]), QStringLiteral("drama")) << "names as received, not upper-cased";
    EXPECT_EQ(header(rows()[1]), QStringLiteral("Kids"));
    EXPECT_EQ(header(rows()[2]), QStringLiteral("Hidden one")) << "hidden categories keep their row";
    EXPECT_EQ(rows()[0]->list_widget()->count(), 2);
    EXPECT_EQ(first_name(rows()[0]), "d1") << "sorted newest first";
    // Keys in order of first appearance; an id that no category has is grouped but shown nowhere.
    std::vector<std::string> keys;
    for (const auto& group : page->series_by_cat_data()) keys.push_back(group.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"Kids", "1", "2", "77"}));
    EXPECT_EQ(page->content_stack()->currentIndex(), 0);
}

TEST_F(SeriesViewsTest, ASortChangeOnAllRebuildsFromTheFirstFiveAndAnEmptyArrivalKeepsBothViews) {
    boost::json::array categories;
    boost::json::array streams;
    // Each category gets a "b" card with the larger added value and an "a" card with the smaller.
    // Newest first puts b0 in front; the other sort order must bring a0 there, so the first card
    // reveals which order was applied.
    for (int c = 0; c < 12; ++c) {
        categories.push_back({{"category_id", c}, {"category_name", "C" + std::to_string(c)}});
        streams.push_back({{"name", "b" + std::to_string(c)}, {"category_id", c}, {"added", 2}});
        streams.push_back({{"name", "a" + std::to_string(c)}, {"category_id", c}, {"added", 1}});
    }
    // A short window: the first five rows already need scrolling.
    open_with(boost::json::object{{"categories", categories}, {"streams", streams}}, {900, 600});
    settle();
    ASSERT_EQ(rows().size(), 5u);
    // Reaching the end asks for one more batch: 5 rows become 10 of the 12. The new rows push the
    // end away again, so the last two stay unloaded.
    page->scroll_area()->verticalScrollBar()->setValue(page->scroll_area()->verticalScrollBar()->maximum());
    settle();
    EXPECT_EQ(rows().size(), 10u);
    EXPECT_EQ(first_name(rows()[0]), "b0");

    // Back to the top before sorting. Left at the end, the rebuilt view could ask for another
    // batch and the count would no longer be five.
    page->scroll_area()->verticalScrollBar()->setValue(0);
    page->sort_combo()->setCurrentIndex(1);
    settle();
    ASSERT_EQ(rows().size(), 5u) << "a rebuild starts again at the first five";
    EXPECT_EQ(first_name(rows()[0]), "a0");
    EXPECT_EQ(page->loaded_row_count(), 5u);

    // A grid is shown; then a catalogue without series arrives.
    page->cat_list()->setCurrentRow(4);
    QTest::mouseClick(page->cat_list()->viewport(), Qt::LeftButton, {},
                      page->cat_list()->visualItemRect(page->cat_list()->item(4)).center());
    idle();
    ASSERT_EQ(page->ser_list()->count(), 2);
    // The category list does follow the new catalogue: its first four entries are fixed, and "Z"
    // makes five. Row 4 is therefore the first category in these tests. The grid and rows, in
    // contrast, must keep what they had.
    Q_EMIT manager->data_ready("series", zelvo::catalogue_payload::share(parse(R"({"categories": ["Z"], "streams": []})")));
    settle();
    EXPECT_EQ(page->cat_list()->count(), 5);
    EXPECT_EQ(page->ser_list()->count(), 2) << "the grid keeps its cards";
    EXPECT_EQ(rows().size(), 5u) << "the rows stay";
}

TEST_F(SeriesViewsTest, TheGridAddsFiftyCardsPerBatchAndAsksForTheirPostersOnly) {
    boost::json::array streams;
    for (int i = 0; i < 120; ++i) {
        boost::json::object record{{"name", "S" + std::to_string(i)}, {"category_id", "1"}};
        // cover first; stream_icon when cover is missing or empty; non-objects never become cards.
        if (i % 3 == 0) record["cover"] = poster(i);
        if (i % 3 == 1) record["cover"] = "", record["stream_icon"] = poster(i);
        if (i % 3 == 2) record["stream_icon"] = poster(i);
        streams.push_back(record);
        // Stray numbers go in at i = 0, 40 and 80. If they were counted as cards, the batches
        // would no longer line up with the poster numbers and the total would be 123.
        if (i % 40 == 0) streams.push_back(7);
    }
    open_with(boost::json::object{{"categories", boost::json::array{"1"}}, {"streams", streams}}, {900, 700});
    // The item's rectangle is relative to the viewport, so the entry has to be scrolled into view
    // first or the click could miss it in this low window.
    page->cat_list()->scrollToBottom();
    QTest::mouseClick(page->cat_list()->viewport(), Qt::LeftButton, {},
                      page->cat_list()->visualItemRect(page->cat_list()->item(4)).center());
    idle();
    QScrollBar* bar = page->ser_list()->verticalScrollBar();
    for (int expected : {50, 100, 120}) {
        settle();
        EXPECT_EQ(page->ser_list()->count(), expected);
        // A lower bound is enough for waiting. The exact set comparison below then shows that no
        // poster of a later batch was requested early.
        ASSERT_TRUE(wait_until([&] { return posters.requests().size() >= static_cast<std::size_t>(expected); }));
        settle();
        EXPECT_EQ(poster_paths(), paths(0, expected)) << "each batch asks for its own posters";
        for (const auto& request : posters.requests()) EXPECT_EQ(request.query_value("w"), "200");
        // Moves to the end to trigger the batch that the next pass expects; after 120 cards
        // nothing is left to add.
        bar->setValue(bar->maximum());
    }
    ASSERT_TRUE(wait_until([&] { return !page->ser_list()->item(119)->icon().isNull(); }));
}

TEST_F(SeriesViewsTest, APosterForAGridCardThatIsGoneIsReportedAndSetOnNoCard) {
    zelvo::test::HeldAnswer held(Reply::text(png_body(), 200, "image/png"));
    posters.on("/held.png", held.handler());
    open_with(boost::json::object{
        {"categories", boost::json::array{"1", "2"}},
        {"streams", boost::json::array{
                        boost::json::object{{"name", "A"}, {"category_id", "1"}, {"cover", posters.base_url() + "/held.png"}},
                        boost::json::object{{"name", "B"}, {"category_id", "2"}}}}});
    const auto choose = [&](int row) {
        QTest::mouseClick(page->cat_list()->viewport(), Qt::LeftButton, {},
                          page->cat_list()->visualItemRect(page->cat_list()->item(row)).center());
        idle();
        settle();
    };
    // The strip of the rows view asks first; the grid card of the same series waits for that download,
    // and is gone, with the whole grid, when the next category is chosen.
    ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
    QListWidget* strip = nullptr;
    for (SharedCategoryRowWidget* row : rows())
        if (first_name(row) == "A") strip = row->list_widget();
    ASSERT_NE(strip, nullptr);
    choose(4);
    ASSERT_EQ(page->ser_list()->count(), 1);
    choose(5);
    ASSERT_EQ(page->ser_list()->count(), 1);

    const auto log = [] { return zelvo::test::read_file(zelvo::test::test_dirs().appdata / "Zelvo_Player" / "app.log"); };
    // The log may already hold text from earlier, so the search starts at its present length and
    // finds only what the release causes.
    const std::size_t before = log().size();
    held.release();
    ASSERT_TRUE(wait_until([&] { return log().find("Error setting series icon: ", before) != std::string::npos; }));
    const std::string text = log();
    const std::size_t at = text.find("Error setting series icon: ", before);
    // If the message is on the very first line, rfind returns npos, and adding 1 wraps to 0, the
    // start of the text.
    const std::size_t start = text.rfind('\n', at) + 1;
    const std::string line = text.substr(start, text.find('\n', at) - start);
    EXPECT_THAT(line, testing::HasSubstr(".ui.series_page - ERROR - "));
    EXPECT_THAT(line, testing::EndsWith("Error setting series icon: the card is gone"));
    // The strip's card, still there, has its poster; the card that came in the gone one's place has none.
    ASSERT_TRUE(wait_until([&] { return !strip->item(0)->icon().isNull(); }));
    EXPECT_TRUE(page->ser_list()->item(0)->icon().isNull());
}

TEST_F(SeriesViewsTest, ViewsThatCannotScrollKeepAddingBatches) {
    boost::json::array categories;
    boost::json::array streams;
    // The first batch of five holds only categories without series, so it adds no row and nothing
    // to scroll. The page must go on unasked: 9 categories are worked through, but just 5, 6, 7
    // and G give rows.
    for (int c = 0; c < 5; ++c) categories.push_back({{"category_id", c}, {"category_name", "Empty"}});
    for (int c = 5; c < 8; ++c) {
        categories.push_back({{"category_id", c}, {"category_name", "Full"}});
        streams.push_back({{"name", "s"}, {"category_id", c}});
    }
    for (int i = 0; i < 120; ++i) streams.push_back({{"name", "g"}, {"category_id", "G"}});
    categories.push_back("G");
    open_with(boost::json::object{{"categories", categories}, {"streams", streams}});
    ASSERT_TRUE(wait_until([&] { return page->loaded_row_count() == 9; })) << "without any scrolling";
    EXPECT_EQ(rows().size(), 4u);

    page->cat_list()->scrollToBottom();
    QTest::mouseClick(page->cat_list()->viewport(), Qt::LeftButton, {},
                      page->cat_list()->visualItemRect(page->cat_list()->item(page->cat_list()->count() - 1)).center());
    idle();
    settle();
    // The grid stops as soon as it can scroll and its end is out of reach.
    QScrollBar* bar = page->ser_list()->verticalScrollBar();
    // How many cards fit depends on the platform's font and style, so the count is not fixed.
    // Either all 120 are in, or the bar must stand more than 20 short of its maximum.
    EXPECT_GE(page->ser_list()->count(), 50);
    if (page->ser_list()->count() < 120) {
        EXPECT_LT(bar->value(), bar->maximum() - 20);
    }
}

TEST_F(SeriesViewsTest, TwoGridCardsWithOneCoverBothGetIt) {
    const std::string cover = poster(1);
    open_with(boost::json::object{
        {"categories", boost::json::array{"1"}},
        {"streams", boost::json::array{boost::json::object{{"name", "A"}, {"category_id", "1"}, {"cover", cover}},
                                       boost::json::object{{"name", "B"}, {"category_id", "1"}, {"cover", cover}}}}});
    QTest::mouseClick(page->cat_list()->viewport(), Qt::LeftButton, {},
                      page->cat_list()->visualItemRect(page->cat_list()->item(4)).center());
    idle();
    ASSERT_EQ(page->ser_list()->count(), 2);
    ASSERT_TRUE(wait_until([&] {
        return !page->ser_list()->item(0)->icon().isNull() && !page->ser_list()->item(1)->icon().isNull();
    }));
    // Two cards in the strip and two in the grid share the cover, yet the server sees a single
    // download.
    EXPECT_EQ(posters.requests().size(), 1u);
}

TEST_F(SeriesViewsTest, TheHoveredCardsNameRunsUntilItsCardIsGone) {
    boost::json::array streams;
    for (int i = 0; i < 3; ++i)
        streams.push_back({{"name", "A name far too long for one poster card"}, {"category_id", "1"}});
    open_with(boost::json::object{{"categories", boost::json::array{"1"}}, {"streams", streams}});
    QTest::mouseClick(page->cat_list()->viewport(), Qt::LeftButton, {},
                      page->cat_list()->visualItemRect(page->cat_list()->item(4)).center());
    idle();
    QListWidget* grid = page->ser_list();
    QTest::mouseMove(grid->viewport(), grid->visualItemRect(grid->item(1)).center());
    ASSERT_TRUE(wait_until([&] { return page->scroll_timer()->isActive(); }));
    EXPECT_EQ(page->series_delegate()->hovered_index().row(), 1);
    EXPECT_EQ(page->scroll_timer()->interval(), 30);
    // The timer keeps running while the offset is read, so an exact value would be a race; a
    // minimum and evenness hold at whatever moment it is sampled.
    ASSERT_TRUE(wait_until([&] { return page->series_delegate()->scroll_offset() >= 4; }));
    EXPECT_EQ(page->series_delegate()->scroll_offset() % 2, 0);

    // The pointer leaving does not stop it; emptying the grid does.
    QTest::mouseMove(page->cat_list()->viewport(), {5, 5});
    // 100 ms spans about three intervals of 30 ms, enough for a stop on the next tick to show.
    zelvo::test::spin_for(100ms);
    EXPECT_TRUE(page->scroll_timer()->isActive());
    page->ser_list()->clear();
    ASSERT_TRUE(wait_until([&] { return !page->scroll_timer()->isActive(); }));
    EXPECT_FALSE(page->series_delegate()->hovered_index().isValid());
}

TEST_F(SeriesViewsTest, AStripCardAsksForItsCoverOnlyAndTheGridPainterNeverAsks) {
    QListWidget list;
    zelvo::ImageLoader loader;
    list.resize(400, 300);
    const boost::json::value cover(posters.base_url() + "/p/cover.png");
    const boost::json::value icon(posters.base_url() + "/p/icon.png");
    const boost::json::object cases[] = {
        {{"name", "c"}, {"cover", cover}, {"stream_icon", icon}},
        {{"name", "s"}, {"stream_icon", icon}},
        {{"name", "n"}, {"cover", nullptr}, {"stream_icon", icon}},
    };
    for (const boost::json::object& record : cases) {
        for (bool strip : {true, false}) {
            list.clear();
            auto* item = new QListWidgetItem;
            item->setData(Qt::UserRole, QVariant::fromValue(CatalogueRecord::owned(record)));
            list.addItem(item);
            // The loader is what separates the two uses: a strip's delegate gets one, the grid's
            // gets null and has no means of asking.
            SeriesDelegate delegate(&list, strip ? &loader : nullptr);
            QImage image(160, 240, QImage::Format_ARGB32);
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.rect = QRect(0, 0, 160, 240);
            delegate.paint(&painter, option, list.model()->index(0, 0));
            // An invalid index must be tolerated and must not add a request.
            delegate.paint(&painter, option, QModelIndex());
            painter.end();
            std::set<std::string> expected;
            // Of the six combinations one expects a request: the record with a real cover, painted
            // in a strip. A null cover counts as absent, and stream_icon is no substitute here.
            if (strip && record.contains("cover") && !record.at("cover").is_null()) expected.insert("/p/cover.png");
            // A request that should come is waited for; one that should not is given a moment.
            if (expected.empty()) zelvo::test::spin_for(150ms);
            else wait_until([&] { return poster_paths() == expected; });
            EXPECT_EQ(poster_paths(), expected) << boost::json::serialize(record) << (strip ? " in a strip" : " in the grid");
            // Cleared so that the next combination is judged by its own requests.
            posters.clear_requests();
        }
    }
}

TEST_F(SeriesViewsTest, CardsFollowTheThemeOfThePageAndOfTheirStrip) {
    // The series has no cover, so no poster can arrive and hide the placeholder colour.
    open_with(parse(R"({"categories": ["1"], "streams": [{"name": "n", "category_id": "1"}]})"));
    struct Case {
        const char* theme;
        QColor background;
        QColor placeholder;
    } cases[] = {
        {"light", QColor("#F8F8F8"), QColor("#DDD")},
        {"dark", QColor("#1E1E1E"), QColor("#111")},
        {"Light", QColor("#1E1E1E"), QColor("#111")},
    };
    for (const Case& c : cases) {
        page->apply_theme(QString::fromUtf8(c.theme));
        // Looked up again after the theme change, so no row pointer from before it is used.
        SharedCategoryRowWidget* row = rows().at(0);
        auto* painter = dynamic_cast<SeriesDelegate*>(row->list_widget()->itemDelegate());
        ASSERT_NE(painter, nullptr);
        EXPECT_EQ(painter->theme(), QString::fromUtf8(c.theme));
        EXPECT_EQ(page->series_delegate()->theme(), QString::fromUtf8(c.theme));
        QImage image(160, 240, QImage::Format_ARGB32);
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 160, 240);
        option.font = row->list_widget()->font();
        painter->paint(&p, option, row->list_widget()->model()->index(0, 0));
        p.end();
        // The image starts uninitialised, so both pixels must really be painted: (5, 5) lies in
        // the poster area, and (2, 215) below it, at the left edge of the 240 high card.
        EXPECT_EQ(image.pixelColor(5, 5), c.placeholder) << c.theme;
        EXPECT_EQ(image.pixelColor(2, 215), c.background) << c.theme;
    }
}
