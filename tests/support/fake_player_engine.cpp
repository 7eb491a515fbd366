/*
 * Plays the part of a media engine without any media: commands are logged with their argument as
 * text and change a small in-memory state, queries are counted and answered from that state. The
 * script setters change the same state but leave no trace in the log, so a test sees just what the
 * code under test did. One mutex guards everything, and public methods take it before they call
 * record() or ask(). It is not recursive, so no method may call another public one while holding
 * it.
 */
#include "support/fake_player_engine.h"

#include <algorithm>

namespace zelvo::test {

// The caller must hold mutex_; the same goes for ask().
void FakePlayerEngine::record(std::string name, std::string arg) {
    calls_.push_back({std::move(name), std::move(arg)});
}

// A const query can count itself because queries_ is mutable; a name's first use starts from 0.
void FakePlayerEngine::ask(const char* name) const { ++queries_[name]; }

void FakePlayerEngine::set_window(WId window_id) {
    std::lock_guard lock(mutex_);
    record("set_window", std::to_string(window_id));
    window_ = window_id;
}

void FakePlayerEngine::play(const std::string& url) {
    std::lock_guard lock(mutex_);
    record("play", url);
    url_ = url;
    // The outcome applies at once, with no opening state in between. Time, length and tracks keep
    // their values from before.
    state_ = play_outcome_;
}

void FakePlayerEngine::stop() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // Copied so that it can run without the lock: a slow hook then does not block other
        // threads, and it may call the engine itself.
        hook = stop_hook_;
    }
    // If the hook throws, "stop" is not recorded and the state stays as it was. Commands from
    // other threads during a slow hook come before "stop" in the log.
    if (hook) hook();
    std::lock_guard lock(mutex_);
    record("stop");
    state_ = PlaybackState::stopped;
}

void FakePlayerEngine::pause() {
    std::lock_guard lock(mutex_);
    record("pause");
    // A toggle: playing becomes paused and paused becomes playing. In other states the call is
    // recorded but changes nothing.
    if (state_ == PlaybackState::playing) state_ = PlaybackState::paused;
    else if (state_ == PlaybackState::paused) state_ = PlaybackState::playing;
}

void FakePlayerEngine::set_paused(bool paused) {
    std::lock_guard lock(mutex_);
    record("set_paused", paused ? "true" : "false");
    // Unlike pause(), repeating the call with the same value keeps the state. A stream that is
    // stopped or failed is not revived by set_paused(false).
    if (state_ == PlaybackState::playing || state_ == PlaybackState::paused) {
        state_ = paused ? PlaybackState::paused : PlaybackState::playing;
    }
}

bool FakePlayerEngine::is_playing() const {
    std::lock_guard lock(mutex_);
    // Counted under its own name, so asking is_playing() does not add to the count of get_state().
    ask("is_playing");
    return state_ == PlaybackState::playing;
}

PlaybackState FakePlayerEngine::get_state() const {
    std::lock_guard lock(mutex_);
    ask("get_state");
    return state_;
}

void FakePlayerEngine::set_volume(int volume) {
    std::lock_guard lock(mutex_);
    record("set_volume", std::to_string(volume));
    volume_ = volume;
}

std::int64_t FakePlayerEngine::get_time() const {
    std::lock_guard lock(mutex_);
    ask("get_time");
    return time_ms_;
}

void FakePlayerEngine::set_time(std::int64_t time_ms) {
    std::lock_guard lock(mutex_);
    record("set_time", std::to_string(time_ms));
    // Taken as given, without a check against length_ms_; time moves only through this and
    // set_time_ms().
    time_ms_ = time_ms;
}

std::int64_t FakePlayerEngine::get_length() const {
    std::lock_guard lock(mutex_);
    ask("get_length");
    return length_ms_;
}

TrackList FakePlayerEngine::get_spu_tracks() const {
    std::lock_guard lock(mutex_);
    ask("get_spu_tracks");
    return spu_tracks_;
}

void FakePlayerEngine::set_spu_track(int track_id) {
    std::lock_guard lock(mutex_);
    record("set_spu_track", std::to_string(track_id));
    // The id is not looked up in spu_tracks_, so a test can see any id that was asked for.
    current_spu_ = track_id;
}

int FakePlayerEngine::get_spu() const {
    std::lock_guard lock(mutex_);
    ask("get_spu");
    return current_spu_;
}

TrackList FakePlayerEngine::get_audio_tracks() const {
    std::lock_guard lock(mutex_);
    ask("get_audio_tracks");
    return audio_tracks_;
}

void FakePlayerEngine::set_audio_track(int track_id) {
    std::lock_guard lock(mutex_);
    record("set_audio_track", std::to_string(track_id));
    current_audio_ = track_id;
}

int FakePlayerEngine::get_audio_track() const {
    std::lock_guard lock(mutex_);
    ask("get_audio_track");
    return current_audio_;
}

void FakePlayerEngine::set_playing(bool playing) {
    std::lock_guard lock(mutex_);
    // Applies from any state, even idle or stopped, where set_paused() would change nothing.
    state_ = playing ? PlaybackState::playing : PlaybackState::paused;
}

void FakePlayerEngine::set_state(PlaybackState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

void FakePlayerEngine::set_stop_hook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    stop_hook_ = std::move(hook);
}

void FakePlayerEngine::set_play_outcome(PlaybackState state) {
    std::lock_guard lock(mutex_);
    // Read by the next play(); the current state is left alone.
    play_outcome_ = state;
}

void FakePlayerEngine::set_time_ms(std::int64_t time_ms) {
    std::lock_guard lock(mutex_);
    time_ms_ = time_ms;
}

void FakePlayerEngine::set_length_ms(std::int64_t length_ms) {
    std::lock_guard lock(mutex_);
    length_ms_ = length_ms;
}

void FakePlayerEngine::set_spu_tracks(TrackList tracks, int current) {
    std::lock_guard lock(mutex_);
    spu_tracks_ = std::move(tracks);
    current_spu_ = current;
}

void FakePlayerEngine::set_audio_tracks(TrackList tracks, int current) {
    std::lock_guard lock(mutex_);
    audio_tracks_ = std::move(tracks);
    current_audio_ = current;
}

std::vector<EngineCall> FakePlayerEngine::calls() const {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can go through it while other threads add commands.
    return calls_;
}

std::vector<std::string> FakePlayerEngine::call_names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& call : calls_) names.push_back(call.name);
    return names;
}

std::vector<EngineCall> FakePlayerEngine::calls_named(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<EngineCall> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const EngineCall& call) { return call.name == name; });
    return out;
}

// Covers commands only; queries() has the counts of queries. The lock is taken inside
// calls_named().
std::size_t FakePlayerEngine::count(const std::string& name) const { return calls_named(name).size(); }

std::size_t FakePlayerEngine::queries(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // Uses find because operator[] would add an entry for a name that was never asked.
    const auto it = queries_.find(name);
    return it == queries_.end() ? 0 : it->second;
}

void FakePlayerEngine::clear_calls() {
    std::lock_guard lock(mutex_);
    // Forgets commands and query counts together, while the player state, scripted outcome and
    // stop hook stay.
    calls_.clear();
    queries_.clear();
}

std::string FakePlayerEngine::url() const {
    std::lock_guard lock(mutex_);
    return url_;
}

WId FakePlayerEngine::window() const {
    std::lock_guard lock(mutex_);
    return window_;
}

int FakePlayerEngine::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

}  // namespace zelvo::test
