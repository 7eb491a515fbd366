#pragma once

#include "core/media_engine.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zelvo::test {

// One command the fake engine received; arg is the argument as text ("" when there is none).
struct EngineCall {
    std::string name;
    std::string arg;

    bool operator==(const EngineCall&) const = default;
};

// A media engine for page and window tests: records every command in order, counts the queries, and
// answers from a scripted state that the commands change the way a player would (play starts playing,
// or whatever outcome the script gives it; stop ends it; pause and set_paused act only on a stream
// that plays or is paused, not on one that ended or failed; set_time moves the time; the track
// setters change the current ids).
// Safe to call from several threads (the live page stops on a thread of its own).
class FakePlayerEngine : public MediaEngine {
public:
    void set_window(WId window_id) override;
    void play(const std::string& url) override;
    void stop() override;
    void pause() override;
    void set_paused(bool paused) override;
    bool is_playing() const override;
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

    // The script. set_playing(false) pauses what plays. A stream that fails to open:
    // set_play_outcome(PlaybackState::error); one that has played to its end: set_state(ended).
    void set_playing(bool playing);
    void set_state(PlaybackState state);
    // The state every later play() leads to at once (playing unless set).
    void set_play_outcome(PlaybackState state);
    void set_time_ms(std::int64_t time_ms);
    void set_length_ms(std::int64_t length_ms);
    void set_spu_tracks(TrackList tracks, int current = -1);
    void set_audio_tracks(TrackList tracks, int current = -1);
    // Runs at the start of every stop(), on the stopping thread and outside the fake's lock: a slow
    // stop, or one that throws. "stop" is recorded once the hook has returned.
    void set_stop_hook(std::function<void()> hook);

    std::vector<EngineCall> calls() const;
    std::vector<std::string> call_names() const;
    // Commands with this name, in order.
    std::vector<EngineCall> calls_named(const std::string& name) const;
    std::size_t count(const std::string& name) const;
    // How often a query (is_playing, get_time, get_spu_tracks, ...) was asked.
    std::size_t queries(const std::string& name) const;
    void clear_calls();

    // Last values the commands set.
    std::string url() const;
    WId window() const;
    int volume() const;

private:
    void record(std::string name, std::string arg = {});
    void ask(const char* name) const;

    mutable std::mutex mutex_;
    std::function<void()> stop_hook_;
    std::vector<EngineCall> calls_;
    mutable std::map<std::string, std::size_t> queries_;

    PlaybackState state_ = PlaybackState::idle;
    PlaybackState play_outcome_ = PlaybackState::playing;
    std::int64_t time_ms_ = -1;
    std::int64_t length_ms_ = -1;
    TrackList spu_tracks_;
    TrackList audio_tracks_;
    int current_spu_ = -1;
    int current_audio_ = -1;
    std::string url_;
    WId window_ = 0;
    int volume_ = 100;
};

}  // namespace zelvo::test
