/*
 * Runs the player window with a real libVLC engine through three outcomes: closed midway, an
 * address that cannot be opened, and the clip reaching its end. The test makes the engine, keeps a
 * raw pointer for reading its state and moves ownership into the window. Engine changes reach the
 * bar, the log and the history file with a delay, so the tests wait on conditions and then compare
 * what the user would see with what the engine reports.
 */
#include "ui/player/player_window.h"

#include "core/player_engine.h"
#include "core/watch_history.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/player/player_overlay.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zelvo::PlaybackState;
using zelvo::PlayerEngine;
using zelvo::PlayerWindow;
using zelvo::WatchHistory;
using zelvo::test::data_path;
using zelvo::test::spin_for;
using zelvo::test::wait_until;

namespace {

// The sanitizer build opens and decodes many times slower.
constexpr auto ENGINE_WAIT = 60s;

std::string clip() { return data_path("media/clip_two_audio_one_subtitle.mkv").string(); }

// The log's lines about failed starts.
std::vector<std::string> failure_lines() {
    // Reads the log from its beginning on every call, so the result grows with each failed start.
    // Expecting exactly one line and then two relies on a log without earlier failures.
    std::istringstream log(zelvo::test::read_file(zelvo::test::test_dirs().appdata / "Zelvo_Player" / "app.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        if (line.find("Playback failed") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// The QPointer turns null when the window is deleted, but the engine pointer does not and would be
// left dangling.
struct RealWindow {
    QPointer<PlayerWindow> window;
    PlayerEngine* engine;  // only while the window lives
};

// The resume position is in milliseconds. The engine's address is taken before the move, which
// leaves the unique_ptr empty. The window has no parent, so the caller has to delete it.
RealWindow open_real(const std::string& url, std::int64_t resume_position = 0) {
    auto engine = std::make_unique<PlayerEngine>(std::vector<std::string>{"--aout=dummy"});
    PlayerEngine* player = engine.get();
    auto* window = new PlayerWindow(nullptr, url, "Clip", "7", resume_position, nullptr, {}, {}, std::move(engine));
    window->show();
    return {window, player};
}

}  // namespace

TEST(PlayerWindowPlayback, PlaysTheClipAndKeepsItsPositionAfterClosing) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    WatchHistory history;
    auto engine = std::make_unique<PlayerEngine>(std::vector<std::string>{"--aout=dummy"});
    PlayerEngine* player = engine.get();
    const boost::json::object metadata = {{"type", "movie"}, {"name", "Clip"}, {"stream_id", 7}};
    // The window deletes itself on closing, and the QPointer is how the test notices.
    QPointer<PlayerWindow> window =
        new PlayerWindow(nullptr, data_path("media/clip_two_audio_one_subtitle.mkv").string(), "Clip", "7", 0, &history,
                         metadata, {}, std::move(engine));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The sanitizer build can take many seconds before the first frame.
    ASSERT_TRUE(wait_until([&] { return player->is_playing() && player->get_time() > 0; }, 30s));
    // About two seconds of play carry the position past the 1500 ms checked below, yet leave it
    // well short of the clip's end.
    spin_for(2s);
    // The bar follows the engine: the clip lasts 6 s.
    EXPECT_EQ(window->overlay()->total_time_label()->text(), "00:00:06");
    EXPECT_NE(window->overlay()->current_time_label()->text(), "00:00:00");

    window->close();
    // The file is read only after the window is gone, so that anything written while closing is
    // already in it.
    ASSERT_TRUE(wait_until([&] { return window.isNull(); }));

    ASSERT_TRUE(std::filesystem::exists("watch_history.json"));
    const boost::json::value file = boost::json::parse(zelvo::test::read_file("watch_history.json"));
    // The key is the text id given to the window, not the numeric stream_id in the metadata. A
    // missing entry gives null, and the failure message then prints the whole file.
    const boost::json::value* entry = file.as_object().if_contains("7");
    ASSERT_NE(entry, nullptr) << zelvo::test::read_file("watch_history.json");
    // to_number converts from whichever numeric kind the parser chose, where as_int64 would accept
    // only one.
    const std::int64_t position = entry->at("position").to_number<std::int64_t>();
    const std::int64_t duration = entry->at("duration").to_number<std::int64_t>();
    // Wide limits in milliseconds, because start-up and closing times vary: a position near 2000
    // and a duration near 6000 are expected.
    EXPECT_GE(position, 1500);
    EXPECT_LT(position, 5700);
    EXPECT_GE(duration, 5900);
    EXPECT_LE(duration, 6500);
    EXPECT_EQ(entry->at("type"), "movie");
    EXPECT_EQ(entry->at("metadata"), metadata);
}

TEST(PlayerWindowPlayback, AnAddressNothingAnswersShowsPlayIsLoggedAndPlayTriesAgain) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    zelvo::setup_logging();
    std::string url;
    {
        // Closing the server at the end of the block leaves an address with a real port that
        // nothing listens on any more.
        zelvo::test::FakeHttpServer gone;
        url = gone.base_url() + "/movie/bob/s3cret/7.mkv";
    }
    const std::string masked = url.substr(0, url.find("/movie/")) + "/movie/***/***/7.mkv";
    RealWindow opened = open_real(url);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(opened.window));
    zelvo::PlayerOverlay* bar = opened.window->overlay();

    // The play button coming back shows that the window itself noticed the failure; the engine's
    // state is then checked separately.
    ASSERT_TRUE(wait_until([&] { return bar->play_btn()->isVisible(); }, ENGINE_WAIT));
    EXPECT_EQ(opened.engine->get_state(), PlaybackState::error);
    ASSERT_TRUE(wait_until([&] { return failure_lines().size() == 1; }));
    EXPECT_TRUE(failure_lines()[0].ends_with(" - Playback failed: " + masked)) << failure_lines()[0];

    QTest::mouseClick(bar->play_btn(), Qt::LeftButton);
    // No wait here: the click itself must switch the bar to pause, before the new attempt has had
    // time to fail.
    EXPECT_TRUE(bar->pause_btn()->isVisible());
    // A second line proves that the click made a new attempt, which the button alone could not
    // show.
    ASSERT_TRUE(wait_until([&] { return failure_lines().size() == 2; }, ENGINE_WAIT));
    EXPECT_TRUE(wait_until([&] { return bar->play_btn()->isVisible(); }));
    const std::string log = zelvo::test::read_file(zelvo::test::test_dirs().appdata / "Zelvo_Player" / "app.log");
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    delete opened.window;
}

TEST(PlayerWindowPlayback, TheClipPlayedToItsEndShowsPlayAndPlayStartsItFromTheBeginning) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    // Resumed a little before the end of the 6 s clip, so that it ends soon.
    RealWindow opened = open_real(clip(), 4000);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(opened.window));
    zelvo::PlayerOverlay* bar = opened.window->overlay();

    // Starting at 4000 ms leaves about two seconds to play; the long limit is for slow decoding.
    ASSERT_TRUE(wait_until([&] { return opened.engine->get_state() == PlaybackState::ended; }, ENGINE_WAIT));
    EXPECT_TRUE(wait_until([&] { return bar->play_btn()->isVisible(); }));

    QTest::mouseClick(bar->play_btn(), Qt::LeftButton);
    EXPECT_TRUE(bar->pause_btn()->isVisible());
    // Requires a time of at least zero, since a negative one, meaning no position yet, would slip
    // through the next check.
    ASSERT_TRUE(wait_until([&] { return opened.engine->is_playing() && opened.engine->get_time() >= 0; }, ENGINE_WAIT));
    // 4000 ms is where the first run began, so a replay that wrongly resumed there would read at
    // least that much.
    EXPECT_LT(opened.engine->get_time(), 4000) << "not from the beginning";
    EXPECT_TRUE(bar->pause_btn()->isVisible());
    delete opened.window;
}
