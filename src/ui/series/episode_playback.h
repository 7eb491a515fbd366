#pragma once

#include "core/media_engine.h"

#include <boost/json/object.hpp>

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace zelvo {

class PlayerWindow;
class WatchHistory;
class XtreamAPI;

// The series page's road from a card to a playing episode, as functions of what they need, so that
// the page only wires them to its own members.
namespace episode_playback {

// What the player window of one episode gets.
struct EpisodeStart {
    std::string url;
    QString title;
    std::string item_id;
    std::int64_t resume_position = 0;
    boost::json::object metadata;
};

// The address, title, history id, resume position and history metadata of an episode chosen from a
// card record (a series record or a history card). Without a provider client the address is empty.
EpisodeStart episode_start(const XtreamAPI* api, const WatchHistory* history, const boost::json::object& record,
                           const boost::json::object& episode);

// The episode a history card stands for, looked up in a fresh series info, with the page's log lines.
// nullopt when it cannot be found (no client, no series id, a failed request, a missing episode): the
// caller opens the details dialog instead.
std::optional<boost::json::object> find_watched_episode(XtreamAPI* api, const boost::json::object& meta_data);

// Makes the media engine of a player window; an empty factory means the real one.
using EngineFactory = std::function<std::unique_ptr<MediaEngine>()>;

// Opens the non-modal, self-deleting player window of the episode as a child of parent.
QPointer<PlayerWindow> play_stream(QWidget* parent, const EpisodeStart& start, WatchHistory* history,
                                   const EngineFactory& engine_factory = {});

}  // namespace episode_playback
}  // namespace zelvo
