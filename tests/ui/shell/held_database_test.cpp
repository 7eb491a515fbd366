// Another program holds the database in an exclusive transaction (a second copy of the program
// writing, a backup tool, the sqlite3 shell with a transaction open) while the window is signed in.

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "support/database_hold.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/themed_box_catcher.h"
#include "support/wait.h"
#include "ui/accounts/user_card.h"
#include "ui/accounts/users_page.h"
#include "ui/home/home_page.h"
#include "ui/live/live_page.h"
#include "ui/settings/settings_card.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using zelvo::Database;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;
using zelvo::test::ThemedBoxCatcher;

namespace {

constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})";

std::vector<std::int64_t> card_ids(const zelvo::UsersPage& page) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < page.grid_layout()->count(); ++i) {
        if (auto* card = qobject_cast<zelvo::UserCard*>(page.grid_layout()->itemAt(i)->widget())) {
            ids.push_back(card->user_id());
        }
    }
    return ids;
}

}  // namespace

TEST(HeldDatabase, TheSignedInWindowStaysLiveAndEveryClickSaysWhyItCouldNotRead) {
    zelvo::setup_logging();
    FakeHttpServer provider;
    provider.on_action("", Reply::json(ACCEPTED));
    for (const char* action : {"get_live_categories", "get_live_streams", "get_vod_categories", "get_vod_streams",
                               "get_series_categories", "get_series"}) {
        provider.on_action(action, Reply::json("[]"));
    }
    Database db;
    std::vector<std::int64_t> ids;
    for (const char* name : {"First", "Second", "Third"}) ids.push_back(db.add_user(name, "u", "p", provider.base_url()));
    db.set_active_user(ids[0]);
    db.set_setting("time_format", "12");
    zelvo::LanguageManager lang(std::string("en"));
    zelvo::MainWindow window(db, lang, db.get_user(ids[0]));
    window.show();
    auto* home = dynamic_cast<zelvo::HomePage*>(window.page(QStringLiteral("home")));
    auto* settings = dynamic_cast<zelvo::SettingsPage*>(window.page(QStringLiteral("settings")));
    auto* users = dynamic_cast<zelvo::UsersPage*>(window.page(QStringLiteral("users")));
    ASSERT_TRUE(home && settings && users);
    const std::vector<std::int64_t> cards = card_ids(*users);
    ASSERT_EQ(cards, ids);
    // The first click waits the busy time and gives up; the clicks right after it, far within the
    // busy time, must not wait again.
    int waits = 0;
    db.set_wait_observer([&] { ++waits; });

    zelvo::test::DatabaseHold other(db.db_path());

    // The clock goes on in the format it last read.
    for (int tick = 0; tick < 3; ++tick) home->update_date_time();
    EXPECT_THAT(home->date_time_label()->text().toStdString(), testing::AnyOf(HasSubstr("AM"), HasSubstr("PM")));

    ThemedBoxCatcher catcher;
    // Language, theme, time format and parental control: each click says why nothing opened.
    for (int card : {0, 1, 2, 4}) {
        QTest::mousePress(settings->cards().at(card), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // The users page reloaded, by its timer and by a change, keeps its cards.
    EXPECT_FALSE(users->load_users(Database::Wait::none));
    EXPECT_FALSE(users->load_users());
    QCoreApplication::processEvents();
    EXPECT_EQ(card_ids(*users), cards);
    // A sign-in that cannot read its account tries nothing.
    users->switch_user(ids[1]);
    ASSERT_TRUE(zelvo::test::wait_until([&] { return catcher.boxes().size() == 5 && !users->waiting(); }));
    EXPECT_EQ(window.user_data()->id, ids[0]);

    const QString cannot_read = QStringLiteral(
                                    "Your accounts and settings could not be read.\n\nAnother program is using the "
                                    "database. Close it, then try again.\n\n") +
                                QString::fromStdString(db.db_path().string()) + QStringLiteral(": database is locked");
    for (const auto& box : catcher.boxes()) {
        EXPECT_EQ(box.title, QStringLiteral("Error"));
        EXPECT_EQ(box.message, cannot_read);
    }
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.restart_requested());
    EXPECT_EQ(waits, 1) << "an action waited for the held file more than once";

    // Once the other program lets go, every click works again.
    other.release();
    EXPECT_TRUE(users->load_users());
    const std::string log = zelvo::test::read_file(zelvo::test::test_dirs().appdata / "Zelvo_Player" / "app.log");
    EXPECT_THAT(log, Not(HasSubstr("Unhandled exception")));
    EXPECT_THAT(log, HasSubstr("Could not read the setting time_format from " + db.db_path().string() +
                               ": database is locked; going on with 12"));
}

// What runs by itself on the GUI thread (the home page's clock every second, the users page's two
// reloads after a start without an account) never waits for a file that another program holds: a
// wait fails the test.
TEST(HeldDatabase, NoTimerWaitsForTheHeldFile) {
    zelvo::setup_logging();
    FakeHttpServer provider;
    provider.on_action("", Reply::json(ACCEPTED));
    Database db;
    const auto id = db.add_user("Signed in", "u", "p", provider.base_url());
    db.set_setting("time_format", "12");
    zelvo::LanguageManager lang(std::string("en"));
    zelvo::MainWindow signed_in(db, lang, db.get_user(id));
    zelvo::MainWindow without_account(db, lang, std::nullopt);
    signed_in.show();
    without_account.show();
    auto* home = dynamic_cast<zelvo::HomePage*>(signed_in.page(QStringLiteral("home")));
    ASSERT_NE(home, nullptr);
    // A wait that should not happen is cut short, so that the test ends.
    db.set_busy_time(2s);
    db.set_wait_observer([] { ADD_FAILURE() << "the GUI thread waited for the held file"; });
    const zelvo::test::DatabaseHold other(db.db_path());

    QSignalSpy ticks(home->dt_timer(), &QTimer::timeout);
    const std::filesystem::path log = zelvo::test::test_dirs().appdata / "Zelvo_Player" / "app.log";
    const std::string reload_failed = "Could not read the accounts from " + db.db_path().string();
    const auto reloads = [&] {
        const std::string text = zelvo::test::read_file(log);
        int count = 0;
        for (auto at = text.find(reload_failed); at != std::string::npos; at = text.find(reload_failed, at + 1)) ++count;
        return count;
    };
    ASSERT_TRUE(zelvo::test::wait_until([&] { return reloads() == 2 && ticks.count() >= 2; }, 60s));
    EXPECT_THAT(home->date_time_label()->text().toStdString(), testing::AnyOf(HasSubstr("AM"), HasSubstr("PM")));
}

namespace {

constexpr const char* LIVE_CATALOGUE = R"({
    "categories": [{"category_id": "1", "category_name": "News"}, {"category_id": "2", "category_name": "Late Night"}],
    "streams": [{"name": "One", "stream_id": 1, "category_id": "1"}, {"name": "Two", "stream_id": 2, "category_id": "2"}]
})";

// Parental control hides the live category "Late Night"; another copy of the program stored that
// choice. A live page then lists its catalogue while another program holds the file.
class HeldLivePage : public testing::Test {
protected:
    HeldLivePage() {
        zelvo::setup_logging();
        provider.on_action("", Reply::json(ACCEPTED));
        for (const char* action : {"get_live_categories", "get_live_streams", "get_vod_categories", "get_vod_streams",
                                   "get_series_categories", "get_series"}) {
            provider.on_action(action, Reply::json("[]", 500));
        }
        Database other_copy;
        account = other_copy.get_user(other_copy.add_user("Account", "u", "p", provider.base_url()));
        other_copy.set_setting("hidden_categories", R"({"live": ["2"]})");
    }

    // A start: the database opened, then the window built on it.
    void start() {
        db = std::make_unique<Database>();
        db->set_busy_time(50ms);
        window = std::make_unique<zelvo::MainWindow>(*db, lang, account);
    }
    void open_live_page() {
        data_manager = std::make_shared<zelvo::DataManager>(
            window->api(), QString::fromStdString((zelvo::test::test_dirs().root / "live_cache").string()),
            [](const QString&) {});
        page = std::make_unique<zelvo::LivePage>(window.get(), data_manager, nullptr, nullptr);
        page->resize(1200, 700);
        page->show();
    }
    void catalogue_arrives() {
        Q_EMIT data_manager->data_ready(QStringLiteral("live"),
                                        zelvo::catalogue_payload::share(zelvo::json_parse::parse(
                                            LIVE_CATALOGUE, zelvo::catalogue_payload::make_arena())));
        ASSERT_TRUE(zelvo::test::wait_until([&] { return !page->busy() && page->cat_list()->count() > 0; }));
    }
    QStringList categories() const {
        QStringList labels;
        for (int row = 0; row < page->cat_list()->count(); ++row) labels << page->cat_list()->item(row)->text();
        return labels;
    }

    FakeHttpServer provider;
    std::optional<zelvo::AccountRecord> account;
    zelvo::LanguageManager lang{std::string("en")};
    std::unique_ptr<Database> db;
    std::unique_ptr<zelvo::MainWindow> window;
    std::shared_ptr<zelvo::DataManager> data_manager;
    std::unique_ptr<zelvo::LivePage> page;
    std::unique_ptr<zelvo::test::DatabaseHold> other;
};

const QStringList SPECIAL_ROWS{QStringLiteral("ALL (2)"), QStringLiteral("RECENTLY WATCHED (0)"),
                               QStringLiteral("FAVORITES (0)")};

}  // namespace

// The hidden lists were read with the other settings at start: a page built while another program
// holds the file leaves the hidden category out as always, and says nothing.
TEST_F(HeldLivePage, HidesWhatParentalControlHidAtStart) {
    start();
    other = std::make_unique<zelvo::test::DatabaseHold>(db->db_path());
    ThemedBoxCatcher catcher;
    open_live_page();
    catalogue_arrives();
    EXPECT_EQ(categories(), SPECIAL_ROWS + QStringList{QStringLiteral("NEWS (1)")});
    QCoreApplication::processEvents();
    EXPECT_TRUE(catcher.boxes().empty());
}

// A start that could not read the settings knows nothing of what is hidden: the page lists none of
// its categories and says why, once while it shows, however often its list is built; the next
// opening once the file is free lists them, the hidden one left out.
TEST_F(HeldLivePage, WithNothingKnownListsNoCategoryAndTellsOncePerOpening) {
    db = std::make_unique<Database>();
    other = std::make_unique<zelvo::test::DatabaseHold>(db->db_path());
    db->set_busy_time(50ms);
    window = std::make_unique<zelvo::MainWindow>(*db, lang, account);
    ThemedBoxCatcher catcher;
    open_live_page();
    catalogue_arrives();
    EXPECT_EQ(categories(), SPECIAL_ROWS);
    ASSERT_TRUE(zelvo::test::wait_until([&] { return catcher.boxes().size() == 1; }));
    EXPECT_EQ(catcher.boxes()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(catcher.boxes()[0].message,
              QStringLiteral("The categories that parental control hides could not be read, so no categories are "
                             "listed.\n\nAnother program is using the database. Close it, then try again.\n\n") +
                  QString::fromStdString(db->db_path().string()) + QStringLiteral(": database is locked"));
    EXPECT_EQ(catcher.boxes()[0].button, QStringLiteral("OK"));

    catalogue_arrives();
    EXPECT_EQ(categories(), SPECIAL_ROWS);
    QCoreApplication::processEvents();
    EXPECT_EQ(catcher.boxes().size(), 1u) << "told again in the same opening";

    page->hide();
    other.reset();
    page->show();
    ASSERT_TRUE(zelvo::test::wait_until([&] { return !page->busy(); }));
    EXPECT_EQ(categories(), SPECIAL_ROWS + QStringList{QStringLiteral("NEWS (1)")});
    QCoreApplication::processEvents();
    EXPECT_EQ(catcher.boxes().size(), 1u);
}
