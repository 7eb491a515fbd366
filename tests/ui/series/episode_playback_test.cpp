/*
 * Covers the way from a series card to a playing episode. A lookup asks the provider for the
 * series and picks the watched episode out of the answer; a start is then built from the episode,
 * with its stream address and the position found in the history; playing that start opens a player
 * window. The last test follows the second and third steps through and reads the history file that
 * the closed player leaves behind.
 */
#include "ui/series/episode_playback.h"

#include "core/watch_history.h"
#include "support/fake_player_engine.h"
#include "ui/player/player_window.h"
#include "ui/series/series_fixture.h"

#include <QPointer>

#include <optional>
#include <string>

namespace playback = zelvo::episode_playback;
using zelvo::WatchHistory;
using zelvo::test::FakePlayerEngine;
using zelvo::test::SeriesFixture;

namespace {

class EpisodePlaybackTest : public SeriesFixture {};

}  // namespace

TEST_F(EpisodePlaybackTest, WatchedEpisodeIsLookedUpOrTheDialogOpens) {
    struct Case {
        const char* card;
        std::string answer;
        int status;
        std::optional<std::string> found;  // the found episode's title
        const char* log_line;              // besides the attempt line
        std::size_t requests;
    };
    // Ids match across types: the card's "5" finds the numeric 5. When two seasons hold that id,
    // the first one in the answer wins, so "2" comes before "1" here. An empty season object is a
    // valid answer without the episode, whereas a failed request or an answer without "episodes"
    // counts as a failed fetch. A card without a series id sends no request.
    const Case cases[] = {
        {R"({"series_id": 12, "episode_id": "5"})",
         R"({"episodes": {"2": [{"id": 5, "title": "two"}], "1": [{"id": 5, "title": "one"}]}})", 200, "two", nullptr, 1},
        {R"({"series_id": 12, "episode_id": "5"})",
         R"({"episodes": [[{"id": 4, "title": "zero"}], [{"id": 5, "title": "one"}]]})", 200, "one", nullptr, 1},
        {R"({"series_id": "12", "episode_id": "5"})", R"({"episodes": {}})", 200, std::nullopt,
         "Episode 5 not found in series 12 info", 1},
        {R"({"series_id": 12, "episode_id": "5"})", R"({"error": 1})", 500, std::nullopt,
         "Failed to fetch series info for resume", 1},
        {R"({"series_id": 12, "episode_id": "5"})", R"({"info": {}})", 200, std::nullopt,
         "Failed to fetch series info for resume", 1},
        {R"({"episode_id": "5"})", "{}", 200, std::nullopt, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        // Resets the request count, which is compared for each case on its own.
        server.clear_requests();
        answer_series_info(c.answer, c.status);
        const std::size_t before = log_text().size();
        const std::optional<boost::json::object> episode = playback::find_watched_episode(api.get(), record(c.card));
        EXPECT_EQ(episode ? std::optional<std::string>(std::string(episode->at("title").as_string())) : std::nullopt,
                  c.found);
        const std::string log = log_text().substr(before);
        EXPECT_NE(log.find("Attempting to resume series "), std::string::npos);
        if (c.log_line) {
            EXPECT_NE(log.find(c.log_line), std::string::npos);
        }
        EXPECT_EQ(info_requests(), c.requests);
        // Stream addresses carry the account's password, which must not reach the log.
        EXPECT_EQ(log.find("s3cret"), std::string::npos);
    }
    // Without a client there is no episode, even for a card that has both ids.
    EXPECT_FALSE(playback::find_watched_episode(nullptr, record(R"({"series_id": 12, "episode_id": "5"})")));
}

TEST_F(EpisodePlaybackTest, EpisodeStartsWhereTheHistoryLeftIt) {
    WatchHistory history;
    // History keys are strings, so the numeric id 501 below has to be turned into text to find
    // these 42000 ms.
    history.add_watch_entry("501", "series", 42000, 100000, record(R"({"type": "series"})"));
    // A missing or empty extension falls back to mp4, and an episode without a history entry
    // starts at 0.
    const std::tuple<const char*, std::string, std::int64_t> cases[] = {
        {R"({"id": 501, "container_extension": "mkv", "title": "Pilot"})", "/series/joe/s3cret/501.mkv", 42000},
        {R"({"id": "502", "title": "Two"})", "/series/joe/s3cret/502.mp4", 0},
        {R"({"id": 503, "container_extension": ""})", "/series/joe/s3cret/503.mp4", 0},
    };
    for (const auto& [episode, path, position] : cases) {
        SCOPED_TRACE(episode);
        const auto start = playback::episode_start(api.get(), &history, record(R"({"name": "Show", "series_id": 12})"),
                                                   record(episode));
        EXPECT_EQ(start.url, server.base_url() + path);
        EXPECT_EQ(start.resume_position, position);
    }
}

TEST_F(EpisodePlaybackTest, ClosedPlayerLeavesTheEpisodeInTheHistory) {
    WatchHistory history;
    // The cover is empty, so the series' stream_icon has to end up in the history entry.
    const auto start = playback::episode_start(
        api.get(), &history, record(R"({"name": "Show", "cover": "", "stream_icon": "http://i/s.png", "series_id": 12})"),
        record(R"({"id": 501, "title": "Pilot"})"));
    // Only a view of the engine: the factory below gives the ownership away, so the pointer is not
    // used once the player is closed.
    FakePlayerEngine* engine = nullptr;
    // The factory sets time and length before the player gets the engine, so there is a position,
    // 30 s of 100 s, to save on closing.
    QPointer<zelvo::PlayerWindow> player = playback::play_stream(&page, start, &history, [&] {
        auto made = std::make_unique<FakePlayerEngine>();
        made->set_time_ms(30000);
        made->set_length_ms(100000);
        engine = made.get();
        return made;
    });
    ASSERT_TRUE(player);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->url(), server.base_url() + "/series/joe/s3cret/501.mp4");
    EXPECT_EQ(player->windowTitle(), QStringLiteral("Show - Pilot"));
    player->close();
    // The window deletes itself some turns after close(), so the QPointer becoming null marks the
    // end of its work. The file is read only then.
    ASSERT_TRUE(zelvo::test::wait_until([&] { return player.isNull(); }));

    const boost::json::value file =
        boost::json::parse(zelvo::test::read_file(zelvo::test::test_dirs().work / "watch_history.json"));
    const boost::json::object& entry = file.at("501").as_object();
    // The text comparison also fixes the order of the members, and that episode_id is a string
    // although the episode carried a number.
    EXPECT_EQ(boost::json::serialize(entry.at("metadata")),
              R"({"type":"series","name":"Show - Pilot","stream_icon":"http://i/s.png","series_id":12,"episode_id":"501"})");
    EXPECT_EQ(entry.at("type"), "series");
}
