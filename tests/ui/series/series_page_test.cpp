/*
 * Drives the series page through catalogues, clicks, searches, sorts and themes, and checks the
 * category rows, the strips and the grid that result. Catalogues mostly come from signals the
 * tests emit on a real data manager, whose downloads go to a fake HTTP provider. The history, the
 * favourites and the settings are real stores that the page counts when a catalogue arrives, so a
 * test fills them before it opens the page. Results are worked out off the GUI thread, so the
 * helpers wait until the page is idle before they read. The last tests check that a replaced page
 * or catalogue is truly released.
 */
#include "ui/series/series_page.h"

#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/image_loader.h"
#include "core/watch_history.h"
#include "core/xtream_api.h"
#include "support/fake_http_server.h"
#include "support/held_poster_file.h"
#include "support/modal.h"
#include "support/pictures.h"
#include "support/replaced_page.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/series/series_details_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/category_row.h"
#include "utils/json_parse.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using zelvo::CataloguePayload;
using zelvo::CatalogueRecord;
using zelvo::CategoryId;
using zelvo::DataManager;
using zelvo::SeriesPage;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;
using zelvo::test::wait_until;

namespace {

// Parses the text into an arena of its own and shares it in the form that data_loaded and
// data_ready carry.
CataloguePayload payload(const std::string& json) {
    return zelvo::catalogue_payload::share(zelvo::json_parse::parse(json, zelvo::catalogue_payload::make_arena()));
}

boost::json::value json(const char* text) { return zelvo::json_parse::parse(text); }

// Owns one page at a time plus the stores it reads. The page is declared last and so destroyed
// first, before the stores and the window it was built with.
class SeriesPageTest : public testing::Test {
protected:
    // One category and one series: a page filled by this download has the four fixed rows plus
    // DRAMA, which is the count of five the tests wait for.
    SeriesPageTest() {
        zelvo::setup_logging();
        provider.on_action("get_series_categories", Reply::json(R"([{"category_id": "1", "category_name": "Drama"}])"));
        provider.on_action("get_series", Reply::json(R"([{"series_id": 1, "name": "Fresh", "category_id": "1"}])"));
    }
    ~SeriesPageTest() override {
        // The page is let go before the manager whose signals it listens to.
        page.reset();
        manager.reset();
    }

    // A page of a window without an account, fed by a data manager of its own.
    SeriesPage& open() {
        // The new page is built before the assignment destroys the old one, so tests that open
        // several pages reset the pointer between rounds.
        page = std::make_unique<SeriesPage>(&window, manager, history, favorites);
        page->resize(1200, 800);
        return *page;
    }
    // A page that holds this catalogue and is shown, so that clicks reach it.
    SeriesPage& open_with(const std::string& catalogue) {
        open();
        Q_EMIT manager->data_loaded("series", payload(catalogue));
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        idle();
        return *page;
    }
    // Waits until the page shows what it was last asked for: catalogues, the rows view and grid
    // lists are worked out off the GUI thread.
    void idle() const { ASSERT_TRUE(wait_until([&] { return !page->busy(); })); }

    // Watched in this order, the last one latest.
    void watch(const std::string& item_id, const char* type, const char* metadata = "{}") {
        // The third argument is the same for every entry, so entries differ in id, type, metadata
        // and the time the fixture's clock gives them.
        history->add_watch_entry(item_id, type, 1000, 0, json(metadata));
    }

    QStringList labels() const {
        // Waits first, since a list still being rebuilt would give the old rows or only some of
        // them.
        idle();
        QStringList texts;
        for (int row = 0; row < page->cat_list()->count(); ++row) texts << page->cat_list()->item(row)->text();
        return texts;
    }
    void click(const QString& label_start) {
        for (int row = 0; row < page->cat_list()->count(); ++row) {
            QListWidgetItem* item = page->cat_list()->item(row);
            // Compares the start because each label ends in a count, as in "MISC (2)".
            if (!item->text().startsWith(label_start)) continue;
            // An item out of sight has its rectangle outside the viewport, where a click wouldn't
            // reach it.
            page->cat_list()->scrollToItem(item);
            QTest::mouseClick(page->cat_list()->viewport(), Qt::LeftButton, {},
                              page->cat_list()->visualItemRect(item).center());
            idle();
            return;
        }
        ADD_FAILURE() << "no row " << label_start.toStdString();
    }
    std::vector<std::string> grid_names() const {
        idle();
        std::vector<std::string> names;
        // Reads the page's own records rather than the list's cards. A record without a text name
        // gives "-", so that it still takes its place in the expected order.
        for (const CatalogueRecord& record : page->series()) {
            const auto* name = record->if_contains("name");
            names.push_back(name && name->is_string() ? std::string(name->get_string()) : "-");
        }
        return names;
    }
    void search(const QString& text) {
        page->ser_search()->setText(text);
        // Called directly, so the tests don't have to sit out the typing delay; that delay has a
        // test of its own.
        page->perform_search();
        idle();
    }

    FakeHttpServer provider;
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    zelvo::MainWindow window{db, lang, std::nullopt};
    // The history's clock. Each reading moves it on by one second, so entries written in quick
    // succession still get distinct, rising times. It is declared before the history, whose
    // callback reads it through this object.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    std::shared_ptr<zelvo::WatchHistory> history = std::make_shared<zelvo::WatchHistory>(
        "watch_history.json", [this] { return now += 1s; });
    std::shared_ptr<zelvo::FavoritesManager> favorites = std::make_shared<zelvo::FavoritesManager>();
    std::shared_ptr<DataManager> manager = std::make_shared<DataManager>(
        std::make_shared<zelvo::XtreamAPI>(provider.base_url(), "user", "pass"), std::nullopt,
        [](const QString&) {});
    std::unique_ptr<SeriesPage> page;
};

// Both names contain an "o" and only one contains "Two", so a search can match either both or one.
const char* const TWO_SERIES =
    R"({"categories": [{"category_id": "1", "category_name": "Drama"}],)"
    R"( "streams": [{"series_id": 1, "name": "One", "category_id": "1"}, {"series_id": 2, "name": "Two", "category_id": "1"}]})";

}  // namespace

// A missing payload, an object without the lists, an array and a number all have to lead to one
// download and leave the page unmarked as loaded. Payloads of another type come first and must
// change nothing, though they hold a usable catalogue.
TEST_F(SeriesPageTest, OnlyItsOwnTypeReachesThePageAndAnUnusableCacheAsksForOneDownload) {
    struct Case {
        const char* what;
        std::optional<std::string> data;  // nullopt: none
    } cases[] = {{"none", std::nullopt}, {"{}", "{}"}, {"a list", "[]"}, {"a number", "7"}};
    for (const Case& c : cases) {
        open();
        // Made anew in each round, so its count covers this round's payload alone.
        QSignalSpy updates(manager.get(), &DataManager::update_started);
        Q_EMIT manager->data_loaded("movies", payload(TWO_SERIES));
        Q_EMIT manager->data_ready("live", payload(TWO_SERIES));
        EXPECT_EQ(page->cat_list()->count(), 0) << "other types leave the page alone";
        Q_EMIT manager->data_loaded("series", c.data ? payload(*c.data) : nullptr);
        // Checked right after the signal, before the event loop can bring in the download, so the
        // page must still have no rows.
        EXPECT_EQ(updates.count(), 1) << c.what;
        EXPECT_EQ(page->cat_list()->count(), 0) << c.what;
        EXPECT_FALSE(page->is_data_loaded()) << c.what;
        // Four fixed rows plus the provider's DRAMA make five.
        ASSERT_TRUE(wait_until([&] { return page->cat_list()->count() == 5; })) << "the download fills the page";
        EXPECT_FALSE(page->is_data_loaded()) << "a download never marks the page loaded";
        page.reset();
    }
}

// An empty catalogue is still a valid one: it marks the page loaded and starts no download, unlike
// the unusable payloads. The second payload has an object and a text where lists belong, and must
// give the same four rows.
TEST_F(SeriesPageTest, EmptyListsAreACatalogueAndFillTheFourFixedRows) {
    open();
    QSignalSpy updates(manager.get(), &DataManager::update_started);
    Q_EMIT manager->data_loaded("series", payload(R"({"categories": [], "streams": []})"));
    EXPECT_EQ(updates.count(), 0);
    EXPECT_TRUE(page->is_data_loaded());
    EXPECT_EQ(labels(), QStringList({"ALL (0)", "RECENTLY WATCHED (0)", "RECENTLY ADDED (0)", "FAVORITES (0)"}));
    // Lists of another kind count as empty, and nothing stops half-way.
    Q_EMIT manager->data_ready("series", payload(R"({"categories": {"a": 1}, "streams": "many"})"));
    EXPECT_EQ(labels(), QStringList({"ALL (0)", "RECENTLY WATCHED (0)", "RECENTLY ADDED (0)", "FAVORITES (0)"}));
}

// Covers both orders in which a page can be shown and loaded. The second half depends on the
// first, whose download leaves the cache file that load_data then reads.
TEST_F(SeriesPageTest, BothLifecycleOrdersFillThePageOnce) {
    // Built at start: the first show reads the (missing) cache, and the download fills the page.
    open();
    page->show();
    // The show itself marks the page loaded although no rows are there yet; they come with the
    // download.
    EXPECT_TRUE(page->is_data_loaded());
    ASSERT_TRUE(wait_until([&] { return page->cat_list()->count() == 5; }));
    EXPECT_EQ(labels().last(), QStringLiteral("DRAMA (1)"));
    page.reset();

    // Built at a later sign-in: the load comes before the show; a filled cache marks the page loaded,
    // and the first show asks for nothing.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(manager->get_cache_path("series").toStdString()); }));
    // Waiting for the cache file first matters, because a load without it would lead to a download
    // instead of a filled page.
    open();
    page->load_data();
    ASSERT_TRUE(wait_until([&] { return page->is_data_loaded(); }));
    idle();
    EXPECT_EQ(page->cat_list()->count(), 5);
    // Taken before the show, so that requests made by earlier steps aren't counted against it.
    const auto before = provider.requests().size();
    QSignalSpy updates(manager.get(), &DataManager::update_started);
    page->show();
    // A request would be made or sent in a later turn of the event loop, so the loop gets some
    // time before the counts are compared.
    zelvo::test::spin_for(100ms);
    EXPECT_EQ(updates.count(), 0);
    EXPECT_EQ(provider.requests().size(), before);
}

// A new catalogue ends the search view and selects ALL, but the text typed and the sort chosen
// stay in their widgets.
TEST_F(SeriesPageTest, ARefreshDuringASearchShowsAllAgainAndKeepsTheTextAndTheSort) {
    open_with(TWO_SERIES);
    // Sort 2 runs from Z to A and gives "Two", "One", the reverse of the catalogue, so the sort is
    // seen to take effect before the refresh.
    page->sort_combo()->setCurrentIndex(2);
    search(QStringLiteral("o"));
    EXPECT_EQ(page->content_stack()->currentIndex(), 1);
    EXPECT_EQ(grid_names(), (std::vector<std::string>{"Two", "One"}));

    Q_EMIT manager->data_ready("series", payload(TWO_SERIES));
    idle();
    EXPECT_EQ(page->cat_list()->currentRow(), 0);
    EXPECT_EQ(page->content_stack()->currentIndex(), 0);
    EXPECT_EQ(page->scroll_layout()->count(), 1) << "the rows view was rebuilt";
    EXPECT_TRUE(page->current_category_id().is_none());
    EXPECT_EQ(page->ser_search()->text(), QStringLiteral("o"));
    EXPECT_EQ(page->sort_combo()->currentIndex(), 2);
}

// Ids are compared by their text, so "12" and 12 both count for DRAMA and the stored number 7
// hides the category "7". The "12" listed under movies has no effect here. The entry 42 is no
// record but still counts in ALL (8) and RECENTLY ADDED (8).
TEST_F(SeriesPageTest, CountsFollowTheTextFormOfIdsAndHiddenCategoriesLeaveTheListOnly) {
    // Stored before the page opens, because hidden categories are read when a catalogue arrives.
    db.set_setting("hidden_categories", R"({"series": [7], "movies": ["12"]})");
    open_with(R"({"categories": [{"category_id": 12, "category_name": "Drama"}, {"category_id": "7", "category_name": "Hidden"},)"
              R"( {"category_name": "Misc"}, "Bare", {"category_id": "3", "category_name": 5}, {"category_id": "4"}, 9],)"
              R"( "streams": [{"name": "a", "category_id": "12"}, {"name": "b", "category_id": 12}, {"name": "c", "category_id": 7},)"
              R"( {"name": "d"}, {"name": "e", "category_id": null}, 42, {"name": "f", "category_id": "Bare"},)"
              R"( {"name": "g", "category_id": ""}]})");
    // A category without an id takes the series whose category_id is absent or null, hence "d" and
    // "e" under MISC; the empty text of "g" belongs to no row. A bare text serves as both id and
    // name, a numeric name is shown as text, no name gives UNKNOWN, and the number 9 gets no row.
    EXPECT_EQ(labels(), QStringList({"ALL (8)", "RECENTLY WATCHED (0)", "RECENTLY ADDED (8)", "FAVORITES (0)", "DRAMA (2)",
                                     "MISC (2)", "BARE (1)", "5 (0)", "UNKNOWN (0)"}));
    click("MISC");
    EXPECT_EQ(grid_names(), (std::vector<std::string>{"d", "e"}));
    click("DRAMA");
    EXPECT_EQ(grid_names(), (std::vector<std::string>{"a", "b"}));
    // The hidden category's series stay in the other lists.
    click("RECENTLY ADDED");
    // Seven where the label says eight: the number 42 can't be shown as a card.
    EXPECT_EQ(grid_names().size(), 7u);
    search(QStringLiteral("c"));
    EXPECT_EQ(grid_names(), (std::vector<std::string>{"c"}));
}

// Changes the setting under an open page. The list must stay as it is until another catalogue
// arrives, and then lose ADULT and LOOSE while their series remain in RECENTLY ADDED and in
// searches.
TEST_F(SeriesPageTest, CategoriesHiddenWhileThePageIsOpenLeaveTheListAtTheNextRefresh) {
    const std::string catalogue =
        R"({"categories": [{"category_id": "1", "category_name": "Drama"}, {"category_id": 7, "category_name": "Adult"},)"
        R"( {"category_name": "Loose"}],)"
        R"( "streams": [{"name": "drama", "category_id": "1"}, {"name": "adult", "category_id": "7"},)"
        R"( {"name": "loose"}]})";
    open_with(catalogue);
    const QStringList all = {"ALL (3)", "RECENTLY WATCHED (0)", "RECENTLY ADDED (3)", "FAVORITES (0)",
                             "DRAMA (1)", "ADULT (1)", "LOOSE (1)"};
    ASSERT_EQ(labels(), all);
    // As the parental dialog saves it: ids as text, a category without id as "None".
    db.set_setting("hidden_categories", R"({"series": ["7", "None"]})");
    EXPECT_EQ(labels(), all) << "nothing tells an open page";

    // The same catalogue again, so that the only difference the page can pick up is the setting.
    Q_EMIT manager->data_ready("series", payload(catalogue));
    EXPECT_EQ(labels(), QStringList({"ALL (3)", "RECENTLY WATCHED (0)", "RECENTLY ADDED (3)", "FAVORITES (0)", "DRAMA (1)"}));
    click("RECENTLY ADDED");
    EXPECT_EQ(grid_names().size(), 3u);
    // Matches "adult" and "loose", the two series whose categories have just been hidden, and not
    // "drama".
    search(QStringLiteral("l"));
    EXPECT_EQ(grid_names(), (std::vector<std::string>{"adult", "loose"}));
}

// Checks the counts in the four fixed rows. RECENTLY ADDED stops at 50, as 60 series show, and
// thirty newer films are enough to push a watched series out of RECENTLY WATCHED. Of the seven
// favourites four count: the one typed "series", and those with a series_id whose type is absent,
// empty or null. A series_id doesn't help an entry typed "movie".
TEST_F(SeriesPageTest, TheSpecialRowsCountFromTheHistoryTheFavouritesAndTheCatalogue) {
    struct Case {
        const char* what;
        int series_count;
        std::vector<std::pair<std::string, const char*>> watched;  // item id, type
        std::vector<const char*> favorites;
        QStringList special;
    } cases[] = {
        {"sixty series", 60, {{"1", "series"}, {"2", "movie"}, {"3", "series"}}, {},
         {"ALL (60)", "RECENTLY WATCHED (2)", "RECENTLY ADDED (50)", "FAVORITES (0)"}},
        {"three series", 3, {}, {},
         {"ALL (3)", "RECENTLY WATCHED (0)", "RECENTLY ADDED (3)", "FAVORITES (0)"}},
        {"thirty later films", 3,
         {{"1", "series"}, {"m0", "movie"}, {"m1", "movie"}, {"m2", "movie"}, {"m3", "movie"}, {"m4", "movie"},
          {"m5", "movie"}, {"m6", "movie"}, {"m7", "movie"}, {"m8", "movie"}, {"m9", "movie"}, {"m10", "movie"},
          {"m11", "movie"}, {"m12", "movie"}, {"m13", "movie"}, {"m14", "movie"}, {"m15", "movie"}, {"m16", "movie"},
          {"m17", "movie"}, {"m18", "movie"}, {"m19", "movie"}, {"m20", "movie"}, {"m21", "movie"}, {"m22", "movie"},
          {"m23", "movie"}, {"m24", "movie"}, {"m25", "movie"}, {"m26", "movie"}, {"m27", "movie"}, {"m28", "movie"},
          {"m29", "movie"}},
         {},
         {"ALL (3)", "RECENTLY WATCHED (0)", "RECENTLY ADDED (3)", "FAVORITES (0)"}},
        {"favourites of every kind", 1, {},
         {R"({"stream_id": 1, "type": "series"})", R"({"stream_id": 2, "series_id": 2})",
          R"({"stream_id": 3, "type": "", "series_id": 3})", R"({"stream_id": 4, "type": null, "series_id": 4})",
          R"({"stream_id": 5, "type": "movie", "series_id": 5})", R"({"stream_id": 6})",
          R"({"stream_id": 7, "type": "live"})"},
         {"ALL (1)", "RECENTLY WATCHED (0)", "RECENTLY ADDED (1)", "FAVORITES (4)"}},
    };
    for (const Case& c : cases) {
        // Both stores live as long as the fixture, so each round has to start by emptying them.
        history->clear_history();
        favorites->clear_favorites();
        // Stored in the listed order, which makes the films of the third case newer than its one
        // series.
        for (const auto& [id, type] : c.watched) watch(id, type);
        for (const char* entry : c.favorites) favorites->add_favorite(json(entry).as_object());
        boost::json::array streams;
        for (int i = 0; i < c.series_count; ++i) streams.push_back({{"series_id", i}, {"name", "S"}});
        // Opened only now, since the counts are made from the stores at the moment the catalogue
        // arrives.
        open_with(boost::json::serialize(boost::json::object{{"categories", boost::json::array()}, {"streams", streams}}));
        EXPECT_EQ(labels().mid(0, 4), c.special) << c.what;
        page.reset();
    }
}

// Names are compared without case or outer blanks, so "b", " B " and "B" are equal and must keep
// their catalogue order, even when sorted downwards. The added value may be a text or a number:
// 9.7 comes first, then " 7 ", then "5" and 5 as equals. A missing value and the unreadable "soon"
// both go last, again in catalogue order.
TEST_F(SeriesPageTest, SortsAreStableInEveryModeAndAMissingAddedGoesLast) {
    open_with(R"({"categories": ["X"], "streams": [)"
              R"({"name": "b", "added": "5", "category_id": "X"}, {"name": " B ", "added": 5, "category_id": "X"},)"
              R"( {"name": "a", "category_id": "X"}, {"name": "B", "added": "soon", "category_id": "X"},)"
              R"( {"name": "c", "added": 9.7, "category_id": "X"}, {"name": "Ä", "added": " 7 ", "category_id": "X"}]})");
    click("X");
    struct Case {
        int mode;
        std::vector<std::string> names;
    } cases[] = {
        {1, {"a", "b", " B ", "B", "c", "Ä"}},
        {2, {"Ä", "c", "b", " B ", "B", "a"}},
        {0, {"c", "Ä", "b", " B ", "a", "B"}},
    };
    for (const Case& c : cases) {
        page->sort_combo()->setCurrentIndex(c.mode);
        EXPECT_EQ(grid_names(), c.names) << "mode " << c.mode;
    }
}

// Selects X first and then searches, so hits from Y show that the search isn't limited to the
// selection. The number 5 and the record without a name must neither match nor stop the search.
TEST_F(SeriesPageTest, SearchIsUntrimmedCaseBlindOverTheWholeCatalogueAndFollowsTheSort) {
    open_with(R"({"categories": ["X", "Y"], "streams": [)"
              R"({"name": "Breaking Bad", "category_id": "X"}, {"name": "bad blood", "category_id": "Y"},)"
              R"( {"name": "Good", "category_id": "Y"}, {"name": "NoBlank", "category_id": "X"}, 5, {"category_id": "X"},)"
              R"( {"name": "İSTANBUL", "category_id": "Y"}]})");
    click("X");
    // Kept to prove below that searching leaves the selection alone.
    const CategoryId x = page->current_category_id();
    struct Case {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"BAD", {"Breaking Bad", "bad blood"}},
        {" ", {"Breaking Bad", "bad blood"}},
        {"oo", {"bad blood", "Good"}},
        {"zzz", {}},
        {"istanbul", {"İSTANBUL"}},
    };
    for (const Case& c : cases) {
        search(QString::fromUtf8(c.text));
        EXPECT_EQ(grid_names(), c.names) << c.text;
        EXPECT_EQ(page->content_stack()->currentIndex(), 1);
    }
    search(QStringLiteral("bad"));
    // Changing the sort while a search is shown must reorder the hits, not fall back to the
    // category.
    page->sort_combo()->setCurrentIndex(1);
    EXPECT_EQ(grid_names(), (std::vector<std::string>{"bad blood", "Breaking Bad"})) << "a sort change searches again";
    EXPECT_TRUE(page->current_category_id() == x) << "a search keeps the selection";

    // An empty text returns to category X under the sort chosen during the search. The record
    // without a name is back, as "-", and sorts first.
    search(QString());
    EXPECT_EQ(grid_names(), (std::vector<std::string>{"-", "Breaking Bad", "NoBlank"})) << "back to the category, sorted";
}

// Three key presses must restart one delay of 500 ms instead of searching three times. The view is
// still the rows right after typing, and changes once the timer has run out.
TEST_F(SeriesPageTest, TypingRunsOneSearchAfterTheTimer) {
    open_with(TWO_SERIES);
    // Each step types just the last character of its text: "T", then "w", then "o".
    for (const char* text : {"T", "Tw", "Two"}) QTest::keyClicks(page->ser_search(), QString::fromUtf8(text).right(1));
    EXPECT_TRUE(page->search_timer()->isActive());
    EXPECT_EQ(page->search_timer()->interval(), 500);
    EXPECT_EQ(page->content_stack()->currentIndex(), 0);
    ASSERT_TRUE(wait_until([&] { return page->content_stack()->currentIndex() == 1; }));
    EXPECT_EQ(grid_names(), (std::vector<std::string>{"Two"}));
}

// Item ids of episodes and series share one number space, so an id alone can mislead. An entry
// with an episode_id is shown from its metadata; without one it is looked up in the catalogue and
// falls back to its metadata if it isn't found there.
TEST_F(SeriesPageTest, RecentlyWatchedShowsEachEntryAndAnEpisodeByItsOwnMetadata) {
    // Episode 123 of series 9 was watched last; series 123 is another series.
    watch("55", "series", R"({"name": "by stream id"})");
    // Here the item id, the episode id and the series id are all 7. The card must still read "Lost
    // - Pilot" and not "Lost", the name of series 7.
    watch("7", "series", R"({"name": "Lost - Pilot", "series_id": 7, "episode_id": "7"})");
    watch("99", "series", R"({"name": "gone from the catalogue"})");
    watch("123", "series", R"({"name": "Nine - Pilot", "series_id": 9, "episode_id": "123"})");
    watch("124", "series", R"({"name": "Nine - Second", "series_id": 9, "episode_id": "124"})");
    watch("m1", "movie", R"({"name": "film"})");
    // Stored without any metadata, so its name "One" can come only from the catalogue.
    watch("1", "series");
    // "Fifty-five" has series_id 0 and is found by its stream_id, which matches the item id "55".
    open_with(R"({"categories": [], "streams": [{"series_id": 123, "name": "Series 123"}, {"series_id": 1, "name": "One"},)"
              R"( {"series_id": 0, "stream_id": 55, "name": "Fifty-five"}, {"series_id": 7, "name": "Lost"}]})");
    EXPECT_EQ(labels()[1], QStringLiteral("RECENTLY WATCHED (6)"));
    click("RECENTLY WATCHED");
    // Newest first. The film is left out, which also makes the label six and not seven.
    EXPECT_EQ(grid_names(), (std::vector<std::string>{"One", "Nine - Second", "Nine - Pilot", "gone from the catalogue",
                                                      "Lost - Pilot", "Fifty-five"}));
    // The third card is the episode "123", whose record must keep the episode_id it needs to be
    // resumed.
    EXPECT_EQ(page->series()[2]->at("episode_id"), boost::json::value("123"));
}

// Favourites are shown in the order they were added, here the reverse of the catalogue, and the
// film is left out. "First" has no type and is recognised by its series_id.
TEST_F(SeriesPageTest, FavouritesListSeriesEntriesInTheirOrderAndTheSettingsPageReloadsThem) {
    open_with(TWO_SERIES);
    // A default CategoryId stands for ALL, while an empty optional would mean that nothing has
    // been shown yet.
    EXPECT_EQ(page->shown_category(), std::optional<CategoryId>(CategoryId())) << "the arrival selected ALL";
    click("FAVORITES");
    // The row is opened while it is still empty, so that the later reload has to bring in entries
    // added in the meantime.
    EXPECT_TRUE(grid_names().empty());
    favorites->add_favorite(json(R"({"stream_id": 2, "series_id": 2, "name": "Second", "type": "series"})").as_object());
    favorites->add_favorite(json(R"({"stream_id": 3, "name": "Film", "type": "movie"})").as_object());
    favorites->add_favorite(json(R"({"stream_id": 1, "series_id": 1, "name": "First"})").as_object());
    ASSERT_TRUE(page->shown_category());
    EXPECT_EQ(page->shown_category()->text_form(), "favorites");
    // Nothing refreshes the grid by itself when a favourite is added; reloading the category the
    // page says it shows does.
    page->reload_category(*page->shown_category());
    EXPECT_EQ(grid_names(), (std::vector<std::string>{"Second", "First"}));
    EXPECT_EQ(labels()[3], QStringLiteral("FAVORITES (0)")) << "counts wait for the next catalogue";
}

// With no series at all, a click on a category changes the stored selection but leaves the rows
// view in place. A search does switch to the grid, even though it finds nothing.
TEST_F(SeriesPageTest, AnEmptyCatalogueStoresTheSelectionAndChangesNoView) {
    open_with(R"({"categories": ["X"], "streams": []})");
    click("X");
    EXPECT_EQ(page->current_category_id().text_form(), "X");
    EXPECT_EQ(page->content_stack()->currentIndex(), 0);
    search(QStringLiteral("a"));
    EXPECT_EQ(page->content_stack()->currentIndex(), 1);
    EXPECT_TRUE(page->series().empty());
}

// The comparison is exact: "Light" with a capital, "dark" and an empty name all give the black
// page, and only "light" gives the pale one. The name is stored as given in each case.
TEST_F(SeriesPageTest, ThemesColourThePageByItsClassAndOnlyLightIsLight) {
    open();
    for (const char* theme : {"Light", "dark", ""}) {
        page->apply_theme(QString::fromUtf8(theme));
        // In a Qt style sheet the "::" of a namespace is written "--", so this selector names the
        // class zelvo::SeriesPage.
        EXPECT_EQ(page->styleSheet(), QStringLiteral("zelvo--SeriesPage { background-color: #000000; }")) << theme;
        EXPECT_EQ(page->theme(), QString::fromUtf8(theme));
    }
    page->apply_theme(QStringLiteral("light"));
    EXPECT_EQ(page->styleSheet(), QStringLiteral("zelvo--SeriesPage { background-color: #F8F8F8; }"));
    EXPECT_EQ(page->scroll_area()->styleSheet(), QStringLiteral("background-color: #F8F8F8; border: none;"));
    EXPECT_TRUE(page->ser_search()->styleSheet().endsWith(QStringLiteral("QLineEdit { height: 40px; }")));
    // The sheet's selector matches the page: its background is painted.
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    // A selector that matched nothing would pass the text checks above and still leave the page
    // unpainted, so a pixel near the top edge is read from a real rendering.
    const QImage shot = page->grab().toImage();
    EXPECT_EQ(shot.pixelColor(page->width() / 2, 3), QColor("#F8F8F8"));
}

// Both timers are started by hand, so that deactivate has something to stop and doesn't pass on
// timers that never ran.
TEST_F(SeriesPageTest, AQuietPageStopsItsTimers) {
    open_with(TWO_SERIES);
    page->search_timer()->start();
    page->scroll_timer()->start();
    page->deactivate();
    EXPECT_FALSE(page->search_timer()->isActive());
    EXPECT_FALSE(page->scroll_timer()->isActive());
}

// A replaced page lets go of its catalogue, its index, its strips, cards and posters, and nothing
// that reaches it afterwards brings any of them back.
TEST_F(SeriesPageTest, AReplacedPageLetsGoOfItsCatalogueAndNothingLateBringsItBack) {
    namespace replaced = zelvo::test::replaced_page;
    // Puts the pictures on the fake provider, so that the cards of every round can load real
    // covers.
    const std::string covers = replaced::serve_pictures(provider);
    for (const auto& [what, late] : replaced::cases()) {
        SCOPED_TRACE(what);
        std::optional<zelvo::test::HeldPosterFile> held_cover;
        // Holds back one cover in the picture case only, and before the page opens, so that its
        // load is still unfinished when the page is deactivated.
        if (late == replaced::Late::picture) held_cover.emplace(QString::fromStdString(covers + "2.png"));
        open();
        QSignalSpy updates(manager.get(), &DataManager::update_started);
        CataloguePayload shown = payload(replaced::catalogue(covers, "series_id", "cover", "Shown", 1));
        // A weak pointer watches the payload without keeping it alive, and so tells when the last
        // owner has let go.
        const std::weak_ptr<const boost::json::value> shown_held = shown;
        // The exchange gives up the test's own reference along with the signal. Had it kept one,
        // the catalogue could never expire.
        Q_EMIT manager->data_loaded("series", std::exchange(shown, nullptr));
        idle();
        ASSERT_GT(page->scroll_layout()->count(), 0);
        // Fills the grid as well as the strips, so both views hold records when the page is told
        // to let go.
        page->load_series(CategoryId(boost::json::value("1")));
        idle();
        ASSERT_EQ(page->ser_list()->count(), 2);
        // One icon loaded means the memory cache has something in it, without which the later
        // check for an empty cache would prove nothing.
        ASSERT_TRUE(wait_until([&] { return !page->ser_list()->item(0)->icon().isNull(); }));
        ASSERT_GT(page->image_loader()->memory_cache_size(), 0);
        CataloguePayload next = payload(replaced::catalogue(covers, "series_id", "cover", "Next", 3));
        const std::weak_ptr<const boost::json::value> next_held = next;

        // This catalogue and the search are set going before deactivate, so their results are
        // still being worked out when it runs.
        if (late == replaced::Late::next_catalogue) Q_EMIT manager->data_loaded("series", next);
        if (late == replaced::Late::search) {
            page->ser_search()->setText(QStringLiteral("Shown"));
            page->perform_search();
        }
        page->deactivate();
        // These three come after deactivate and must be ignored, although the manager still emits
        // and the picture does arrive.
        if (late == replaced::Late::cache_load) Q_EMIT manager->data_loaded("series", next);
        if (late == replaced::Late::download) Q_EMIT manager->data_ready("series", next);
        if (late == replaced::Late::picture) held_cover->release(zelvo::test::png_picture({80, 120}));
        // From here on only the page could keep the second catalogue alive. In the rounds that
        // never hand it over it expires right here.
        next.reset();
        // A poster finishing after the checks could put a picture back unnoticed, so the loads are
        // waited for first.
        zelvo::test::wait_for_poster_work_to_end();

        // The worker takes the catalogues apart.
        EXPECT_TRUE(wait_until([&] { return shown_held.expired() && next_held.expired(); }));
        EXPECT_EQ(page->scroll_layout()->count(), 0);
        EXPECT_EQ(page->ser_list()->count(), 0);
        EXPECT_EQ(page->cat_list()->count(), 0);
        EXPECT_TRUE(page->all_series().empty());
        EXPECT_TRUE(page->categories().empty());
        EXPECT_TRUE(page->series().empty());
        EXPECT_TRUE(page->series_by_cat_data().empty());
        EXPECT_EQ(page->image_loader()->memory_cache_size(), 0);
        EXPECT_FALSE(page->busy());
        // A deactivated page that receives a catalogue must not answer by asking for a download
        // either.
        EXPECT_EQ(updates.count(), 0);
    }
}

// Starts from each way a series can be stored, or from none, and toggles it four times through the
// dialog's button. After every toggle the entries that merely share its id must be untouched and
// in their old order.
TEST_F(SeriesPageTest, TheDialogsFavouriteButtonTogglesOnlyTheSeriesOwnEntry) {
    const auto catalogue_of = [](const char* series) {
        return R"({"categories": [{"category_id": "1", "category_name": "Drama"}], "streams": [)" + std::string(series) +
               "]}";
    };
    const char* const plain = R"({"series_id": 12, "name": "Show", "category_id": "1"})";
    // A record with a stream_id of its own is stored with it, and is still the series' favourite.
    const char* const own_id = R"({"name": "Show", "series_id": 12, "stream_id": 99, "category_id": "1"})";
    // Entries of other kinds, and of none, that share the series' id.
    const boost::json::array others = json(R"([
        {"stream_id": 12, "name": "channel", "type": "live"},
        {"stream_id": 12, "name": "old channel", "stream_type": "live"},
        {"stream_id": 12, "name": "film", "type": "movie"},
        {"stream_id": 12, "name": "old film"},
        {"stream_id": 12, "name": "null film", "type": null},
        {"stream_id": 12, "name": "radio", "series_id": 12, "type": "radio"},
        {"stream_id": 98, "name": "film of the series", "series_id": 12, "type": "movie"}])").as_array();
    struct Case {
        const char* what;
        const char* record;  // the series in the catalogue
        const char* series;  // the series' stored entry, if any
    };
    // An entry without a usable type has to be recognised as the series' own, or the first press
    // would add a second entry instead of removing it. With a stream_id of 99 the entry's id
    // differs from the series id 12, so matching on either one alone isn't enough to find all of
    // these.
    const Case cases[] = {
        {"not a favourite", plain, nullptr},
        {"type series", plain, R"({"series_id": 12, "name": "Show", "stream_id": 12, "type": "series"})"},
        {"type missing", plain, R"({"series_id": 12, "name": "Show", "stream_id": 12})"},
        {"type null", plain, R"({"series_id": 12, "name": "Show", "stream_id": 12, "type": null})"},
        {"type empty", plain, R"({"series_id": 12, "name": "Show", "stream_id": 12, "type": ""})"},
        {"own stream_id, not a favourite", own_id, nullptr},
        {"own stream_id, stored", own_id, R"({"name": "Show", "series_id": 12, "stream_id": 99, "type": "series"})"},
        {"own stream_id, stored without a type", own_id, R"({"name": "Show", "series_id": 12, "stream_id": 99})"},
    };
    const auto button_text = [](bool favourite) {
        return favourite ? QStringLiteral("  Remove from Favorites") : QStringLiteral("  Add to Favorites");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string catalogue = catalogue_of(c.record);
        // The file, the FAVORITES row after a rebuild and its grid tell the same.
        const auto agree = [&](bool favourite) {
            // Splits the file's entries into those of the series kind and the rest. The rest must
            // equal the list stored at the start, which checks content and order together.
            boost::json::array kept;
            std::size_t series = 0;
            const boost::json::value file = json(zelvo::test::read_file("series_favorites.json").c_str());
            for (const auto& entry : file.as_array()) {
                if (zelvo::FavoritesManager::is_of_kind(entry, zelvo::FavoritesManager::Kind::series)) ++series;
                else kept.push_back(entry);
            }
            EXPECT_EQ(kept, others);
            EXPECT_EQ(series, favourite ? 1u : 0u);
            // The label is counted only when a catalogue arrives, so the same catalogue is sent
            // again before the row is read.
            Q_EMIT manager->data_loaded("series", payload(catalogue));
            EXPECT_EQ(labels()[3], QStringLiteral("FAVORITES (%1)").arg(favourite ? 1 : 0));
            click("FAVORITES");
            EXPECT_EQ(grid_names(), favourite ? std::vector<std::string>{"Show"} : std::vector<std::string>{});
        };
        // The page and the old store are gone before the file is rewritten, and the new store is
        // made after it, so that it starts from exactly these entries.
        page.reset();
        favorites.reset();
        boost::json::array stored = others;
        // Placed between the other entries rather than at an end, so that removing a neighbour by
        // mistake would show.
        if (c.series) stored.insert(stored.begin() + 2, json(c.series));
        zelvo::test::write_file("series_favorites.json", boost::json::serialize(stored));
        favorites = std::make_shared<zelvo::FavoritesManager>("series_favorites.json");
        open_with(catalogue);
        bool favourite = c.series != nullptr;
        // Checks the starting state before any click, so that a later failure can be put down to a
        // toggle.
        agree(favourite);
        // From the category's card, and later also from the FAVORITES card of the entry.
        for (int toggle = 0; toggle < 4; ++toggle) {
            // The FAVORITES grid has a card only while the series is a favourite. A series that
            // starts outside the favourites goes through DRAMA, DRAMA, DRAMA, FAVORITES; one that
            // starts inside goes through DRAMA, DRAMA, FAVORITES, DRAMA. Either way the entry's
            // own card is used once, to remove it.
            const char* row = toggle >= 2 && favourite ? "FAVORITES" : "DRAMA";
            SCOPED_TRACE(row);
            click(row);
            ASSERT_EQ(page->ser_list()->count(), 1);
            QString before, after;
            zelvo::test::ModalWatcher watcher([&](QWidget* modal) {
                auto* dialog = qobject_cast<zelvo::SeriesDetailsDialog*>(modal);
                if (!dialog) {
                    ADD_FAILURE() << "the modal window is no details dialog";
                    // An unexpected dialog is closed as well, since it would otherwise stay open
                    // and hold up the test.
                    if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
                    return;
                }
                before = dialog->fav_btn()->text();
                QTest::mouseClick(dialog->fav_btn(), Qt::LeftButton);
                // Read while the dialog is still open: the button must change its text at the
                // press, not at the next opening.
                after = dialog->fav_btn()->text();
                dialog->reject();
            });
            QListWidget* grid = page->ser_list();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0)).center());
            // Waits for the dialog to be gone as well, because agree clicks in the page, which a
            // modal window would block.
            ASSERT_TRUE(wait_until([&] { return watcher.fired() && !QApplication::activeModalWidget(); }));
            EXPECT_EQ(before, button_text(favourite));
            favourite = !favourite;
            EXPECT_EQ(after, button_text(favourite));
            agree(favourite);
        }
    }
}

namespace {

// Hears of every widget that joins a parent, as it joins.
class ChildWatcher : public QObject {
public:
    // Takes effect only once it is installed as an event filter on the parent to be watched.
    explicit ChildWatcher(std::function<void(QObject*)> joined) : joined_(std::move(joined)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The event is delivered as the child is added, so the callback sees what the child holds
        // at that moment. A child still inside a base class constructor wouldn't yet be recognised
        // as its final type.
        if (event->type() == QEvent::ChildAdded) joined_(static_cast<QChildEvent*>(event)->child());
        // Passes the event on, so that watching doesn't change how the parent behaves.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QObject*)> joined_;
};

}  // namespace

// Whatever was being worked out for a catalogue when the next one arrived (its index, its rows, a
// search over it, a category of it) never reaches the views: every row, strip and card they gain from
// then on is of the new one, and the old catalogue is released.
TEST_F(SeriesPageTest, ACatalogueReplacedWhileItsResultsAreWorkedOutNeverShowsThem) {
    // Every name and category here starts with "Old", and category 1 exists in both catalogues. A
    // leftover result filed under that id would therefore be taken for a valid one if only ids
    // were compared.
    constexpr const char* old_catalogue =
        R"({"categories": [{"category_id": "1", "category_name": "Old drama"}, {"category_id": "2", "category_name": "Old comedy"}],)"
        R"( "streams": [{"series_id": 1, "name": "Old one", "category_id": "1"}, {"series_id": 2, "name": "Old two", "category_id": "2"}]})";
    constexpr const char* new_catalogue =
        R"({"categories": [{"category_id": "1", "category_name": "New drama"}],)"
        R"( "streams": [{"series_id": 7, "name": "New one", "category_id": "1"}, {"series_id": 8, "name": "New two", "category_id": "1"}]})";
    struct Case {
        const char* what;
        // False for the index alone: there the new catalogue has to arrive before the old one has
        // been shown at all.
        bool old_shown_first;
        std::function<void(SeriesPage&)> ask;  // what is being worked out when the new catalogue comes
    };
    const std::vector<Case> cases{
        {"its index", false, [](SeriesPage&) {}},
        {"its rows", true, [](SeriesPage& page) { page.load_series(CategoryId()); }},
        {"a search over it", true,
         [](SeriesPage& page) {
             page.ser_search()->setText(QStringLiteral("tw"));
             page.perform_search();
         }},
        {"a category of it", true, [](SeriesPage& page) { page.load_series(CategoryId(std::string_view("2"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        std::weak_ptr<const boost::json::value> old_held;
        {
            // The payload lives in a block of its own, so that after the signal only the page can
            // hold the old catalogue.
            const CataloguePayload old = payload(old_catalogue);
            old_held = old;
            Q_EMIT manager->data_loaded("series", old);
        }
        // Loaded before the first show, so that the show asks for no download of its own.
        page->show();
        // Lets the old catalogue settle, so that what the next step asks for is the only work
        // under way.
        if (c.old_shown_first) idle();

        std::vector<std::string> shown;
        // Connected after the old rows are in place, so only additions from here on are noted.
        // Reading at the insertion itself catches even a row that is removed again straight
        // afterwards.
        QObject::connect(page->cat_list()->model(), &QAbstractItemModel::rowsInserted, page.get(),
                         [&](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 shown.push_back(page->cat_list()->item(row)->text().toStdString());
                         });
        QObject::connect(page->ser_list()->model(), &QAbstractItemModel::rowsInserted, page.get(),
                         [&](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) {
                                 // Keeps the name alone. A record kept here could hold on to the
                                 // old catalogue and spoil the check of its release.
                                 const auto record = page->ser_list()->item(row)->data(Qt::UserRole).value<CatalogueRecord>();
                                 shown.push_back(std::string(record->at("name").as_string()));
                             }
                         });
        ChildWatcher strips([&](QObject* child) {
            // Other children joining the content are passed over. A strip is read as it joins, so
            // its title and its cards must already be in it.
            auto* row = qobject_cast<zelvo::SharedCategoryRowWidget*>(child);
            if (!row) return;
            shown.push_back(row->findChild<QLabel*>()->text().toStdString());
            for (int card = 0; card < row->list_widget()->count(); ++card) {
                const auto record = row->list_widget()->item(card)->data(Qt::UserRole).value<CatalogueRecord>();
                shown.push_back(std::string(record->at("name").as_string()));
            }
        });
        page->scroll_content()->installEventFilter(&strips);
        // The new catalogue follows directly, with no turn of the event loop in between by the
        // test, so the request for the old one is overtaken while it is being worked out.
        c.ask(*page);
        Q_EMIT manager->data_ready("series", payload(new_catalogue));
        idle();
        page->scroll_content()->removeEventFilter(&strips);

        // Guards the loop below, which would pass without checking anything if no addition had
        // been noted.
        EXPECT_FALSE(shown.empty());
        for (const std::string& text : shown) {
            EXPECT_EQ(text.find("Old"), std::string::npos) << text;
            // Category labels are shown in capitals, so a stale one would read "OLD DRAMA" and
            // slip past the first search.
            EXPECT_EQ(text.find("OLD"), std::string::npos) << text;
        }
        EXPECT_EQ(labels(), (QStringList{"ALL (2)", "RECENTLY WATCHED (0)", "RECENTLY ADDED (2)", "FAVORITES (0)",
                                         "NEW DRAMA (2)"}));
        EXPECT_EQ(page->content_stack()->currentIndex(), 0);
        // The old catalogue had categories 1 and 2. A single group under "1" shows that the index
        // was replaced and not merged.
        ASSERT_EQ(page->series_by_cat_data().size(), 1u);
        EXPECT_EQ(page->series_by_cat_data()[0].first, "1");
        // Nothing of the page holds a record of the replaced catalogue any more.
        EXPECT_TRUE(wait_until([&] { return old_held.expired(); }));
        // The page goes before the list of names that its connections write to.
        page.reset();
    }
}
