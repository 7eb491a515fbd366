/*
 * Takes an episode from a card to an open player window. find_watched_episode turns a history card
 * into a full episode record, episode_start gathers what the player needs for a record, and
 * play_stream opens the window with it. Nothing is kept between the calls: the caller passes each
 * result on.
 */
#include "ui/series/episode_playback.h"

#include "core/browse_query.h"
#include "core/series_info.h"
#include "core/watch_history.h"
#include "core/xtream_api.h"
#include "ui/player/player_window.h"
#include "utils/logger.h"
#include "utils/py_compat.h"

namespace zelvo::episode_playback {

EpisodeStart episode_start(const XtreamAPI* api, const WatchHistory* history, const boost::json::object& record,
                           const boost::json::object& episode) {
    EpisodeStart start;
    // The id comes first: the stream address and the stored position are both looked up by it.
    start.item_id = series_info::history_item_id(episode);
    if (api) start.url = api->get_stream_url(start.item_id, browse_query::stream_extension(episode), "series");
    start.resume_position = history ? history->get_watch_position(start.item_id) : 0;
    start.metadata = series_info::episode_metadata(record, episode);
    // at() and as_string() throw otherwise, so episode_metadata has to give a "name" that is a
    // string.
    start.title = QString::fromStdString(std::string(start.metadata.at("name").as_string()));
    return start;
}

// get_series_info hands back its answer directly, so the caller waits here for the request.
std::optional<boost::json::object> find_watched_episode(XtreamAPI* api, const boost::json::object& meta_data) {
    const auto logger = get_logger("ui.series_page");
    const boost::json::value& series_id = py::get(meta_data, "series_id", py::none());
    const std::string episode_id = py::str(py::get(meta_data, "episode_id", py::none()));
    ZLOG_INFO(logger, "Attempting to resume series {}, episode {}", py::str(series_id), episode_id);
    static const boost::json::value empty_text = "";
    if (!api || series_id.is_null() || py::equals(series_id, empty_text)) return std::nullopt;

    const boost::json::value answer = api->get_series_info(series_id);
    const series_info::EpisodeLookup lookup =
        py::truthy(answer) ? series_info::find_episode(answer, episode_id) : series_info::EpisodeLookup{};
    switch (lookup.outcome) {
        // A copy of its own, since the answer it was found in ends with this call.
        case series_info::EpisodeLookup::Outcome::found: return boost::json::object(*lookup.episode, {});
        case series_info::EpisodeLookup::Outcome::not_found:
            ZLOG_WARNING(logger, "Episode {} not found in series {} info", episode_id, py::str(series_id));
            return std::nullopt;
        case series_info::EpisodeLookup::Outcome::no_episodes:
            ZLOG_ERROR(logger, "Failed to fetch series info for resume");
            return std::nullopt;
    }
    return std::nullopt;
}

// The window deletes itself, so the caller gets a QPointer, which then turns null instead of
// dangling.
QPointer<PlayerWindow> play_stream(QWidget* parent, const EpisodeStart& start, WatchHistory* history,
                                   const EngineFactory& engine_factory) {
    auto* player = new PlayerWindow(parent, start.url, start.title, start.item_id, start.resume_position, history,
                                    start.metadata, std::nullopt, engine_factory ? engine_factory() : nullptr);
    player->show();
    return player;
}

}  // namespace zelvo::episode_playback
