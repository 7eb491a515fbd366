/*
 * Runs the home page inside a real main window, with a real database and a fake provider behind
 * it. The window signs in to the account first. Then the page's own worker signs in again and
 * fills the expiry label. A tile's refresh click goes through the data manager, whose
 * update_finished signal comes back to the page and stops the tile of that type. The tests count
 * sign-in requests to tell who asked, and hold answers back to look at the page while it waits.
 */
#include "ui/home/home_page.h"

#include "core/background_request.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "support/fake_http_server.h"
#include "support/held_answers.h"
#include "support/modal.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/home/account_dialog.h"
#include "ui/home/announcements_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/home/category_widget.h"
#include "ui/home/home_button.h"
#include "utils/constants.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

using namespace std::chrono_literals;
using zelvo::AccountRecord;
using zelvo::CategoryWidget;
using zelvo::Database;
using zelvo::DataManager;
using zelvo::HomePage;
using zelvo::LanguageManager;
using zelvo::MainWindow;
using zelvo::test::FakeHttpServer;
using zelvo::test::HeldAnswers;
using zelvo::test::ModalWatcher;
using zelvo::test::Reply;
using zelvo::test::ScopedEnv;
using zelvo::test::wait_until;

namespace {

// The expiry 1700000000 is 14 November 2023, 22:13:20 UTC. The page shows it as "14 Kasım 2023"
// and the account sheet as "14.11.2023".
constexpr const char* SIGNED_IN =
    R"({"user_info": {"auth": 1, "status": "Active", "exp_date": "1700000000"}, "server_info": {}})";
// Shown by a tile that has no data manager to ask. NEVER is what it shows when there is one but no
// usable time.
const QString NOT_YET = QStringLiteral("Son güncelleme: ...");
const QString NEVER = QStringLiteral("Son güncelleme: Hiçbir zaman");

class HomePageTest : public testing::Test {
protected:
    // The expected dates hold in UTC. Two hours further east, the same expiry would already fall
    // on 15 November.
    HomePageTest() : tz_("TZ", "UTC0") {
        // Makes the C library read the changed TZ variable before any time is converted.
        tzset();
        zelvo::setup_logging();
        // A request without an action is the sign-in. The named actions are the list calls: one
        // live stream, no movies and one series, enough for an update of any type to succeed.
        provider.on_action("", Reply::json(SIGNED_IN));
        provider.on_action("get_live_categories", Reply::json(R"([{"category_id": "1", "category_name": "News"}])"));
        provider.on_action("get_live_streams", Reply::json(R"([{"stream_id": 1, "name": "One", "category_id": "1"}])"));
        provider.on_action("get_vod_categories", Reply::json("[]"));
        provider.on_action("get_vod_streams", Reply::json("[]"));
        provider.on_action("get_series_categories", Reply::json(R"([{"category_id": "5", "category_name": "Drama"}])"));
        provider.on_action("get_series", Reply::json(R"([{"series_id": 9, "name": "Nine", "category_id": "5"}])"));
    }

    // Reads the record back after storing it, so the tests work with what the database holds,
    // including the id it gave out.
    AccountRecord add_account(const std::string& name) {
        return *db.get_user(db.add_user(name, "demo user", "s3cret pass", provider.base_url()));
    }
    // A window signed in to a new account; its home page is the page under test.
    void open(const std::string& name = "Home account") {
        // Opening again replaces the previous window, and the page pointer must be fetched anew
        // because it points into the window. ASSERT_NE is allowed here because the function
        // returns void.
        window = std::make_unique<MainWindow>(db, lang, add_account(name));
        page = dynamic_cast<HomePage*>(window->page(QStringLiteral("home")));
        ASSERT_NE(page, nullptr);
    }
    // Looks the shown widget up among the window's pages and returns its key, or an empty string
    // when none of them matches.
    QString current_key() const {
        for (const auto& [key, p] : window->pages())
            if (window->content_stack()->currentWidget() == p) return key;
        return {};
    }

    // Declared first so that the old time zone comes back last. The window comes after the
    // database and the language manager it was built with, and so goes before them.
    ScopedEnv tz_;
    FakeHttpServer provider;
    Database db;
    LanguageManager lang{std::string("tr")};
    std::unique_ptr<MainWindow> window;
    HomePage* page = nullptr;
};

}  // namespace

TEST_F(HomePageTest, ShowsTheAccountTheClockAndTheExpiryOnceTheWorkerHasSignedIn) {
    open();
    EXPECT_EQ(page->account_label()->text(), QStringLiteral("Hesap : Home account"));
    // The event loop has not run yet, so the worker's result cannot have reached the label.
    EXPECT_EQ(page->expiration_label()->text(), QStringLiteral("Bitiş Tarihi : Yükleniyor..."));
    EXPECT_TRUE(page->date_time_label()->text().contains('\n'));
    EXPECT_TRUE(page->dt_timer()->isActive());
    EXPECT_EQ(page->dt_timer()->interval(), 1000);

    ASSERT_TRUE(wait_until([&] { return page->expiration_label()->text() != "Bitiş Tarihi : Yükleniyor..."; }));
    EXPECT_EQ(page->expiration_label()->text(), QStringLiteral("Bitiş Tarihi : 14 Kasım 2023"));
    // The window's sign-in, then the worker's own.
    EXPECT_EQ(provider.action_requests("").size(), 2u);
    // The page clears its pointer when the worker ends, so null means that the worker is finished
    // and no longer tracked.
    ASSERT_TRUE(wait_until([&] { return page->worker() == nullptr; })) << "the worker must end and go";

    EXPECT_EQ(page->live_widget()->btn()->title(), QStringLiteral("Canlı TV"));
    EXPECT_EQ(page->movies_widget()->btn()->title(), QStringLiteral("Filmler"));
    EXPECT_EQ(page->series_widget()->btn()->title(), QStringLiteral("Diziler"));
    // The window has a data manager but nothing has been fetched, hence "never" and not the dots.
    for (CategoryWidget* tile : {page->live_widget(), page->movies_widget(), page->series_widget()})
        EXPECT_EQ(tile->last_update_lbl()->text(), NEVER);
    for (QPushButton* button : {page->announcements_btn(), page->users_btn(), page->account_btn(), page->settings_btn()}) {
        EXPECT_EQ(button->size(), QSize(40, 40));
        EXPECT_EQ(button->text(), QString());
        EXPECT_TRUE(button->styleSheet().contains("border-image: url('")) << button->objectName().toStdString();
    }
}

TEST_F(HomePageTest, AWorkerThatGetsNothingLeavesTheLoadingText) {
    std::atomic<int> sign_ins{0};
    // The order of the sign-ins decides the outcome: number one is the window's and succeeds,
    // number two is the worker's and gets auth 0.
    provider.on_action("", [&](const zelvo::test::Request&) {
        // The window is let in; the page's worker is refused.
        return Reply::json(sign_ins++ == 0 ? SIGNED_IN : R"({"user_info": {"auth": 0}})");
    });
    open();
    ASSERT_TRUE(wait_until([&] { return page->worker() == nullptr; }));
    // Lets a label change that is still queued take effect, so that a wrong one would be seen
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(sign_ins.load(), 2);
    EXPECT_EQ(page->expiration_label()->text(), QStringLiteral("Bitiş Tarihi : Yükleniyor..."));
}

TEST_F(HomePageTest, ClicksLeadToTheirPages) {
    open();
    window->show();
    struct Case {
        QWidget* target;
        const char* key;
    };
    const Case cases[] = {
        {page->live_widget()->btn(), "live"},     {page->movies_widget()->btn(), "movies"},
        {page->series_widget()->btn(), "series"}, {page->users_btn(), "users"},
        {page->settings_btn(), "settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The click before has led away from the home page, so it must be brought back before the
        // next target can be clicked.
        window->switch_page(QStringLiteral("home"));
        QTest::mouseClick(c.target, Qt::LeftButton);
        EXPECT_EQ(current_key(), QString::fromLatin1(c.key));
    }
}

// Covers a successful update, a failed one, and then signals emitted by hand to check which types
// a tile listens to.
TEST_F(HomePageTest, ATileStopsOnTheEndOfAnUpdateOfItsOwnTypeOnly) {
    open();
    page->show();
    CategoryWidget* live = page->live_widget();
    CategoryWidget* movies = page->movies_widget();
    QSignalSpy started(window->data_manager().get(), &DataManager::update_started);
    QSignalSpy finished(window->data_manager().get(), &DataManager::update_finished);

    QTest::mouseClick(live->update_btn(), Qt::LeftButton);
    // There is no wait between the click and this check, so the update has to be started within
    // the click itself.
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toString(), QStringLiteral("live"));
    EXPECT_FALSE(live->update_btn()->isEnabled());
    ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
    // Argument 0 of update_finished is the type and argument 1 tells whether the update succeeded.
    EXPECT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_TRUE(live->update_btn()->isEnabled());
    EXPECT_FALSE(live->timer()->isActive());
    EXPECT_TRUE(live->last_update_lbl()->text().contains(QRegularExpression(R"(^Son güncelleme: \d\d\.\d\d\.\d{4} \d\d:\d\d$)")))
        << live->last_update_lbl()->text().toStdString();
    EXPECT_EQ(provider.action_requests("get_live_streams").size(), 1u);

    // A failed update stops the tile just the same and keeps the time it had.
    provider.on_action("get_vod_categories", Reply::text("down", 500));
    QTest::mouseClick(movies->update_btn(), Qt::LeftButton);
    ASSERT_TRUE(movies->timer()->isActive());
    ASSERT_TRUE(wait_until([&] { return finished.count() == 2; }));
    EXPECT_FALSE(finished.at(1).at(1).toBool());
    EXPECT_FALSE(movies->timer()->isActive());
    EXPECT_TRUE(movies->update_btn()->isEnabled());
    EXPECT_EQ(movies->last_update_lbl()->text(), NEVER);

    // Ends of other types, or of none of the three, leave a spinning tile alone.
    movies->start_loading();
    for (const char* other : {"live", "series", "film", ""}) {
        Q_EMIT window->data_manager()->update_finished(QString::fromLatin1(other), true);
    }
    EXPECT_TRUE(movies->timer()->isActive());
    // The success flag does not matter for stopping; the matching type alone does.
    Q_EMIT window->data_manager()->update_finished(QStringLiteral("movies"), false);
    EXPECT_FALSE(movies->timer()->isActive());
}

// The update is started on the data manager and not through the tile, so the tile never spins. The
// page must still refresh its time, and only for the type that was updated.
TEST_F(HomePageTest, AnUpdateStartedElsewhereRelabelsTheTile) {
    open();
    CategoryWidget* series = page->series_widget();
    QSignalSpy finished(window->data_manager().get(), &DataManager::update_finished);
    window->data_manager()->update_data(QStringLiteral("series"));
    ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
    ASSERT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_NE(series->last_update_lbl()->text(), NEVER);
    EXPECT_TRUE(series->update_btn()->isEnabled());
    EXPECT_EQ(page->live_widget()->last_update_lbl()->text(), NEVER);
}

TEST_F(HomePageTest, AnUnreadableMetaFileShowsNeverAndTheWindowStillOpens) {
    const auto cache = zelvo::test::test_dirs().appdata / "Zelvo_Player" / "cache";
    // The files must be in place before open(), because the tiles read their times while the page
    // is built. They are damaged in three ways: text that is not JSON, a time that cannot be
    // parsed, and an array in place of an object.
    std::filesystem::create_directories(cache);
    zelvo::test::write_file(cache / "live_meta.json", "{not json");
    zelvo::test::write_file(cache / "movies_meta.json", R"({"last_updated": "yesterday"})");
    zelvo::test::write_file(cache / "series_meta.json", "[1, 2]");
    open();
    for (CategoryWidget* tile : {page->live_widget(), page->movies_widget(), page->series_widget()})
        EXPECT_EQ(tile->last_update_lbl()->text(), NEVER) << tile->data_type().toStdString();
}

TEST_F(HomePageTest, TheClockReadsTheTimeFormatAtEveryTick) {
    open();
    // The time is the second line of the label. With no setting stored it has 24 hours; the
    // 12-hour form allows a single-digit hour and ends in a Turkish half-day mark.
    const QRegularExpression twenty_four(R"(\n\d\d:\d\d$)");
    const QRegularExpression twelve(R"(\n\d{1,2}:\d\d (ÖÖ|ÖS)$)");
    EXPECT_TRUE(page->date_time_label()->text().contains(twenty_four));

    // Nothing tells the page about the change. It is picked up when the one-second timer next
    // fires, and 5 s leaves room for several ticks.
    db.set_setting("time_format", "12");
    ASSERT_TRUE(wait_until([&] { return page->date_time_label()->text().contains(twelve); }, 5s))
        << page->date_time_label()->text().toStdString();
    // Only "12" has been shown to switch to half days; "24h" gives the same form as no setting.
    db.set_setting("time_format", "24h");
    ASSERT_TRUE(wait_until([&] { return page->date_time_label()->text().contains(twenty_four); }, 5s));
}

TEST_F(HomePageTest, TheIconsOpenTheAccountSheetOnTheWindowAndTheAnnouncementsOnThePage) {
    // Announcements come from the service and not from the account's provider, so they need a
    // server of their own. Its address must be set before the dialog opens.
    FakeHttpServer service;
    service.on("/api/device/announcements", Reply::json(R"([{"title": "Hello"}])"));
    zelvo::set_service_url_for_tests(service.base_url());
    open();
    window->show();

    QWidget* opened = nullptr;
    {
        // The watcher must exist before the click, because it acts on the modal dialog from within
        // that dialog's own event loop and closes it. Without it the dialog would stay open and
        // block the test.
        ModalWatcher watcher([&](QWidget* dialog) {
            opened = dialog;
            EXPECT_NE(dynamic_cast<zelvo::AccountInfoDialog*>(dialog), nullptr);
            EXPECT_EQ(dialog->parentWidget(), window.get());
            auto* server_row = static_cast<zelvo::AccountInfoDialog*>(dialog)->value_label("server");
            EXPECT_EQ(server_row->text().toStdString(), provider.base_url());
            zelvo::test::click_button(dialog, "close_btn");
        });
        QTest::mouseClick(page->account_btn(), Qt::LeftButton);
        // The account sheet opens only after a request to the provider, so the click returns
        // before it appears and the test has to wait.
        EXPECT_TRUE(wait_until([&] { return watcher.fired(); }));
    }
    {
        ModalWatcher watcher([&](QWidget* dialog) {
            auto* announcements = dynamic_cast<zelvo::AnnouncementsDialog*>(dialog);
            ASSERT_NE(announcements, nullptr);
            EXPECT_EQ(dialog->parentWidget(), page);
            EXPECT_EQ(announcements->lang(), window->lang());
            // Keeps the dialog open until its answer has been handled. Closing it sooner would
            // leave the request unfinished.
            wait_until([&] { return announcements->loading_lbl() == nullptr; });
            zelvo::test::click_button(dialog, "close_btn");
        });
        QTest::mouseClick(page->announcements_btn(), Qt::LeftButton);
        // No wait is needed here: the announcements dialog opens and closes inside the click.
        EXPECT_TRUE(watcher.fired());
    }
    EXPECT_EQ(service.count("/api/device/announcements"), 1u);
}

TEST_F(HomePageTest, WithoutAccountClientOrDataManagerThePageStillWorks) {
    // Without an account the window has no client, and the null passed to the page below leaves
    // its tiles without a source for their times.
    window = std::make_unique<MainWindow>(db, lang, std::nullopt);
    ASSERT_EQ(window->api(), nullptr);
    HomePage bare(window.get(), nullptr);
    EXPECT_EQ(bare.account_label()->text(), QStringLiteral("Hesap : Unknown"));
    for (CategoryWidget* tile : {bare.live_widget(), bare.movies_widget(), bare.series_widget()})
        EXPECT_EQ(tile->last_update_lbl()->text(), NOT_YET);
    bare.show();
    // The tile starts to spin on its own account, and with no data manager nothing answers, so it
    // is still spinning at the next check.
    QTest::mouseClick(bare.live_widget()->update_btn(), Qt::LeftButton);
    EXPECT_TRUE(bare.live_widget()->timer()->isActive());
    // The worker has to end by itself when there is no client. The request count below shows that
    // it did not sign in.
    ASSERT_TRUE(wait_until([&] { return bare.worker() == nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(bare.expiration_label()->text(), QStringLiteral("Bitiş Tarihi : Yükleniyor..."));
    EXPECT_EQ(provider.action_requests("").size(), 0u);

    // An empty display name is shown as stored.
    const AccountRecord unnamed = add_account("");
    window = std::make_unique<MainWindow>(db, lang, unnamed);
    auto* home = dynamic_cast<HomePage*>(window->page(QStringLiteral("home")));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->account_label()->text(), QStringLiteral("Hesap : "));
}

TEST_F(HomePageTest, TheWindowsThemeColoursThePageAndItsTiles) {
    // Stored before open() so that the window already finds the theme when it is built.
    db.set_setting("theme", "light");
    open();
    EXPECT_EQ(page->current_theme(), QStringLiteral("light"));
    EXPECT_TRUE(page->styleSheet().contains("#F8F8F8"));
    EXPECT_TRUE(page->date_time_label()->styleSheet().startsWith("color: #333"));
    EXPECT_EQ(page->live_widget()->btn()->text_color(), QColor(QStringLiteral("#333")));

    // Theme names are compared exactly, so the capital letter turns the page and its tiles dark.
    page->apply_theme(QStringLiteral("Light"));
    EXPECT_TRUE(page->styleSheet().contains("#000000"));
    EXPECT_TRUE(page->expiration_label()->styleSheet().startsWith("color: #ccc"));
    EXPECT_EQ(page->series_widget()->btn()->text_color(), QColor(Qt::white));
}

// Deactivating stops the clock and the spinning tile and cuts the page off from the data manager.
// To prove the last part, a tile is set spinning afterwards and the end of its own update no
// longer stops it.
TEST_F(HomePageTest, AReplacedPageGoesQuiet) {
    open();
    page->show();
    page->live_widget()->start_loading();
    page->deactivate();
    EXPECT_FALSE(page->dt_timer()->isActive());
    EXPECT_FALSE(page->live_widget()->timer()->isActive());
    page->movies_widget()->start_loading();
    Q_EMIT window->data_manager()->update_finished(QStringLiteral("movies"), true);
    EXPECT_TRUE(page->movies_widget()->timer()->isActive());
}

// Holding back the provider's answer keeps the page in its waiting state long enough to look at
// it.
TEST_F(HomePageTest, TheAccountSheetWaitsWithItsButtonDisabledAndOpensAsAnInstantOne) {
    open();
    window->show();
    // The window's sign-in and the page's account worker are done before the provider is held.
    ASSERT_TRUE(wait_until([&] { return provider.action_requests("").size() == 2; }));
    HeldAnswers held;
    provider.on_action("", held.hold(Reply::json(SIGNED_IN)));

    QTest::mouseClick(page->account_btn(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
    // Timers still fire while the request is open, so the wait does not block the user interface.
    EXPECT_TRUE(zelvo::test::timer_keeps_firing());
    EXPECT_FALSE(page->account_btn()->isEnabled());
    // Calls the method directly, past the disabled button. A request is already running, so no
    // second one may reach the provider.
    page->show_account_info();
    QCoreApplication::processEvents();
    EXPECT_EQ(held.arrived(), 1);

    QString status, expiry;
    // Set up before the answer is released, because the sheet opens as soon as that answer has
    // been handled.
    ModalWatcher watcher([&](QWidget* dialog) {
        auto* sheet = dynamic_cast<zelvo::AccountInfoDialog*>(dialog);
        ASSERT_NE(sheet, nullptr);
        status = sheet->value_label("status")->text();
        expiry = sheet->value_label("expiration_date")->text();
        zelvo::test::click_button(dialog, "close_btn");
    });
    held.release();
    // Waits for both conditions, since the sheet being shown and the button being enabled again
    // are separate steps.
    ASSERT_TRUE(wait_until([&] { return watcher.fired() && page->account_btn()->isEnabled(); }));
    EXPECT_EQ(status, QStringLiteral("Aktif"));
    EXPECT_EQ(expiry, QStringLiteral("14.11.2023"));
    // Two sign-ins came before the click and one belongs to the sheet. The direct call added none.
    EXPECT_EQ(provider.action_requests("").size(), 3u);
}

// In all three rounds the answer arrives when the page that asked is no longer in use, and it must
// not open a dialog.
TEST_F(HomePageTest, AnAccountSheetAnsweredAfterThePageWasReplacedOrTheWindowWentIsDropped) {
    enum class Then { replaced, closed, gone };
    const std::pair<const char*, Then> cases[] = {
        {"page replaced", Then::replaced}, {"window closed", Then::closed}, {"window gone", Then::gone}};
    for (const auto& [name, then] : cases) {
        SCOPED_TRACE(name);
        // The round before left a holding handler in place, and the HeldAnswers behind it is gone
        // by now. Without a plain reply the new window could not sign in.
        provider.on_action("", Reply::json(SIGNED_IN));
        open();
        // Once the worker is done, the next sign-in can only be the one for the sheet, so
        // arrived() counts that request alone.
        ASSERT_TRUE(wait_until([&] { return page->worker() == nullptr; }));
        HeldAnswers held;
        provider.on_action("", held.hold(Reply::json(SIGNED_IN)));
        QTest::mouseClick(page->account_btn(), Qt::LeftButton);
        ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
        if (then == Then::replaced) page->deactivate();
        if (then == Then::closed) window->close();
        if (then == Then::gone) {
            window.reset();
            // The page went with the window. The null also selects the right way of waiting
            // further down.
            page = nullptr;
        }
        // Reports a sheet that should not open and rejects it, so that a failure does not leave
        // the test stuck in a modal loop.
        ModalWatcher watcher([](QWidget* dialog) {
            ADD_FAILURE() << "a sheet opened";
            if (auto* opened = qobject_cast<QDialog*>(dialog)) opened->reject();
        });
        held.release();
        if (page) {
            // The button is enabled again when the answer has been handled, so from then on a
            // sheet would have shown itself.
            ASSERT_TRUE(wait_until([&] { return page->account_btn()->isEnabled(); }));
        } else {
            // With no page left to look at, the test waits up to 30 s for the request pool to
            // finish and then delivers whatever was queued for the main thread.
            ASSERT_TRUE(zelvo::background_request::pool().waitForDone(30000));
            QCoreApplication::processEvents();
        }
        EXPECT_FALSE(watcher.fired());
        // Takes the window down while this round's server replies are still in place, before the
        // next round opens its own.
        window.reset();
    }
}
