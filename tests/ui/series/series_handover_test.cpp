/*
 * Clicks real series cards and follows each click to the player it opens, through the details
 * dialog or straight from a watched episode. A signed-in window talks to a fake HTTP provider,
 * while the page under test gets its catalogues from signals that the fixture emits on a manager
 * of its own. Players run on fake engines that note the URL, so a test can compare the stream
 * address, the window title and the history file with the card clicked. Open the page with a
 * catalogue before using the list helpers, and let it become idle before reading them, as its
 * contents are worked out on another thread.
 */
#include "ui/series/series_page.h"

#include "core/data_manager.h"
#include "core/database.h"
#include "core/watch_history.h"
#include "core/xtream_api.h"
#include "support/fake_http_server.h"
#include "support/fake_player_engine.h"
#include "support/held_answer.h"
#include "support/modal.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/player/player_window.h"
#include "ui/series/episode_item_widget.h"
#include "ui/series/series_details_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/category_row.h"
#include "ui/widgets/waiting_click.h"
#include "utils/json_parse.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zelvo::CatalogueRecord;
using zelvo::SeriesDetailsDialog;
using zelvo::SeriesPage;
using zelvo::SharedCategoryRowWidget;
using zelvo::test::FakeHttpServer;
using zelvo::test::FakePlayerEngine;
using zelvo::test::Reply;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})";
// The two ids differ in kind on purpose: 501 is a number and 502 a text. Episode 501 names no
// container, so its URL is expected to end in .mp4, while 502 ends in .mkv.
constexpr const char* SERIES_INFO =
    R"({"info": {"plot": "p"}, "episodes": {"1": [{"id": 501, "episode_num": 1, "title": "Pilot"},)"
    R"( {"id": "502", "episode_num": 2, "title": "Second", "container_extension": "mkv"}]}})";
// The cover is empty and only stream_icon holds a picture address, which is the one expected later
// in the stored metadata of a catalogue card.
constexpr const char* OLD_CATALOGUE =
    R"({"categories": [{"category_id": "1", "category_name": "Drama"}], "streams": [)"
    R"({"series_id": 12, "name": "Şov", "cover": "", "stream_icon": "http://i/s.png", "category_id": "1"}]})";
// Keeps category 1 but drops series 12, so nothing in this catalogue can supply the name of a card
// clicked in the old one. Two series instead of one make the change visible in the count.
constexpr const char* NEW_CATALOGUE =
    R"({"categories": [{"category_id": "1", "category_name": "Drama"}], "streams": [)"
    R"({"series_id": 30, "name": "Fresh", "category_id": "1"}, {"series_id": 31, "name": "Fresher", "category_id": "1"}]})";

// Holds the provider, the window and one page at a time. Members are declared so that the page is
// destroyed before the manager, and the manager before the window, the language and the database
// it was built from.
class SeriesHandOverTest : public testing::Test {
protected:
    // The answers are registered before the window is built for its user, so that a request made
    // from then on finds its reply. The empty action is the sign-in request, which carries no
    // action of its own.
    SeriesHandOverTest() {
        zelvo::setup_logging();
        provider.on_action("", Reply::json(ACCEPTED));
        provider.on_action("get_series_categories", Reply::json("[]"));
        provider.on_action("get_series", Reply::json("[]"));
        provider.on_action("get_series_info", Reply::json(SERIES_INFO));
        window = std::make_unique<zelvo::MainWindow>(
            db, lang, *db.get_user(db.add_user("Series", "joe", "s3cret", provider.base_url())));
        manager = std::make_shared<zelvo::DataManager>(window->api());
    }
    ~SeriesHandOverTest() override {
        // The page goes first, while the manager that feeds it and the window it was built with
        // still exist.
        page.reset();
        manager.reset();
    }

    // A page of the signed-in window that holds this catalogue and is shown, so that clicks reach it.
    SeriesPage& open_with(const std::string& catalogue) {
        page = std::make_unique<SeriesPage>(window.get(), manager, window->watch_history(), window->fav_manager());
        // Notes a bare pointer before ownership passes to the player, so tests can count the
        // players started and read their URLs. Such a pointer is valid only as long as its player
        // lives. Each engine stands at 30 of 100 seconds, a position part-way through the episode.
        page->set_engine_factory([this] {
            auto engine = std::make_unique<FakePlayerEngine>();
            engine->set_time_ms(30000);
            engine->set_length_ms(100000);
            engines.push_back(engine.get());
            return engine;
        });
        page->resize(1200, 800);
        // Emitting the signal by hand stands in for a cache read. It comes before the first show,
        // so that the page already has its catalogue when it appears.
        Q_EMIT manager->data_loaded("series", payload(catalogue));
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        idle();
        return *page;
    }
    // Waits until the page shows what it was last asked for: catalogues, the rows view and grid
    // lists are worked out off the GUI thread.
    void idle() const { EXPECT_TRUE(wait_until([&] { return !page->busy(); })); }
    // Parses into an arena made for this one catalogue and wraps the result as the shared payload
    // that the manager's signals carry.
    static zelvo::CataloguePayload payload(const std::string& json) {
        return zelvo::catalogue_payload::share(zelvo::json_parse::parse(json, zelvo::catalogue_payload::make_arena()));
    }

    // Returns the strips in layout order. Items that hold another widget, or none, fail the cast
    // and are left out.
    std::vector<SharedCategoryRowWidget*> strips() const {
        std::vector<SharedCategoryRowWidget*> found;
        for (int i = 0; i < page->scroll_layout()->count(); ++i)
            if (auto* row = qobject_cast<SharedCategoryRowWidget*>(page->scroll_layout()->itemAt(i)->widget()))
                found.push_back(row);
        return found;
    }
    // Expects a record with a text name: at() and as_string() throw otherwise, which fails the
    // test.
    static std::string name_of(const QListWidgetItem* item) {
        return std::string(item->data(Qt::UserRole).value<CatalogueRecord>()->at("name").as_string());
    }
    // Scrolls first, because visualItemRect is in viewport coordinates and an item out of sight
    // would be clicked outside the viewport. The click goes to the viewport, which is the widget
    // that receives a list's mouse events.
    static void click_item(QListWidget* list, int row) {
        QListWidgetItem* item = list->item(row);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }
    // Matches the start of the label because a count follows it, as in "DRAMA (1)". A row that
    // isn't found is reported, but the calling test goes on.
    void choose_category(const QString& label_start) {
        for (int row = 0; row < page->cat_list()->count(); ++row) {
            if (page->cat_list()->item(row)->text().startsWith(label_start)) {
                click_item(page->cat_list(), row);
                idle();
                return;
            }
        }
        ADD_FAILURE() << "no row " << label_start.toStdString();
    }

    // RECENTLY WATCHED with episode 502 of series 12 watched, whose series info the server holds back.
    void show_watched_episode(zelvo::test::HeldAnswer& held) {
        // The item id "9" is deliberately not the episode id, so the right episode can be found
        // only through the metadata. The entry is stored before the page opens, and the held
        // answer is in place before any card can be clicked.
        window->watch_history()->add_watch_entry(
            "9", "series", 1000, 0,
            zelvo::json_parse::parse(R"({"name": "Şov - Second", "series_id": 12, "episode_id": "502"})"));
        provider.on_action("get_series_info", held.handler());
        open_with(OLD_CATALOGUE);
        choose_category(QStringLiteral("RECENTLY WATCHED"));
    }

    // Inside the open dialog: once its episodes are listed, presses the Play button of the row whose
    // title ends with this text (a dialog that never lists it is closed, so that the test goes on).
    static void play_when_listed(QWidget* modal, const QString& title, std::function<void()> before = {}) {
        // Returns at once and leaves the work to a timer, which ticks inside the dialog's own
        // event loop.
        auto* dialog = qobject_cast<SeriesDetailsDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "the modal window is no details dialog";
            return;
        }
        // Being a child of the dialog, the timer ends with it, so no tick can reach a dialog that
        // is gone.
        auto* poll = new QTimer(dialog);
        const auto started = std::chrono::steady_clock::now();
        // Captures by copy, since the title and the callback are used long after this function has
        // returned.
        QObject::connect(poll, &QTimer::timeout, dialog, [=] {
            // A list keeps its item widgets as children of its viewport, so the rows are looked
            // for there. Until the series info has arrived nothing matches and the next tick tries
            // again.
            for (auto* row : dialog->ep_list()->viewport()->findChildren<zelvo::EpisodeItemWidget*>()) {
                if (!row->title_lbl()->text().endsWith(title)) continue;
                // Stopped before the press, so that a tick during whatever the click sets off
                // can't press Play a second time.
                poll->stop();
                // Runs at the last moment before the press, after the dialog's event loop has
                // turned at least once.
                if (before) before();
                QTest::mouseClick(row->play_btn(), Qt::LeftButton);
                return;
            }
            // The limit is shorter than the 30 seconds callers wait for a player, so the dialog is
            // closed and the failure named before they give up.
            if (std::chrono::steady_clock::now() - started > 20s) {
                poll->stop();
                ADD_FAILURE() << "no episode " << title.toStdString();
                dialog->reject();
            }
        });
        poll->start(20);
    }

    FakeHttpServer provider;
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    std::unique_ptr<zelvo::MainWindow> window;
    std::shared_ptr<zelvo::DataManager> manager;
    std::unique_ptr<SeriesPage> page;
    std::vector<FakePlayerEngine*> engines;  // owned by their player windows
};

}  // namespace

// Swaps the catalogue while the details dialog is open, then plays an episode from that dialog.
// The strip case matters most, because the widget that was clicked is deleted while its click is
// still being handled; the grid case covers a card in the other view.
TEST_F(SeriesHandOverTest, ARefreshWhileTheDialogIsOpenLeavesThePageOnTheNewCatalogue) {
    struct Case {
        const char* what;
        bool from_strip;
    } cases[] = {{"a strip card", true}, {"a grid card", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_with(OLD_CATALOGUE);
        QListWidget* cards = nullptr;
        if (c.from_strip) {
            ASSERT_EQ(strips().size(), 1u);
            cards = strips()[0]->list_widget();
        } else {
            choose_category(QStringLiteral("DRAMA"));
            cards = page->ser_list();
        }
        ASSERT_EQ(cards->count(), 1);
        // A QPointer turns null when its widget is deleted. For a grid card it is null from the
        // start, which is why the result is checked for the strip alone.
        const QPointer<SharedCategoryRowWidget> old_strip = c.from_strip ? strips()[0] : nullptr;

        bool strip_gone_before_play = false;
        // Set up before the click, so that the handler is ready when the dialog opens.
        zelvo::test::ModalWatcher watcher([&](QWidget* dialog) {
            // The catalogue arrives while the dialog runs; the old strip goes at the dialog's next turn.
            Q_EMIT manager->data_ready("series", payload(NEW_CATALOGUE));
            idle();
            play_when_listed(dialog, QStringLiteral("Pilot"), [&] { strip_gone_before_play = old_strip.isNull(); });
        });
        click_item(cards, 0);
        ASSERT_TRUE(wait_until([&] { return page->player() != nullptr; }, 30s));
        EXPECT_TRUE(watcher.fired());
        if (c.from_strip) {
            EXPECT_TRUE(strip_gone_before_play) << "the strip clicked was deleted under the dialog";
        }

        // The episode is that of the card clicked, and the page shows the new catalogue.
        EXPECT_EQ(page->player()->windowTitle(), QStringLiteral("Şov - Pilot"));
        // The old catalogue held one series and the new one holds two, so the size alone tells
        // which one the page kept.
        EXPECT_EQ(page->all_series().size(), 2u);
        EXPECT_EQ(page->content_stack()->currentIndex(), 0);
        ASSERT_EQ(strips().size(), 1u);
        EXPECT_EQ(name_of(strips()[0]->list_widget()->item(0)), "Fresh");
        // Destroyed here because open_with would otherwise build the next page before its
        // assignment destroys this one, leaving both connected to the same manager for a moment.
        page.reset();
    }
}

// Runs each kind of card through to a closed player. A watched entry whose episode the provider
// still lists starts at once; an empty, null or unknown episode id leads to the dialog instead.
// The new name joins the card's name and the episode's title, so an entry named "Şov - Pilot" from
// which "Second" is chosen becomes "Şov - Pilot - Second", whereas a resumed entry keeps its name
// unchanged.
TEST_F(SeriesHandOverTest, CardsResumeOrOpenTheDialogAndTheClosedPlayerLeavesTheMetadata) {
    struct Case {
        const char* what;
        std::optional<std::string> history;  // metadata of a RECENTLY WATCHED card (item id "9")
        bool dialog;                         // the card opens the dialog
        const char* chosen;                  // the episode whose Play the dialog gets
        QString title;
        std::string item_id;
        std::string metadata;  // as stored, compact
    } cases[] = {
        {"a catalogue card", std::nullopt, true, "Pilot", "Şov - Pilot", "501",
         R"({"type":"series","name":"Şov - Pilot","stream_icon":"http://i/s.png","series_id":12,"episode_id":"501"})"},
        {"a watched episode resumes at once", R"({"name": "Şov - Second", "series_id": 12, "episode_id": "502"})",
         false, nullptr, "Şov - Second", "502",
         R"({"type":"series","name":"Şov - Second","stream_icon":"","series_id":12,"episode_id":"502"})"},
        {"a text id finds a numeric one", R"({"name": "Şov - Pilot", "series_id": "12", "episode_id": "501"})", false,
         nullptr, "Şov - Pilot", "501",
         R"({"type":"series","name":"Şov - Pilot","stream_icon":"","series_id":"12","episode_id":"501"})"},
        {"an empty episode id", R"({"name": "Şov", "series_id": 12, "episode_id": ""})", true, "Second",
         "Şov - Second", "502",
         R"({"type":"series","name":"Şov - Second","stream_icon":"","series_id":12,"episode_id":"502"})"},
        {"a null episode id", R"({"name": "Şov", "series_id": 12, "episode_id": null})", true, "Pilot", "Şov - Pilot",
         "501", R"({"type":"series","name":"Şov - Pilot","stream_icon":"","series_id":12,"episode_id":"501"})"},
        {"an episode gone from the provider", R"({"name": "Şov - Pilot", "series_id": 12, "episode_id": "999"})", true,
         "Second", "Şov - Pilot - Second", "502",
         R"({"type":"series","name":"Şov - Pilot - Second","stream_icon":"","series_id":12,"episode_id":"502"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pointers of the previous round belong to a player that has been closed, so they are
        // dropped before the next one is counted.
        engines.clear();
        // The previous round left an entry under its episode id. Without clearing, RECENTLY
        // WATCHED would hold more than the one card expected below.
        window->watch_history()->clear_history();
        if (c.history) {
            window->watch_history()->add_watch_entry("9", "series", 1000, 0, zelvo::json_parse::parse(*c.history));
        }
        open_with(OLD_CATALOGUE);
        QListWidget* cards = nullptr;
        if (c.history) {
            choose_category(QStringLiteral("RECENTLY WATCHED"));
            cards = page->ser_list();
        } else {
            cards = strips().at(0)->list_widget();
        }
        ASSERT_EQ(cards->count(), 1);

        zelvo::test::ModalWatcher watcher([&](QWidget* dialog) {
            // Where no dialog is expected, one that opens anyway is rejected, so the round reaches
            // the check of fired() instead of hanging in it.
            if (c.chosen) play_when_listed(dialog, QString::fromUtf8(c.chosen));
            else if (auto* modal = qobject_cast<QDialog*>(dialog)) modal->reject();
        });
        click_item(cards, 0);
        ASSERT_TRUE(wait_until([&] { return page->player() != nullptr; }, 30s));
        EXPECT_EQ(watcher.fired(), c.dialog);
        const QPointer<zelvo::PlayerWindow> player = page->player();
        EXPECT_EQ(player->windowTitle(), c.title);
        ASSERT_EQ(engines.size(), 1u);
        // Follows SERIES_INFO: only 502 names a container, and 501 falls back to .mp4.
        const std::string extension = c.item_id == "502" ? ".mkv" : ".mp4";
        EXPECT_EQ(engines.back()->url(), provider.base_url() + "/series/joe/s3cret/" + c.item_id + extension);

        player->close();
        // The file is read only after the player has been deleted, by which time closing it has
        // stored its entry.
        ASSERT_TRUE(wait_until([&] { return player.isNull(); }));
        const std::string text = read_file(test_dirs().work / "watch_history.json");
        const boost::json::value file = boost::json::parse(text);
        // Comparing the serialized text also checks key order and the kind of each value: a
        // series_id that came as the text "12" has to stay text, and a number has to stay a
        // number. The entry is looked up by episode id, not by the "9" of the clicked card.
        EXPECT_EQ(boost::json::serialize(file.at(c.item_id).at("metadata")), c.metadata);
        EXPECT_EQ(file.at(c.item_id).at("type"), "series");
        page.reset();
    }
}

// The series info is held back, so the time between click and player can be examined. The window
// must keep handling events, one click must be marked as waiting, and a second click must cause
// neither a request nor a player.
TEST_F(SeriesHandOverTest, AWatchedCardWaitsForItsEpisodeWithoutStoppingTheWindowAndASecondClickStartsNothing) {
    zelvo::test::HeldAnswer held(Reply::json(SERIES_INFO));
    show_watched_episode(held);
    ASSERT_EQ(page->ser_list()->count(), 1);

    // A timer of one millisecond shows whether the event loop still turns: three ticks while the
    // answer is held mean the click didn't block the window.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    click_item(page->ser_list(), 0);
    ASSERT_TRUE(wait_until([&] { return held.arrived() == 1 && ticks >= 3; }));
    EXPECT_TRUE(zelvo::WaitingClick::any());
    EXPECT_EQ(page->player(), nullptr);
    // A second click while the first waits: its queued call runs and starts nothing.
    click_item(page->ser_list(), 0);
    // Delivers the second click's queued call now, while the first is still waiting. After the
    // release it would meet a different state.
    QCoreApplication::sendPostedEvents(page.get());
    held.release();
    ASSERT_TRUE(wait_until([&] { return page->player() != nullptr; }));
    EXPECT_EQ(page->player()->windowTitle(), QStringLiteral("Şov - Second"));
    EXPECT_FALSE(zelvo::WaitingClick::any());
    // Counting before the requests have ended could miss a second one that is still on its way.
    ASSERT_TRUE(zelvo::test::wait_for_requests_to_end());
    EXPECT_EQ(provider.action_requests("get_series_info").size(), 1u);
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines.back()->url(), provider.base_url() + "/series/joe/s3cret/502.mkv");
    QPointer<zelvo::PlayerWindow> player = page->player();
    player->close();
    // Waits for the player to be deleted, so that it doesn't outlive the fixture's window and
    // stores.
    ASSERT_TRUE(wait_until([&] { return player.isNull(); }));
}

// Destroys the page between the request and its answer. The waiting mark must go with the page,
// and the answer, once let through, must find nothing to start.
TEST_F(SeriesHandOverTest, APageGoneWhileAWatchedCardWaitsTakesTheLateAnswer) {
    zelvo::test::HeldAnswer held(Reply::json(SERIES_INFO));
    show_watched_episode(held);
    ASSERT_EQ(page->ser_list()->count(), 1);
    click_item(page->ser_list(), 0);
    ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
    page.reset();
    EXPECT_FALSE(zelvo::WaitingClick::any());
    held.release();
    // The late answer has to be through before the engines are counted, or an empty list would
    // prove nothing.
    EXPECT_TRUE(zelvo::test::wait_for_requests_to_end());
    EXPECT_TRUE(engines.empty());
}
