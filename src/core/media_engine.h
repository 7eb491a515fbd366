#pragma once

#include <qwindowdefs.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// One audio or subtitle track as the engine describes it.
struct Track {
    int id = -1;  // -1 is the engine's own entry that turns the track kind off
    // UTF-8 bytes as the media gives them, not decoded or checked; nullopt when it gives no name.
    std::optional<std::string> name;

    bool operator==(const Track&) const = default;
};
using TrackList = std::vector<Track>;

// What the engine is doing with the stream it was last asked to play.
enum class PlaybackState {
    idle,     // nothing asked for yet
    opening,  // asked for, not playing yet
    playing,
    paused,
    stopped,  // after stop()
    ended,    // played to its end
    error,    // could not be opened or broke off
};

// What the player window and the live page need of a media engine. Hosts poll it: it has no signals.
// A stream that cannot be opened, and one that has played to its end, show in get_state().
// Times and lengths are milliseconds, volume 0 to 100. Everything may be called on the GUI thread;
// stop() may also run on another thread, as long as it has returned before the next play().
class MediaEngine {
public:
    virtual ~MediaEngine() = default;

    // Native window the video is drawn into.
    virtual void set_window(WId window_id) = 0;
    // Replaces whatever plays and returns at once: opening happens afterwards, and a stream that cannot
    // be opened turns the state to error.
    virtual void play(const std::string& url) = 0;
    virtual void stop() = 0;
    // Toggles between paused and playing.
    virtual void pause() = 0;
    virtual void set_paused(bool paused) = 0;
    virtual bool is_playing() const = 0;
    virtual PlaybackState get_state() const = 0;
    virtual void set_volume(int volume) = 0;
    virtual std::int64_t get_time() const = 0;
    virtual void set_time(std::int64_t time_ms) = 0;
    // Not above 0 while the length is unknown (live streams, streams not yet opened).
    virtual std::int64_t get_length() const = 0;

    // Empty when nothing is open; otherwise includes the id -1 entry where the media gives one.
    virtual TrackList get_spu_tracks() const = 0;
    virtual void set_spu_track(int track_id) = 0;
    virtual int get_spu() const = 0;
    virtual TrackList get_audio_tracks() const = 0;
    virtual void set_audio_track(int track_id) = 0;
    virtual int get_audio_track() const = 0;
};

}  // namespace zelvo
