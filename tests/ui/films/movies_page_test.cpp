/*
 * Checks the films page from the outside: catalogues go in through the data manager's signals or a
 * fake provider, and rows, strips, grid cards, log lines and request counts are read back. The
 * page works part of this out on a pool and fetches over the network, so a test waits with
 * settle() or fetched() before it looks. A catalogue without films makes the page ask the provider
 * for the whole list, which is why empty stream lists appear so often. Files and settings that the
 * stores read at construction have to be written before open_window(), which make_page() calls
 * when needed.
 */
#include "ui/films/movies_page.h"

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/image_loader.h"
#include "core/watch_history.h"
#include "support/fake_http_server.h"
#include "support/held_answer.h"
#include "support/held_poster_file.h"
#include "support/pictures.h"
#include "support/replaced_page.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/shell/main_window.h"
#include "ui/shell/styles.h"
#include "ui/widgets/waiting_click.h"
#include "utils/json_parse.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <QComboBox>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using zelvo::CataloguePayload;
using zelvo::CatalogueRecord;
using zelvo::CategoryId;
using zelvo::Database;
using zelvo::DataManager;
using zelvo::LanguageManager;
using zelvo::MainWindow;
using zelvo::MoviesPage;
using zelvo::test::FakeHttpServer;
using zelvo::test::HeldAnswer;
using zelvo::test::Reply;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})";

// Each call parses into an arena of its own, so one payload can be freed without regard to
// another.
CataloguePayload payload(const std::string& json) {
    return zelvo::catalogue_payload::share(zelvo::json_parse::parse(json, zelvo::catalogue_payload::make_arena()));
}

// A film without a name gives an empty text here, so it still takes its place in an expected
// order.
std::vector<std::string> names(const std::vector<CatalogueRecord>& films) {
    std::vector<std::string> out;
    for (const auto& film : films) out.push_back(zelvo::browse_query::name_text(film.object()));
    return out;
}

// The same for the page's whole film set, which is read by index.
std::vector<std::string> names(const zelvo::FilmSet& films) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < films.size(); ++i) out.push_back(zelvo::browse_query::name_text(films[i].object()));
    return out;
}

// The page has shown what it was given: nothing is left to work out on its pool.
void settle(const MoviesPage& page) { ASSERT_TRUE(zelvo::test::wait_until([&] { return !page.is_working(); })); }

std::vector<QString> labels(const QListWidget* list) {
    std::vector<QString> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text());
    return out;
}

// Lines of the log at this level whose text ends with the message.
std::size_t log_count(const std::string& level, const std::string& message) {
    // Reads the log from its beginning, so the count covers all that was logged so far, including
    // by the page the window builds for itself.
    const std::string text = read_file(test_dirs().appdata / "Zelvo_Player" / "app.log");
    std::size_t count = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        // The separator is matched together with the message, so "Count: 0" cannot match as the
        // tail of a longer text such as "Count: 10". A last line without its line break is not
        // counted.
        if (line.find(" - " + level + " - ") != std::string::npos && line.ends_with(" - " + message)) ++count;
    }
    return count;
}

// Films named by their position, all in one category unless a record says otherwise.
std::string films_json(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        // Ids start at 1 and names at 0, so the film with id 1 is "Film 0". There is no added
        // value, which leaves these films equal under the default order.
        out += fmt::format(R"({}{{"stream_id": {}, "name": "Film {}", "category_id": "1"}})", i ? "," : "", i + 1, i);
    }
    return out + "]";
}

// Holds what a page needs, but not the page: each test makes its own, and a local page is gone
// before the window and the provider are destroyed.
class MoviesPageTest : public testing::Test {
protected:
    // Only the answers are set here. The window is left for later so that a test can still write
    // files and settings first.
    MoviesPageTest() {
        zelvo::setup_logging();
        provider.on_action("", Reply::json(ACCEPTED));
        provider.on_action("get_vod_streams", Reply::json("[]"));
        provider.on_action("get_vod_categories", Reply::json("[]"));
    }

    // The window signs in at construction; files the stores read must be written before.
    void open_window() {
        // Calling it again changes nothing, so a test may open the window early and still use
        // make_page().
        if (window) return;
        window = std::make_unique<MainWindow>(db, lang, *db.get_user(db.add_user("Films", "u", "p", provider.base_url())));
        data_manager = std::make_shared<DataManager>(window->api());
    }
    std::unique_ptr<MoviesPage> make_page(bool with_data_manager = true) {
        open_window();
        // Without a data manager the page gets null and reads categories and films from the
        // provider itself.
        return std::make_unique<MoviesPage>(window.get(), with_data_manager ? data_manager : nullptr,
                                            window->watch_history(), window->fav_manager());
    }
    // A page that has taken in this catalogue from the cache.
    std::unique_ptr<MoviesPage> page_with(const std::string& catalogue) {
        // The page has to exist before the signal is sent, because a signal reaches only those
        // already connected.
        auto page = make_page();
        Q_EMIT data_manager->data_loaded(QStringLiteral("movies"), payload(catalogue));
        settle(*page);
        return page;
    }
    // The whole film list a page without films asked for has come and is shown.
    static bool fetched(const MoviesPage& page) {
        // Gives the result back instead of asserting, so that the caller's ASSERT_TRUE ends the
        // test itself and not just a helper.
        return wait_until([&] { return !page.fetching_all_movies(); });
    }
    static void choose(MoviesPage& page, const QString& label_start) {
        for (int i = 0; i < page.cat_list()->count(); ++i) {
            // Matches the start of the label because a count follows the name, as in "ONE (3)".
            // The first match wins, and category names are shown in capitals, so "One" is chosen
            // as "ONE".
            if (page.cat_list()->item(i)->text().startsWith(label_start)) {
                page.on_category_clicked(page.cat_list()->item(i));
                return;
            }
        }
        ADD_FAILURE() << "no row " << label_start.toStdString();
    }

    FakeHttpServer provider;
    Database db;
    LanguageManager lang{std::string("en")};
    std::unique_ptr<MainWindow> window;
    std::shared_ptr<DataManager> data_manager;
};

}  // namespace

TEST_F(MoviesPageTest, BuildsItsTreeQuietAndEmpty) {
    auto page = make_page();
    EXPECT_EQ(page->mov_search()->placeholderText(), QStringLiteral("Search Movie..."));
    EXPECT_EQ(page->mov_search()->width(), 200);
    ASSERT_EQ(page->sort_combo()->count(), 3);
    EXPECT_EQ(page->sort_combo()->itemText(0), QStringLiteral("Default"));
    EXPECT_EQ(page->sort_combo()->itemText(2), QStringLiteral("Z-A"));
    EXPECT_EQ(page->home_label()->text(), QStringLiteral("Main Menu"));
    EXPECT_EQ(page->splitter()->handleWidth(), 0);
    EXPECT_EQ(page->content_stack()->count(), 2);
    // The stack has the strips at index 0 and the grid at index 1; later tests read currentIndex()
    // to tell which of them is shown.
    EXPECT_EQ(page->content_stack()->widget(1)->findChild<QListWidget*>(), page->mov_list());
    EXPECT_EQ(page->mov_list()->viewMode(), QListView::IconMode);
    EXPECT_EQ(page->mov_list()->spacing(), 15);
    EXPECT_TRUE(page->mov_list()->hasMouseTracking());
    // The cast brings both sides to the same pointer type for the comparison.
    EXPECT_EQ(page->mov_list()->itemDelegate(), static_cast<QAbstractItemDelegate*>(page->movie_delegate()));
    EXPECT_EQ(page->cat_list()->font().family(), QStringLiteral("Segoe UI"));
    // The search waits once for 500 ms, while the marquee's timer repeats every 30 ms until it is
    // stopped. Neither may run before there is something to do.
    EXPECT_TRUE(page->search_timer()->isSingleShot());
    EXPECT_EQ(page->search_timer()->interval(), 500);
    EXPECT_FALSE(page->scroll_timer()->isSingleShot());
    EXPECT_EQ(page->scroll_timer()->interval(), 30);
    EXPECT_FALSE(page->search_timer()->isActive());
    EXPECT_FALSE(page->scroll_timer()->isActive());
    EXPECT_EQ(page->cat_list()->count(), 0);
    // No category at all is different from ALL: the value is unset until a catalogue is shown, and
    // then holds a default CategoryId for ALL.
    EXPECT_FALSE(page->current_category_id());
    EXPECT_FALSE(page->shown_category());
    // The window built one of its own before.
    EXPECT_EQ(log_count("DEBUG", "Initializing MoviesPage"), 2u);
}

TEST_F(MoviesPageTest, ThemesSetTheTabledSheets) {
    auto page = make_page();
    // The name is compared exactly. "Light" with a capital is kept as the theme's name, but the
    // page's own colours are then the dark ones, which is why `light` below is true for the first
    // case only.
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("Light")}) {
        SCOPED_TRACE(theme.toStdString());
        const bool light = theme == QLatin1String("light");
        page->apply_theme(theme);
        EXPECT_EQ(page->theme(), theme);
        EXPECT_EQ(page->styleSheet(), light ? "background-color: #F8F8F8;" : "background-color: #000000;");
        EXPECT_EQ(page->mov_search()->styleSheet(), zelvo::Styles::get_input_style(theme) + "QLineEdit { height: 40px; }");
        EXPECT_EQ(page->sort_combo()->styleSheet(), zelvo::Styles::get_combo_style(theme));
        EXPECT_EQ(page->cat_list()->styleSheet(), zelvo::Styles::get_list_style(theme));
        EXPECT_EQ(page->scroll_area()->styleSheet(),
                  light ? "background-color: #F8F8F8; border: none;" : "background-color: #121212; border: none;");
        EXPECT_EQ(page->scroll_content()->styleSheet(), light ? "background-color: #F8F8F8;" : "background-color: #121212;");
        EXPECT_EQ(page->mov_list()->styleSheet(),
                  light ? "background-color: #F8F8F8; border: none;" : "background-color: #000000; border: none;");
        EXPECT_EQ(page->home_label()->styleSheet(),
                  QStringLiteral("color: %1; font-weight: bold; font-size: 14px; margin-left: 5px;")
                      .arg(light ? "#333" : "white"));
    }
}

TEST_F(MoviesPageTest, OnlyItsOwnTypeCountsAndNothingUsableCachedAsksForOneDownload) {
    // Two different requests are kept apart here: `downloads` counts catalogue updates by the data
    // manager, not the page's own fetch of the film list.
    struct Case {
        const char* name;
        const char* data_type;
        const char* catalogue;  // null: none
        bool from_cache;        // data_loaded, else data_ready
        // Only a cache answer without a usable object asks for a download. A download that is no
        // object must not ask for another, or a provider with a bad answer would be asked without
        // end.
        int downloads;
        bool processed;
    } cases[] = {
        {"another type's cache", "live", R"({"categories": [], "streams": []})", true, 0, false},
        {"another type's download", "series", R"({"categories": [], "streams": []})", false, 0, false},
        {"no cache", "movies", nullptr, true, 1, false},
        {"an empty object", "movies", "{}", true, 1, false},
        {"a cache that is no object", "movies", "[1, 2]", true, 1, false},
        {"a download that is no object", "movies", "[1, 2]", false, 0, false},
        {"empty lists", "movies", R"({"categories": [], "streams": []})", true, 0, true},
        {"a download", "movies", R"({"categories": ["A"], "streams": [{"name": "x", "category_id": "A"}]})", false,
         0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_window();
        // A download still running for "movies" would swallow the next request.
        data_manager = std::make_shared<DataManager>(window->api());
        auto page = make_page();
        // Set up after the page and before the signal, so it counts only what this payload causes.
        QSignalSpy downloads(data_manager.get(), &DataManager::update_started);
        // A null payload stands for a cache that does not exist, which is not the same case as an
        // empty object.
        const CataloguePayload data = c.catalogue ? payload(c.catalogue) : nullptr;
        if (c.from_cache) {
            Q_EMIT data_manager->data_loaded(QString::fromLatin1(c.data_type), data);
        } else {
            Q_EMIT data_manager->data_ready(QString::fromLatin1(c.data_type), data);
        }
        settle(*page);
        EXPECT_EQ(downloads.count(), c.downloads);
        EXPECT_EQ(page->cat_list()->count() > 0, c.processed);
        if (c.processed) {
            // The case with empty lists holds no films, so the page goes on to fetch the list from
            // the provider; the checks wait for that.
            ASSERT_TRUE(fetched(*page));
            EXPECT_EQ(page->cat_list()->currentRow(), 0);
            EXPECT_EQ(page->current_category_id(), CategoryId());
            EXPECT_EQ(page->content_stack()->currentIndex(), 0);
        }
        // The flag is about the cache: it stays false after the download case although its rows
        // are shown.
        EXPECT_EQ(page->is_data_loaded(), c.processed && c.from_cache);
    }
    // Of the two processed cases only the empty lists have no films; the download brings one.
    EXPECT_EQ(log_count("DEBUG", "Movies data loaded. Count: 0"), 1u);
}

TEST_F(MoviesPageTest, ALaterPayloadReturnsToAllAndKeepsTheSearchText) {
    const std::string catalogue = R"({"categories": [{"category_id": "1", "category_name": "One"}],
                                      "streams": [{"name": "a", "category_id": "1"}, {"name": "b", "category_id": "1"},
                                                  {"name": "c", "category_id": "1"}]})";
    auto page = page_with(catalogue);
    EXPECT_EQ(log_count("DEBUG", "Movies data loaded. Count: 3"), 1u);
    choose(*page, QStringLiteral("ONE"));
    EXPECT_EQ(page->content_stack()->currentIndex(), 1);
    EXPECT_EQ(page->mov_list()->count(), 3);
    page->mov_search()->setText(QStringLiteral("b"));
    // Stops the delayed search that the new text may have started, so that only the payload can
    // change what is shown.
    page->search_timer()->stop();

    Q_EMIT data_manager->data_ready(QStringLiteral("movies"), payload(catalogue));
    settle(*page);
    // The new catalogue leads back to the strips and the first row, although category ONE was open
    // in the grid. The text in the search box stays.
    EXPECT_EQ(page->content_stack()->currentIndex(), 0);
    EXPECT_EQ(page->cat_list()->currentRow(), 0);
    EXPECT_EQ(page->shown_category(), CategoryId());
    EXPECT_EQ(page->mov_search()->text(), QStringLiteral("b"));
}

TEST_F(MoviesPageTest, WithoutADataManagerTheFirstShowReadsTheCategoriesFromTheProvider) {
    // On this path only objects become rows. The bare text and the number 7 are left out, and the
    // object with an id but no name is listed as UNKNOWN.
    provider.on_action("get_vod_categories",
                       Reply::json(R"(["Bare", {"category_id": "1", "category_name": "One"}, {"category_id": 2}, 7])"));
    provider.on_action("get_vod_streams", Reply::json(R"([{"name": "a", "category_id": "1"}])"));
    auto page = make_page(false);
    // Shown twice on purpose: only the first showing loads, so the request counts and the log
    // lines below must stay at one.
    page->show();
    page->hide();
    page->show();
    ASSERT_TRUE(wait_until([&] { return page->film_total() == 1 && !page->fetching_all_movies(); }));

    EXPECT_EQ(provider.action_requests("get_vod_categories").size(), 1u);
    EXPECT_EQ(log_count("WARNING", "Loading movies directly from API (no data manager)"), 1u);
    EXPECT_EQ(log_count("INFO", "MoviesPage shown, loading data..."), 1u);
    // Counted before the films arrived; the list itself was fetched by the ALL choice.
    EXPECT_EQ(labels(page->cat_list()),
              (std::vector<QString>{"ALL (0)", "RECENTLY WATCHED (0)", "FAVORITES (0)", "RECENTLY ADDED (0)",
                                    "ONE (0)", "UNKNOWN (0)"}));
    EXPECT_EQ(provider.action_requests("get_vod_streams").size(), 1u);
    EXPECT_EQ(names(page->all_movies()), std::vector<std::string>{"a"});
    // The id is looked up as the text "1", the form in which the provider sent it.
    EXPECT_EQ(page->category_display_name(boost::json::value("1")), QStringLiteral("One"));
}

TEST_F(MoviesPageTest, WithoutFilmsEveryShowingFetchesTheWholeListAgain) {
    auto page = make_page(false);
    // The provider's list is empty at first, so nothing can be kept and each call has to ask
    // again: ALL, recent and ALL once more make three requests.
    page->load_movies(CategoryId());
    ASSERT_TRUE(fetched(*page));
    page->load_movies(CategoryId(std::string_view("recent")));
    ASSERT_TRUE(fetched(*page));
    EXPECT_EQ(page->current_category_id(), CategoryId(std::string_view("recent")));
    // An answer of the wrong shape counts as no films. It neither fills the list nor stops a later
    // attempt.
    provider.on_action("get_vod_streams", Reply::json(R"({"not": "a list"})"));
    page->load_movies(CategoryId());
    ASSERT_TRUE(fetched(*page));
    EXPECT_EQ(provider.action_requests("get_vod_streams").size(), 3u);
    EXPECT_TRUE(page->all_movies().empty());

    provider.on_action("get_vod_streams", Reply::json(films_json(3)));
    // The fourth request brings three films. From then on a choice is served from the films the
    // page holds.
    page->load_movies(CategoryId(std::string_view("recent")));
    ASSERT_TRUE(fetched(*page));
    page->load_movies(CategoryId());
    // Read at once and without waiting, because a fetch that had started would still be running
    // here.
    EXPECT_FALSE(page->fetching_all_movies());
    EXPECT_EQ(provider.action_requests("get_vod_streams").size(), 4u);
    EXPECT_EQ(page->film_total(), 3u);
    const auto request = provider.action_requests("get_vod_streams").back();
    // The whole list is asked for even though the choice was "recent"; a request limited to a
    // category would leave the other choices without films.
    EXPECT_FALSE(request.has_query("category_id"));
}

TEST_F(MoviesPageTest, TheWholeListIsFetchedOnceWhileTheWindowGoesOnAndShowsTheLatestChoice) {
    const std::string catalogue =
        R"({"categories": [{"category_id": "1", "category_name": "One"}, {"category_id": "2", "category_name": "Two"}],
            "streams": []})";
    const std::string films = R"([{"stream_id": 1, "name": "b", "category_id": "1", "added": "5"},
                                  {"stream_id": 2, "name": "a", "category_id": "2", "added": "9"},
                                  {"stream_id": 3, "name": "c", "category_id": "1", "added": "7"}])";
    // What the user sees after each step, asked of an instant answer first.
    provider.on_action("get_vod_streams", Reply::json(films));
    // This first run, against a provider that answers at once, gives the rows and cards that the
    // held run must end with.
    auto instant = page_with(catalogue);
    ASSERT_TRUE(fetched(*instant));
    choose(*instant, QStringLiteral("TWO"));
    choose(*instant, QStringLiteral("ONE"));
    const std::vector<QString> rows = labels(instant->cat_list());
    const std::vector<QString> cards = labels(instant->mov_list());
    ASSERT_EQ(cards.size(), 2u);
    // The first page goes and the request log is emptied, so the single request counted at the end
    // belongs to the held run.
    instant.reset();
    provider.clear_requests();

    HeldAnswer held(Reply::json(films));
    provider.on_action("get_vod_streams", held.handler());
    auto page = page_with(catalogue);
    // From here on the request has reached the provider and has no answer, which is the state the
    // following steps need.
    ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    // The ticks come from the GUI thread's event loop. A fetch that blocked that thread would let
    // none of them through.
    tick.start(1);
    ASSERT_TRUE(wait_until([&] { return ticks >= 5; })) << "the GUI thread handles its events";
    EXPECT_TRUE(page->fetching_all_movies());
    EXPECT_TRUE(zelvo::WaitingClick::any());
    EXPECT_TRUE(page->cat_list()->isEnabled()) << "another choice may be made meanwhile";
    // Clicks while the list comes ask for nothing more; the last one is what shows.
    choose(*page, QStringLiteral("TWO"));
    // TWO and then ONE are chosen while the list is on its way. Neither shows a card yet, and
    // after the answer only ONE counts.
    choose(*page, QStringLiteral("ONE"));
    EXPECT_EQ(page->mov_list()->count(), 0);
    // The category is set only when its films can be shown, so it is still unset during the wait.
    EXPECT_FALSE(page->current_category_id());

    held.release();
    ASSERT_TRUE(fetched(*page));
    EXPECT_FALSE(zelvo::WaitingClick::any());
    EXPECT_EQ(provider.action_requests("get_vod_streams").size(), 1u);
    EXPECT_EQ(page->film_total(), 3u);
    EXPECT_EQ(page->current_category_id(), CategoryId(std::string_view("1")));
    EXPECT_EQ(page->content_stack()->currentIndex(), 1);
    EXPECT_EQ(labels(page->cat_list()), rows);
    EXPECT_EQ(labels(page->mov_list()), cards);
}

TEST_F(MoviesPageTest, TheWholeListIsDroppedByAPageThatWentQuietGotFilmsOrIsGone) {
    const std::string catalogue = R"({"categories": [{"category_id": "1", "category_name": "One"}], "streams": []})";
    const std::string downloaded = R"({"categories": [{"category_id": "1", "category_name": "One"}],
                                       "streams": [{"stream_id": 7, "name": "kept", "category_id": "1"}]})";
    enum class Meanwhile { quiet, films_downloaded, no_films_downloaded, gone };
    const struct {
        const char* name;
        Meanwhile meanwhile;
        // The late answer always carries a film named "fetched". Seeing that name, another or none
        // tells whether the page took the answer.
        std::vector<std::string> films;  // what the page holds after the answer
    } cases[] = {
        {"went quiet", Meanwhile::quiet, {}},
        {"a download with films", Meanwhile::films_downloaded, {"kept"}},
        // Such a catalogue asks for the whole list again: the answer on its way serves it.
        {"a download without films", Meanwhile::no_films_downloaded, {"fetched"}},
        {"closed", Meanwhile::gone, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        provider.clear_requests();
        HeldAnswer held(Reply::json(R"([{"stream_id": 1, "name": "fetched", "category_id": "1"}])"));
        provider.on_action("get_vod_streams", held.handler());
        auto page = page_with(catalogue);
        // The answer must be outstanding before the page's state changes, or the case would test
        // an ordinary load.
        ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
        switch (c.meanwhile) {
        case Meanwhile::quiet: page->deactivate(); break;
        case Meanwhile::films_downloaded:
            Q_EMIT data_manager->data_ready(QStringLiteral("movies"), payload(downloaded));
            break;
        case Meanwhile::no_films_downloaded:
            Q_EMIT data_manager->data_ready(QStringLiteral("movies"), payload(catalogue));
            break;
        case Meanwhile::gone:
            // Destroying the page has to end the wait mark as well, because no page is left that
            // could clear it when the answer comes.
            page.reset();
            EXPECT_FALSE(zelvo::WaitingClick::any()) << "the wait ends with the page";
            break;
        }
        held.release();
        if (page) {
            ASSERT_TRUE(fetched(*page));
            EXPECT_EQ(names(page->all_movies()), c.films);
        } else {
            // There is no page to ask, so the test waits for the request itself to end; the late
            // answer then has to find nothing to work on.
            ASSERT_TRUE(zelvo::test::wait_for_requests_to_end());
        }
        // One request in each case. The catalogue without films in particular must not start a
        // second one while the first is running.
        EXPECT_EQ(provider.action_requests("get_vod_streams").size(), 1u);
        EXPECT_FALSE(zelvo::WaitingClick::any());
    }
}

// A replaced page lets go of its catalogue, its strips, cards and posters, and nothing that reaches
// it afterwards brings any of them back.
TEST_F(MoviesPageTest, AReplacedPageLetsGoOfItsCatalogueAndNothingLateBringsItBack) {
    namespace replaced = zelvo::test::replaced_page;
    const std::string posters = replaced::serve_pictures(provider);
    for (const auto& [what, late] : replaced::cases()) {
        SCOPED_TRACE(what);
        std::optional<zelvo::test::HeldPosterFile> held_poster;
        // Only the picture case holds a poster back. It is set up before the page exists, so the
        // page cannot have loaded that poster by the time it is replaced.
        if (late == replaced::Late::picture) held_poster.emplace(QString::fromStdString(posters + "2.png"));
        auto page = make_page();
        CataloguePayload shown = payload(replaced::catalogue(posters, "stream_id", "stream_icon", "Shown", 1));
        // A weak pointer does not keep the catalogue alive, so its expiry shows that the page and
        // its helpers have let go of it.
        const std::weak_ptr<const boost::json::value> shown_held = shown;
        // The test's own reference is given away with the signal; if it were kept, the weak
        // pointer could not expire.
        Q_EMIT data_manager->data_loaded(QStringLiteral("movies"), std::exchange(shown, nullptr));
        settle(*page);
        ASSERT_GT(page->scroll_layout()->count(), 0);
        choose(*page, QStringLiteral("ONE"));
        ASSERT_EQ(page->mov_list()->count(), 2);
        // Waits for a real poster, so that the page has a card picture and a filled memory cache
        // to give up. Otherwise the zero checks at the end would prove nothing.
        ASSERT_TRUE(wait_until([&] { return !page->mov_list()->item(0)->icon().isNull(); }));
        ASSERT_GT(page->image_loader()->memory_cache_size(), 0);
        CataloguePayload next = payload(replaced::catalogue(posters, "stream_id", "stream_icon", "Next", 3));
        const std::weak_ptr<const boost::json::value> next_held = next;
        // Taken before the page is replaced, so that any further request for the film list shows
        // up in the last check.
        const std::size_t downloads = provider.action_requests("get_vod_streams").size();

        // These two cases start their work before deactivate(), so its result can arrive
        // afterwards. The cases after that call begin only once the page is already quiet.
        if (late == replaced::Late::next_catalogue) Q_EMIT data_manager->data_loaded(QStringLiteral("movies"), next);
        if (late == replaced::Late::search) {
            page->mov_search()->setText(QStringLiteral("Shown"));
            page->perform_search();
        }
        page->deactivate();
        if (late == replaced::Late::cache_load) Q_EMIT data_manager->data_loaded(QStringLiteral("movies"), next);
        if (late == replaced::Late::download) Q_EMIT data_manager->data_ready(QStringLiteral("movies"), next);
        if (late == replaced::Late::picture) held_poster->release(zelvo::test::png_picture({80, 120}));
        // Like the first catalogue, the next one must not be held by the test when its expiry is
        // checked.
        next.reset();
        zelvo::test::wait_for_poster_work_to_end();

        // The page's pool takes the catalogues apart.
        EXPECT_TRUE(wait_until([&] { return shown_held.expired() && next_held.expired(); }));
        EXPECT_EQ(page->scroll_layout()->count(), 0);
        EXPECT_EQ(page->mov_list()->count(), 0);
        EXPECT_EQ(page->cat_list()->count(), 0);
        EXPECT_EQ(page->film_total(), 0u);
        EXPECT_TRUE(page->all_movies().empty());
        EXPECT_TRUE(page->movies().empty());
        EXPECT_TRUE(page->categories().empty());
        EXPECT_EQ(page->image_loader()->memory_cache_size(), 0);
        EXPECT_FALSE(page->is_working());
        EXPECT_EQ(provider.action_requests("get_vod_streams").size(), downloads);
    }
}

TEST_F(MoviesPageTest, CategoriesMapTheirNamesAndOddElementsAreSkippedWhole) {
    // Ids are compared by value and kind: 7 and 7.0 are the same number, but the text "7" is
    // another id. So DRAMA has b and d, while e belongs to no listed category.
    auto page = page_with(R"({"categories": ["Action", 5, {"category_id": 7, "category_name": "Drama"}, {"category_id": 9}],
        "streams": [{"name": "a", "category_id": "Action"}, {"name": "b", "category_id": 7},
                    {"name": "c", "category_id": 9}, {"name": "d", "category_id": 7.0}, {"name": "e", "category_id": "7"},
                    {"name": "f", "category_id": 0}, {"name": "g"}, "not a film"]})");
    EXPECT_EQ(log_count("ERROR", "Error processing movies data: "), 0u);
    EXPECT_EQ(page->categories().size(), 3u);
    // ALL counts the elements of the stream list, the one that is not a film included, which gives
    // 8. Of the categories the number 5 is dropped, and the one without a name is shown as
    // UNKNOWN.
    EXPECT_EQ(labels(page->cat_list()),
              (std::vector<QString>{"ALL (8)", "RECENTLY WATCHED (0)", "FAVORITES (0)", "RECENTLY ADDED (8)",
                                    "ACTION (1)", "DRAMA (2)", "UNKNOWN (1)"}));
    EXPECT_EQ(page->category_map().size(), 3u);
    EXPECT_EQ(page->category_display_name(boost::json::value("Action")), QStringLiteral("Action"));
    EXPECT_EQ(page->category_display_name(boost::json::value(7)), QStringLiteral("Drama"));
    // A listed category without a name gives an invalid value, whereas an id that is not listed
    // gives "Unknown"; the two are told apart.
    EXPECT_FALSE(page->category_display_name(boost::json::value(9)).isValid());
    EXPECT_EQ(page->category_display_name(boost::json::value("7")), QStringLiteral("Unknown"));

    choose(*page, QStringLiteral("DRAMA"));
    EXPECT_EQ(page->current_category_id(), CategoryId(boost::json::value(7)));
    EXPECT_EQ(names(page->movies()), (std::vector<std::string>{"b", "d"}));
    ASSERT_EQ(page->mov_list()->count(), 2);
    // The card carries its category's name in the role after the record, and its own text stays
    // empty.
    EXPECT_EQ(page->mov_list()->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("Drama"));
    EXPECT_EQ(page->mov_list()->item(0)->text(), QString());
}

TEST_F(MoviesPageTest, SortFollowsTheComboTextAndIsStableInBothDirections) {
    auto page = page_with(R"({"categories": ["1"], "streams": [
        {"name": " b", "added": "300", "category_id": "1"}, {"name": "A", "added": 200, "category_id": "1"},
        {"name": "a", "added": " 250 ", "category_id": "1"}, {"name": "d", "added": "12.5", "category_id": "1"},
        {"name": "e", "category_id": "1"}]})");
    struct Case {
        int combo;
        std::vector<std::string> order;
    } cases[] = {
        {1, {"A", "a", " b", "d", "e"}},
        {2, {"e", "d", " b", "A", "a"}},
        {0, {" b", "a", "A", "d", "e"}},
    };
    for (const Case& c : cases) {
        page->sort_combo()->setCurrentIndex(c.combo);
        // A copy is sorted, so the page's own list keeps its order for the next case.
        std::vector<CatalogueRecord> films = page->all_movies();
        page->sort_list(films);
        EXPECT_EQ(names(films), c.order) << c.combo;
    }
    // The grid of a category, in the orders worked out with the catalogue.
    choose(*page, QStringLiteral("1 (5)"));
    // The first round ended with index 0 and this one begins with 1, so every step really changes
    // the box and makes the page order its grid again.
    for (const Case& c : cases) {
        page->sort_combo()->setCurrentIndex(c.combo);
        EXPECT_EQ(names(page->movies()), c.order) << c.combo;
    }
}

TEST_F(MoviesPageTest, RecentlyAddedPicksTheNewestByTheStrictKeyThenFollowsTheSortBox) {
    // 30 films whose padded added counts as 0 for the choice, one with a digit text, one with a float.
    std::string streams;
    // The blanks matter: " 999 " counts as 0 when the newest are picked, but as 999 when the
    // picked films are sorted.
    for (int i = 0; i < 30; ++i) streams += fmt::format(R"({{"name": "padded {}", "added": " 999 "}},)", i);
    // The digit text "5" is the highest strict key, so it is picked first. The float counts as 0
    // like the padded films and comes after all of them, so 5 and the first 29 padded films fill
    // the 30 places.
    streams += R"({"name": "float", "added": 200.0}, {"name": "digits", "added": "5"})";
    auto page = page_with(R"({"categories": [], "streams": [)" + streams + "]}");
    choose(*page, QStringLiteral("RECENTLY ADDED (30)"));
    EXPECT_EQ(page->current_category_id(), CategoryId(std::string_view("recent")));
    const auto shown = names(page->movies());
    ASSERT_EQ(shown.size(), 30u);
    // By the sort box's default key, the padded films (999) come before the one with 5.
    EXPECT_EQ(shown.front(), "padded 0");
    // The last padded film shown is number 28; number 29 and the float were cut off.
    EXPECT_EQ(shown[28], "padded 28");
    EXPECT_EQ(shown.back(), "digits");
}

TEST_F(MoviesPageTest, RecentlyAddedCountsAtMostThirty) {
    // One count below the limit of 30 and one far above it: 12 films give 12, 500 films give 30,
    // while ALL shows the full number.
    for (int count : {12, 500}) {
        auto page = page_with(R"({"categories": [], "streams": )" + films_json(count) + "}");
        EXPECT_EQ(page->cat_list()->item(0)->text(), QStringLiteral("ALL (%1)").arg(count));
        EXPECT_EQ(page->cat_list()->item(3)->text(), QStringLiteral("RECENTLY ADDED (%1)").arg(std::min(count, 30)));
    }
}

TEST_F(MoviesPageTest, HiddenIdsMatchTextAndNumberAndTheirFilmsStayUnderAll) {
    open_window();
    // The number 12 hides both the category with the number and the one with the text "12". The 13
    // is listed under "live" and so has no effect on films. The setting is stored before the page
    // is built.
    db.set_setting("hidden_categories", R"({"movies": [12], "live": [13]})");
    auto page = page_with(R"({"categories": [{"category_id": 12, "category_name": "Number"},
        {"category_id": "12", "category_name": "Text"}, {"category_id": 13, "category_name": "Shown"}],
        "streams": [{"name": "a", "category_id": 12}, {"name": "b", "category_id": 13}]})");
    EXPECT_EQ(labels(page->cat_list()), (std::vector<QString>{"ALL (2)", "RECENTLY WATCHED (0)", "FAVORITES (0)",
                                                              "RECENTLY ADDED (2)", "SHOWN (1)"}));
    // A setting that cannot be parsed hides nothing: the four fixed rows and all three categories
    // make seven. The page still has the hidden categories in its list, so they can come back
    // without a new catalogue.
    db.set_setting("hidden_categories", "not json");
    page->update_category_list(page->categories());
    EXPECT_EQ(page->cat_list()->count(), 7);
}

TEST_F(MoviesPageTest, FavouritesAndHistoryShowTheirFilms) {
    // Written before the stores read the file; the newest first.
    const auto now = std::chrono::system_clock::now();
    const auto at = [&](auto ago) { return zelvo::last_watched_text(now - ago); };
    // The ages set the history's order: 123 first, then the series, "gone" and "bare". The last
    // two are not in the catalogue, and "bare" has no metadata either. Doubled braces are how fmt
    // writes single ones.
    zelvo::test::write_file(
        test_dirs().work / "watch_history.json",
        fmt::format(R"({{"123": {{"type": "movie", "position": 5, "duration": 0, "last_watched": "{}", "metadata": {{}}}},
            "s1": {{"type": "series", "position": 5, "duration": 0, "last_watched": "{}", "metadata": {{"name": "serie"}}}},
            "gone": {{"type": "movie", "position": 5, "duration": 0, "last_watched": "{}", "metadata": {{"name": "kept"}}}},
            "bare": {{"type": "movie", "position": 5, "duration": 0, "last_watched": "{}"}}}})",
                    at(1h), at(2h), at(3h), at(4h)));
    open_window();
    // Three favourites of different kinds: the film and the one without a type count for this
    // page, the series does not, hence FAVORITES (2).
    window->fav_manager()->add_favorite(zelvo::json_parse::parse(R"({"stream_id": 1, "name": "fav film", "type": "movie"})").as_object());
    window->fav_manager()->add_favorite(zelvo::json_parse::parse(R"({"stream_id": 2, "name": "fav serie", "type": "series"})").as_object());
    window->fav_manager()->add_favorite(zelvo::json_parse::parse(R"({"stream_id": 3, "name": "untyped"})").as_object());

    // This category uses the id "favorites", the same as the fixed row, so choosing MINE shows the
    // stored favourites and not films of that category.
    auto page = page_with(R"({"categories": [{"category_id": "favorites", "category_name": "Mine"}],
        "streams": [{"stream_id": 7, "name": "other"}, {"stream_id": 123, "name": "watched", "added": "5"}]})");
    EXPECT_EQ(page->cat_list()->item(1)->text(), QStringLiteral("RECENTLY WATCHED (3)"));
    EXPECT_EQ(page->cat_list()->item(2)->text(), QStringLiteral("FAVORITES (2)"));

    choose(*page, QStringLiteral("RECENTLY WATCHED"));
    // By added, newest first; the entries shown from their history keep its order.
    EXPECT_EQ(names(page->movies()), (std::vector<std::string>{"watched", "kept", ""}));
    choose(*page, QStringLiteral("MINE"));
    EXPECT_EQ(names(page->movies()), (std::vector<std::string>{"fav film", "untyped"}));
    EXPECT_EQ(page->shown_category(), CategoryId(std::string_view("favorites")));

    window->fav_manager()->clear_favorites();
    // The grid is asked to load again explicitly after the store was emptied; the result must be
    // an empty grid, not the cards from before.
    page->reload_category(CategoryId(std::string_view("favorites")));
    EXPECT_TRUE(page->movies().empty());
    EXPECT_EQ(page->mov_list()->count(), 0);
}

TEST_F(MoviesPageTest, ASortChangeRebuildsOnlyWhatIsShown) {
    auto page = make_page();
    // Nothing has been chosen yet, so the change must neither pick a category nor leave the
    // strips.
    page->sort_combo()->setCurrentIndex(1);
    EXPECT_FALSE(page->current_category_id());
    EXPECT_EQ(page->content_stack()->currentIndex(), 0);

    // With text in the box the search runs, here over no films: it only shows the grid.
    page->mov_search()->setText(QStringLiteral(" "));
    page->sort_combo()->setCurrentIndex(2);
    EXPECT_EQ(page->content_stack()->currentIndex(), 1);
    EXPECT_FALSE(page->current_category_id());
    EXPECT_EQ(provider.action_requests("get_vod_streams").size(), 0u);

    // Emptied again, so that the sort changes below act on the chosen category and not on a
    // search.
    page->mov_search()->clear();
    Q_EMIT data_manager->data_loaded(QStringLiteral("movies"), payload(R"({"categories": ["1"], "streams": )" +
                                                                          films_json(3) + "}"));
    settle(*page);
    choose(*page, QStringLiteral("1 (3)"));
    page->sort_combo()->setCurrentIndex(0);
    // None of these films has an added value, so the default order is the order in which they were
    // given.
    EXPECT_EQ(names(page->movies()), (std::vector<std::string>{"Film 0", "Film 1", "Film 2"}));
    page->sort_combo()->setCurrentIndex(2);
    EXPECT_EQ(names(page->movies()), (std::vector<std::string>{"Film 2", "Film 1", "Film 0"}));
    EXPECT_EQ(page->content_stack()->currentIndex(), 1);
}

TEST_F(MoviesPageTest, TheMarqueeEndsWhenThePointerLeavesOrThePageHides) {
    auto page = page_with(R"({"categories": ["1"], "streams": )" + films_json(3) + "}");
    page->resize(1000, 700);
    page->show();
    choose(*page, QStringLiteral("1 ("));
    // The marquee works on model indexes, and the grid's model belongs to the list widget, so the
    // index is taken after the category has filled it.
    const QModelIndex first = page->mov_list()->model()->index(0, 0);

    page->on_movie_entered(first);
    EXPECT_TRUE(page->scroll_timer()->isActive());
    page->update_scroll();
    page->update_scroll();
    // Two ticks move the text by 4, so one tick moves it by 2.
    EXPECT_EQ(page->scroll_offset(), 4);
    page->on_movie_entered(page->mov_list()->model()->index(1, 0));
    // Entering another card starts again from 0; the offset belongs to the card under the pointer.
    EXPECT_EQ(page->scroll_offset(), 0);

    QEvent leave(QEvent::Leave);
    // The event goes to the viewport, where an item view gets its mouse events. sendEvent handles
    // it before it returns, so no wait is needed.
    QCoreApplication::sendEvent(page->mov_list()->viewport(), &leave);
    EXPECT_FALSE(page->scroll_timer()->isActive());
    EXPECT_FALSE(page->hovered_index().isValid());

    page->on_movie_entered(first);
    // Hiding sends no leave event from this test, so the page itself has to stop the timer and
    // forget the card.
    page->hide();
    EXPECT_FALSE(page->scroll_timer()->isActive());
    EXPECT_FALSE(page->hovered_index().isValid());

    // A card that went away stops the timer at the next tick.
    page->show();
    page->on_movie_entered(first);
    // Removing the cards makes the remembered index invalid. The timer is still running then, and
    // the next tick finds this out and stops it.
    page->mov_list()->clear();
    page->update_scroll();
    EXPECT_FALSE(page->scroll_timer()->isActive());
}

// A catalogue that arrives while the cache cannot be written (a full disk, a folder that cannot be
// written) is listed all the same, and every later open of the page fetches it again until it is kept.
TEST_F(MoviesPageTest, ACatalogueThatCannotBeSavedIsListedAndTheNextOpenTriesAgain) {
    provider.on_action("get_vod_categories", Reply::json(R"([{"category_id": "1", "category_name": "Drama"}])"));
    provider.on_action("get_vod_streams", Reply::json(films_json(3)));
    open_window();
    const std::filesystem::path data_file(data_manager->get_cache_path(QStringLiteral("movies")).toStdString());
    // A folder in the place of the data file makes the save fail without changing any permissions.
    std::filesystem::create_directories(data_file);
    // Set up before the page, so that the download caused by the first showing is counted too.
    QSignalSpy updates(data_manager.get(), &DataManager::update_started);

    auto page = make_page();
    page->show();
    // Waits for the failed save, not only for the films: the flag is what makes the next showing
    // try again.
    ASSERT_TRUE(wait_until([&] { return data_manager->is_unsaved(QStringLiteral("movies")); }));
    settle(*page);
    ASSERT_GT(page->cat_list()->count(), 0);
    EXPECT_TRUE(page->cat_list()->item(0)->text().endsWith(QStringLiteral("(3)"))) << page->cat_list()->item(0)->text().toStdString();
    // Only the start of the message is looked for, because the reason after it depends on the
    // system.
    EXPECT_NE(read_file(test_dirs().appdata / "Zelvo_Player" / "app.log").find("Error saving cache for movies: "),
              std::string::npos);
    EXPECT_EQ(updates.count(), 1);

    page->hide();
    // The folder is empty, so remove() can delete it, and the next save finds its path free.
    std::filesystem::remove(data_file);
    page->show();
    // Checked right after show(), so the second download has to start from the showing itself.
    EXPECT_EQ(updates.count(), 2);
    ASSERT_TRUE(wait_until([&] { return !data_manager->is_unsaved(QStringLiteral("movies")); }));
    // Loading from the cache now succeeds, which shows that the catalogue was really written and
    // not merely no longer marked as unsaved.
    EXPECT_TRUE(data_manager->load_data(QStringLiteral("movies")));

    page->hide();
    page->show();
    EXPECT_EQ(updates.count(), 2) << "a catalogue that was kept is not fetched again";
}
