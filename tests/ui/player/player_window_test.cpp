/*
 * Exercises the player window against a fake engine instead of a real player. open_window builds a
 * window from a set of options and gives it the engine; the window owns that engine, so a shared
 * journal keeps the record of stops, seeks and destruction that a test reads after both are gone.
 * The tests click the overlay's buttons, change what the engine reports, then compare the engine's
 * recorded calls, the visible controls, the history file and the log. Much of the behaviour hangs
 * on timers, so tests run the event loop with wait_until or spin_for between an action and its
 * check.
 */
#include "ui/player/player_window.h"

#include "core/database.h"
#include "core/watch_history.h"
#include "support/fake_dialog_context.h"
#include "support/fake_player_engine.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/player/player_overlay.h"
#include "ui/player/track_selection_dialog.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zelvo::PlaybackState;
using zelvo::PlayerOverlay;
using zelvo::PlayerThemeSources;
using zelvo::PlayerWindow;
using zelvo::Track;
using zelvo::TrackList;
using zelvo::TrackSelectionDialog;
using zelvo::WatchHistory;
using zelvo::test::EngineCall;
using zelvo::test::FakePlayerEngine;
using zelvo::test::spin_for;
using zelvo::test::wait_until;

namespace {

// No connection is made, as the engine is a fake. The two path segments before the file name
// matter to the failure test, which expects them as *** in the log.
const std::string URL = "http://127.0.0.1:9/movie/user/secret/42.mkv";

// What happened to an engine, kept beyond the engine's life (the window owns and destroys it).
using Journal = std::vector<std::string>;

// The fake engine, plus what a real player does on stop (it forgets time and length) and a note of
// whether the video frame still existed when the engine was destroyed.
class ObservedEngine : public FakePlayerEngine {
public:
    explicit ObservedEngine(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    // frame_ is null here if the frame was deleted first, which gives the longer text. Tests
    // compare the whole journal, so a wrong order of destruction shows up as a mismatch.
    ~ObservedEngine() override { journal_->push_back(frame_ ? "destroyed" : "destroyed after its video frame"); }

    // Resetting the time to -1 and the length to 0 is what makes the save order testable: a
    // position read from the engine after the stop is no longer the one the test had set.
    void stop() override {
        journal_->push_back("stop");
        FakePlayerEngine::stop();
        set_time_ms(-1);
        set_length_ms(0);
    }
    // Journaled as one string, such as "set_time 120000", which set_times() finds by its prefix.
    // The call still goes to the base class, so calls() and calls_named() see it too.
    void set_time(std::int64_t time_ms) override {
        journal_->push_back("set_time " + std::to_string(time_ms));
        FakePlayerEngine::set_time(time_ms);
    }
    // To be called once the window exists, since the frame belongs to the window and the engine is
    // made before it. Without this call the destructor would report the frame as already gone.
    void watch_frame(QWidget* frame) { frame_ = frame; }

private:
    // Shared with the test, so the entry written by the destructor can still be read after the
    // engine is deleted.
    std::shared_ptr<Journal> journal_;
    // A QPointer turns null by itself when the widget is destroyed; a plain pointer could not
    // tell.
    QPointer<QWidget> frame_;
};

// Tests name just the fields they change, in the order declared here, as designated initializers
// require. The defaults describe a movie that plays at 30 s of 100 s, with no resume position and
// no history.
struct Options {
    std::string url = URL;
    std::string item_id = "42";
    std::int64_t resume_position = 0;
    // Borrowed, not owned. Closing the window writes to it, so the tests declare the history
    // before they open the window.
    WatchHistory* history = nullptr;
    boost::json::object metadata = {{"type", "movie"}, {"name", "Film"}, {"stream_id", 42}};
    PlayerThemeSources theme = {};
    std::int64_t time_ms = 30000;
    std::int64_t length_ms = 100000;
    zelvo::PlaybackState play_outcome = zelvo::PlaybackState::playing;
};

// The QPointer lets a test see when the deletion that follows a close has really happened, and
// makes a later delete of an already deleted window harmless.
struct Opened {
    QPointer<PlayerWindow> window;
    ObservedEngine* engine;  // only while the window lives
    std::shared_ptr<Journal> journal;
};

// Time, length and play outcome are set before the window is constructed, because the constructor
// already starts playback. The window has no parent and is not shown yet, so the caller shows it
// and sees to its end.
Opened open_window(Options options) {
    auto journal = std::make_shared<Journal>();
    auto engine = std::make_unique<ObservedEngine>(journal);
    engine->set_time_ms(options.time_ms);
    engine->set_length_ms(options.length_ms);
    engine->set_play_outcome(options.play_outcome);
    // Taken before the move below, which leaves the unique_ptr empty.
    ObservedEngine* raw = engine.get();
    auto* window = new PlayerWindow(nullptr, options.url, QStringLiteral("Film"), options.item_id,
                                    options.resume_position, options.history, std::move(options.metadata),
                                    options.theme, std::move(engine));
    // The frame exists only from here on; no events have run since the constructor returned.
    raw->watch_frame(window->video_frame());
    return {window, raw, journal};
}

// The history entry as the file holds it, or null.
boost::json::value stored_entry(const std::string& item_id) {
    // A missing file and a missing item both give null, so callers can poll this until the first
    // save. Content that is not a JSON object throws instead, which fails the test.
    if (!std::filesystem::exists("watch_history.json")) return nullptr;
    const boost::json::value file = boost::json::parse(zelvo::test::read_file("watch_history.json"));
    const boost::json::value* entry = file.as_object().if_contains(item_id);
    // Returns a copy, since the parsed file is local to this function.
    return entry != nullptr ? *entry : boost::json::value(nullptr);
}

// Keeps the order of the seeks and drops the stop and destruction entries.
std::vector<std::string> set_times(const Journal& journal) {
    std::vector<std::string> out;
    for (const auto& event : journal) {
        if (event.rfind("set_time", 0) == 0) out.push_back(event);
    }
    return out;
}

// Runs `action` on the modal track dialog once it is open, and notes whether one opened. Polls, since
// the dialog opens inside a click; gives up after a while so that a failing test does not hang.
struct DialogDriver {
    // Stays false when no modal track dialog was seen, which is what the cases without tracks
    // expect.
    bool opened = false;
    // Must close the dialog by choosing or rejecting, otherwise the click that opened it does not
    // return.
    std::function<void(TrackSelectionDialog&)> action;
    // A member, so it stops when the driver goes out of scope and the lambda, which holds this,
    // cannot run afterwards.
    QTimer poll;
    int rounds = 0;

    // Call it before the click: the click blocks in the dialog's own event loop, and just the
    // timer gets a turn there. At 20 ms a round, polling ends after about 5 seconds.
    void arm() {
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<TrackSelectionDialog*>(QApplication::activeModalWidget())) {
                // Stopped before the action runs, because the action may process events and a
                // further round would then find the same dialog again.
                poll.stop();
                opened = true;
                action(*dialog);
            } else if (++rounds > 250) {
                poll.stop();
            }
        });
        poll.start();
    }
};

// The log's lines about a failed start of URL, which they name masked.
std::vector<std::string> failure_lines() {
    // Reads the whole log, which keeps lines from earlier cases and starts. Callers therefore
    // compare the count with one taken beforehand instead of expecting a fixed number.
    std::istringstream log(zelvo::test::read_file(zelvo::test::test_dirs().appdata / "Zelvo_Player" / "app.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        if (line.find("Playback failed") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// Item views take mouse events on their viewport, and visualItemRect is in viewport coordinates
// too. The row must exist, as item() returns null outside the list.
void click_row(TrackSelectionDialog& dialog, int row) {
    QListWidget* list = dialog.list_widget();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

}  // namespace

TEST(PlayerWindow, PlaysAtOnceAndHandsItsFrameToTheEngineAtTheFirstShowOnly) {
    Opened opened = open_window({});
    PlayerWindow* window = opened.window;
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->windowTitle(), "Film");
    // Compared as a complete ordered list before the first show, so playback and the volume of 50
    // come from the constructor and nothing else is sent.
    const std::vector<EngineCall> at_start = {{"play", URL}, {"set_volume", "50"}};
    EXPECT_EQ(opened.engine->calls(), at_start);
    // Playback was asked for: the close bar comes up together with the window.
    EXPECT_FALSE(window->top_bar()->isHidden());
    // isHidden is asked rather than isVisible, since a child of a window that has not been shown
    // is not visible even when nobody hid it.
    EXPECT_FALSE(window->overlay()->pause_btn()->isHidden());

    window->show();
    ASSERT_EQ(opened.engine->count("set_window"), 1u);
    EXPECT_EQ(opened.engine->window(), window->video_frame()->winId());
    EXPECT_TRUE(window->top_bar()->isVisible());
    EXPECT_EQ(window->top_bar()->geometry(), QRect(0, 0, window->width(), 50));
    // Hidden rather than closed, because a close would delete the window.
    window->hide();
    window->show();
    EXPECT_EQ(opened.engine->count("set_window"), 1u);
    EXPECT_EQ(opened.engine->count("play"), 1u) << "the show does not restart playback";
    delete window;
}

TEST(PlayerWindow, WithoutAnAddressNothingPlaysAndNoBarShows) {
    WatchHistory history;
    Opened opened = open_window({.url = "", .resume_position = 5000, .history = &history, .length_ms = -1});
    PlayerWindow* window = opened.window;
    window->show();
    // Longer than the half second after which a resume seek is made, so the empty seek list below
    // also covers the resume position of 5000.
    spin_for(700ms);
    EXPECT_EQ(opened.engine->count("play"), 0u);
    EXPECT_TRUE(set_times(*opened.journal).empty());
    EXPECT_FALSE(window->top_bar()->isVisible());
    EXPECT_TRUE(window->update_timer()->isActive());
    EXPECT_GT(opened.engine->queries("get_length"), 0u) << "the time poll runs also without an address";
    // The engine reports 30000 ms here, yet the label stays at zero because the length is unknown.
    EXPECT_EQ(window->overlay()->current_time_label()->text(), "00:00:00");
    delete window;
}

TEST(PlayerWindow, ResumesHalfASecondAfterTheStartUnlessClosedFirst) {
    {
        Opened opened = open_window({.resume_position = 120000});
        opened.window->show();
        // No events have run since the show, so a seek found here would have been made directly
        // and not by a timer.
        EXPECT_TRUE(set_times(*opened.journal).empty()) << "not at once";
        ASSERT_TRUE(wait_until([&] { return !set_times(*opened.journal).empty(); }));
        EXPECT_EQ(set_times(*opened.journal), std::vector<std::string>{"set_time 120000"});
        delete opened.window;
    }
    {
        Opened opened = open_window({.resume_position = 0});
        opened.window->show();
        // Well past the half second, so a seek for position 0 would have shown up.
        spin_for(800ms);
        EXPECT_TRUE(set_times(*opened.journal).empty());
        delete opened.window;
    }
    // Closed at once: no seek, also while the deletion is held back.
    for (const bool deleted : {true, false}) {
        Opened opened = open_window({.resume_position = 120000});
        opened.window->show();
        // Without deletion on close the window outlives the close, so its destruction cannot be
        // what prevents the seek: the close itself has to call it off.
        if (!deleted) opened.window->setAttribute(Qt::WA_DeleteOnClose, false);
        opened.window->close();
        spin_for(800ms);
        EXPECT_EQ(opened.window.isNull(), deleted);
        EXPECT_TRUE(set_times(*opened.journal).empty()) << (deleted ? "deleted" : "kept");
        delete opened.window;
    }
}

TEST(PlayerWindow, SavesThePositionEveryTenSecondsAndOnCloseBeforeStopping) {
    WatchHistory history;
    Opened opened = open_window({.history = &history, .metadata = {{"type", "series"}, {"name", "Show - Pilot"}}});
    PlayerWindow* window = opened.window;
    window->show();
    ASSERT_NE(window->save_timer(), nullptr);
    EXPECT_EQ(window->save_timer()->interval(), 10000);

    // Waits up to two periods of 10 s, so a slow machine does not fail the test.
    ASSERT_TRUE(wait_until([&] { return !stored_entry("42").is_null(); }, 20s)) << "no save within a period";
    const boost::json::object periodic = stored_entry("42").as_object();
    EXPECT_EQ(periodic.at("type"), "series");
    EXPECT_EQ(periodic.at("position"), 30000);
    EXPECT_EQ(periodic.at("duration"), 100000);
    EXPECT_EQ(periodic.at("metadata"), (boost::json::object{{"type", "series"}, {"name", "Show - Pilot"}}));

    // Set right before the close, with no events in between, so the 47000 found below can only
    // have been saved by the close and not by the periodic timer.
    opened.engine->set_time_ms(47000);
    window->close();
    EXPECT_EQ(stored_entry("42").at("position"), 47000) << "the last position is saved before the engine stops";
    EXPECT_EQ(opened.journal->back(), "stop");
    // The window can still be read here: WA_DeleteOnClose defers the deletion to the event loop,
    // which runs again in the wait below.
    EXPECT_FALSE(window->update_timer()->isActive());
    EXPECT_FALSE(window->save_timer()->isActive());
    EXPECT_FALSE(window->overlay()->mouse_check_timer()->isActive());
    ASSERT_TRUE(wait_until([&] { return opened.window.isNull(); }));
    // One stop in all: the destruction after a close adds no second one.
    EXPECT_EQ(*opened.journal, (Journal{"stop", "destroyed"}));
}

TEST(PlayerWindow, SavesOnlyWithAHistoryAnItemAndAKnownPosition) {
    struct Case {
        const char* what;
        bool with_history;
        std::string item_id;
        std::int64_t time_ms;
        std::int64_t length_ms;
        boost::json::object metadata;
        std::optional<std::string> stored_type;  // nullopt: nothing stored
    };
    const Case cases[] = {
        {"no history", false, "7", 30000, 100000, {{"type", "movie"}}, std::nullopt},
        {"no item id", true, "", 30000, 100000, {{"type", "movie"}}, std::nullopt},
        {"length unknown", true, "7", 30000, 0, {{"type", "movie"}}, std::nullopt},
        {"at the start", true, "7", 0, 100000, {{"type", "movie"}}, std::nullopt},
        {"no type", true, "7", 30000, 100000, {{"name", "Film"}}, "movie"},
        {"episode", true, "7", 30000, 100000, {{"type", "series"}}, "series"},
    };
    for (const auto& c : cases) {
        // Together with clear_history below, this keeps an entry saved by the previous case from
        // passing for one of this case.
        std::filesystem::remove("watch_history.json");
        WatchHistory history;
        history.clear_history();
        Opened opened = open_window({.item_id = c.item_id,
                                     .history = c.with_history ? &history : nullptr,
                                     .metadata = c.metadata,
                                     .time_ms = c.time_ms,
                                     .length_ms = c.length_ms});
        // The periodic timer is created only with both a history and an item id. An unknown length
        // or position does not prevent it, since either may become known later.
        EXPECT_EQ(opened.window->save_timer() != nullptr, c.with_history && !c.item_id.empty()) << c.what;
        opened.window->show();
        // Closed at once, long before the first 10 s period, so whatever is stored comes from the
        // save on close.
        opened.window->close();
        const boost::json::value entry = stored_entry(c.item_id);
        if (!c.stored_type) {
            EXPECT_TRUE(entry.is_null()) << c.what;
        } else {
            ASSERT_TRUE(entry.is_object()) << c.what;
            EXPECT_EQ(entry.at("type"), boost::json::value(c.stored_type->c_str())) << c.what;
            // The metadata is stored as it was passed: in the case without a type, the entry's own
            // type becomes movie but no type is added to the metadata.
            EXPECT_EQ(entry.at("metadata"), c.metadata) << c.what;
        }
        // The window must be gone before this round ends, because it holds a pointer to the
        // round's history.
        ASSERT_TRUE(wait_until([&] { return opened.window.isNull(); })) << c.what;
    }
}

TEST(PlayerWindow, EveryWayOfEndingSavesStopsAndDeletes) {
    struct Case {
        const char* what;
        std::function<void(PlayerWindow&)> end;
    };
    const Case cases[] = {
        {"stop button", [](PlayerWindow& w) { QTest::mouseClick(w.overlay()->stop_btn(), Qt::LeftButton); }},
        {"close button", [](PlayerWindow& w) { QTest::mouseClick(w.close_button(), Qt::LeftButton); }},
        // A dialog closes on Escape without a close event.
        {"Escape", [](PlayerWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"reject", [](PlayerWindow& w) { w.reject(); }},
        // The page that opened it goes, and takes the window along without closing it.
        {"destroyed", [](PlayerWindow& w) { delete &w; }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove("watch_history.json");
        WatchHistory history;
        history.clear_history();
        Opened opened = open_window({.history = &history, .time_ms = 61000});
        opened.window->show();
        // In the last case this deletes the window, so from here on it may be used only through
        // the null check of the QPointer.
        c.end(*opened.window);
        // The sound ends with the window on screen, not later with its deferred deletion.
        EXPECT_EQ(opened.journal->empty() ? "" : opened.journal->front(), "stop") << c.what;
        ASSERT_TRUE(wait_until([&] { return opened.window.isNull(); })) << c.what;
        const boost::json::value entry = stored_entry("42");
        ASSERT_TRUE(entry.is_object()) << c.what;
        EXPECT_EQ(entry.at("position"), 61000) << c.what;
        // Stopped once, and gone before its video frame.
        EXPECT_EQ(*opened.journal, (Journal{"stop", "destroyed"})) << c.what;
    }
}

TEST(PlayerWindow, TenSecondSteps) {
    struct Case {
        const char* what;
        std::int64_t time_ms;
        std::int64_t length_ms;
        // Ten seconds back, but not below 0: from 4000 the result would be -6000 and becomes 0. It
        // needs no length, so it also works from 30000 to 20000 while the length is unknown.
        std::optional<std::int64_t> rewind_to;
        // Ten seconds on, but not past the length: 95000 gives 105000 and is cut to 100000. With a
        // length of 0 the same cut would turn 40000 into 0, hence no seek at all.
        std::optional<std::int64_t> forward_to;  // nullopt: no seek
    };
    const Case cases[] = {
        {"start", 4000, 100000, 0, 14000},
        {"middle", 50000, 100000, 40000, 60000},
        {"end", 95000, 100000, 85000, 100000},
        // Forward stays put instead of jumping to 0 while the length is unknown.
        {"length 0", 30000, 0, 20000, std::nullopt},
        {"length unknown", 30000, -1, 20000, std::nullopt},
    };
    for (const auto& c : cases) {
        // Both directions get a window of their own, so the second click does not start from a
        // time the first one moved.
        for (const bool forward : {false, true}) {
            Opened opened = open_window({.time_ms = c.time_ms, .length_ms = c.length_ms});
            opened.window->show();
            // Drops the calls made by opening and showing, so that the list below holds what the
            // click caused.
            opened.engine->clear_calls();
            PlayerOverlay* bar = opened.window->overlay();
            QTest::mouseClick(forward ? bar->forward_btn() : bar->rewind_btn(), Qt::LeftButton);
            const std::optional<std::int64_t> expected = forward ? c.forward_to : c.rewind_to;
            // Stays empty where no seek is expected. Comparing lists also catches a click that
            // seeks twice.
            std::vector<EngineCall> seeks;
            if (expected) seeks.push_back({"set_time", std::to_string(*expected)});
            EXPECT_EQ(opened.engine->calls_named("set_time"), seeks) << c.what << (forward ? " forward" : " rewind");
            delete opened.window;
        }
    }
}

TEST(PlayerWindow, PauseThenPlay) {
    struct Case {
        const char* what;
        std::int64_t length_ms;
        // The whole list of calls expected from the play button, so a restart must not unpause as
        // well, and an unpause must not restart.
        std::vector<EngineCall> on_play;
    };
    const Case cases[] = {
        {"length known: unpaused", 100000, {{"set_paused", "false"}}},
        // Nothing to unpause yet: the address starts again.
        {"length unknown: restarted", 0, {{"play", URL}}},
    };
    for (const auto& c : cases) {
        Opened opened = open_window({.length_ms = c.length_ms});
        PlayerWindow* window = opened.window;
        window->show();
        PlayerOverlay* bar = window->overlay();
        opened.engine->clear_calls();

        QTest::mouseClick(bar->pause_btn(), Qt::LeftButton);
        EXPECT_EQ(opened.engine->calls(), (std::vector<EngineCall>{{"set_paused", "true"}})) << c.what;
        EXPECT_TRUE(bar->play_btn()->isVisible()) << c.what;
        EXPECT_FALSE(bar->pause_btn()->isVisible()) << c.what;

        // Cleared again so that the pause is not counted among the calls of the play button.
        opened.engine->clear_calls();
        QTest::mouseClick(bar->play_btn(), Qt::LeftButton);
        EXPECT_EQ(opened.engine->calls(), c.on_play) << c.what;
        EXPECT_TRUE(bar->pause_btn()->isVisible()) << c.what;
        delete window;
    }
}

TEST(PlayerWindow, SeekAndVolumeGoStraightToTheEngine) {
    Opened opened = open_window({});
    opened.window->show();
    PlayerOverlay* bar = opened.window->overlay();
    // Gives the slider a length to work with. Qt keeps a slider position within the slider's
    // range, so 70000 needs a range that reaches it.
    bar->update_time(30000, 100000);
    opened.engine->clear_calls();
    // Pressing, moving and releasing through the slider's own methods acts like a drag without
    // depending on pixel positions. The expected list holds one seek for the whole drag.
    bar->seek_slider()->setSliderDown(true);
    bar->seek_slider()->setSliderPosition(70000);
    bar->seek_slider()->setSliderDown(false);
    QTest::mouseClick(bar->mute_btn(), Qt::LeftButton);
    const std::vector<EngineCall> expected = {{"set_time", "70000"}, {"set_volume", "0"}};
    EXPECT_EQ(opened.engine->calls(), expected);
    delete opened.window;
}

TEST(PlayerWindow, PushesTheTimeOnlyOnceALengthIsKnown) {
    // The time of 61 s is known from the start, so it is the missing length that holds the labels
    // back.
    Opened opened = open_window({.time_ms = 61000, .length_ms = -1});
    opened.window->show();
    PlayerOverlay* bar = opened.window->overlay();
    spin_for(350ms);
    EXPECT_EQ(bar->total_time_label()->text(), "00:00:00");
    // 3723000 ms is 1 h, 2 min and 3 s, shown as 01:02:03; the time of 61000 ms becomes 00:01:01.
    // The slider works in milliseconds, so its value is 61000 itself.
    opened.engine->set_length_ms(3723000);
    ASSERT_TRUE(wait_until([&] { return bar->total_time_label()->text() == "01:02:03"; }));
    EXPECT_EQ(bar->current_time_label()->text(), "00:01:01");
    EXPECT_EQ(bar->seek_slider()->value(), 61000);
    delete opened.window;
}

TEST(PlayerWindow, TrackDialogs) {
    // Ids differ from row numbers on purpose of the check: row 1 here is track 3, so passing on
    // the row instead of the id would fail.
    const TrackList spu = {{-1, "Disable"}, {3, "Track 1 - [English]"}};
    // Clicking row 1 is expected to choose track 2, so the Disable entry takes no row in the audio
    // dialog. In the subtitle dialog it is row 0 and applies -1.
    const TrackList audio = {{-1, "Disable"}, {1, "Track 1 - [English]"}, {2, "Track 2 - [Turkish]"}};
    struct Case {
        const char* what;
        bool subtitles;
        TrackList tracks;
        int current;
        int click_row;  // -1: closed without a choice
        bool opens;
        std::vector<EngineCall> applied;
    };
    const Case cases[] = {
        {"subtitle chosen", true, spu, -1, 1, true, {{"set_spu_track", "3"}}},
        {"subtitles off", true, spu, 3, 0, true, {{"set_spu_track", "-1"}}},
        {"subtitles left alone", true, spu, 3, -1, true, {}},
        {"no subtitles", true, {}, -1, 0, false, {}},
        {"audio chosen", false, audio, 1, 1, true, {{"set_audio_track", "2"}}},
        {"audio left alone", false, audio, 1, -1, true, {}},
        {"no audio", false, {}, -1, 0, false, {}},
    };
    for (const auto& c : cases) {
        Opened opened = open_window({});
        PlayerWindow* window = opened.window;
        window->show();
        // Set after the window is up, so the dialog has to ask the engine for its tracks when the
        // button is clicked.
        if (c.subtitles) opened.engine->set_spu_tracks(c.tracks, c.current);
        else opened.engine->set_audio_tracks(c.tracks, c.current);
        opened.engine->clear_calls();

        QString title;
        DialogDriver driver;
        // Runs inside the click below, while the dialog's event loop is active, so the captured
        // locals are still alive.
        driver.action = [&](TrackSelectionDialog& dialog) {
            title = dialog.windowTitle();
            if (c.click_row < 0) dialog.reject();
            else click_row(dialog, c.click_row);
        };
        driver.arm();
        QPushButton* button = c.subtitles ? window->overlay()->sub_btn() : window->overlay()->lang_btn();
        QTest::mouseClick(button, Qt::LeftButton);
        // Gives the 20 ms poll a few rounds after the click, so that a dialog opened late would
        // still be noticed in the cases that expect none.
        spin_for(50ms);

        EXPECT_EQ(driver.opened, c.opens) << c.what;
        if (c.opens) {
            EXPECT_EQ(title, QString::fromUtf8(c.subtitles ? "Altyazı Seçimi" : "Ses Dili Seçimi")) << c.what;
        }
        EXPECT_EQ(opened.engine->calls(), c.applied) << c.what;
        // Choosing in the dialog or rejecting it must not end the player window as well.
        ASSERT_FALSE(opened.window.isNull()) << c.what;
        delete window;
    }
}

TEST(PlayerWindow, FullScreenDropsTheFrameAndTheCloseBarFollowsTheControls) {
    Opened opened = open_window({});
    PlayerWindow* window = opened.window;
    window->show();
    // A lambda, so that the margins are read anew at each check. They are 3 pixels in a window and
    // 0 in full screen.
    const auto margins = [&] { return window->layout()->contentsMargins(); };
    EXPECT_EQ(margins(), QMargins(3, 3, 3, 3));

    QTest::mouseClick(window->overlay()->fullscreen_btn(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return window->isFullScreen(); }));
    EXPECT_EQ(margins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(window->top_bar()->width(), window->width());

    // The controls hide after 3 s without movement, and the close bar with them.
    window->overlay()->show_controls();
    ASSERT_TRUE(wait_until([&] { return !window->overlay()->controls_container()->isVisible(); }));
    EXPECT_FALSE(window->top_bar()->isVisible());
    // A mouse move over the video brings both back.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), window->video_frame()->mapToGlobal(QPointF(50, 50)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event may live on the stack
    // and the result can be checked without waiting.
    QApplication::sendEvent(window->video_frame(), &move);
    EXPECT_TRUE(window->overlay()->controls_container()->isVisible());
    EXPECT_TRUE(window->top_bar()->isVisible());

    QTest::mouseClick(window->overlay()->fullscreen_btn(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !window->isFullScreen(); }));
    EXPECT_EQ(margins(), QMargins(3, 3, 3, 3));
    // Longer than the 3 s after which the controls hide, so the bar would be gone by now if it
    // still followed them.
    spin_for(3500ms);
    EXPECT_TRUE(window->top_bar()->isVisible()) << "outside full screen the bar stays";
    delete window;
}

TEST(PlayerWindow, TakesTheApplicationContextsThemeOverThePagesOwn) {
    zelvo::Database db(zelvo::test::test_dirs().work / "settings.db");
    zelvo::Database light_db(zelvo::test::test_dirs().work / "light.db");
    // The other database stays without a theme, which separates a stored setting from a database
    // that has none.
    light_db.set_setting("theme", "light");
    struct Case {
        const char* what;
        PlayerThemeSources sources;
        const char* theme;
    };
    const Case cases[] = {
        {"no parent", {}, "dark"},
        {"the page's own", {.own_theme = "light"}, "light"},
        {"the context's over the page's", {.own_theme = "dark", .context_theme = "light"}, "light"},
        {"the context's dark over a light page", {.own_theme = "light", .context_theme = "dark"}, "dark"},
        {"the stored setting when the context keeps none", {.own_theme = "dark", .context_db = &light_db}, "light"},
        {"no stored setting", {.own_theme = "light", .context_db = &db}, "dark"},
    };
    // The order the cases pin down is the context's theme, then the setting in the context's
    // database, then the page's own theme, then dark. A context database without a stored theme
    // gives dark even when the page is light.
    for (const auto& c : cases) EXPECT_EQ(PlayerWindow::resolve_theme(c.sources), c.theme) << c.what;

    // Sources read from a parent page through its dialog context.
    zelvo::test::FakeDialogContext main_window(QStringLiteral("light"));
    zelvo::test::FakeDialogContext page(QStringLiteral("dark"));
    EXPECT_EQ(PlayerWindow::resolve_theme(PlayerThemeSources::from_parent(&page)), "dark");
    // The same page changes from dark to light once it has a main window, because that window's
    // theme goes before its own.
    page.set_main_window(&main_window);
    EXPECT_EQ(PlayerWindow::resolve_theme(PlayerThemeSources::from_parent(&page)), "light");
    EXPECT_EQ(PlayerWindow::resolve_theme(PlayerThemeSources::from_parent(nullptr)), "dark");

    // A light window: white frame round the video, and the light bar.
    Opened opened = open_window({.theme = {.context_theme = "light"}});
    PlayerWindow* window = opened.window;
    window->show();
    EXPECT_EQ(window->current_theme(), "light");
    const QImage shot = window->grab().toImage();
    // One pixel from the top lies within the 3 pixel margin round the video.
    EXPECT_EQ(QColor(shot.pixel(window->width() / 2, 1)), QColor("#CCC")) << "the light border";
    const QWidget* bar = window->overlay()->controls_container();
    EXPECT_EQ(QColor(shot.pixel(bar->mapTo(window, QPoint(5, 5)))), QColor("#F0F0F0"));
    // 100 pixels down is below the close bar, which is 50 pixels high, and so on the video itself.
    EXPECT_EQ(QColor(shot.pixel(window->width() / 2, 100)), QColor(Qt::black)) << "the video stays black";
    delete window;
}

TEST(PlayerWindow, AStreamThatFailedOrEndedShowsPlayAndPlayStartsItAgainFromTheBeginning) {
    // The log file is part of what is checked, so logging has to be set up before the first window
    // opens.
    zelvo::setup_logging();
    struct Case {
        const char* what;
        PlaybackState outcome;      // of every play
        PlaybackState after_start;  // what the stream then turns into (the outcome: nothing happens)
        std::int64_t length_ms;
        bool logged;
    };
    const Case cases[] = {
        {"cannot be opened", PlaybackState::error, PlaybackState::error, -1, true},
        // A length is known, but there is nothing left to unpause.
        {"broke off while playing", PlaybackState::playing, PlaybackState::error, 100000, true},
        {"played to its end", PlaybackState::playing, PlaybackState::ended, 100000, false},
    };
    for (const auto& c : cases) {
        // Taken before the window opens, because a start that fails can be logged from then on.
        const std::size_t lines_before = failure_lines().size();
        Opened opened = open_window({.resume_position = 5000, .time_ms = 99000, .length_ms = c.length_ms,
                                     .play_outcome = c.outcome});
        PlayerWindow* window = opened.window;
        PlayerOverlay* bar = window->overlay();
        window->show();
        // Waits for the resume seek to 5000, which is expected even when the start failed. With it
        // out of the way, a seek found later belongs to the restart.
        ASSERT_TRUE(wait_until([&] { return !set_times(*opened.journal).empty(); })) << c.what;
        // Changes the state behind the window's back, so it can learn of it only by polling.
        opened.engine->set_state(c.after_start);
        ASSERT_TRUE(wait_until([&] { return bar->play_btn()->isVisible(); })) << c.what;
        EXPECT_FALSE(bar->pause_btn()->isVisible()) << c.what;
        // More polls find the same state: still one line for this start.
        const std::size_t polls = opened.engine->queries("get_state");
        // Counting the state queries shows that at least five more polls took place, which a fixed
        // delay would not prove.
        ASSERT_TRUE(wait_until([&] { return opened.engine->queries("get_state") >= polls + 5; })) << c.what;
        const std::vector<std::string> lines = failure_lines();
        ASSERT_EQ(lines.size(), lines_before + (c.logged ? 1 : 0)) << c.what;
        if (c.logged) {
            EXPECT_NE(lines.back().find(" - ERROR - "), std::string::npos) << lines.back();
            EXPECT_TRUE(lines.back().ends_with(" - Playback failed: http://127.0.0.1:9/movie/***/***/42.mkv"))
                << lines.back();
        }

        // Play opens the same address anew, from its beginning: no unpause and no resume seek.
        opened.engine->set_play_outcome(c.after_start == PlaybackState::ended ? PlaybackState::playing : c.outcome);
        opened.engine->clear_calls();
        QTest::mouseClick(bar->play_btn(), Qt::LeftButton);
        EXPECT_EQ(opened.engine->calls(), (std::vector<EngineCall>{{"play", URL}})) << c.what;
        EXPECT_TRUE(bar->pause_btn()->isVisible()) << c.what;
        // True for the first case only. Its second log line shows that a failure is logged once
        // per start, not once per window.
        if (c.logged && c.outcome == PlaybackState::error) {
            // The new start fails too, and is logged as a failure of its own.
            ASSERT_TRUE(wait_until([&] { return failure_lines().size() == lines_before + 2; })) << c.what;
            EXPECT_TRUE(bar->play_btn()->isVisible()) << c.what;
        } else {
            // Five further polls must leave the pause button up, so the earlier error or end is
            // not carried over to the new start.
            const std::size_t later = opened.engine->queries("get_state");
            ASSERT_TRUE(wait_until([&] { return opened.engine->queries("get_state") >= later + 5; })) << c.what;
            EXPECT_TRUE(bar->pause_btn()->isVisible()) << c.what << ": the new start plays";
            EXPECT_EQ(failure_lines().size(), lines_before + (c.logged ? 1 : 0)) << c.what;
        }
        // The calls were cleared before the click, so the resume seek of the first start does not
        // count here.
        EXPECT_TRUE(opened.engine->calls_named("set_time").empty()) << c.what;
        delete window;
    }
}

TEST(PlayerWindow, ClosingKeepsTheBestKnownPosition) {
    constexpr std::int64_t HOUR = 3600000;
    struct Case {
        const char* what;
        std::int64_t resume_ms;
        std::int64_t time_at_start;  // what the engine reports from the start
        // When given, the test waits for the resume seek and lets the window poll this time before
        // it closes.
        std::optional<std::int64_t> time_after_seek;  // reported once the resume seek was made
        std::int64_t time_at_close;
        std::int64_t length_ms;
        std::int64_t stored;  // position in the history afterwards
    };
    const Case cases[] = {
        {"no time reported yet", 120000, -1, std::nullopt, -1, HOUR, 120000},
        // The engine plays from the start until the seek: that time is not where the user is.
        {"closed before the resume seek", 120000, 300, std::nullopt, 300, HOUR, 120000},
        {"a time after the seek, none at the close", 120000, -1, 130000, -1, HOUR, 130000},
        {"a time at the close", 120000, -1, 130000, 140000, HOUR, 140000},
        // Without a length nothing is written: the entry keeps the position it had.
        {"no length known", 120000, -1, std::nullopt, -1, -1, 60000},
        {"no resume and no time", 0, -1, std::nullopt, -1, HOUR, 60000},
    };
    for (const auto& c : cases) {
        std::filesystem::remove("watch_history.json");
        WatchHistory history;
        history.clear_history();
        // An earlier position of 60000 makes a save that did not happen visible: the entry then
        // still holds 60000 instead of the resume position or the engine's time.
        history.add_watch_entry("42", "movie", 60000, HOUR, boost::json::object{{"name", "Film"}});
        Opened opened = open_window({.resume_position = c.resume_ms, .history = &history,
                                     .time_ms = c.time_at_start, .length_ms = c.length_ms});
        opened.window->show();
        if (c.time_after_seek) {
            ASSERT_TRUE(wait_until([&] { return !set_times(*opened.journal).empty(); })) << c.what;
            opened.engine->set_time_ms(*c.time_after_seek);
            // Counted after the new time is set, so the at least two queries waited for below both
            // return it and the window has it as its last known time.
            const std::size_t polls = opened.engine->queries("get_time");
            ASSERT_TRUE(wait_until([&] { return opened.engine->queries("get_time") > polls + 1; })) << c.what;
        }
        // No events run between this and the close, so the window meets this value first while
        // closing. With -1 it has to fall back to the last time it polled, 130000, or to the
        // resume position, 120000.
        opened.engine->set_time_ms(c.time_at_close);
        opened.window->close();
        ASSERT_TRUE(stored_entry("42").is_object()) << c.what;
        EXPECT_EQ(stored_entry("42").at("position"), c.stored) << c.what;
        ASSERT_TRUE(wait_until([&] { return opened.window.isNull(); })) << c.what;
    }
}
