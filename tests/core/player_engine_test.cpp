#include "core/player_engine.h"

#include "utils/logger.h"

#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zelvo::PlaybackState;
using zelvo::PlayerEngine;
using zelvo::Track;
using zelvo::TrackList;
using zelvo::test::data_path;
using zelvo::test::FakeHttpServer;
using zelvo::test::read_file;
using zelvo::test::Reply;
using zelvo::test::spin_for;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

// No picture and no sound device: libVLC decodes the clip but shows nothing.
const std::vector<std::string> HEADLESS = {"--vout=dummy", "--aout=dummy"};

std::string clip() { return data_path("media/clip_two_audio_one_subtitle.mkv").string(); }

// The clip's tracks as libVLC describes them.
const TrackList CLIP_AUDIO = {{-1, "Disable"}, {1, "Track 1 - [English]"}, {2, "Track 2 - [Turkish]"}};
const TrackList CLIP_SPU = {{-1, "Disable"}, {3, "Track 1 - [Turkish]"}};

bool wait_playing(const PlayerEngine& engine) {
    return wait_until([&] { return engine.is_playing() && engine.get_length() > 0; });
}

// An address on 127.0.0.1 where nothing answers any more.
std::string address_nobody_answers() {
    FakeHttpServer gone;
    return gone.base_url() + "/movie/bob/s3cret/1.mkv";
}

std::string log_text() { return read_file(test_dirs().appdata / "Zelvo_Player" / "app.log"); }

// Even with the dummy output libVLC opens a video window wherever it finds a display; keep these
// tests off the X server that the window tests share.
class PlayerEngineTest : public testing::Test {
    zelvo::test::ScopedEnv no_x_{"DISPLAY", nullptr};
    zelvo::test::ScopedEnv no_wayland_{"WAYLAND_DISPLAY", nullptr};
};

}  // namespace

TEST_F(PlayerEngineTest, PlaysLocalFilesByPathOrAddress) {
    fs::create_directories("media/sub");
    fs::copy_file(clip(), "media/clip.mkv");
    const std::string addresses[] = {
        clip(),
        "media/sub/../clip.mkv",  // relative to the working folder, normalised
        "file://" + clip(),
    };
    for (const auto& address : addresses) {
        PlayerEngine engine(HEADLESS);
        engine.play(address);
        ASSERT_TRUE(wait_playing(engine)) << address;
        EXPECT_NEAR(static_cast<double>(engine.get_length()), 6000.0, 100.0) << address;
        EXPECT_GE(engine.get_time(), 0) << address;
    }
}

TEST_F(PlayerEngineTest, TrackListsExistOnlyWhileAStreamIsOpen) {
    PlayerEngine engine(HEADLESS);
    EXPECT_TRUE(engine.get_audio_tracks().empty());
    EXPECT_TRUE(engine.get_spu_tracks().empty());

    engine.play(clip());
    ASSERT_TRUE(wait_playing(engine));
    EXPECT_EQ(engine.get_audio_tracks(), CLIP_AUDIO);
    EXPECT_EQ(engine.get_spu_tracks(), CLIP_SPU);
    EXPECT_EQ(engine.get_audio_track(), 1);
    EXPECT_EQ(engine.get_spu(), -1);

    engine.set_audio_track(2);
    EXPECT_TRUE(wait_until([&] { return engine.get_audio_track() == 2; }));
    engine.set_spu_track(3);
    EXPECT_TRUE(wait_until([&] { return engine.get_spu() == 3; }));
    engine.set_spu_track(-1);
    EXPECT_TRUE(wait_until([&] { return engine.get_spu() == -1; }));
    // An id the stream does not have is dropped.
    engine.set_audio_track(42);
    EXPECT_EQ(engine.get_audio_track(), 2);

    engine.stop();
    EXPECT_FALSE(engine.is_playing());
    EXPECT_TRUE(engine.get_audio_tracks().empty());
    EXPECT_TRUE(engine.get_spu_tracks().empty());
}

TEST_F(PlayerEngineTest, PauseSetPausedAndSeek) {
    PlayerEngine engine(HEADLESS);
    engine.play(clip());
    ASSERT_TRUE(wait_playing(engine));

    // set_paused is not a toggle: twice true stays paused.
    engine.set_paused(true);
    engine.set_paused(true);
    ASSERT_TRUE(wait_until([&] { return !engine.is_playing(); }));
    spin_for(300ms);
    EXPECT_FALSE(engine.is_playing());

    // Seeking while paused: the time moves without the clip playing there by itself.
    // Three seconds before the 6 s clip ends, so that the toggles below, slow on a busy machine,
    // never play it to its end.
    engine.set_time(3000);
    EXPECT_TRUE(wait_until([&] { return engine.get_time() >= 2900; })) << engine.get_time();
    EXPECT_FALSE(engine.is_playing());

    // pause toggles.
    engine.pause();
    ASSERT_TRUE(wait_until([&] { return engine.is_playing(); }));
    engine.pause();
    ASSERT_TRUE(wait_until([&] { return !engine.is_playing(); }));
    engine.set_paused(false);
    ASSERT_TRUE(wait_until([&] { return engine.is_playing(); }));
    // Playing again reports the time a moment after the state.
    EXPECT_TRUE(wait_until([&] { return engine.get_time() >= 2900; })) << engine.get_time();
}

TEST_F(PlayerEngineTest, StreamsOverHttpAsTheProgramAndLogsTheAddressMasked) {
    FakeHttpServer server;
    const std::string path = "/movie/bob/s3cret/7.mkv";
    server.on(path, Reply::text(read_file(clip()), 200, "video/x-matroska"));
    zelvo::setup_logging();

    {
        PlayerEngine engine(HEADLESS);
        engine.play(server.base_url() + path);
        ASSERT_TRUE(wait_playing(engine));
        EXPECT_EQ(engine.get_audio_tracks(), CLIP_AUDIO);
        // Destroyed while playing: stops and lets go of libVLC.
    }

    const auto requests = server.requests_to(path);
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) EXPECT_EQ(request.header("User-Agent"), "Marlenta Player");

    const std::string log = log_text();
    EXPECT_NE(log.find("Playing URL: " + server.base_url() + "/movie/***/***/7.mkv"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("bob"), std::string::npos);
}

TEST_F(PlayerEngineTest, AnAddressThatDoesNotOpenReplacesTheStreamAndTheEngineGoesOn) {
    FakeHttpServer server;
    const std::string missing = "/movie/bob/s3cret/404.mkv";
    // The empty text names the working folder: what lies there must not start playing.
    fs::copy_file(clip(), "clip.mkv");
    const std::string addresses[] = {
        server.base_url() + missing,
        (test_dirs().work / "no_such_clip.mkv").string(),
        "",
    };
    for (const auto& address : addresses) {
        PlayerEngine engine(HEADLESS);
        engine.play(clip());
        ASSERT_TRUE(wait_playing(engine)) << address;

        // A second play without stop replaces the first stream.
        engine.play(address);
        if (address.starts_with("http")) {
            ASSERT_TRUE(wait_until([&] { return server.count(missing) > 0; }));
        }
        spin_for(500ms);
        EXPECT_FALSE(engine.is_playing()) << address;
        EXPECT_LE(engine.get_length(), 0) << address;

        engine.play(clip());
        EXPECT_TRUE(wait_playing(engine)) << address;
    }
}

TEST_F(PlayerEngineTest, AnEngineWhoseLibVlcCouldNotStartIsInert) {
    zelvo::setup_logging();
    PlayerEngine engine({"--no-such-option-anywhere"});
    engine.set_window(0);
    engine.set_volume(50);
    engine.play(clip());
    engine.set_time(1000);
    engine.pause();
    engine.set_paused(false);
    engine.set_audio_track(1);
    engine.set_spu_track(3);
    spin_for(300ms);

    // What it was asked to play could not start.
    EXPECT_EQ(engine.get_state(), PlaybackState::error);
    EXPECT_FALSE(engine.is_playing());
    EXPECT_EQ(engine.get_time(), -1);
    EXPECT_EQ(engine.get_length(), -1);
    EXPECT_TRUE(engine.get_audio_tracks().empty());
    EXPECT_TRUE(engine.get_spu_tracks().empty());
    EXPECT_EQ(engine.get_audio_track(), -1);
    EXPECT_EQ(engine.get_spu(), -1);
    engine.stop();
    EXPECT_EQ(engine.get_state(), PlaybackState::idle);
    EXPECT_NE(log_text().find("Could not start libVLC"), std::string::npos);
}

TEST_F(PlayerEngineTest, ReportsPlayingPausedEndedAndStoppedAndPlaysAgainAfterTheEnd) {
    PlayerEngine engine(HEADLESS);
    EXPECT_EQ(engine.get_state(), PlaybackState::idle);
    engine.play(clip());
    ASSERT_TRUE(wait_playing(engine));
    EXPECT_EQ(engine.get_state(), PlaybackState::playing);

    engine.set_paused(true);
    ASSERT_TRUE(wait_until([&] { return engine.get_state() == PlaybackState::paused; }));
    // The last second of the 6 s clip, then on to its end.
    engine.set_time(5000);
    engine.set_paused(false);
    ASSERT_TRUE(wait_until([&] { return engine.get_state() == PlaybackState::ended; }, 60s)) << engine.get_time();
    EXPECT_FALSE(engine.is_playing());

    // The same address again starts from the beginning.
    engine.play(clip());
    EXPECT_NE(engine.get_state(), PlaybackState::ended);
    ASSERT_TRUE(wait_until([&] { return engine.is_playing() && engine.get_time() >= 0; }));
    EXPECT_LT(engine.get_time(), 4000);

    engine.stop();
    EXPECT_EQ(engine.get_state(), PlaybackState::stopped);
}

TEST_F(PlayerEngineTest, AStreamThatCannotBeOpenedEndsInTheErrorStateAndTheNextPlayStartsAfresh) {
    FakeHttpServer server;
    const std::string addresses[] = {
        address_nobody_answers(),
        server.base_url() + "/movie/bob/s3cret/404.mkv",
        (test_dirs().work / "no_such_clip.mkv").string(),
    };
    for (const auto& address : addresses) {
        PlayerEngine engine(HEADLESS);
        engine.play(address);
        EXPECT_TRUE(wait_until([&] { return engine.get_state() == PlaybackState::error; }, 30s)) << address;
        EXPECT_FALSE(engine.is_playing()) << address;

        engine.play(clip());
        EXPECT_NE(engine.get_state(), PlaybackState::error) << address;
        EXPECT_TRUE(wait_playing(engine)) << address;
    }
}
