/*
 * Drives the player pane of a live TV page against a fake engine and a fake provider, and checks
 * which engine calls, guide requests, history entries and log lines each user action leads to.
 * Before each test the fixture sets up a guide answer per channel, installs an engine factory and
 * loads a four-row catalogue. A double click hands its stop and play to the page's engine worker,
 * so tests call settle() before they read the engine's calls, while guide answers are awaited by
 * polling the table. The engine pointer stays null until an action makes the page ask the factory
 * for an engine.
 */
#include "ui/live/live_page_fixture.h"

#include "support/held_answer.h"

#include "support/fake_player_engine.h"
#include "support/modal.h"
#include "support/wait.h"
#include "ui/player/player_overlay.h"
#include "ui/player/track_selection_dialog.h"
#include "utils/logger.h"

#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using zelvo::PlaybackState;
using zelvo::Track;
using zelvo::TrackSelectionDialog;
using zelvo::test::EngineCall;
using zelvo::test::FakePlayerEngine;
using zelvo::test::LivePageFixture;
using zelvo::test::ModalWatcher;
using zelvo::test::Reply;
using zelvo::test::Request;
using zelvo::test::wait_until;

namespace {

// The row numbers used in the tests follow this order. Rows 0 and 1 carry the ids 11 and 12; rows
// 2 and 3 have a missing and a null id and serve the cases where a click must do nothing. Entries
// without a usable id still get a list row, so the count is 4.
constexpr const char* CATALOGUE = R"({
  "categories": [{"category_id": "1", "category_name": "News"}],
  "streams": [
    {"stream_id": 11, "name": "BBC One", "category_id": "1", "stream_icon": "http://logo/1.png"},
    {"stream_id": 12, "name": "CNN", "category_id": "1"},
    {"name": "No Id", "category_id": "1"},
    {"stream_id": null, "name": "Null Id", "category_id": "1"}
  ]})";

// A page with a fake engine over the catalogue above; the guide answers one entry per channel.
class LivePlayerPaneTest : public LivePageFixture {
protected:
    void SetUp() override {
        // The title echoes the requested stream id, so a table showing "12" proves that channel
        // 12's answer arrived, not just some answer.
        provider.on_action("get_simple_data_table", [](const Request& request) {
            return Reply::json(R"({"epg_listings": [{"start": "2024-05-01 20:00:00", "end": "2024-05-01 21:00:00",
                                  "title": ")" + request.query_value("stream_id") + R"("}]})");
        });
        build();
        // The raw pointer is taken before ownership passes to the page, so the tests may use it
        // only as long as the page keeps that engine. The counter tells a reused engine from a
        // second one.
        page->set_engine_factory([this] {
            auto made = std::make_unique<FakePlayerEngine>();
            engine = made.get();
            ++engines_made;
            return made;
        });
        loaded(CATALOGUE);
        // A fatal failure in SetUp() keeps the test body from running, so item(0) to item(3) are
        // not null in the tests.
        ASSERT_EQ(page->chan_list()->count(), 4);
    }

    QListWidgetItem* item(int row) const { return page->chan_list()->item(row); }
    std::string address(int stream_id) const {
        // The blanks of the account travel encoded.
        return provider.base_url() + "/live/demo%20user/s3cret%20pass/" + std::to_string(stream_id) + ".ts";
    }
    std::vector<std::string> guide_requests() const {
        std::vector<std::string> ids;
        for (const auto& r : provider.action_requests("get_simple_data_table")) ids.push_back(r.query_value("stream_id"));
        return ids;
    }
    // The guide answers off the GUI thread: its one row comes after the click.
    bool guide_shows(const QString& title) const {
        // item() returns null for a cell that was never filled, so the pointer is tested before
        // its text while the table is still empty.
        return wait_until([&] {
            const QTableWidgetItem* cell = page->epg_table()->item(0, 3);
            return cell && cell->text() == title;
        });
    }
    // isHidden() reads the button's own flag and so works in tests that never show the page.
    // isVisible() also needs every ancestor to be shown and would be false there whatever the
    // player does.
    bool play_button_shows() const { return !page->overlay()->play_btn()->isHidden(); }
    // The log's lines about failed plays.
    static std::vector<std::string> failure_lines() {
        // The whole file is read anew at each call, so the result holds every failure logged so
        // far. Tests compare absolute counts, which relies on a log without such lines when they
        // begin.
        std::istringstream log(zelvo::test::read_file(zelvo::test::test_dirs().appdata / "Zelvo_Player" / "app.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) {
            if (line.find("Playback failed") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
    // The address as the log names it.
    std::string masked(int stream_id) const {
        return provider.base_url() + "/live/***/***/" + std::to_string(stream_id) + ".ts";
    }
    // Blocks until the engine worker has done its queued work. It says nothing about guide
    // requests, which need guide_shows() or wait_for_requests_to_end().
    void settle() { page->engine_worker().wait(); }

    FakePlayerEngine* engine = nullptr;
    int engines_made = 0;
};

}  // namespace

TEST_F(LivePlayerPaneTest, ADoubleClickStopsPlaysRecordsAndFetchesTheGuide) {
    page->on_channel_double_clicked(item(0));
    settle();
    ASSERT_NE(engine, nullptr);
    // The fake records arguments as strings, so the window id is compared as text. The exact list
    // below also shows that no stop is sent to an engine that has only just been made.
    const auto frame = std::to_string(page->video_frame()->winId());
    // A new engine is bound and takes the slider's volume, then bound again for the play.
    EXPECT_EQ(engine->calls(), (std::vector<EngineCall>{
                                   {"set_window", frame}, {"set_volume", "50"}, {"set_window", frame}, {"play", address(11)}}));
    EXPECT_EQ(page->current_url(), address(11));
    EXPECT_FALSE(play_button_shows());
    EXPECT_TRUE(page->update_timer()->isActive());
    EXPECT_TRUE(guide_shows(QStringLiteral("11")));
    EXPECT_EQ(guide_requests(), std::vector<std::string>{"11"});
}

TEST_F(LivePlayerPaneTest, ASingleClickOnAnotherChannelChangesTheAddressAndTheGuideOnly) {
    page->on_channel_double_clicked(item(0));
    settle();
    // The first guide request has to be over before the records are cleared, or it could turn up
    // among those checked for channel 12.
    ASSERT_TRUE(zelvo::test::wait_for_requests_to_end());
    engine->clear_calls();
    provider.clear_requests();

    page->on_channel_selected(item(1));
    EXPECT_EQ(page->current_url(), address(12));
    EXPECT_TRUE(guide_shows(QStringLiteral("12")));
    EXPECT_EQ(guide_requests(), std::vector<std::string>{"12"});
    EXPECT_TRUE(engine->calls().empty());
    // The two addresses differ from here on: current_url() is what the next play will open, while
    // the engine still runs channel 11.
    EXPECT_EQ(engine->url(), address(11));
    EXPECT_FALSE(play_button_shows());

    // Play/pause pauses what plays, then opens the clicked channel anew.
    page->toggle_play();
    EXPECT_EQ(engine->call_names(), std::vector<std::string>{"pause"});
    page->toggle_play();
    EXPECT_EQ(engine->calls().back(), (EngineCall{"play", address(12)}));
}

TEST_F(LivePlayerPaneTest, PlayBeforeAnyClickMakesAndBindsTheEngineAndPlaysNothing) {
    // The engine exists as soon as toggle_play() returns, so no settle() is needed. With no
    // channel chosen there is no address, so even the second call, which reuses the engine, sends
    // no play.
    page->toggle_play();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->call_names(), (std::vector<std::string>{"set_window", "set_volume"}));
    EXPECT_EQ(engine->window(), page->video_frame()->winId());
    page->toggle_play();
    EXPECT_EQ(engines_made, 1);
    EXPECT_EQ(engine->count("play"), 0u);
}

TEST_F(LivePlayerPaneTest, StopThenPlayOpensTheAddressAgainAfterTheStop) {
    page->on_channel_double_clicked(item(0));
    settle();
    engine->clear_calls();

    // There is no settle() between the stop and the play. The play is asked for while the stop may
    // still be running, and the order of the recorded calls shows that it was kept behind it.
    page->stop_player();
    EXPECT_FALSE(page->update_timer()->isActive());
    EXPECT_TRUE(play_button_shows());
    page->toggle_play();
    settle();
    EXPECT_EQ(engine->calls(), (std::vector<EngineCall>{{"stop", ""}, {"play", address(11)}}));
    // The poll runs again, so the bar follows the engine from the next tick on.
    EXPECT_TRUE(page->update_timer()->isActive());
    // Called by hand in place of a tick, so the check does not depend on when the timer fires.
    page->update_ui_state();
    EXPECT_FALSE(play_button_shows());
}

TEST_F(LivePlayerPaneTest, AStopWithoutAnEngineOnlyStopsThePoll) {
    // A stop must not make an engine just to stop it, nor queue anything on the worker.
    page->stop_player();
    EXPECT_EQ(engine, nullptr);
    EXPECT_FALSE(page->update_timer()->isActive());
    EXPECT_TRUE(play_button_shows());
    EXPECT_FALSE(page->engine_worker().busy());
}

TEST_F(LivePlayerPaneTest, TheGuiThreadTurnsWhileASlowStopRunsAndThePlayWaitsForIt) {
    // Makes the engine first, so that the hook is in place before the double click that triggers
    // the stop.
    page->toggle_play();
    std::atomic<int> ticks{0};
    // The value -1 tells a hook that never ran from one that saw 0 ticks.
    std::atomic<int> ticks_during_stop{-1};
    // The stop ends once the GUI thread has turned a few times; run on the GUI thread it would give
    // up after a long while and the test would fail instead of hanging.
    engine->set_stop_hook([&] {
        std::this_thread::sleep_for(200ms);
        // 3000 rounds of 10 ms cap this at roughly 30 s, below the 60 s allowed for the worker
        // further down, so a blocked GUI thread shows as a low tick count and not as a timeout.
        for (int i = 0; i < 3000 && ticks.load() < 3; ++i) std::this_thread::sleep_for(10ms);
        ticks_during_stop = ticks.load();
    });
    // The hook refers to local variables, but the engine outlives them in the page and may be
    // stopped again at teardown. The guard is declared after the two atomics, so it clears the
    // hook before they are destroyed.
    const auto end_of_test = qScopeGuard([&] { engine->set_stop_hook({}); });
    QTimer timer;
    // A timer with interval 0 fires on each turn of the event loop, so ticks counts how often the
    // GUI thread got round.
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    page->on_channel_double_clicked(item(1));
    EXPECT_TRUE(page->engine_worker().busy());
    // This wait has to keep the event loop turning, because the ticks that let the stop end come
    // from it.
    ASSERT_TRUE(wait_until([&] { return !page->engine_worker().busy(); }, 60s));
    EXPECT_GE(ticks_during_stop.load(), 3);
    const auto names = engine->call_names();
    ASSERT_GE(names.size(), 2u);
    // Only the last two calls matter, as the set-up calls stand before them. A play directly after
    // the stop shows that it waited its turn.
    EXPECT_EQ(names[names.size() - 2], "stop");
    EXPECT_EQ(engine->calls().back(), (EngineCall{"play", address(12)}));
}

TEST_F(LivePlayerPaneTest, TheBarMirrorsTheEngineAtEachTick) {
    page->on_channel_double_clicked(item(0));
    settle();
    // set_playing() changes the engine without going through the page, so the button can follow
    // only if update_ui_state() reads the engine's state.
    engine->set_playing(false);
    page->update_ui_state();
    EXPECT_TRUE(play_button_shows());
    engine->set_playing(true);
    page->update_ui_state();
    EXPECT_FALSE(play_button_shows());
}

TEST_F(LivePlayerPaneTest, TheVolumeReachesTheEngineOnceThereIsOne) {
    // Moving the slider must not make an engine. The value is kept and handed over when one is
    // made, so the first set_volume carries 30 and not the starting 50.
    page->overlay()->volume_slider()->setValue(30);
    EXPECT_EQ(engine, nullptr);
    page->toggle_play();
    EXPECT_EQ(engine->volume(), 30);
    page->overlay()->volume_slider()->setValue(70);
    EXPECT_EQ(engine->calls_named("set_volume"), (std::vector<EngineCall>{{"set_volume", "30"}, {"set_volume", "70"}}));
}

TEST_F(LivePlayerPaneTest, EachDoubleClickWritesOneHistoryEntryAndClicksWithoutAnIdDoNothing) {
    // Entries are keyed by stream id, so two double clicks on one channel leave one entry. The
    // single click on row 1 and the toggle add none.
    page->on_channel_double_clicked(item(0));
    page->on_channel_double_clicked(item(0));
    page->on_channel_selected(item(1));
    page->toggle_play();
    settle();
    const auto& entries = history->history();
    ASSERT_EQ(entries.size(), 1u);
    const boost::json::value& entry = entries.at("11");
    EXPECT_EQ(entry.at("type"), "live");
    EXPECT_EQ(entry.at("position"), 0);
    EXPECT_EQ(entry.at("duration"), 0);
    const boost::json::object& metadata = entry.at("metadata").as_object();
    std::vector<std::string> keys;
    // boost::json::object iterates in insertion order, so this comparison fixes the order of the
    // keys as well as their names.
    for (const auto& member : metadata) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "stream_icon", "stream_id", "category_id"}));
    EXPECT_EQ(metadata.at("name"), "BBC One");
    EXPECT_EQ(metadata.at("stream_icon"), "http://logo/1.png");
    EXPECT_EQ(metadata.at("stream_id"), 11);
    EXPECT_EQ(metadata.at("category_id"), "1");

    // A channel without a usable id: no address, no guide, no playback, no entry.
    engine->clear_calls();
    provider.clear_requests();
    // Row 2 lacks the id and row 3 has a null one. The address has to remain that of channel 12,
    // set by the single click above, so an unusable row does not clear it either.
    for (int row : {2, 3}) {
        page->on_channel_selected(item(row));
        page->on_channel_double_clicked(item(row));
    }
    page->on_channel_selected(nullptr);
    settle();
    EXPECT_EQ(page->current_url(), address(12));
    EXPECT_TRUE(guide_requests().empty());
    EXPECT_TRUE(engine->calls().empty());
    EXPECT_EQ(history->history().size(), 1u);
}

TEST_F(LivePlayerPaneTest, ADoubleClickOnTheListFetchesTheGuideTwice) {
    // The mouse events below go through the list's viewport, so the page must be shown and laid
    // out before visualItemRect() can give the row's real place.
    page->resize(1200, 800);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    // The first click's guide request is at the provider when the double click comes: the second
    // one aborts it and asks again (a request aborted before it was sent would not be seen there).
    zelvo::test::HeldAnswer held(Reply::json(R"({"epg_listings": [{"start": "2024-05-01 20:00:00",
                                 "end": "2024-05-01 21:00:00", "title": "12"}]})"));
    // Replaces the fixture's handler. Answers are held until release(), so the first request is
    // still open when the double click comes.
    provider.on_action("get_simple_data_table", held.handler());
    // A user's double click: the first press and release, then the second press as a double click.
    const QPoint row = page->chan_list()->visualItemRect(item(1)).center();
    QTest::mouseClick(page->chan_list()->viewport(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
    QTest::mouseDClick(page->chan_list()->viewport(), Qt::LeftButton, {}, row);
    settle();
    // Both requests must have arrived before any answer goes out, so that the count of two does
    // not depend on timing.
    ASSERT_TRUE(wait_until([&] { return held.arrived() == 2; }));
    held.release();
    EXPECT_TRUE(guide_shows(QStringLiteral("12")));
    ASSERT_TRUE(zelvo::test::wait_for_requests_to_end());
    EXPECT_EQ(guide_requests(), (std::vector<std::string>{"12", "12"}));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->url(), address(12));
    EXPECT_EQ(history->history().size(), 1u);
}

TEST_F(LivePlayerPaneTest, TrackDialogsApplyAClickedTrackAndOpenOnlyForTracks) {
    // Without an engine, or with no tracks, nothing opens.
    page->show_subtitle_dialog();
    page->toggle_play();
    {
        // The watcher rejects a dialog opened by mistake, so the mistake shows in fired() and does
        // not leave a modal loop that nobody ends.
        ModalWatcher watcher([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        page->show_audio_dialog();
        EXPECT_FALSE(watcher.fired());
    }

    engine->set_spu_tracks({{-1, "Disable"}, {3, "English"}}, 3);
    engine->set_audio_tracks({{-1, "Disable"}, {1, "Türkçe"}, {2, "English"}}, 1);
    // The row counts lines of the dialog, while applied holds track ids. Subtitle row 0 is the -1
    // entry under a Turkish label. The audio dialog leaves its -1 entry out, so its rows are the
    // ids 1 and 2, and row 1 applies 2; with the entry kept, row 1 would apply 1.
    struct Case {
        bool subtitles;
        const char* title;
        int row;  // clicked row, -1 for "Kapat"
        std::vector<EngineCall> applied;
    } cases[] = {
        {true, "Altyazı Seçimi", 0, {{"set_spu_track", "-1"}}},  // "Devre Dışı"
        {true, "Altyazı Seçimi", -1, {}},
        {false, "Ses Dili Seçimi", 1, {{"set_audio_track", "2"}}},
    };
    for (const Case& c : cases) {
        engine->clear_calls();
        QString title;
        QWidget* parent = nullptr;
        // The dialog is open only during the show call below, so the watcher must be in place
        // before it. Title and parent are copied out while the dialog exists and checked once it
        // has closed.
        ModalWatcher watcher([&](QWidget* widget) {
            auto* dialog = qobject_cast<TrackSelectionDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            parent = dialog->parentWidget();
            if (c.row < 0) {
                dialog->reject();
            } else {
                if (c.subtitles && c.row == 0) {
                    EXPECT_EQ(dialog->list_widget()->item(0)->text(), "Devre Dışı");
                }
                dialog->on_item_clicked(dialog->list_widget()->item(c.row));
            }
        });
        if (c.subtitles) page->show_subtitle_dialog();
        else page->show_audio_dialog();
        ASSERT_TRUE(watcher.fired()) << c.title;
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_EQ(parent, page.get());
        std::vector<EngineCall> applied;
        for (const auto& call : engine->calls()) {
            // rfind() with position 0 can match only at the start of the name, so this keeps the
            // set_ calls and drops whatever else the engine recorded.
            if (call.name.rfind("set_", 0) == 0) applied.push_back(call);
        }
        EXPECT_EQ(applied, c.applied) << c.title;
    }
}

TEST_F(LivePlayerPaneTest, FullScreenAndBackPutsThePaneOnTopOfTheColumnAgain) {
    page->resize(1200, 800);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->on_channel_double_clicked(item(0));
    settle();
    engine->clear_calls();

    page->toggle_fullscreen();
    // Full screen takes the container out of the page: without a parent it is a window of its own,
    // and -1 from indexOf() means the column no longer lays it out.
    EXPECT_EQ(page->player_container()->parentWidget(), nullptr);
    EXPECT_TRUE(page->player_container()->isFullScreen());
    EXPECT_TRUE(page->player_container()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(page->right_layout()->indexOf(page->player_container()), -1);

    // Dialogs open over the full-screen pane.
    engine->set_spu_tracks({{3, "English"}}, 3);
    QWidget* parent = nullptr;
    {
        ModalWatcher watcher([&](QWidget* dialog) {
            parent = dialog->parentWidget();
            static_cast<QDialog*>(dialog)->reject();
        });
        page->show_subtitle_dialog();
    }
    EXPECT_EQ(parent, page->player_container());

    // The controls are hidden first so that the check below proves that leaving full screen brings
    // them back.
    page->overlay()->controls_container()->hide();
    page->toggle_fullscreen();
    EXPECT_FALSE(page->player_container()->isFullScreen());
    // The pane has to return to the first place with its stretch. A plain addWidget() would append
    // it below the other widgets with stretch 0.
    EXPECT_EQ(page->right_layout()->indexOf(page->player_container()), 0);
    EXPECT_EQ(page->right_layout()->stretch(0), 3);
    EXPECT_FALSE(page->overlay()->controls_container()->isHidden());
    // Playback went on untouched; the frame keeps the window the engine draws into.
    for (const char* command : {"play", "stop", "pause"}) EXPECT_EQ(engine->count(command), 0u) << command;
    // Reparenting can give a widget a new native window, and the engine would then draw into one
    // that is gone, so the ids are compared after the round trip.
    EXPECT_EQ(engine->window(), page->video_frame()->winId());
}

TEST_F(LivePlayerPaneTest, ClosingTheDetachedPaneReturnsItToThePage) {
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->toggle_fullscreen();
    ASSERT_EQ(page->player_container()->parentWidget(), nullptr);

    // close() returns false when the widget ignores the close event: the pane refuses to close and
    // goes back to the column.
    EXPECT_FALSE(page->player_container()->close());
    EXPECT_EQ(page->right_layout()->indexOf(page->player_container()), 0);
    EXPECT_EQ(page->right_layout()->stretch(0), 3);
    EXPECT_FALSE(page->player_container()->isWindow());
    // Polled, because the pane need not be visible yet when close() returns.
    EXPECT_TRUE(wait_until([&] { return page->player_container()->isVisible(); }));
}

TEST_F(LivePlayerPaneTest, APageReplacedInFullScreenStopsTheEngineAndTakesThePaneOffTheScreen) {
    page->show();
    page->on_channel_double_clicked(item(0));
    settle();
    page->toggle_fullscreen();
    ASSERT_TRUE(page->player_container()->isWindow());
    std::atomic<bool> stopped{false};
    // Set only after settle(), so that no earlier engine work can raise the flag.
    engine->set_stop_hook([&] { stopped = true; });
    page->deactivate();
    // There is no settle() before this check: the engine must have stopped by the time
    // deactivate() returns.
    EXPECT_TRUE(stopped.load());
    EXPECT_FALSE(page->player_container()->isWindow());
    EXPECT_EQ(page->right_layout()->indexOf(page->player_container()), 0);
}

TEST_F(LivePlayerPaneTest, APageDestroyedInFullScreenStopsTheEngineAndTakesThePaneWithIt) {
    page->show();
    page->on_channel_double_clicked(item(0));
    settle();
    page->toggle_fullscreen();
    // A QPointer turns null when its widget is deleted, so it can still be asked after the page is
    // gone. In full screen the pane has no parent, so deleting the page's children does not reach
    // it and the page has to delete it itself.
    QPointer<QWidget> pane = page->player_container();
    std::atomic<bool> stopped{false};
    engine->set_stop_hook([&] { stopped = true; });
    page.reset();
    EXPECT_TRUE(stopped.load());
    EXPECT_TRUE(pane.isNull());
}

TEST_F(LivePlayerPaneTest, AFailedChannelShowsPlayIsLoggedOnceForEachPlayAndPlayTriesAgain) {
    zelvo::setup_logging();
    // Makes the engine, so that its outcome can be set before the first channel is played.
    page->toggle_play();
    engine->set_play_outcome(PlaybackState::error);
    page->on_channel_double_clicked(item(0));
    settle();
    // Both polls see the same error state, and only one log line may come of it.
    page->update_ui_state();
    page->update_ui_state();
    EXPECT_TRUE(play_button_shows());
    std::vector<std::string> lines = failure_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" - ERROR - "), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" - Playback failed: " + masked(11))) << lines[0];
    EXPECT_EQ(lines[0].find("s3cret"), std::string::npos);

    // Play opens the same address again; that start fails on its own.
    engine->clear_calls();
    page->toggle_play();
    // After a failure the play goes out alone, with no stop before it.
    EXPECT_EQ(engine->calls(), (std::vector<EngineCall>{{"play", address(11)}}));
    page->update_ui_state();
    EXPECT_TRUE(play_button_shows());
    EXPECT_EQ(failure_lines().size(), 2u);

    // The next channel opens: nothing more is logged, and the bar shows pause.
    engine->set_play_outcome(PlaybackState::playing);
    page->on_channel_double_clicked(item(1));
    settle();
    page->update_ui_state();
    EXPECT_FALSE(play_button_shows());
    EXPECT_EQ(failure_lines().size(), 2u);
}

TEST_F(LivePlayerPaneTest, AFailureIsNotPinnedOnAPlayStillQueuedBehindAStop) {
    zelvo::setup_logging();
    page->toggle_play();
    engine->set_play_outcome(PlaybackState::error);
    page->on_channel_double_clicked(item(0));
    settle();
    page->update_ui_state();
    ASSERT_EQ(failure_lines().size(), 1u);

    // The stop before the next channel hangs until the test lets it go; meanwhile the engine still
    // reports the failure of the channel before.
    std::atomic<bool> release{false};
    engine->set_stop_hook([&] {
        while (!release.load()) std::this_thread::yield();
    });
    // If an assertion leaves the test early, the worker would still be spinning in the hook. The
    // guard therefore opens the flag, waits for the worker and only then clears the hook; the flag
    // is declared first so that it outlives the guard.
    const auto end_of_test = qScopeGuard([&] {
        release = true;
        settle();
        engine->set_stop_hook({});
    });
    page->on_channel_double_clicked(item(1));
    ASSERT_TRUE(page->engine_worker().busy());
    EXPECT_EQ(engine->get_state(), PlaybackState::error);
    // The error seen now belongs to channel 11. A line written at this point would blame channel
    // 12, whose play has not started.
    page->update_ui_state();
    EXPECT_EQ(failure_lines().size(), 1u);

    release = true;
    settle();
    page->update_ui_state();
    const std::vector<std::string> lines = failure_lines();
    // The outcome is still set to error, so channel 12 fails by itself once its play runs, and
    // that adds the second line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with(" - Playback failed: " + masked(12))) << lines[1];
}
