/*
 * Opens the main window against fake providers and checks which pages, services and theme it has
 * after a start, a later sign-in, a failure, a restart request or a close. A window given an
 * account signs in while it is being constructed, whereas later sign-ins report through a callback
 * that the helpers wait for. The page table names the pages in use, while the content stack also
 * keeps the pages that a later sign-in replaced, so many checks compare the two. Answers held back
 * by a provider let a test close, destroy or sign in the window again before they arrive.
 */
#include "ui/shell/main_window.h"

#include "core/background_request.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/restart_flag.h"
#include "core/watch_history.h"
#include "core/xtream_api.h"
#include "support/fake_http_server.h"
#include "support/held_answers.h"
#include "support/modal.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/home/home_page.h"
#include "ui/live/live_page.h"
#include "ui/films/movies_page.h"
#include "ui/shell/restart_flag_watcher.h"
#include "ui/series/series_page.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/styles.h"
#include "ui/accounts/users_page.h"
#include "ui/widgets/category_row.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using zelvo::AccountRecord;
using zelvo::BrowsePage;
using zelvo::Database;
using zelvo::DataManager;
using zelvo::HomePage;
using zelvo::LanguageManager;
using zelvo::LivePage;
using zelvo::LoginResult;
using zelvo::MainWindow;
using zelvo::MoviesPage;
using zelvo::Page;
using zelvo::SeriesPage;
using zelvo::SettingsPage;
using zelvo::Styles;
using zelvo::UsersPage;
using zelvo::test::FakeHttpServer;
using zelvo::test::HeldAnswers;
using zelvo::test::Reply;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})";
// This is a valid answer that says no, not a failed request, so a sign-in refused this way carries
// no error text.
constexpr const char* REFUSED = R"({"user_info": {"auth": 0}})";

// Splits at line feeds and keeps empty lines in between. "a\nb" and "a\nb\n" both give two lines,
// as a final line feed adds no empty one, and an empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Keeps the order of the page table, which the tests compare along with the keys.
std::vector<std::string> keys_of(const MainWindow& window) {
    std::vector<std::string> keys;
    for (const auto& [key, page] : window.pages()) keys.push_back(key.toStdString());
    return keys;
}

std::vector<QWidget*> stack_of(const MainWindow& window) {
    std::vector<QWidget*> widgets;
    for (int i = 0; i < window.content_stack()->count(); ++i) widgets.push_back(window.content_stack()->widget(i));
    return widgets;
}

// Whether some label or button of the widget shows exactly this text.
bool shows_text(const QWidget* widget, const QString& text) {
    // findChildren goes through all descendants, hidden ones included, so a match means that the
    // text is set, not that it can be seen on screen.
    for (const auto* label : widget->findChildren<QLabel*>()) {
        if (label->text() == text) return true;
    }
    for (const auto* button : widget->findChildren<QAbstractButton*>()) {
        if (button->text() == text) return true;
    }
    return false;
}

// Lines of the log whose text after the level ends with the message.
std::vector<std::string> log_lines(const std::string& level, const std::string& message) {
    std::vector<std::string> found;
    const auto path = test_dirs().appdata / "Zelvo_Player" / "app.log";
    for (const auto& line : lines_of(read_file(path))) {
        // The separator after the level may be the very one before the message, as in "... - ERROR
        // - text". Matching the end of the line keeps out messages that go on after the expected
        // text.
        if (line.find(" - " + level + " - ") != std::string::npos && line.ends_with(" - " + message)) {
            found.push_back(line);
        }
    }
    return found;
}

// Signs in as the users page does and waits for the result.
LoginResult sign_in(MainWindow& window, std::int64_t user_id) {
    std::optional<LoginResult> result;
    window.on_user_login(user_id, [&result](const LoginResult& given) { result = given; });
    EXPECT_TRUE(wait_until([&] { return result.has_value(); }));
    return result.value_or(LoginResult{false, std::string("no result")});
}

// The same, with the answer applied before any timer can fire, as with a provider that answers at
// once: until then only posted events are delivered, and the answer is one.
LoginResult sign_in_before_any_timer(MainWindow& window, std::int64_t user_id) {
    std::optional<LoginResult> result;
    window.on_user_login(user_id, [&result](const LoginResult& given) { result = given; });
    // The order matters: the worker posts its answer before the pool is idle, so sending the
    // posted events any earlier could find nothing to deliver.
    EXPECT_TRUE(zelvo::background_request::pool().waitForDone(30000));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(result.has_value());
    return result.value_or(LoginResult{false, std::string("no result")});
}

class MainWindowTest : public testing::Test {
protected:
    // Logging is set up before any test opens a window, since several tests read their evidence
    // from the log file.
    MainWindowTest() {
        zelvo::setup_logging();
        provider.on_action("", Reply::json(ACCEPTED));
    }

    // The record is read back from the database, so it holds the stored values and can be compared
    // whole with the account the window reports. The blanks in the user name and password also put
    // their encoding in the sign-in request to the test.
    AccountRecord add_account(const std::string& name, const FakeHttpServer& server) {
        const auto id = db.add_user(name, "demo user", "s3cret pass", server.base_url());
        return *db.get_user(id);
    }

    // Returned by pointer so that a test can destroy the window at a moment of its choosing.
    std::unique_ptr<MainWindow> open(std::optional<AccountRecord> account) {
        return std::make_unique<MainWindow>(db, lang, std::move(account));
    }

    FakeHttpServer provider;
    Database db;
    LanguageManager lang{std::string("en")};
};

// Checks both the page table and the stack, since a page could be left in one of them after a
// start-up sign-in that failed.
void expect_without_account(const MainWindow& window) {
    EXPECT_FALSE(window.user_data());
    EXPECT_EQ(window.api(), nullptr);
    EXPECT_EQ(window.data_manager(), nullptr);
    EXPECT_EQ(window.watch_history(), nullptr);
    EXPECT_EQ(window.fav_manager(), nullptr);
    EXPECT_THAT(keys_of(window), ElementsAre("users"));
    ASSERT_EQ(window.content_stack()->count(), 1);
    EXPECT_NE(dynamic_cast<UsersPage*>(window.page("users")), nullptr);
    EXPECT_EQ(window.content_stack()->currentWidget(), window.page("users"));
}

}  // namespace

TEST_F(MainWindowTest, WithoutAccountOnlyTheUsersPageExistsAndOtherKeysOnlyWarn) {
    auto window = open(std::nullopt);

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zelvo Player"));
    EXPECT_EQ(window->size(), QSize(1280, 720));
    expect_without_account(*window);

    // Both keys belong to pages built only after a sign-in. Asking for them leaves the shown page
    // alone and writes one warning each.
    window->switch_page(QStringLiteral("settings"));
    window->switch_page(QStringLiteral("home"));
    EXPECT_EQ(window->content_stack()->currentWidget(), window->page("users"));
    EXPECT_EQ(log_lines("WARNING", "Attempted to switch to invalid page: settings").size(), 1u);
    EXPECT_EQ(log_lines("WARNING", "Attempted to switch to invalid page: home").size(), 1u);
    EXPECT_EQ(provider.requests().size(), 0u);
}

TEST_F(MainWindowTest, RefusedOrFailedStartUpSignInOpensAsWithoutAccount) {
    struct Case {
        const char* name;
        Reply reply;
    };
    const Case cases[] = {
        {"refused by the provider", Reply::json(REFUSED)},
        {"failed request", Reply::text("down", 500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each case keeps its count of requests separate from the other case's.
        FakeHttpServer server;
        server.on_action("", c.reply);
        const AccountRecord account = add_account("Mine", server);
        // The log keeps the lines of the earlier case, so the test looks for one line more than
        // before, not for a total of one.
        const auto errors_before = log_lines("ERROR", "Startup authentication failed.").size();

        // Only the construction is captured, because the start-up sign-in runs and fails inside
        // it. The message must reach standard output once as well as the log.
        testing::internal::CaptureStdout();
        auto window = open(account);
        const std::vector<std::string> printed = lines_of(testing::internal::GetCapturedStdout());

        expect_without_account(*window);
        // With no home page built there is no account worker, so the window's own sign-in is the
        // only request.
        EXPECT_EQ(server.action_requests("").size(), 1u);
        EXPECT_EQ(log_lines("ERROR", "Startup authentication failed.").size(), errors_before + 1);
        EXPECT_EQ(std::count(printed.begin(), printed.end(), "Startup authentication failed."), 1) << c.name;
    }
}

TEST_F(MainWindowTest, SignedInStartHasSixPagesInOrderAndShowsHome) {
    const AccountRecord account = add_account("Home account", provider);
    auto window = open(account);

    ASSERT_TRUE(window->user_data());
    // Compares the whole record, not just its id.
    EXPECT_EQ(*window->user_data(), account);
    ASSERT_NE(window->api(), nullptr);
    EXPECT_EQ(window->api()->url(), provider.base_url());
    EXPECT_EQ(window->api()->username(), "demo user");
    EXPECT_EQ(window->api()->password(), "s3cret pass");
    // The window's sign-in, then the one of the home page's account worker.
    EXPECT_TRUE(wait_until([&] { return provider.action_requests("").size() == 2; }));

    EXPECT_THAT(keys_of(*window), ElementsAre("users", "home", "live", "movies", "series", "settings"));
    // In a window that has signed in once, the stack holds the same pages in the same order as the
    // table. A second sign-in ends that match, as replaced pages stay in the stack.
    std::vector<QWidget*> in_table;
    for (const auto& [key, page] : window->pages()) in_table.push_back(page);
    EXPECT_EQ(stack_of(*window), in_table);
    EXPECT_NE(dynamic_cast<HomePage*>(window->page("home")), nullptr);
    EXPECT_NE(dynamic_cast<SettingsPage*>(window->page("settings")), nullptr);
    EXPECT_EQ(window->content_stack()->currentWidget(), window->page("home"));

    // The content pages share the window's client and managers.
    ASSERT_NE(window->data_manager(), nullptr);
    EXPECT_EQ(static_cast<HomePage*>(window->page("home"))->data_manager(), window->data_manager());
    for (const char* key : {"live", "movies", "series"}) {
        SCOPED_TRACE(key);
        auto* page = dynamic_cast<BrowsePage*>(window->page(QString::fromLatin1(key)));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->data_type(), QString::fromLatin1(key));
        // These compare pointers: the pages must use the very same objects as the window, not
        // equal copies.
        EXPECT_EQ(page->api(), window->api());
        EXPECT_EQ(page->data_manager(), window->data_manager());
        EXPECT_EQ(page->watch_history(), window->watch_history());
        EXPECT_EQ(page->fav_manager(), window->fav_manager());
    }
    EXPECT_TRUE(shows_text(window->page("home"), QStringLiteral("Account : Home account")));
}

TEST_F(MainWindowTest, OnlyTheLightThemeGivesTheWindowAStyleSheet) {
    struct Case {
        std::optional<std::string> setting;
        QString theme;
        QString sheet;
    };
    // The comparison with "light" is exact: a stored "Light" is kept as the theme's name but
    // brings no style sheet.
    const Case cases[] = {
        {"light", QStringLiteral("light"), QString::fromUtf8(Styles::LIGHT_THEME)},
        {"dark", QStringLiteral("dark"), QString()},
        {std::nullopt, QStringLiteral("dark"), QString()},
        {"Light", QStringLiteral("Light"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or("<missing>"));
        if (c.setting) db.set_setting("theme", *c.setting);
        auto window = open(std::nullopt);
        EXPECT_EQ(window->current_theme(), c.theme);
        EXPECT_EQ(window->styleSheet(), c.sheet);
        EXPECT_EQ(static_cast<UsersPage*>(window->page("users"))->current_theme(), c.theme);
    }
}

TEST_F(MainWindowTest, WithoutAccountTheUsersPageReadsTheAccountsAgainAfterTwoAndFiveSeconds) {
    auto window = open(std::nullopt);
    QWidget* users = window->page("users");

    // One reload shows the first; only a later one can show an account added after that.
    add_account("Imported first", provider);
    ASSERT_TRUE(wait_until([&] { return shows_text(users, QStringLiteral("Imported first")); }, 15s));
    add_account("Imported second", provider);
    EXPECT_TRUE(wait_until([&] { return shows_text(users, QStringLiteral("Imported second")); }, 15s));
}

TEST_F(MainWindowTest, FindingTheRestartFlagDeletesItAndClosesTheWindowForARestart) {
    auto window = open(std::nullopt);
    window->show();
    // Written while the window is already open, so it is the running poll that has to find it.
    const auto flag = zelvo::RestartFlag::write();

    ASSERT_TRUE(wait_until([&] { return !window->isVisible(); }, 15s));
    EXPECT_TRUE(window->restart_requested());
    // The flag must be gone, or the poll of the next window would find it and close that one too.
    EXPECT_FALSE(std::filesystem::exists(flag));
    EXPECT_FALSE(window->playlist_check_timer()->is_active());
}

TEST_F(MainWindowTest, ClosingStopsTheFlagPollWithoutARestart) {
    auto window = open(std::nullopt);
    window->show();
    // Asserted first, so that finding the timer stopped after the close means something.
    ASSERT_TRUE(window->playlist_check_timer()->is_active());

    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->playlist_check_timer()->is_active());
    EXPECT_FALSE(window->restart_requested());
}

TEST_F(MainWindowTest, FailedSignInKeepsThePagesAndServicesButNamesTheTriedAccount) {
    FakeHttpServer refusing;
    refusing.on_action("", Reply::json(REFUSED));
    FakeHttpServer failing;
    failing.on_action("", Reply::text("down", 503));
    const AccountRecord refused = add_account("Refused", refusing);
    const AccountRecord failed = add_account("Failed", failing);

    auto window = open(add_account("Signed in", provider));
    // The state before the failures is kept for comparison: both failed sign-ins must leave the
    // pages, the data manager and the shown page as they were.
    const auto pages_before = window->pages();
    const auto managers_before = window->data_manager();
    QWidget* shown_before = window->content_stack()->currentWidget();

    const LoginResult no = sign_in(*window, refused.id);
    EXPECT_FALSE(no.success);
    // The provider answered, so there is no error to report, and the log line puts "None" in its
    // place.
    EXPECT_EQ(no.error, std::nullopt);
    EXPECT_EQ(log_lines("WARNING", "Login authentication failed: None").size(), 1u);
    // The account and client change to the tried ones even though the sign-in failed, while the
    // pages go on with what they were built with.
    EXPECT_EQ(window->user_data(), refused);
    EXPECT_EQ(window->api()->url(), refusing.base_url());

    const LoginResult broken = sign_in(*window, failed.id);
    EXPECT_FALSE(broken.success);
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(broken.error, window->api()->last_error());
    EXPECT_THAT(*broken.error, HasSubstr("503"));
    // Looks for the first word of "s3cret pass" only, so that the password is found however its
    // blank is encoded in an address.
    EXPECT_THAT(*broken.error, Not(HasSubstr("s3cret")));
    EXPECT_EQ(log_lines("WARNING", "Login authentication failed: " + *broken.error).size(), 1u);
    EXPECT_EQ(window->user_data(), failed);

    EXPECT_EQ(window->pages(), pages_before);
    EXPECT_EQ(window->data_manager(), managers_before);
    EXPECT_EQ(window->content_stack()->count(), 6);
    EXPECT_EQ(window->content_stack()->currentWidget(), shown_before);
}

TEST_F(MainWindowTest, UnknownAccountIdGivesUserNotFoundAndClearsTheAccount) {
    auto window = open(add_account("Signed in", provider));
    const auto api_before = window->api();
    // The window's sign-in and the home page's account worker.
    ASSERT_TRUE(wait_until([&] { return provider.action_requests("").size() == 2; }));

    // This test stores no account with this id, so the lookup in the database finds nothing.
    const LoginResult result = sign_in(*window, 4711);

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "User not found");
    // Only the account is cleared: the client stays the same object and all six pages remain.
    EXPECT_FALSE(window->user_data());
    EXPECT_EQ(window->api(), api_before);
    EXPECT_EQ(window->content_stack()->count(), 6);
    EXPECT_EQ(provider.action_requests("").size(), 2u);
}

TEST_F(MainWindowTest, FirstSignInBuildsTheFivePagesAndKeepsTheUsersPage) {
    const AccountRecord account = add_account("Later", provider);
    auto window = open(std::nullopt);
    // Kept to show that the sign-in adds five pages around the existing users page instead of
    // building that one anew.
    Page* users = window->page("users");

    const LoginResult result = sign_in(*window, account.id);

    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(window->user_data(), account);
    EXPECT_NE(window->data_manager(), nullptr);
    EXPECT_THAT(keys_of(*window), ElementsAre("users", "home", "live", "movies", "series", "settings"));
    EXPECT_EQ(window->content_stack()->count(), 6);
    EXPECT_EQ(window->page("users"), users);
    EXPECT_EQ(window->content_stack()->currentWidget(), window->page("home"));
    EXPECT_EQ(log_lines("INFO", "User login successful.").size(), 1u);
    // Built without an account, the users page still has no way home.
    EXPECT_FALSE(shows_text(users, lang.get("main_menu")));
}

TEST_F(MainWindowTest, SecondSignInAddsFivePagesAndTheReplacedOnesGoQuiet) {
    FakeHttpServer second;
    second.on_action("", Reply::json(ACCEPTED));
    const AccountRecord next = add_account("Second", second);
    auto window = open(add_account("First", provider));
    window->show();
    // A copy, not a reference, because the sign-in changes the window's own table while the old
    // pages are still needed below.
    const MainWindow::PageTable first_pages = window->pages();
    const auto first_manager = window->data_manager();
    const auto first_api = window->api();
    // Shows that the home page has a running timer before it is replaced, so that finding it
    // stopped later is a real change.
    ASSERT_TRUE(window->page("home")->findChild<QTimer*>()->isActive());

    ASSERT_TRUE(sign_in(*window, next.id).success);

    // Six pages from the start plus five new ones make 11, as the replaced pages stay and the
    // users page is shared.
    EXPECT_EQ(window->content_stack()->count(), 11);
    EXPECT_THAT(keys_of(*window), ElementsAre("users", "home", "live", "movies", "series", "settings"));
    EXPECT_EQ(window->content_stack()->currentWidget(), window->page("home"));
    EXPECT_NE(window->page("home"), first_pages[1].second);
    EXPECT_NE(window->data_manager(), first_manager);
    EXPECT_EQ(window->page("users"), first_pages[0].second);

    // Starts at 1 because entry 0 is the users page, which is not replaced.
    for (std::size_t i = 1; i < first_pages.size(); ++i) {
        const auto& [key, old_page] = first_pages[i];
        SCOPED_TRACE(key.toStdString());
        // The old pages keep their places 1 to 5 and the new ones follow behind them, so indexes
        // into the stack do not shift.
        EXPECT_EQ(window->content_stack()->indexOf(old_page), static_cast<int>(i));
        EXPECT_TRUE(old_page->is_deactivated());
        EXPECT_FALSE(old_page->isVisible());
        // A page that is only hidden could go on polling or loading for the old account, so its
        // timers and threads must have stopped too.
        for (const QTimer* timer : old_page->findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
        for (const QThread* thread : old_page->findChildren<QThread*>()) EXPECT_FALSE(thread->isRunning());
        if (auto* browse = dynamic_cast<BrowsePage*>(old_page)) {
            // It keeps what it was built with.
            EXPECT_EQ(browse->data_manager(), first_manager);
            EXPECT_EQ(browse->api(), first_api);
        }
        EXPECT_FALSE(window->page(key)->is_deactivated());
    }
    EXPECT_TRUE(window->page("home")->findChild<QTimer*>()->isActive());

    // A late answer of the old data manager leaves the old pages unmoved.
    QSignalSpy updates(first_manager.get(), &DataManager::update_started);
    // The signals are emitted by hand, as a late download would. A page still listening could
    // respond by asking for an update, which the spy on update_started would record.
    for (const char* type : {"live", "movies", "series"}) Q_EMIT first_manager->data_loaded(QString::fromLatin1(type), nullptr);
    EXPECT_EQ(updates.count(), 0);
}

// The pages a sign-in replaces stay in the stack with the client and managers they were built with,
// and hold nothing of the catalogues they had shown.
TEST_F(MainWindowTest, ReplacedPagesKeepTheirClientButLetGoOfTheirCatalogues) {
    // One category with one entry for each kind of catalogue is enough to give every content page
    // something to let go of.
    provider.on_action("get_live_categories", Reply::json(R"([{"category_id": "1", "category_name": "News"}])"));
    provider.on_action("get_live_streams", Reply::json(R"([{"stream_id": 1, "name": "One", "category_id": "1"}])"));
    provider.on_action("get_vod_categories", Reply::json(R"([{"category_id": "2", "category_name": "Drama"}])"));
    provider.on_action("get_vod_streams", Reply::json(R"([{"stream_id": 2, "name": "Two", "category_id": "2"}])"));
    provider.on_action("get_series_categories", Reply::json(R"([{"category_id": "3", "category_name": "Crime"}])"));
    provider.on_action("get_series", Reply::json(R"([{"series_id": 3, "name": "Three", "category_id": "3"}])"));
    FakeHttpServer second;
    second.on_action("", Reply::json(ACCEPTED));
    const AccountRecord next = add_account("Second", second);
    auto window = open(add_account("First", provider));
    auto* live = static_cast<LivePage*>(window->page("live"));
    auto* movies = static_cast<MoviesPage*>(window->page("movies"));
    auto* series = static_cast<SeriesPage*>(window->page("series"));
    // Starts the loads directly instead of waiting for the ones the window schedules.
    for (BrowsePage* page : std::initializer_list<BrowsePage*>{live, movies, series}) page->load_data();
    // Waits for the entries and for the pages to come to rest. Without entries the checks for
    // empty pages would pass for nothing, and a page still at work would make this a different
    // test.
    ASSERT_TRUE(wait_until([&] {
        return live->all_streams().size() == 1 && !live->busy() && movies->film_total() == 1 && !movies->is_working() &&
               series->all_series().size() == 1 && !series->busy();
    }));
    const auto first_api = window->api();
    const auto first_manager = window->data_manager();

    ASSERT_TRUE(sign_in(*window, next.id).success);

    for (BrowsePage* page : std::initializer_list<BrowsePage*>{live, movies, series}) {
        SCOPED_TRACE(page->data_type().toStdString());
        // The old page is still in the stack, though the table now has another page under its key.
        // This also keeps the pointers taken above valid after the sign-in.
        EXPECT_NE(window->content_stack()->indexOf(page), -1);
        EXPECT_NE(window->page(page->data_type()), page);
        EXPECT_EQ(page->api(), first_api);
        EXPECT_EQ(page->data_manager(), first_manager);
    }
    // Both the data and the widgets made from it must be gone, so each page is checked for its
    // entries and for what its list or layout holds.
    EXPECT_TRUE(live->all_streams().empty());
    EXPECT_EQ(live->chan_list()->count(), 0);
    EXPECT_EQ(movies->film_total(), 0u);
    EXPECT_EQ(movies->scroll_layout()->count(), 0);
    EXPECT_TRUE(series->all_series().empty());
    EXPECT_EQ(series->scroll_layout()->count(), 0);
}

TEST_F(MainWindowTest, ApplyThemeRestylesEveryPageButNotTheWindow) {
    auto window = open(add_account("Signed in", provider));
    // The window starts without a style sheet, so one found after the change could only come from
    // apply_theme.
    ASSERT_EQ(window->styleSheet(), QString());

    window->apply_theme(QStringLiteral("light"));

    EXPECT_EQ(window->current_theme(), QStringLiteral("light"));
    // A window opened with the light theme gets its style sheet, whereas a later change reaches
    // only the pages.
    EXPECT_EQ(window->styleSheet(), QString());
    EXPECT_EQ(static_cast<UsersPage*>(window->page("users"))->current_theme(), QStringLiteral("light"));
    EXPECT_EQ(static_cast<HomePage*>(window->page("home"))->current_theme(), QStringLiteral("light"));
    EXPECT_EQ(static_cast<SettingsPage*>(window->page("settings"))->current_theme(), QStringLiteral("light"));
    for (const char* key : {"live", "movies", "series"}) {
        EXPECT_EQ(static_cast<BrowsePage*>(window->page(QString::fromLatin1(key)))->current_theme(),
                  QStringLiteral("light"));
    }
}

TEST_F(MainWindowTest, DeferredCatalogueLoadsBelongToThePagesTheyWereScheduledFor) {
    FakeHttpServer second;
    second.on_action("", Reply::json(ACCEPTED));
    const AccountRecord first = add_account("First", provider);
    const AccountRecord next = add_account("Second", second);
    auto window = open(std::nullopt);

    // The second sign-in replaces the first one's pages before their loads are due.
    ASSERT_TRUE(sign_in_before_any_timer(*window, first.id).success);
    // Holding the manager keeps it alive after its pages are replaced, so that the spy can still
    // see a load it should not make.
    const std::shared_ptr<DataManager> replaced = window->data_manager();
    QSignalSpy replaced_loads(replaced.get(), &DataManager::data_loaded);
    ASSERT_TRUE(sign_in_before_any_timer(*window, next.id).success);
    // No timer has fired yet, so this spy is in place before the new pages can start a download
    // and misses none of the three endings.
    QSignalSpy finished(window->data_manager().get(), &DataManager::update_finished);

    // Nothing is cached, so each new page downloads its catalogue from the second account.
    const char* actions[] = {"get_live_categories", "get_vod_categories", "get_series_categories"};
    EXPECT_TRUE(wait_until([&] { return finished.count() == 3; }, 30s));
    for (const char* action : actions) EXPECT_EQ(second.action_requests(action).size(), 1u) << action;
    // The new loads being finished does not rule out a late one for the replaced pages, so the
    // loop runs on for a while before the counts are taken as final.
    zelvo::test::spin_for(500ms);
    EXPECT_EQ(replaced_loads.count(), 0);
    for (const char* action : actions) EXPECT_EQ(provider.action_requests(action).size(), 0u) << action;
}

TEST_F(MainWindowTest, AnAnswerAfterTheWindowClosedWentOrSignedInAgainIsDropped) {
    enum class Then { closed, gone, signed_in_again };
    const std::pair<const char*, Then> cases[] = {
        {"closed for a restart", Then::closed},
        {"gone", Then::gone},
        {"signed in again meanwhile", Then::signed_in_again},
    };
    for (const auto& [name, then] : cases) {
        SCOPED_TRACE(name);
        FakeHttpServer slow;
        HeldAnswers held;
        // Only the slow provider holds its answer back. The other account uses the fixture's
        // provider, which answers at once, so it can overtake the first sign-in.
        slow.on_action("", held.hold(Reply::json(ACCEPTED)));
        const AccountRecord tried = add_account("Slow", slow);
        const AccountRecord other = add_account("Other", provider);
        auto window = open(std::nullopt);

        bool called = false;
        // The callback owns the only strong reference to this token once it is moved in. When the
        // weak pointer expires, the callback has been destroyed, which can be seen without its
        // ever being called.
        auto token = std::make_shared<int>(0);
        const std::weak_ptr<int> kept = token;
        window->on_user_login(tried.id, [&called, token = std::move(token)](const LoginResult&) { called = true; });
        ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
        // Shows that waiting for the slow provider does not block the event loop.
        EXPECT_TRUE(zelvo::test::timer_keeps_firing());
        // Until the answer the window keeps the account and client its pages were built with.
        EXPECT_EQ(window->page("home"), nullptr);
        EXPECT_EQ(window->user_data(), std::nullopt);
        EXPECT_EQ(window->api(), nullptr);
        switch (then) {
            case Then::closed:
                window->set_restart_requested(true);
                window->close();
                break;
            case Then::gone:
                window.reset();
                break;
            case Then::signed_in_again:
                // This later sign-in completes while the first is still held back, so the first
                // answer arrives out of date.
                ASSERT_TRUE(sign_in(*window, other.id).success);
                break;
        }
        held.release();
        // The done of a dropped answer goes uncalled, with what it holds.
        ASSERT_TRUE(wait_until([&] { return kept.expired(); }));
        EXPECT_FALSE(called);
        if (then == Then::closed) {
            EXPECT_EQ(window->page("home"), nullptr);
            EXPECT_EQ(window->user_data(), std::nullopt);
        } else if (then == Then::signed_in_again) {
            EXPECT_EQ(window->user_data(), other);
            // The users page and five more make 6. If the late answer had been applied too,
            // another five pages would make 11.
            EXPECT_EQ(window->content_stack()->count(), 6);
            EXPECT_EQ(static_cast<BrowsePage*>(window->page("live"))->api()->url(), provider.base_url());
        }
    }
}

TEST_F(MainWindowTest, LongNamesOfTheAccountAndTheCatalogueLeaveTheWindowAsWideAsItWas) {
    // "Family room " has 12 characters, so 21 copies make 252 and the cut leaves 250, ending in
    // "Family roo". The blanks would let a label wrap, yet the whole is far wider than the window
    // if shown on one line.
    const QString long_name = QStringLiteral("Family room ").repeated(21).left(250);
    const std::string name = long_name.toStdString();
    // The name holds no quotes or backslashes, so it can be put into the JSON without escaping.
    const std::string quoted = "\"" + name + "\"";
    const std::string category = R"([{"category_id": "1", "category_name": )" + quoted + "}]";
    provider.on_action("get_live_categories", Reply::json(category));
    provider.on_action("get_live_streams",
                       Reply::json(R"([{"stream_id": 1, "category_id": "1", "name": )" + quoted + "}]"));
    provider.on_action("get_vod_categories", Reply::json(category));
    provider.on_action("get_vod_streams",
                       Reply::json(R"([{"stream_id": 2, "category_id": "1", "added": "1", "name": )" + quoted + "}]"));
    provider.on_action("get_series_categories", Reply::json(category));
    provider.on_action("get_series", Reply::json(R"([{"series_id": 3, "category_id": "1", "name": )" + quoted + "}]"));
    // Not Base64: a guide title shown as received.
    const QString guide_title = QStringLiteral("Müzik ").repeated(42);
    provider.on_action("get_simple_data_table",
                       Reply::json(R"({"epg_listings": [{"start": "2024-05-01 20:00:00", "end": "2024-05-01 21:00:00",)"
                                   R"( "title": ")" + guide_title.toStdString() + R"("}]})"));
    const AccountRecord account = add_account(name, provider);
    ASSERT_EQ(long_name.size(), 250);

    // Opened without an account so that the width can be measured before any long name is shown.
    auto window = open(std::nullopt);
    window->show();
    // Lets the layout settle first, as the width and the least width are the measure for
    // everything that follows.
    QCoreApplication::processEvents();
    const int width = window->width();
    const int least = window->minimumSizeHint().width();
    ASSERT_LE(least, width);
    // Checks the actual width, the least width the layout asks for and the minimum set on the
    // window. The last two could force it wider later even while the first has not changed yet.
    const auto expect_as_wide_as_before = [&](const char* where) {
        SCOPED_TRACE(where);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->width(), width);
        EXPECT_LE(window->minimumSizeHint().width(), width);
        EXPECT_LE(window->minimumSize().width(), width);
    };

    ASSERT_TRUE(sign_in(*window, account.id).success);
    expect_as_wide_as_before("home");
    auto* home = static_cast<HomePage*>(window->page("home"));
    // The label keeps the full name as its text and shows a different, shortened one, so the
    // account can still be read in full from text().
    EXPECT_TRUE(home->account_label()->text().endsWith(long_name));
    EXPECT_NE(home->account_label()->shown_text(), home->account_label()->text());

    auto* live = static_cast<LivePage*>(window->page("live"));
    window->switch_page(QStringLiteral("live"));
    ASSERT_TRUE(wait_until([&] { return live->chan_list()->count() == 1; }));
    // Selecting the channel is what fetches its guide, so the list must have its entry first.
    live->on_channel_selected(live->chan_list()->item(0));
    ASSERT_TRUE(wait_until([&] {
        // The cell does not exist until the guide has filled the row, so the pointer is tested
        // before its text is read.
        const QTableWidgetItem* title = live->epg_table()->item(0, 3);
        return title && title->text() == guide_title;
    }));
    expect_as_wide_as_before("live");
    for (const char* key : {"movies", "series"}) {
        window->switch_page(QString::fromLatin1(key));
        QWidget* page = window->page(QString::fromLatin1(key));
        // A category row appears only once the catalogue has been loaded and laid out. Measuring
        // earlier would check a page that has no long names in it yet.
        ASSERT_TRUE(wait_until([&] { return !page->findChildren<zelvo::SharedCategoryRowWidget*>().empty(); })) << key;
        expect_as_wide_as_before(key);
    }
    for (const char* key : {"settings", "users"}) {
        window->switch_page(QString::fromLatin1(key));
        expect_as_wide_as_before(key);
    }

    // Deleted, the account leaves the window signed in to it, and no wider.
    {
        // Must be in place before delete_user, which asks for confirmation in a modal box and
        // would otherwise wait for an answer. The block ends the watcher before the later steps.
        zelvo::test::ModalWatcher yes([](QWidget* box) { zelvo::test::click_button(box, "yes_button"); });
        static_cast<UsersPage*>(window->page("users"))->delete_user(account.id);
        EXPECT_TRUE(yes.fired());
    }
    // Deleting the account does not take down the pages built for it, so the long name is still in
    // the window when its width is checked again.
    ASSERT_EQ(window->page("home"), home);
    expect_as_wide_as_before("after the deletion");

    // Replaced by a later sign-in, its pages no longer count towards the window's sizing.
    const AccountRecord other = add_account("Short", provider);
    ASSERT_TRUE(sign_in(*window, other.id).success);
    expect_as_wide_as_before("after the next sign-in");
    // A QStackedWidget sizes itself for all its pages, hidden ones too. With the Ignored policy
    // the replaced page adds nothing to that width, though it is still in the stack.
    EXPECT_EQ(home->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
}
