/*
 * Tests the live page's channel list at two levels: the row delegate alone, painting into an
 * image, and a complete page with scrolling, logo downloads, long presses and favourites. Painting
 * a row records its star box in star_rects, and click handling looks the box up there, so a star
 * can be hit only after its row was painted. Page tests call build() before they use the page,
 * feed it a catalogue through loaded(), and show the window where layout, painting or mouse
 * positions matter. Favourites are shared between the page and the tests, which check them in
 * memory and in the saved file.
 */
#include "ui/live/live_page_fixture.h"

#include "core/catalogue_record.h"
#include "support/pictures.h"
#include "support/wait.h"
#include "ui/live/channel_delegate.h"

#include <boost/json/serialize.hpp>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace std::chrono_literals;
using zelvo::CatalogueRecord;
using zelvo::CategoryId;
using zelvo::ChannelDelegate;
using zelvo::FavoritesManager;
using zelvo::test::LivePageFixture;
using zelvo::test::png_picture;
using zelvo::test::Reply;
using zelvo::test::spin_for;
using zelvo::test::wait_until;

namespace {

// Differs from the fills and star colours expected below, so a pixel that still has it was not
// painted over.
const QColor BACKDROP("#102030");

// Ids start at 1, so in the unfiltered list row i shows the channel with id i + 1. By default the
// icon address is empty.
std::string channels_json(int count, const std::string& icon = {}) {
    boost::json::array streams;
    for (int i = 0; i < count; ++i) {
        streams.push_back(boost::json::object{{"stream_id", i + 1},
                                              {"name", "Channel " + std::to_string(i + 1)},
                                              {"category_id", "1"},
                                              {"stream_icon", icon}});
    }
    return boost::json::serialize(boost::json::object{
        {"categories", boost::json::array{boost::json::object{{"category_id", "1"}, {"category_name", "All of them"}}}},
        {"streams", streams}});
}

// Looks for one exact match, so blended edge pixels do not count. QRect's right and bottom are
// inclusive: QRect(36, 0, 8, 38) covers x 36 to 43 and y 0 to 37.
bool has_pixel(const QImage& image, const QRect& area, const QColor& colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

// A list of rows outside any page, for the painter alone.
class ChannelDelegateTest : public LivePageFixture {
protected:
    // The view does not take ownership of a delegate set this way; it stays a member of the
    // fixture.
    ChannelDelegateTest() : delegate(&list, favorites) { list.setItemDelegate(&delegate); }

    void add_row(boost::json::object record) {
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, QVariant::fromValue(CatalogueRecord::owned(std::move(record))));
        list.addItem(item);
    }
    // Calls the delegate directly with nothing but a rectangle and a state. The row is drawn at
    // the top of its own image whatever its number, so the star box recorded for row 1 also starts
    // at y 8, not 48.
    QImage paint(int row, QStyle::State state = QStyle::State_None) {
        QImage image(300, 40, QImage::Format_ARGB32);
        image.fill(BACKDROP);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 300, 40);
        option.state = state;
        delegate.paint(&painter, option, list.model()->index(row, 0));
        painter.end();
        return image;
    }
    // Hands the event straight to the delegate and returns whether it was consumed. Unlike
    // paint(), this places the row at its real height in the list, 40 pixels per row.
    bool release(int row, QPoint at, Qt::MouseButton button = Qt::LeftButton,
                 QEvent::Type type = QEvent::MouseButtonRelease) {
        QMouseEvent event(type, QPointF(at), QPointF(at), button, button, Qt::NoModifier);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 40 * row, 300, 40);
        return delegate.editorEvent(&event, list.model(), option, list.model()->index(row, 0));
    }

    // Must be declared before the delegate, whose constructor receives its address; members are
    // built in this order and destroyed in reverse.
    QListWidget list;
    ChannelDelegate delegate;
};

}  // namespace

TEST_F(ChannelDelegateTest, PaintsTheBoxesOfARowAndRecordsItsStar) {
    add_row({{"stream_id", 1}, {"name", "BBC One"}});
    const QImage image = paint(0);
    // A square of 24 pixels, centred in the row: (40 - 24) / 2 = 8. It covers x 265 to 288.
    EXPECT_EQ(delegate.star_rects.value(0), QRect(265, 8, 24, 24));
    // No fill for a plain row; the separator on the last pixel row, nothing else near the bottom.
    EXPECT_EQ(image.pixelColor(2, 2), BACKDROP);
    EXPECT_EQ(image.pixelColor(150, 36), BACKDROP);
    EXPECT_NE(image.pixelColor(150, 39), BACKDROP);
    EXPECT_NE(image.pixelColor(299, 39), BACKDROP);
    // The name starts in its box, past the logo box.
    EXPECT_FALSE(has_pixel(image, QRect(36, 0, 8, 38), QColor("white")));
    // The area ends at x 263, before the star box, and at y 37, above the separator, so white
    // found here can come only from the name.
    EXPECT_TRUE(has_pixel(image, QRect(44, 0, 220, 38), QColor("white")));
    // The star sits in its box and nowhere right of it.
    EXPECT_TRUE(has_pixel(image, QRect(265, 8, 24, 24), QColor("white")));
    EXPECT_FALSE(has_pixel(image, QRect(290, 0, 10, 38), QColor("white")));
    EXPECT_EQ(delegate.sizeHint(QStyleOptionViewItem(), list.model()->index(0, 0)).height(), 40);
}

TEST_F(ChannelDelegateTest, FillsAndColoursFollowTheStateAndTheTheme) {
    add_row({{"stream_id", 1}, {"name", "Plain"}});
    add_row({{"stream_id", 2}, {"name", "Favourite"}});
    favorites->add_favorite(boost::json::object{{"stream_id", 1}, {"type", "movie"}});
    favorites->add_favorite(boost::json::object{{"stream_id", 2}, {"type", "live"}}, FavoritesManager::Kind::live);
    struct Case {
        const char* theme;
        QStyle::State state;
        QColor fill;
        QColor star;
    };
    const QStyle::State none = QStyle::State_None;
    // Selection wins over hover when both are set. The theme name is compared with its case:
    // "Light" is not "light" and gets the dark colours.
    const std::vector<Case> cases{
        {"light", none, BACKDROP, QColor("#888888")},
        {"light", QStyle::State_MouseOver, QColor("#E0E0E0"), QColor("#888888")},
        {"light", QStyle::State_Selected, QColor("#D0D0D0"), QColor("#888888")},
        {"light", QStyle::State_Selected | QStyle::State_MouseOver, QColor("#D0D0D0"), QColor("#888888")},
        {"dark", none, BACKDROP, QColor("white")},
        {"dark", QStyle::State_MouseOver, QColor("#2A2A2A"), QColor("white")},
        {"dark", QStyle::State_Selected | QStyle::State_MouseOver, QColor("#333333"), QColor("white")},
        {"Light", QStyle::State_MouseOver, QColor("#2A2A2A"), QColor("white")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + " " + std::to_string(int(c.state)));
        // Read anew at each paint, so the theme can change between two calls on the same delegate.
        delegate.theme = c.theme;
        const QImage plain = paint(0, c.state);
        EXPECT_EQ(plain.pixelColor(2, 2), c.fill);
        EXPECT_TRUE(has_pixel(plain, QRect(265, 8, 24, 24), c.star));
        // A film's favourite leaves the star plain; the channel's own is gold in both themes.
        const QImage favourite = paint(1, c.state);
        EXPECT_TRUE(has_pixel(favourite, QRect(265, 8, 24, 24), QColor("gold")));
        EXPECT_FALSE(has_pixel(favourite, QRect(265, 8, 24, 24), c.star));
    }
}

TEST_F(ChannelDelegateTest, ARowWithoutARecordDrawsNothingAndALogoFillsItsBox) {
    list.addItem(new QListWidgetItem);
    // An empty record counts as no record, whereas the next row, which has just a name, is drawn.
    add_row({});
    add_row({{"name", "Wide logo"}});
    // Twice as wide as high on purpose: only stretching it without keeping its proportions can
    // fill a square box.
    list.item(2)->setData(Qt::DecorationRole, QIcon(QPixmap::fromImage([] {
                              QImage wide(60, 30, QImage::Format_ARGB32);
                              wide.fill(Qt::red);
                              return wide;
                          }())));
    for (int row : {0, 1}) {
        const QImage image = paint(row, QStyle::State_Selected);
        // This is the fill a selected row gets outside the light theme; a row without a record
        // must not get even that, nor the separator checked next.
        EXPECT_FALSE(has_pixel(image, image.rect().adjusted(0, 0, -1, -1), QColor("#333333")));
        EXPECT_EQ(image.pixelColor(150, 39), BACKDROP);
    }
    // With no box recorded there is no star to click on these rows.
    EXPECT_TRUE(delegate.star_rects.isEmpty());
    const QImage logo = paint(2);
    // The logo box covers 5 to 34 both ways. Scaled with its proportions kept, the picture would
    // be 30 by 15 and leave these corners bare.
    for (QPoint corner : {QPoint(5, 5), QPoint(34, 5), QPoint(5, 34), QPoint(34, 34)})
        EXPECT_EQ(logo.pixelColor(corner), QColor(Qt::red)) << corner.x() << "," << corner.y();
    EXPECT_EQ(logo.pixelColor(4, 20), BACKDROP);
    EXPECT_EQ(logo.pixelColor(35, 20), BACKDROP);
    // A missing name reads "Unknown".
    EXPECT_TRUE(has_pixel(logo, QRect(44, 0, 220, 38), QColor("white")));
}

TEST_F(ChannelDelegateTest, OnlyALeftReleaseInsideAPaintedStarIsAStarClick) {
    add_row({{"stream_id", 1}, {"name", "One"}});
    add_row({{"stream_id", 2}, {"name", "Two"}});
    // Row 0 alone is painted, so row 1 has no recorded star box for the rest of the test.
    paint(0);
    // No callback yet: the click is still consumed.
    EXPECT_TRUE(release(0, {270, 15}));
    std::vector<int> clicked;
    delegate.star_clicked_callback = [&](const QModelIndex& index) { clicked.push_back(index.row()); };
    struct Case {
        const char* name;
        int row;
        QPoint at;
        Qt::MouseButton button;
        QEvent::Type type;
        bool star;
    };
    // The box spans x 265 to 288 and y 8 to 31, so (265, 8) is its first pixel while x 264 and y
    // 32 just miss. The point in row 1 would be inside a star drawn at y 48 to 71, but that row
    // was never painted.
    const std::vector<Case> cases{
        {"inside", 0, {270, 15}, Qt::LeftButton, QEvent::MouseButtonRelease, true},
        {"corner", 0, {265, 8}, Qt::LeftButton, QEvent::MouseButtonRelease, true},
        {"one pixel left", 0, {264, 15}, Qt::LeftButton, QEvent::MouseButtonRelease, false},
        {"one pixel below", 0, {270, 32}, Qt::LeftButton, QEvent::MouseButtonRelease, false},
        {"right button", 0, {270, 15}, Qt::RightButton, QEvent::MouseButtonRelease, false},
        {"press", 0, {270, 15}, Qt::LeftButton, QEvent::MouseButtonPress, false},
        {"unpainted row", 1, {270, 55}, Qt::LeftButton, QEvent::MouseButtonRelease, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicked.clear();
        // The return value and the callback must agree: a click that is not on a star is left
        // unconsumed and reports no row.
        EXPECT_EQ(release(c.row, c.at, c.button, c.type), c.star);
        EXPECT_EQ(clicked, c.star ? std::vector<int>{c.row} : std::vector<int>{});
    }
}

class ChannelListTest : public LivePageFixture {
protected:
    // Waits for the window to be exposed, since item rectangles and star boxes depend on layout
    // and painting.
    void show_page(QSize size = {1200, 800}) {
        page->resize(size);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    QPoint row_centre(int row) const { return page->chan_list()->visualItemRect(page->chan_list()->item(row)).center(); }
    // Sends to the viewport, where an item view receives its mouse events, and returns after the
    // handlers have run. The button fields follow Qt's rules: a move has no button of its own but
    // keeps the held one, and a release no longer lists its button as held.
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(at), QPointF(page->chan_list()->viewport()->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(page->chan_list()->viewport(), &event);
    }
    // Waits for the long-press menu, reads its entries and lets `act` choose (or closes it).
    QStringList wait_for_menu(const std::function<void(QMenu*)>& act = {}) {
        // Filled on the first tick that finds a menu, and from then on also the sign that the menu
        // was handled, so later ticks do nothing. It stays empty if no menu was seen.
        QStringList texts;
        QTimer poll;
        // A timer does the polling because it keeps firing even while a menu runs its own nested
        // event loop.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !texts.isEmpty()) return;
            for (QAction* action : menu->actions()) texts << action->text();
            if (act) act(menu);
            menu->close();
        });
        poll.start(20);
        // Needs both conditions: the entries were read, and the popup is closed again, so that the
        // next mouse event does not land on it.
        wait_until([&] { return !texts.isEmpty() && !QApplication::activePopupWidget(); });
        return texts;
    }
};

TEST_F(ChannelListTest, RowsComeFiftyAtATimeAsTheListNearsItsEnd) {
    build();
    loaded(channels_json(120));
    QListWidget* list = page->chan_list();
    // Calls the scroll handler directly with the bar's current maximum, so the window need not be
    // shown.
    const auto scroll_to_end = [&] { page->check_scroll_position(list->verticalScrollBar()->maximum()); };
    // Each round checks the count and then asks for more: 50, then 100, then the remaining 20 for
    // 120. The last round shows that asking again at the end of the channels adds nothing.
    for (int expected : {50, 100, 120, 120}) {
        EXPECT_EQ(list->count(), expected);
        EXPECT_EQ(page->loaded_count(), expected);
        scroll_to_end();
    }
    for (int row : {0, 119}) {
        const QListWidgetItem* item = list->item(row);
        EXPECT_TRUE(item->text().isEmpty());
        // The row height matches what the delegate paints. The item's own text stays empty, as the
        // delegate draws the name from the record.
        EXPECT_EQ(item->sizeHint(), QSize(0, 40));
        // Row number and index in current_channels() must stay the same for rows of later batches
        // too.
        EXPECT_EQ(item->data(Qt::UserRole).value<CatalogueRecord>(), page->current_channels()[static_cast<std::size_t>(row)]);
    }
    // A rebuild starts again at the first batch, with no star boxes left.
    page->chan_delegate()->star_rects.insert(3, QRect(1, 2, 3, 4));
    page->search_input()->setText(QStringLiteral("channel"));
    idle();
    EXPECT_EQ(list->count(), 50);
    EXPECT_TRUE(page->chan_delegate()->star_rects.isEmpty());
}

TEST_F(ChannelListTest, ATallWindowFillsWithoutScrolling) {
    build();
    loaded(channels_json(5000));
    EXPECT_EQ(page->chan_list()->count(), 50);
    show_page({1000, 2200});
    // Fifty rows take 2000 pixels. The test needs a viewport that holds more than that, so that
    // the first batch leaves room and nobody could scroll to ask for the next.
    const int fits = page->chan_list()->viewport()->height() / 40;
    ASSERT_GT(fits, 50);
    // Topped up until the rows overflow the view by more than the scroll threshold, then no further.
    ASSERT_TRUE(wait_until([&] { return page->chan_list()->count() == 100; }));
    // Gives an unwanted third batch time to show up before the count is checked again.
    spin_for(300ms);
    EXPECT_EQ(page->chan_list()->count(), 100);
}

TEST_F(ChannelListTest, AListBuiltAgainFromNearItsEndStartsAtTheTopWithOneBatch) {
    // A short category whose rows barely overfill the list, so that it is within the scroll threshold
    // of its end wherever it is scrolled, and a long one.
    boost::json::array streams;
    // The first 30 channels go to category 1 and the other 5000 to category 2, so the second list
    // always has more batches to offer.
    for (int i = 0; i < 5030; ++i) {
        streams.push_back(boost::json::object{
            {"stream_id", i + 1}, {"name", "Channel " + std::to_string(i + 1)}, {"category_id", i < 30 ? "1" : "2"}});
    }
    build();
    loaded(boost::json::serialize(boost::json::object{
        {"categories", boost::json::array{boost::json::object{{"category_id", "1"}, {"category_name", "Short"}},
                                          boost::json::object{{"category_id", "2"}, {"category_name", "Long"}}}},
        {"streams", streams}}));
    show_page();
    QListWidget* list = page->chan_list();
    QScrollBar* bar = list->verticalScrollBar();
    page->on_category_clicked(page->cat_list()->item(row_of(QStringLiteral("SHORT"))));
    idle();
    // The range must be above 0, or setting the bar to its maximum would not move it, and the
    // later return to the top would send no scroll signal.
    ASSERT_TRUE(wait_until([&] { return !page->top_up_pending() && bar->maximum() > 0; }));
    ASSERT_EQ(list->count(), 30);
    // A precondition of the test: with a longer range the top of the short list would no longer
    // count as near its end.
    ASSERT_LE(bar->maximum(), 20);
    bar->setValue(bar->maximum());

    // The list goes back to its top while its range is still the short list's, whose end 0 is near:
    // that scroll signal adds nothing.
    page->on_category_clicked(page->cat_list()->item(row_of(QStringLiteral("LONG"))));
    idle();
    // A top-up still pending could add rows after the count, so the checks wait until none is.
    ASSERT_TRUE(wait_until([&] { return !page->top_up_pending(); }));
    EXPECT_EQ(bar->value(), 0);
    // One batch exactly; a stray scroll signal taken at its word would have made it 100.
    EXPECT_EQ(list->count(), 50);
}

TEST_F(ChannelListTest, RowsSharingALogoAllGetItFromOneDownload) {
    Reply logo = Reply::text(png_picture({60, 30}, Qt::blue), 200, "image/png");
    // Keeps the download open while the search below replaces the rows that asked for it.
    logo.delay = 300ms;
    provider.on("/logo.png", logo);
    build();
    loaded(channels_json(3, provider.base_url() + "/logo.png"));
    // The download is still under way when the list is rebuilt: the new rows wait for it.
    page->search_input()->setText(QStringLiteral("c"));
    // All three names contain the searched letter, so the rebuilt list has the same rows. Items
    // are fetched from the list on each try, because those from before the rebuild are gone.
    ASSERT_TRUE(wait_until([&] {
        for (int row = 0; row < 3; ++row)
            if (page->chan_list()->item(row)->data(Qt::DecorationRole).value<QIcon>().isNull()) return false;
        return true;
    }));
    // Three rows, built twice, share a single request.
    EXPECT_EQ(provider.count("/logo.png"), 1u);
    // Each arrives stretched over the row's logo square, as the row draws it.
    for (int row = 0; row < 3; ++row) {
        const QIcon logo = page->chan_list()->item(row)->data(Qt::DecorationRole).value<QIcon>();
        // The 60 by 30 picture becomes a 30 by 30 square in device pixels: 60 by 60 on a screen
        // with a ratio of 2.
        EXPECT_EQ(logo.availableSizes(), QList<QSize>{QSize(30, 30) * page->chan_list()->devicePixelRatioF()});
    }
    // Rows without an address ask for nothing.
    loaded(channels_json(2));
    spin_for(100ms);
    // A request to any path other than these two kinds would make the total larger than the sum.
    EXPECT_EQ(provider.requests().size(), provider.count("/logo.png") + provider.action_requests("").size());
}

TEST_F(ChannelListTest, ALongPressOffersTheFavouriteToggle) {
    build();
    loaded(channels_json(3));
    show_page();
    // Row 1 holds the channel with id 2, the id looked up after the menu entry is chosen.
    send(QEvent::MouseButtonPress, row_centre(1));
    EXPECT_TRUE(page->long_press_timer()->isActive());
    // Nothing here fires the timer by hand: the menu opens after the page's real press time has
    // run out.
    const QStringList first = wait_for_menu([](QMenu* menu) { menu->actions().front()->trigger(); });
    EXPECT_EQ(first, QStringList{QStringLiteral("Favorilere Ekle")});
    EXPECT_TRUE(favorites->is_favorite(boost::json::value(2)));
    send(QEvent::MouseButtonRelease, row_centre(1));
    EXPECT_EQ(page->pressed_item(), nullptr);

    // Now a favourite; closing the menu changes nothing.
    send(QEvent::MouseButtonPress, row_centre(1));
    // Called without an action, the helper reads the entry and closes the menu without choosing
    // it.
    EXPECT_EQ(wait_for_menu(), QStringList{QStringLiteral("Favorilerden Çıkar")});
    EXPECT_TRUE(favorites->is_favorite(boost::json::value(2)));
    send(QEvent::MouseButtonRelease, row_centre(1));
}

TEST_F(ChannelListTest, MovesReleasesAndEmptySpaceCancelOrNeverStartALongPress) {
    build();
    loaded(channels_json(3));
    show_page();
    const QPoint press(100, 20);
    ASSERT_NE(page->chan_list()->itemAt(press), nullptr);
    struct Case {
        const char* name;
        std::function<void()> then;
        bool pending;
    };
    // Distance is the sum of both offsets from the press at (100, 20): (106, 25) gives 6 + 5 = 11
    // and cancels, (105, 25) gives 5 + 5 = 10 and does not. A release cancels whichever button it
    // names, while a second press with the right button leaves the first one running.
    const std::vector<Case> cases{
        {"move of 11", [&] { send(QEvent::MouseMove, {106, 25}); }, false},
        {"move of 10", [&] { send(QEvent::MouseMove, {105, 25}); }, true},
        {"right release", [&] { send(QEvent::MouseButtonRelease, press, Qt::RightButton); }, false},
        {"right press", [&] { send(QEvent::MouseButtonPress, press, Qt::RightButton); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(QEvent::MouseButtonPress, press);
        c.then();
        EXPECT_EQ(page->long_press_timer()->isActive(), c.pending);
        EXPECT_EQ(page->pressed_item() != nullptr, c.pending);
        // Cases that leave the press pending would otherwise open a menu during a later case; the
        // release then clears the pressed item.
        page->long_press_timer()->stop();
        send(QEvent::MouseButtonRelease, press);
    }
    // A press below the last row records where it was and starts nothing.
    const QPoint empty(100, page->chan_list()->viewport()->height() - 5);
    // Three rows end at y 120, so a point near the bottom of the viewport has no item under it.
    ASSERT_EQ(page->chan_list()->itemAt(empty), nullptr);
    send(QEvent::MouseButtonPress, empty);
    EXPECT_FALSE(page->long_press_timer()->isActive());
    EXPECT_EQ(page->pressed_pos(), empty);
    // A rebuild drops a pending press.
    send(QEvent::MouseButtonPress, press);
    page->search_input()->setText(QStringLiteral("channel"));
    idle();
    EXPECT_FALSE(page->long_press_timer()->isActive());
    // The rebuild replaces the list's items, so a pointer kept from before it would refer to a
    // deleted one.
    EXPECT_EQ(page->pressed_item(), nullptr);
}

TEST_F(ChannelListTest, AFavouriteStoresFiveKeysAndLeavesOtherKindsAlone) {
    favorites->add_favorite(boost::json::object{{"name", "Film"}, {"stream_id", 7}, {"type", "movie"}});
    build();
    // The first record lacks a name and an icon and has a key that must not be stored. The second
    // has a name that is explicitly null and lacks a category.
    page->toggle_favorite(CatalogueRecord::owned({{"extra", 1}, {"category_id", "2"}, {"stream_id", 5}}), true);
    page->toggle_favorite(CatalogueRecord::owned({{"name", nullptr}, {"stream_icon", "http://x/5.png"}, {"stream_id", 6}}),
                          true);
    // Read from disk rather than from memory, which shows that each toggle is saved at once. The
    // film added first stays at index 0.
    const auto stored = zelvo::json_parse::parse(zelvo::test::read_file("live_favorites.json")).as_array();
    ASSERT_EQ(stored.size(), 3u);
    const auto keys = [](const boost::json::value& entry) {
        std::vector<std::string> names;
        for (const auto& member : entry.as_object()) names.emplace_back(member.key());
        return names;
    };
    const std::vector<std::string> five{"name", "stream_icon", "stream_id", "category_id", "type"};
    // Comparing two JSON objects ignores the order of their keys, so the order is checked
    // separately here.
    EXPECT_EQ(keys(stored[1]), five);
    EXPECT_EQ(keys(stored[2]), five);
    // Only a missing name becomes "Unknown"; a null one is kept as null, as the next check shows.
    // A missing icon or category is stored as null.
    EXPECT_EQ(stored[1], (boost::json::object{{"name", "Unknown"}, {"stream_icon", nullptr}, {"stream_id", 5},
                                              {"category_id", "2"}, {"type", "live"}}));
    EXPECT_EQ(stored[2], (boost::json::object{{"name", nullptr}, {"stream_icon", "http://x/5.png"}, {"stream_id", 6},
                                              {"category_id", nullptr}, {"type", "live"}}));

    // A channel with the film's id is a favourite of its own; removing it leaves the film.
    page->toggle_favorite(CatalogueRecord::owned({{"name", "Seven"}, {"stream_id", 7}}), true);
    // The film, channels 5 and 6, and channel 7 beside the film with the same id.
    EXPECT_EQ(favorites->get_favorites().size(), 4u);
    page->toggle_favorite(CatalogueRecord::owned({{"name", "Seven"}, {"stream_id", 7}}), false);
    EXPECT_EQ(favorites->get_favorites().size(), 3u);
    EXPECT_EQ(favorites->get_favorites()[0],
              (boost::json::object{{"name", "Film"}, {"stream_id", 7}, {"type", "movie"}}));
}

TEST_F(ChannelListTest, AStarClickReloadsOnlyAShownFavouritesRow) {
    favorites->add_favorite(boost::json::object{{"name", "Fav one"}, {"stream_id", 1}, {"type", "live"}});
    favorites->add_favorite(boost::json::object{{"name", "Fav two"}, {"stream_id", 2}, {"type", "live"}});
    build();
    loaded(channels_json(3));
    QListWidget* list = page->chan_list();

    // Under ALL the rows stay as they are.
    QListWidgetItem* first = list->item(0);
    // The first click removes the entry and the second adds it again, now at the end and under the
    // catalogue's name. That is why the favourites list below reads "Fav two", "Channel 1".
    page->handle_star_click_delegate(list->model()->index(0, 0));
    EXPECT_FALSE(favorites->is_favorite(boost::json::value(1)));
    // The same item pointer means that the list was not rebuilt.
    EXPECT_EQ(list->item(0), first);
    page->handle_star_click_delegate(list->model()->index(0, 0));
    EXPECT_TRUE(favorites->is_favorite(boost::json::value(1)));

    page->cat_list()->setCurrentRow(2);
    page->load_channels(CategoryId(boost::json::value("favorites")));
    ASSERT_EQ(channel_names(), (std::vector<std::string>{"Fav two", "Channel 1"}));
    page->handle_star_click_delegate(list->model()->index(0, 0));
    // In the favourites list the removed channel's row has to go, so this click does reload the
    // rows.
    EXPECT_EQ(channel_names(), (std::vector<std::string>{"Channel 1"}));
    EXPECT_EQ(list->count(), 1);
    // The count in the category's label is not refreshed by a star click and still shows the value
    // from before.
    EXPECT_EQ(page->cat_list()->item(2)->text(), QStringLiteral("FAVORITES (2)"));
    // An index that points to no row must be ignored.
    page->handle_star_click_delegate(QModelIndex());
}

TEST_F(ChannelListTest, AClickOnAStarInFavoritesRebuildsTheListUnderTheClick) {
    favorites->add_favorite(boost::json::object{{"name", "Fav one"}, {"stream_id", 1}, {"type", "live"}});
    build();
    loaded(channels_json(3));
    show_page();
    page->cat_list()->setCurrentRow(2);
    page->load_channels(CategoryId(boost::json::value("favorites")));
    // The box exists only once the row has been painted, and the click below is aimed at its
    // centre.
    ASSERT_TRUE(wait_until([&] { return page->chan_delegate()->star_rects.contains(0); }));
    // A real click runs through the view's own event handling, so the clicked row is deleted while
    // that handling is still in progress. The list ends up empty because its single favourite was
    // removed.
    QTest::mouseClick(page->chan_list()->viewport(), Qt::LeftButton, {}, page->chan_delegate()->star_rects.value(0).center());
    EXPECT_FALSE(favorites->is_favorite(boost::json::value(1)));
    EXPECT_EQ(page->chan_list()->count(), 0);
}

TEST_F(ChannelListTest, TheStarAndTheMenuToggleOnlyTheChannelsOwnEntry) {
    // Entries of other kinds, and of none, that share the channel's id.
    const boost::json::array others = zelvo::json_parse::parse(R"([
        {"stream_id": 2, "name": "film", "type": "movie"},
        {"stream_id": 2, "name": "old film"},
        {"stream_id": 2, "name": "blank film", "type": ""},
        {"stream_id": 2, "name": "series", "series_id": 2, "type": "series"},
        {"stream_id": 2, "name": "null series", "series_id": 2, "type": null},
        {"stream_id": 2, "name": "radio", "type": "radio"}])").as_array();
    struct Case {
        const char* what;
        const char* channel;  // the channel's stored entry, if any
    };
    // An entry whose type is missing, null or empty still belongs to the channel when its
    // stream_type is "live". The films and series above with such a type have no stream_type and
    // must not be taken for it.
    const Case cases[] = {
        {"not a favourite", nullptr},
        {"type live", R"({"name": "Two", "stream_id": 2, "type": "live"})"},
        {"type missing", R"({"name": "Two", "stream_id": 2, "stream_type": "live"})"},
        {"type null", R"({"name": "Two", "stream_id": 2, "type": null, "stream_type": "live"})"},
        {"type empty", R"({"name": "Two", "stream_id": 2, "type": "", "stream_type": "live"})"},
    };
    // Reads the star from the screen: waits until row 1, the channel with id 2, has a box, then
    // draws the viewport into an image and looks for gold inside that box.
    const auto star_is_gold = [&] {
        const auto* delegate = page->chan_delegate();
        EXPECT_TRUE(wait_until([&] { return delegate->star_rects.contains(1); }));
        const QImage shot = page->chan_list()->viewport()->grab().toImage();
        return has_pixel(shot, delegate->star_rects.value(1), QColor("gold"));
    };
    // The file, the FAVORITES row after a rebuild, its list and the star all tell the same.
    const auto agree = [&](bool favourite) {
        boost::json::array kept;
        std::size_t live = 0;
        const boost::json::value file = zelvo::json_parse::parse(zelvo::test::read_file("live_favorites.json"));
        for (const auto& entry : file.as_array()) {
            // Splits the file by kind, so the foreign entries can be compared as one array,
            // contents and order alike.
            if (FavoritesManager::is_of_kind(entry, FavoritesManager::Kind::live)) ++live;
            else kept.push_back(entry);
        }
        EXPECT_EQ(kept, others);
        EXPECT_EQ(live, favourite ? 1u : 0u);
        loaded(channels_json(3));
        EXPECT_EQ(page->cat_list()->item(2)->text(), QStringLiteral("FAVORITES (%1)").arg(favourite ? 1 : 0));
        page->load_channels(CategoryId(boost::json::value("favorites")));
        EXPECT_EQ(page->current_channels().size(), favourite ? 1u : 0u);
        // Brings back the full list, where row 1 is channel 2; the favourites list just shown has
        // one row at most.
        loaded(channels_json(3));
        EXPECT_EQ(star_is_gold(), favourite);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The page and manager of the previous case are dropped before the file is rewritten, and
        // a new manager is made afterwards so that it starts from this case's entries.
        page.reset();
        favorites.reset();
        boost::json::array stored = others;
        // Placed between entries with the same id, so removing the first or the last match by id
        // alone would hit another kind.
        if (c.channel) stored.insert(stored.begin() + 2, zelvo::json_parse::parse(c.channel));
        zelvo::test::write_file("live_favorites.json", boost::json::serialize(stored));
        favorites = std::make_shared<FavoritesManager>("live_favorites.json");
        build();
        show_page();
        bool favourite = c.channel != nullptr;
        agree(favourite);

        QTest::mouseClick(page->chan_list()->viewport(), Qt::LeftButton, {},
                          page->chan_delegate()->star_rects.value(1).center());
        favourite = !favourite;
        // Checked before any reload: the click by itself must be enough to change the painted
        // star.
        EXPECT_EQ(star_is_gold(), favourite);
        agree(favourite);

        send(QEvent::MouseButtonPress, row_centre(1));
        const QStringList offered = wait_for_menu([](QMenu* menu) { menu->actions().front()->trigger(); });
        send(QEvent::MouseButtonRelease, row_centre(1));
        // The menu offers the opposite of the present state, so choosing its entry undoes the star
        // click: a case that began as a favourite goes true, false, true.
        EXPECT_EQ(offered.value(0), favourite ? QStringLiteral("Favorilerden Çıkar") : QStringLiteral("Favorilere Ekle"));
        EXPECT_EQ(offered.size(), 1);
        agree(!favourite);
    }
}
