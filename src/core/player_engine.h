#pragma once

#include "core/media_engine.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct libvlc_event_t;
struct libvlc_instance_t;
struct libvlc_media_player_t;

namespace zelvo {

// The media engine over libVLC: one instance and one media player for the engine's whole life.
//
// Under X11 (Qt platform "xcb") a play() that comes before set_window() waits for the window, so that
// libVLC never opens a window of its own; on other platforms no window is handed over.
// When libVLC cannot be started the engine stays inert: it plays nothing and reports what an idle
// player reports (not playing, time and length -1, no tracks), and a play() it was asked for as an error.
class PlayerEngine final : public MediaEngine {
public:
    // extra_options are passed to libVLC after the program's own (tests use "--vout=dummy").
    explicit PlayerEngine(const std::vector<std::string>& extra_options = {});
    ~PlayerEngine() override;
    PlayerEngine(const PlayerEngine&) = delete;
    PlayerEngine& operator=(const PlayerEngine&) = delete;

    void set_window(WId window_id) override;
    void play(const std::string& url) override;
    void stop() override;
    void pause() override;
    void set_paused(bool paused) override;
    bool is_playing() const override;
    // libVLC's state; opening while a play() waits for the window, and error once libVLC has
    // reported one for the stream (libVLC itself then reports the stream as ended).
    PlaybackState get_state() const override;
    void set_volume(int volume) override;
    std::int64_t get_time() const override;
    void set_time(std::int64_t time_ms) override;
    std::int64_t get_length() const override;

    TrackList get_spu_tracks() const override;
    void set_spu_track(int track_id) override;
    int get_spu() const override;
    TrackList get_audio_tracks() const override;
    void set_audio_track(int track_id) override;
    int get_audio_track() const override;

private:
    void start(const std::string& url);
    static void on_error(const libvlc_event_t* event, void* engine);

    libvlc_instance_t* instance_ = nullptr;
    libvlc_media_player_t* player_ = nullptr;
    const bool needs_window_;

    mutable std::mutex mutex_;  // stop() may come from another thread
    bool window_set_ = false;
    std::optional<std::string> pending_url_;
    // The last play() could not even be handed to libVLC (no libVLC, or no media made of the address).
    bool play_refused_ = false;
    // libVLC reported an error for the stream it holds; set on one of libVLC's threads.
    std::atomic<bool> stream_failed_ = false;
};

}  // namespace zelvo
