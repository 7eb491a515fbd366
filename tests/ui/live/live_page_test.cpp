/*
 * Drives the live page through its fixture: build() makes a page, loaded() and ready() hand it a
 * catalogue as a cache answer or a download answer, and category_labels() and channel_names() read
 * back what its two lists show. History, favourites and settings come from stores beside the page,
 * so the moment a test writes to them decides what it expects. Tests that loop over cases build a
 * fresh page per case. Work on a catalogue goes on after its signal returns, so several tests wait
 * for it, and some repeat their checks once the search index exists, as both ways must give the
 * same rows. The last tests check that replaced pages and catalogues are released.
 */
#include "ui/live/live_page_fixture.h"

#include "core/catalogue_files.h"
#include "core/image_loader.h"
#include "core/xtream_api.h"
#include "support/held_poster_file.h"
#include "support/pictures.h"
#include "support/replaced_page.h"
#include "support/wait.h"
#include "ui/live/channel_delegate.h"
#include "ui/player/player_overlay.h"
#include "ui/widgets/category_list.h"

#include <boost/json/serialize.hpp>

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>
#include <utility>

using namespace std::chrono_literals;
using zelvo::CategoryId;
using zelvo::CataloguePayload;
using zelvo::LivePage;
using zelvo::test::HeldPosterFile;
using zelvo::test::LivePageFixture;
using zelvo::test::spin_for;
using zelvo::test::wait_until;

namespace {

using Labels = std::vector<QString>;
using Names = std::vector<std::string>;

// Streams 1 and 3 belong to News and stream 2 to Sports, which gives NEWS (2) and SPORTS (1). ALL,
// RECENTLY WATCHED and FAVORITES take rows 0 to 2 of the category list, so News is row 3 and
// Sports row 4; tests that pick row 4 depend on this.
constexpr const char* CATALOGUE = R"({
  "categories": [{"category_id": "1", "category_name": "News"}, {"category_id": "2", "category_name": "Sports"}],
  "streams": [
    {"stream_id": 1, "name": "BBC One", "category_id": "1", "stream_icon": ""},
    {"stream_id": 2, "name": "Sky Sports", "category_id": "2"},
    {"stream_id": 3, "name": "CNN", "category_id": "1"}
  ]})";

// Adds nothing to the shared fixture; it gives these tests a suite name of their own, since TEST_F
// names the suite after the class.
class LivePageTest : public LivePageFixture {};

}  // namespace

TEST_F(LivePageTest, BuildsItsPanesWithTheOverlayAndTheGuideTable) {
    build();
    // metaObject() answers for the nearest class that has Q_OBJECT, so this would give a base
    // class's name if the page lost the macro.
    EXPECT_STREQ(page->metaObject()->className(), "zelvo::LivePage");
    EXPECT_EQ(page->sort_combo()->count(), 3);
    EXPECT_EQ(page->sort_combo()->itemText(0), QStringLiteral("Default"));
    EXPECT_EQ(page->sort_combo()->itemText(1), QStringLiteral("A → Z"));
    EXPECT_EQ(page->sort_combo()->itemText(2), QStringLiteral("Z → A"));
    EXPECT_EQ(page->home_btn()->size(), QSize(40, 40));
    EXPECT_TRUE(page->home_btn()->text().isEmpty());
    EXPECT_EQ(page->search_input()->placeholderText(), lang.get("search_channel"));
    EXPECT_EQ(page->chan_list()->itemDelegate(), page->chan_delegate());
    // With uniform sizes the view measures one row and uses that size for the rest, so the
    // delegate has to give all rows the same height.
    EXPECT_TRUE(page->chan_list()->uniformItemSizes());
    EXPECT_EQ(page->chan_list()->layoutMode(), QListView::SinglePass);

    // The page has not been shown, so isVisible() would be false for any child. isHidden() tells
    // whether the button itself was hidden.
    EXPECT_TRUE(page->overlay()->rewind_btn()->isHidden());
    EXPECT_TRUE(page->overlay()->forward_btn()->isHidden());
    EXPECT_EQ(page->overlay()->parentWidget(), page->player_container());
    EXPECT_EQ(page->right_layout()->indexOf(page->player_container()), 0);
    EXPECT_EQ(page->epg_label()->objectName(), QStringLiteral("epgLabel"));
    // An assertion that ends the test, because the loop below dereferences header items, and a
    // missing column has none.
    ASSERT_EQ(page->epg_table()->columnCount(), 4);
    const Labels headers{lang.get("date"), lang.get("start"), lang.get("end"), lang.get("program")};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(page->epg_table()->horizontalHeaderItem(column)->text(), headers[static_cast<std::size_t>(column)]);
    EXPECT_EQ(page->epg_table()->horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
    // Asks whether the header would show if the page did, which has an answer even while the page
    // itself is not on screen.
    EXPECT_FALSE(page->epg_table()->verticalHeader()->isVisibleTo(page.get()));
    EXPECT_EQ(page->epg_table()->editTriggers(), QAbstractItemView::NoEditTriggers);

    // The update timer already runs on a page that was neither shown nor given data, so it takes
    // deactivate() to quiet it.
    EXPECT_TRUE(page->update_timer()->isActive());
    EXPECT_EQ(page->update_timer()->interval(), 1000);
    EXPECT_TRUE(page->long_press_timer()->isSingleShot());
    EXPECT_EQ(page->long_press_timer()->interval(), 800);
    EXPECT_FALSE(page->is_data_loaded());
}

// What each answer of the cache does: a usable catalogue fills the page; anything else asks for one
// download and leaves the page empty.
TEST_F(LivePageTest, CachedAnswersFillThePageOrAskForOneDownload) {
    // labels and channels are in row order. downloads is 0 when the answer is accepted and 1 when
    // it is refused, so it also gives the expected is_data_loaded().
    struct Case {
        const char* name;
        std::string json;  // "" for none
        int downloads;
        Labels labels;
        Names channels;
    };
    // An accepted catalogue brings the three fixed rows even when it holds nothing. A refused
    // answer brings no rows at all, hence the empty labels in those cases.
    const Labels empty_rows{"ALL (0)", "RECENTLY WATCHED (0)", "FAVORITES (0)"};
    // An object with a categories or a streams key is accepted here, and a value of the wrong kind
    // under either key counts as an empty list. So two empty lists are a usable catalogue with no
    // download, while {} has neither key and asks for one.
    const std::vector<Case> cases{
        {"catalogue", CATALOGUE, 0, {"ALL (3)", "RECENTLY WATCHED (0)", "FAVORITES (0)", "NEWS (2)", "SPORTS (1)"},
         {"BBC One", "Sky Sports", "CNN"}},
        {"none", "", 1, {}, {}},
        {"empty object", "{}", 1, {}, {}},
        {"list", "[1, 2]", 1, {}, {}},
        {"number", "5", 1, {}, {}},
        {"text", R"("live")", 1, {}, {}},
        {"two empty lists", R"({"categories": [], "streams": []})", 0, empty_rows, {}},
        {"no streams key", R"({"categories": [{"category_id": "1", "category_name": "News"}]})", 0,
         {"ALL (0)", "RECENTLY WATCHED (0)", "FAVORITES (0)", "NEWS (0)"}, {}},
        {"lists of another kind", R"({"categories": {"a": 1}, "streams": "none", "x": 1})", 0, empty_rows, {}},
        {"no categories key", R"({"streams": [{"stream_id": 1, "name": "Solo"}]})", 0,
         {"ALL (1)", "RECENTLY WATCHED (0)", "FAVORITES (0)"}, {"Solo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        loaded(c.json);
        EXPECT_EQ(started->count(), c.downloads);
        EXPECT_EQ(category_labels(), c.labels);
        EXPECT_EQ(channel_names(), c.channels);
        EXPECT_EQ(page->is_data_loaded(), c.downloads == 0);
        // A list without rows has no current row, so the selection of ALL is checked just where
        // rows are expected.
        if (!c.labels.empty()) {
            EXPECT_EQ(page->cat_list()->currentRow(), 0);
        }
        // Another type's answers are not for this page.
        loaded("", QStringLiteral("movies"));
        // A full catalogue is sent on purpose: in the refused cases the page is still empty, so
        // accepting it under the wrong type would show up as labels.
        ready(CATALOGUE, QStringLiteral("series"));
        EXPECT_EQ(started->count(), c.downloads);
        EXPECT_EQ(category_labels(), c.labels);
        settle();
    }
}

// is_data_loaded() does not follow what the lists show: after a missing cache it stays false, even
// when the download that was asked for has filled both lists.
TEST_F(LivePageTest, ADownloadFillsThePageWithoutMarkingItLoaded) {
    build();
    loaded("");
    ASSERT_EQ(started->count(), 1);
    ready(CATALOGUE);
    EXPECT_EQ(category_labels().front(), QStringLiteral("ALL (3)"));
    EXPECT_EQ(channel_names().size(), 3u);
    EXPECT_FALSE(page->is_data_loaded());
    // A download answer that is not an object changes nothing.
    ready("[1]");
    EXPECT_EQ(channel_names().size(), 3u);
    EXPECT_EQ(started->count(), 1);
}

TEST_F(LivePageTest, OnlyTheFirstShowReadsTheCache) {
    // The cache file and its meta file must both be on disk before the page is shown, since
    // showing it is what starts the read. The folder may not exist yet, so it is created first.
    const std::filesystem::path cache = data_manager->get_cache_path(QStringLiteral("live")).toStdString();
    std::filesystem::create_directories(cache.parent_path());
    zelvo::test::write_file(cache, CATALOGUE);
    // Written for the window's account, so that the cache is this account's.
    zelvo::test::write_file(data_manager->get_meta_path(QStringLiteral("live")).toStdString(),
                            zelvo::catalogue_files::meta_file_text(
                                1700000000.25, {window->api()->url(), window->api()->username()}));
    build();
    // Connected before show(), so that an answer cannot slip past uncounted.
    QSignalSpy answers(data_manager.get(), &zelvo::DataManager::data_loaded);
    page->show();
    // Checked before any waiting, so the flag has to be set by the time show() returns, whether or
    // not the answer has been handled.
    EXPECT_TRUE(page->is_data_loaded());
    ASSERT_TRUE(wait_until([&] { return answers.count() == 1; }));
    EXPECT_EQ(category_labels().front(), QStringLiteral("ALL (3)"));
    EXPECT_EQ(started->count(), 0);
    // A visible widget gets no new show event from show(), so the page is hidden first to make the
    // second show a real one.
    page->hide();
    page->show();
    // Nothing can be waited for when the point is that no second answer comes, so the event loop
    // runs for a fixed time instead.
    spin_for(200ms);
    EXPECT_EQ(answers.count(), 1);
    EXPECT_EQ(started->count(), 0);
}

TEST_F(LivePageTest, ANewCatalogueGoesBackToAllAndKeepsTheSearchAndTheSort) {
    build();
    loaded(CATALOGUE);
    page->search_input()->setText(QStringLiteral("s"));
    page->sort_combo()->setCurrentIndex(2);
    // Two separate steps: load_channels() fills the channel list, and moving the current row,
    // which loads nothing by itself, puts the selection on Sports as a user would have it.
    page->load_channels(CategoryId(boost::json::value("2")));
    page->cat_list()->setCurrentRow(4);
    EXPECT_EQ(channel_names(), (Names{"Sky Sports"}));

    ready(R"({"categories": [{"category_id": "1", "category_name": "News"}],
              "streams": [{"name": "Sat One", "category_id": "1"}, {"name": "Asia"}, {"name": "Zulu"}]})");
    EXPECT_EQ(page->cat_list()->currentRow(), 0);
    EXPECT_EQ(page->shown_category(), CategoryId());
    EXPECT_EQ(page->search_input()->text(), QStringLiteral("s"));
    // Back under ALL, the search "s" still keeps "Sat One" and "Asia" and drops "Zulu", and the Z
    // to A order still puts "Sat One" first. Without the kept sort, "Sat One" and "Asia" would
    // look the same, but without the kept search "Zulu" would head the list.
    EXPECT_EQ(channel_names(), (Names{"Sat One", "Asia"}));
}

// Hiding compares ids by their text: "12" in the setting hides both the category "12" and the
// category 12, and 7 hides both 7 and "7". Counting is stricter and keeps text and number apart,
// which is why the full list shows 1 for one of each pair and 0 for the other.
TEST_F(LivePageTest, HiddenCategoriesSettingOnlyHidesValidLiveLists) {
    constexpr const char* catalogue = R"({
      "categories": [{"category_id": "12", "category_name": "Text twelve"}, {"category_id": 12, "category_name": "Twelve"},
                     {"category_id": 7, "category_name": "Seven"}, {"category_id": "7", "category_name": "Text seven"},
                     {"category_id": "8", "category_name": "Eight"}],
      "streams": [{"stream_id": 1, "name": "Hidden one", "category_id": "12"},
                  {"stream_id": 2, "name": "Hidden two", "category_id": 7},
                  {"stream_id": 3, "name": "Shown", "category_id": "8"}]})";
    const Labels all{"ALL (3)", "RECENTLY WATCHED (0)", "FAVORITES (0)", "TEXT TWELVE (1)", "TWELVE (0)",
                     "SEVEN (1)", "TEXT SEVEN (0)", "EIGHT (1)"};
    struct Case {
        const char* setting;
        Labels labels;
    };
    // The setting is an object that maps a page type to a list of ids. Text that does not parse, a
    // bare list, or a live value that is not a list hides nothing, and ids listed for movies have
    // no effect here.
    const std::vector<Case> cases{
        {"{}", all},
        {"not json", all},
        {R"(["12", 7])", all},
        {R"({"live": 5})", all},
        {R"({"live": null, "movies": ["8"]})", all},
        {R"({"live": ["12", 7]})", {"ALL (3)", "RECENTLY WATCHED (0)", "FAVORITES (0)", "EIGHT (1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Stored before the page is built and the catalogue arrives, so the value is in place
        // whichever of the two steps reads it.
        db.set_setting("hidden_categories", c.setting);
        build();
        loaded(catalogue);
        EXPECT_EQ(category_labels(), c.labels);
        // Hidden channels stay under ALL and in its search.
        page->search_input()->setText(QStringLiteral("hidden"));
        EXPECT_EQ(channel_names(), (Names{"Hidden one", "Hidden two"}));
    }
}

// A category's count takes the streams whose id equals its own in kind and value: 7 and 7.0 are
// the same number, so SEVEN gets 2, while "7" goes to TEXT SEVEN. Null, empty, zero, false and
// missing ids are not counted, so BLANK stays at 0 although stream "e" has the same empty id.
TEST_F(LivePageTest, CountsKeepTextAndNumberIdsApartAndSkipFalsyIds) {
    build();
    loaded(R"({
      "categories": [{"category_id": "7", "category_name": "Text seven"}, {"category_id": 7, "category_name": "Seven"},
                     "Sports", {"category_name": "No id"}, {"category_id": "9"}, {"category_id": "", "category_name": "Blank"},
                     42, null],
      "streams": [{"name": "a", "category_id": 7}, {"name": "b", "category_id": 7.0}, {"name": "c", "category_id": "7"},
                  {"name": "d", "category_id": null}, {"name": "e", "category_id": ""}, {"name": "f", "category_id": 0},
                  {"name": "g", "category_id": false}, {"name": "h"}, {"name": "i", "category_id": "Sports"},
                  {"name": "j", "category_id": [7]}, {"name": "k", "category_id": true}, 42, "bare channel"]})");
    // ALL counts the raw entries: eleven objects, the number 42 and the bare text make 13. Among
    // the categories a bare text serves as both name and id, a missing name becomes UNKNOWN, and
    // 42 and null get no row.
    EXPECT_EQ(category_labels(),
              (Labels{"ALL (13)", "RECENTLY WATCHED (0)", "FAVORITES (0)", "TEXT SEVEN (1)", "SEVEN (2)", "SPORTS (1)",
                      "NO ID (0)", "UNKNOWN (0)", "BLANK (0)"}));

    struct Case {
        CategoryId id;
        Names channels;
    };
    // Listing is not the same as counting. The empty id finds "e" although its label says 0, and
    // ALL lists 12 rows although its label says 13. Kinds stay apart here too: 1 does not find the
    // stream with true, and 7 does not find the one with [7].
    const std::vector<Case> cases{
        {CategoryId(boost::json::value(7)), {"a", "b"}},
        {CategoryId(boost::json::value("7")), {"c"}},
        {CategoryId(boost::json::value("Sports")), {"i"}},
        // A category without an id lists the ALL set, the number 42 dropped and the bare text kept.
        {CategoryId(), {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "bare channel"}},
        {CategoryId(boost::json::value(1)), {}},
        {CategoryId(boost::json::value(true)), {"k"}},
        {CategoryId(boost::json::value("")), {"e"}},
        {CategoryId(boost::json::value("9")), {}},
    };
    // Runs the same cases twice, before the index is waited for and after, so that the two ways of
    // finding a category's channels are held to one result.
    const auto check = [&](const char* when) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(when) + " " + c.id.text_form());
            page->load_channels(c.id);
            EXPECT_EQ(channel_names(), c.channels);
        }
    };
    check("scanning the catalogue");
    ASSERT_TRUE(wait_until([&] { return page->has_search_index(); }));
    check("with the index");
    // The bare text became a record of its own, named and identified by the text.
    page->load_channels(CategoryId());
    // current_channels() is read directly below, so the work that load_channels() started has to
    // be finished first.
    idle();
    // The default sort keeps catalogue order, so the bare text, last in the catalogue, is also the
    // last channel.
    const auto& bare = page->current_channels().back().object();
    EXPECT_EQ(bare.at("stream_id"), boost::json::value("bare channel"));
}

TEST_F(LivePageTest, RecentlyWatchedTakesTheLiveEntriesAmongTheFiftyNewest) {
    // The 10 oldest come first; one of them is live and must not show.
    for (int i = 0; i < 60; ++i) {
        // Live entries are 3 and 10, 15 and so on up to 55. The fifty newest of the sixty are 10
        // to 59, which hold ten live ones. Entry 3 lies outside: were live entries picked before
        // the limit of fifty is applied, it would show as an eleventh row.
        const bool live = i == 3 || (i >= 10 && i % 5 == 0);
        // The stored name is what appears when the catalogue lacks the id. Ids 20 and 55 are in
        // the catalogue, so their rows carry the catalogue's names instead of "Gone 20" and "Gone
        // 55".
        boost::json::object metadata{{"name", "Gone " + std::to_string(i)}, {"stream_id", i}};
        history->add_watch_entry(std::to_string(i), live ? "live" : "movie", 0, 0, metadata);
    }
    build();
    loaded(R"({"categories": [], "streams": [{"stream_id": 20, "name": "Twenty"}, {"stream_id": "55", "name": "Fifty-five"},
                                            {"stream_id": 55, "name": "Later fifty-five"}]})");
    EXPECT_EQ(category_labels()[1], QStringLiteral("RECENTLY WATCHED (10)"));
    page->load_channels(CategoryId(boost::json::value("recently_watched")));
    // Newest first; ids found in the catalogue by their text form, the first match winning.
    EXPECT_EQ(channel_names(), (Names{"Fifty-five", "Gone 50", "Gone 45", "Gone 40", "Gone 35", "Gone 30", "Gone 25",
                                      "Twenty", "Gone 15", "Gone 10"}));
}

TEST_F(LivePageTest, RecentlyWatchedReadsLiveByTypeOrStreamTypeAndFallsBackToAnEmptyRecord) {
    history->add_watch_entry("123", "live", 0, 0, boost::json::object{{"name", "Stored"}});
    // Stream 77 is in the catalogue as well, so if this entry were taken for live, a row "Numeric"
    // would appear between the two expected ones.
    history->add_watch_entry("77", "movie", 0, 0, boost::json::object{{"name", "Film"}, {"stream_type", "live"}});
    // Added last, so it heads the list. Its id is not in the catalogue and it has no metadata,
    // which leaves no name to show.
    history->add_watch_entry("5", "live", 0, 0);
    build();
    loaded(R"({"streams": [{"stream_id": "123", "name": "Text id"}, {"stream_id": 77, "name": "Numeric"}]})");
    page->load_channels(CategoryId(boost::json::value("recently_watched")));
    // The metadata's stream_type does not make the film live; an entry without metadata is an empty record.
    EXPECT_EQ(channel_names(), (Names{"", "Text id"}));
    // The record is an empty object and not null, so code that reads it as an object still works.
    EXPECT_TRUE(page->current_channels().front().object().empty());
}

// Favourites are listed from the stored copies, not looked up in the catalogue: ids 900 and 902
// are not in it. Unlike history entries, a favourite counts as live through either type or
// stream_type.
TEST_F(LivePageTest, FavoritesListsTheStoredLiveCopiesInTheirOrder) {
    favorites->add_favorite(boost::json::object{{"name", "Kept elsewhere"}, {"stream_id", 900}, {"type", "live"}});
    favorites->add_favorite(boost::json::object{{"name", "A film"}, {"stream_id", 901}, {"type", "movie"}});
    favorites->add_favorite(boost::json::object{{"name", "Old style"}, {"stream_id", 902}, {"stream_type", "live"}});
    build();
    loaded(CATALOGUE);
    EXPECT_EQ(category_labels()[2], QStringLiteral("FAVORITES (2)"));
    page->load_channels(CategoryId(boost::json::value("favorites")));
    EXPECT_EQ(channel_names(), (Names{"Kept elsewhere", "Old style"}));
}

// The category rows are rebuilt from the empty catalogue, but the channel list keeps its three old
// rows. Even choosing favourites, which do not come from the catalogue, leaves them in place while
// the catalogue has no streams.
TEST_F(LivePageTest, AnEmptyCatalogueLeavesTheListAsItWas) {
    favorites->add_favorite(boost::json::object{{"name", "Fav"}, {"stream_id", 1}, {"type", "live"}});
    build();
    loaded(CATALOGUE);
    ready(R"({"categories": [], "streams": []})");
    EXPECT_EQ(category_labels()[0], QStringLiteral("ALL (0)"));
    EXPECT_EQ(category_labels()[2], QStringLiteral("FAVORITES (1)"));
    page->load_channels(CategoryId(boost::json::value("favorites")));
    EXPECT_EQ(channel_names().size(), 3u);
}

TEST_F(LivePageTest, OnlyAMouseClickOnARowLoadsIt) {
    build();
    // The rows need a real position on screen before they can be clicked, so the page gets a size
    // and is shown first.
    page->resize(1200, 800);
    page->show();
    loaded(CATALOGUE);
    QListWidget* list = page->cat_list();
    // visualItemRect() is in viewport coordinates, so the click must go to the viewport and not to
    // the list widget itself.
    const auto click = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    };
    list->setCurrentRow(4);  // SPORTS, as the keyboard would
    EXPECT_EQ(channel_names().size(), 3u);
    click(4);
    EXPECT_EQ(channel_names(), (Names{"Sky Sports"}));
    // Ends the test when there is no shown category, since the next line dereferences the
    // optional.
    ASSERT_TRUE(page->shown_category());
    EXPECT_EQ(*page->shown_category(), CategoryId(boost::json::value("2")));

    // A second click on the current row reloads it.
    favorites->add_favorite(boost::json::object{{"name", "New fav"}, {"stream_id", 5}, {"type", "live"}});
    click(2);
    EXPECT_EQ(channel_names(), (Names{"New fav"}));
    favorites->add_favorite(boost::json::object{{"name", "Second fav"}, {"stream_id", 6}, {"type", "live"}});
    click(2);
    EXPECT_EQ(channel_names(), (Names{"New fav", "Second fav"}));
    // The count is the one of the last rebuild.
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("FAVORITES (0)"));
}

TEST_F(LivePageTest, TheSettingsPageFindsTheShownRowAndReloadsIt) {
    build();
    // No value means that no category row is shown yet; a value holding an empty id means ALL. The
    // two must not be mixed up, as an empty id can be reloaded and no value cannot.
    EXPECT_EQ(page->shown_category(), std::nullopt);
    history->add_watch_entry("1", "live", 0, 0);
    loaded(CATALOGUE);
    EXPECT_EQ(page->shown_category(), CategoryId());
    page->cat_list()->setCurrentRow(1);
    // shown_category() follows the current row, even though moving the row has not loaded its
    // channels. The reload below is what fills the list.
    EXPECT_EQ(page->shown_category(), CategoryId(boost::json::value("recently_watched")));
    EXPECT_EQ(zelvo::category_id_of(page->cat_list()->currentItem()), CategoryId(boost::json::value("recently_watched")));
    page->reload_category(*page->shown_category());
    EXPECT_EQ(channel_names(), (Names{"BBC One"}));
    history->clear_history();
    page->reload_category(*page->shown_category());
    EXPECT_EQ(channel_names(), Names{});
    // reload_category() refills the channels and leaves the labels alone, so the row still says 1
    // after the history was cleared.
    EXPECT_EQ(page->cat_list()->item(1)->text(), QStringLiteral("RECENTLY WATCHED (1)"));
}

TEST_F(LivePageTest, SearchIsAnUntrimmedLowerCaseSubstringAndSortIsStableByCodePoint) {
    // sort is the index in the sort box: 0 for the default order, 1 for A to Z, 2 for Z to A.
    struct Case {
        const char* name;
        Names catalogue;
        QString search;
        int sort;
        Names shown;
    };
    // Sort keys are lower-cased and compared by code point, so "ç" comes after "z". Descending is
    // a stable sort of its own, not the ascending list reversed: "b", "A", "a" stays as it is,
    // where a reversal would give "b", "a", "A". The emoji cases tell code points from UTF-16
    // units: an emoji's first unit is a surrogate below U+FFxx, although its code point is above.
    const std::vector<Case> cases{
        {"default keeps the order", {"b", "A", "a"}, "", 0, {"b", "A", "a"}},
        {"a to z keeps equal keys in order", {"b", "A", "a"}, "", 1, {"A", "a", "b"}},
        {"z to a keeps equal keys in order", {"b", "A", "a"}, "", 2, {"b", "A", "a"}},
        {"code points, not collation", {"Zeta", "Çay", "apple"}, "", 1, {"apple", "Zeta", "Çay"}},
        {"lower-cased search", {"BBC One", "CNN", "bbc two"}, "BbC", 0, {"BBC One", "bbc two"}},
        {"blanks count", {"BBC One", "CNN", "Sky Sports"}, " ", 0, {"BBC One", "Sky Sports"}},
        {"trailing blank", {"BBC One", "BBC"}, "bbc ", 0, {"BBC One"}},
        {"sharp s", {"Straße", "STRASSE", "Strasse"}, "ß", 0, {"Straße"}},
        // "İ" lower-cases to "i" + U+0307, which search reads without the dot.
        {"dotted capital I", {"İZMİR", "Izmir", "İstanbul 1"}, "izmir", 0, {"İZMİR", "Izmir"}},
        {"dotted capital I typed", {"İstanbul 1", "Istanbul 2", "Ankara"}, "İST", 0, {"İstanbul 1", "Istanbul 2"}},
        {"the dot still sorts", {"İz", "Iz", "Ia"}, "", 1, {"Ia", "Iz", "İz"}},
        {"dotted capital I folds with a combining dot", {"İZMİR"}, "i\xCC\x87zmi\xCC\x87r", 0, {"İZMİR"}},
        {"emoji after U+FFxx", {"😀 Fun", "\xEF\xBD\x81 wide", "plain"}, "", 1, {"plain", "\xEF\xBD\x81 wide", "😀 Fun"}},
        {"emoji before U+FFxx descending", {"\xEF\xBD\x81 wide", "😀 Fun"}, "", 2, {"😀 Fun", "\xEF\xBD\x81 wide"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::json::array streams;
        for (const auto& name : c.catalogue) streams.push_back(boost::json::object{{"name", name}});
        build();
        // Search and sort are set before the catalogue arrives, so the first fill of the list
        // already has to apply them.
        page->search_input()->setText(c.search);
        page->sort_combo()->setCurrentIndex(c.sort);
        loaded(boost::json::serialize(boost::json::object{{"streams", streams}}));
        // The same answer with the names folded on the spot and with the index of the catalogue.
        EXPECT_EQ(channel_names(), c.shown) << "without the index";
        ASSERT_TRUE(wait_until([&] { return page->has_search_index(); }));
        // Runs the filter again now that the index is there; otherwise the check below could be
        // reading the rows made without it.
        page->apply_filters();
        EXPECT_EQ(channel_names(), c.shown) << "with the index";
    }
}

TEST_F(LivePageTest, SearchAndSortWorkOnTheChosenRowAndKeepIt) {
    favorites->add_favorite(boost::json::object{{"name", "zed"}, {"stream_id", 1}, {"type", "live"}});
    favorites->add_favorite(boost::json::object{{"name", "Alpha"}, {"stream_id", 2}, {"type", "live"}});
    // Has no name, so it sorts as the empty text: first from A to Z, and back in its stored last
    // place under the default order.
    favorites->add_favorite(boost::json::object{{"stream_id", 3}, {"type", "live"}});
    build();
    loaded(R"({"streams": [{"name": "x"}, "Bare b", {"name": null}, {"name": 12}, true]})");
    ASSERT_TRUE(wait_until([&] { return page->has_search_index(); }));
    page->sort_combo()->setCurrentIndex(1);
    // A null name is the empty text; a number its text form; true is dropped.
    EXPECT_EQ(channel_names(), (Names{"", "12", "Bare b", "x"}));
    page->load_channels(CategoryId(boost::json::value("favorites")));
    EXPECT_EQ(channel_names(), (Names{"", "Alpha", "zed"}));
    page->search_input()->setText(QStringLiteral("a"));
    EXPECT_EQ(channel_names(), (Names{"Alpha"}));
    // Clearing the search and the sort brings back the favourites in stored order, so filtering
    // must not have changed the set it works from.
    page->search_input()->clear();
    page->sort_combo()->setCurrentIndex(0);
    EXPECT_EQ(channel_names(), (Names{"zed", "Alpha", ""}));
}

// Runs the fixture with Turkish as the interface language, so the fixed labels come from that
// translation.
class TurkishLivePageTest : public LivePageFixture {
protected:
    TurkishLivePageTest() : LivePageFixture("tr") {}
};

TEST_F(TurkishLivePageTest, UpperCasesLabelsWithoutTheTurkishLocale) {
    build();
    loaded(R"({"categories": [{"category_id": 1, "category_name": "straße"}, {"category_id": 2, "category_name": "izmir"}]})");
    // Turkish rules would turn the "i" of "izmir" into a dotted capital; the plain rule gives
    // "IZMIR". The sharp s grows into two letters, "STRASSE". The catalogue has no streams key, so
    // all counts are 0.
    EXPECT_EQ(category_labels(), (Labels{"TÜMÜ (0)", "SON İZLENENLER (0)", "FAVORILER (0)", "STRASSE (0)", "IZMIR (0)"}));
}

TEST_F(LivePageTest, ThemeIsLightOnlyForExactlyLight) {
    struct Case {
        const char* theme;
        QColor background;
    };
    const std::vector<Case> cases{{"light", QColor("#F8F8F8")}, {"Light", QColor("#000000")}, {"dark", QColor("#000000")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        build();
        page->resize(1200, 800);
        page->apply_theme(c.theme);
        // The name is kept as given, even when it is not known: "Light" stays "Light" but paints
        // the dark background.
        EXPECT_EQ(page->theme(), QString(c.theme));
        EXPECT_EQ(page->chan_delegate()->theme, QString(c.theme));
        // grab() paints the page into a picture without showing it, so the real background can be
        // read as a pixel instead of trusting the style text.
        const QImage shot = page->grab().toImage();
        // The page's margin, outside every child.
        EXPECT_EQ(shot.pixelColor(3, shot.height() - 3), c.background);
        const bool light = c.background == QColor("#F8F8F8");
        EXPECT_EQ(page->epg_label()->styleSheet().contains("color: #333;"), light);
        EXPECT_EQ(page->home_label()->styleSheet().contains("color: #333;"), light);
    }
}

TEST_F(LivePageTest, TheStoredThemeIsAppliedAtConstruction) {
    // Written before build(), because the page takes its theme from the settings while it is
    // constructed and apply_theme() is not called here.
    db.set_setting("theme", "light");
    build();
    EXPECT_EQ(page->theme(), QStringLiteral("light"));
    EXPECT_TRUE(page->cat_list()->styleSheet().contains("#F0F0F0"));
}

TEST_F(LivePageTest, HomeButtonShowsTheHomePageLater) {
    build();
    window->switch_page(QStringLiteral("live"));
    page->home_btn()->click();
    // The click must not change the page at once: home appears when the event loop next runs, so
    // it is still absent right after click() returns.
    EXPECT_NE(window->content_stack()->currentWidget(), window->page(QStringLiteral("home")));
    ASSERT_TRUE(wait_until([&] { return window->content_stack()->currentWidget() == window->page(QStringLiteral("home")); }));
}

TEST_F(LivePageTest, AQuietPageStopsItsTimersAndListensNoMore) {
    build();
    page->deactivate();
    EXPECT_FALSE(page->update_timer()->isActive());
    EXPECT_FALSE(page->overlay()->mouse_check_timer()->isActive());
    // On an active page this missing cache would start one download; after deactivate() the answer
    // must go unheard.
    loaded("");
    EXPECT_EQ(started->count(), 0);
    EXPECT_EQ(page->cat_list()->count(), 0);
}

// A replaced page lets go of its catalogue, its index, its rows and its logos, and nothing that
// reaches it afterwards brings any of them back.
TEST_F(LivePageTest, AReplacedPageLetsGoOfItsCatalogueAndNothingLateBringsItBack) {
    namespace replaced = zelvo::test::replaced_page;
    const std::string logos = replaced::serve_pictures(provider);
    for (const auto& [what, late] : replaced::cases()) {
        SCOPED_TRACE(what);
        std::optional<HeldPosterFile> held_logo;
        // Held before the page is built, so that the request for this logo is still waiting when
        // the page is deactivated and can be answered afterwards.
        if (late == replaced::Late::picture) held_logo.emplace(QString::fromStdString(logos + "2.png"));
        build();
        CataloguePayload shown = payload(replaced::catalogue(logos, "stream_id", "stream_icon", "Shown", 1));
        // A weak pointer watches the catalogue without keeping it alive; it expires once the last
        // owner lets go.
        const std::weak_ptr<const boost::json::value> shown_held = shown;
        // exchange() hands the pointer over and leaves the local one null. If the test kept its
        // own reference, the catalogue could never expire and the check at the end would fail.
        Q_EMIT data_manager->data_loaded(QStringLiteral("live"), std::exchange(shown, nullptr));
        idle();
        ASSERT_EQ(page->chan_list()->count(), 2);
        // A logo on screen and a filled picture cache are required first, so that the empty cache
        // checked at the end proves something was dropped.
        ASSERT_TRUE(wait_until([&] { return !page->chan_list()->item(0)->data(Qt::DecorationRole).isNull(); }));
        ASSERT_GT(page->image_loader()->memory_cache_size(), 0);
        CataloguePayload next = payload(replaced::catalogue(logos, "stream_id", "stream_icon", "Next", 3));
        const std::weak_ptr<const boost::json::value> next_held = next;

        if (late == replaced::Late::next_catalogue) Q_EMIT data_manager->data_loaded(QStringLiteral("live"), next);
        if (late == replaced::Late::search) page->search_input()->setText(QStringLiteral("2"));
        // Divides the cases: a next catalogue or a search is still being worked on when the page
        // goes quiet, while the others reach it after that.
        page->deactivate();
        if (late == replaced::Late::cache_load) Q_EMIT data_manager->data_loaded(QStringLiteral("live"), next);
        if (late == replaced::Late::download) Q_EMIT data_manager->data_ready(QStringLiteral("live"), next);
        if (late == replaced::Late::picture) held_logo->release(zelvo::test::png_picture({60, 30}));
        // Drops the test's own reference, or next_held could not expire.
        next.reset();
        zelvo::test::wait_for_poster_work_to_end();

        // The worker takes the catalogues apart.
        EXPECT_TRUE(wait_until([&] { return shown_held.expired() && next_held.expired(); }));
        EXPECT_EQ(page->chan_list()->count(), 0);
        EXPECT_EQ(page->cat_list()->count(), 0);
        EXPECT_TRUE(page->all_streams().empty());
        EXPECT_TRUE(page->categories().empty());
        EXPECT_TRUE(page->current_channels().empty());
        EXPECT_FALSE(page->has_search_index());
        EXPECT_EQ(page->image_loader()->memory_cache_size(), 0);
        EXPECT_EQ(started->count(), 0);
    }
}

// Whatever was being worked out for a catalogue when the next one arrived (its index, a search over
// it, a category of it) never reaches the lists: every row they gain from then on is of the new one,
// and the old catalogue is released.
TEST_F(LivePageTest, ACatalogueReplacedWhileItsResultsAreWorkedOutNeverShowsThem) {
    constexpr const char* old_catalogue = R"({
      "categories": [{"category_id": "1", "category_name": "Old news"}, {"category_id": "2", "category_name": "Old sports"}],
      "streams": [{"stream_id": 1, "name": "Old one", "category_id": "1"}, {"stream_id": 2, "name": "Old two", "category_id": "2"},
                  {"stream_id": 3, "name": "Old three", "category_id": "1"}]})";
    constexpr const char* new_catalogue = R"({
      "categories": [{"category_id": "1", "category_name": "New news"}],
      "streams": [{"stream_id": 7, "name": "New one", "category_id": "1"}, {"stream_id": 8, "name": "New two", "category_id": "1"}]})";
    struct Case {
        const char* what;
        // False sends the new catalogue before the old one has been worked through; true lets the
        // old one settle first, so that a search, sort or category can be asked of it.
        bool old_shown_first;
        std::function<void(LivePage&)> ask;  // what is being worked out when the new catalogue comes
        Names shown_after;
    };
    const std::vector<Case> cases{
        {"its index", false, [](LivePage&) {}, {"New one", "New two"}},
        {"a search over it", true, [](LivePage& page) { page.search_input()->setText(QStringLiteral("tw")); }, {"New two"}},
        {"a sort of it", true, [](LivePage& page) { page.sort_combo()->setCurrentIndex(2); }, {"New two", "New one"}},
        {"a category of it", true, [](LivePage& page) { page.load_channels(CategoryId(boost::json::value("2"))); },
         {"New one", "New two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        std::weak_ptr<const boost::json::value> old_held;
        {
            // The block ends the life of the test's own pointer, which leaves the page and its
            // workers as the owners that old_held watches.
            const zelvo::CataloguePayload old = payload(old_catalogue);
            old_held = old;
            Q_EMIT data_manager->data_loaded(QStringLiteral("live"), old);
        }
        if (c.old_shown_first) idle();

        // Collects the text of rows as they are inserted. Reading the lists at the end would miss
        // an old row that appeared briefly and was then replaced.
        std::vector<std::string> shown;
        const auto record_rows = [&](QListWidget* list, bool channels) {
            // list and channels are captured by value because they are parameters that are gone
            // when the signal fires; shown is captured by reference and must outlive the
            // connection. The page as context object ends the connection with it.
            QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, page.get(), [&, list, channels](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    const QListWidgetItem* item = list->item(row);
                    shown.push_back(channels ? zelvo::browse_query::name_text(
                                                   item->data(Qt::UserRole).value<zelvo::CatalogueRecord>().object())
                                             : item->text().toStdString());
                }
            });
        };
        // Recording starts after the old catalogue was given time to show, where the case asks for
        // that, so its rightful rows are not counted as late ones.
        record_rows(page->cat_list(), false);
        record_rows(page->chan_list(), true);
        c.ask(*page);
        // No waiting between the request and this signal: idling here would let the old work
        // finish, and nothing would be left to overtake.
        Q_EMIT data_manager->data_ready(QStringLiteral("live"), payload(new_catalogue));
        idle();

        for (const std::string& text : shown) {
            EXPECT_EQ(text.find("Old"), std::string::npos) << text;
            // Category labels are upper-cased, so an old category would read "OLD NEWS" and escape
            // the check for "Old".
            EXPECT_EQ(text.find("OLD"), std::string::npos) << text;
        }
        // Without any recorded row the loop above would pass having checked nothing.
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(category_labels(), (Labels{"ALL (2)", "RECENTLY WATCHED (0)", "FAVORITES (0)", "NEW NEWS (2)"}));
        EXPECT_EQ(channel_names(), c.shown_after);
        // Nothing of the page holds a record of the replaced catalogue any more.
        EXPECT_TRUE(wait_until([&] { return old_held.expired(); }));
        // Destroys the page while shown still exists, as the connected recorder writes to it by
        // reference.
        page.reset();
    }
}
