#include "ui/player/player_window.h"

#include "core/player_engine.h"
#include "core/watch_history.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/player/player_overlay.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <filesystem>

using namespace std::chrono_literals;
using zelvo::PlayerEngine;
using zelvo::PlayerWindow;
using zelvo::WatchHistory;
using zelvo::test::data_path;
using zelvo::test::spin_for;
using zelvo::test::wait_until;

TEST(PlayerWindowPlayback, PlaysTheClipAndKeepsItsPositionAfterClosing) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    WatchHistory history;
    auto engine = std::make_unique<PlayerEngine>(std::vector<std::string>{"--aout=dummy"});
    PlayerEngine* player = engine.get();
    const boost::json::object metadata = {{"type", "movie"}, {"name", "Clip"}, {"stream_id", 7}};
    QPointer<PlayerWindow> window =
        new PlayerWindow(nullptr, data_path("media/clip_two_audio_one_subtitle.mkv").string(), "Clip", "7", 0, &history,
                         metadata, {}, std::move(engine));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The sanitizer build can take many seconds before the first frame.
    ASSERT_TRUE(wait_until([&] { return player->is_playing() && player->get_time() > 0; }, 30s));
    spin_for(2s);
    // The bar follows the engine: the clip lasts 6 s.
    EXPECT_EQ(window->overlay()->total_time_label()->text(), "00:00:06");
    EXPECT_NE(window->overlay()->current_time_label()->text(), "00:00:00");

    window->close();
    ASSERT_TRUE(wait_until([&] { return window.isNull(); }));

    ASSERT_TRUE(std::filesystem::exists("watch_history.json"));
    const boost::json::value file = boost::json::parse(zelvo::test::read_file("watch_history.json"));
    const boost::json::value* entry = file.as_object().if_contains("7");
    ASSERT_NE(entry, nullptr) << zelvo::test::read_file("watch_history.json");
    const std::int64_t position = entry->at("position").to_number<std::int64_t>();
    const std::int64_t duration = entry->at("duration").to_number<std::int64_t>();
    EXPECT_GE(position, 1500);
    EXPECT_LT(position, 5700);
    EXPECT_GE(duration, 5900);
    EXPECT_LE(duration, 6500);
    EXPECT_EQ(entry->at("type"), "movie");
    EXPECT_EQ(entry->at("metadata"), metadata);
}
