/*
 * Drives one libVLC media player. A play request either waits in pending_url_ until set_window
 * brings a window or goes straight to start, which makes a media of the address, puts it into the
 * player and plays it. The state reported is layered: a refused or waiting request, kept under the
 * mutex, comes before the atomic error flag raised by libVLC's event callback, and libVLC's own
 * state is asked last. A null player_ marks a failed startup, and calls that need the player test
 * for it first.
 */
#include "core/player_engine.h"

#include "utils/constants.h"
#include "utils/logger.h"
#include "utils/mask.h"

#include <QGuiApplication>

#include <vlc/vlc.h>

#include <filesystem>

namespace zelvo {
namespace {

const auto logger = get_logger("core.player_engine");

// The prefix brings its own punctuation: "--" for an option of the whole instance, ":" for one of
// a single media.
std::string user_agent_option(const char* prefix) { return std::string(prefix) + PROVIDER_USER_AGENT; }

// Takes over libVLC's description list and releases it.
TrackList copy_tracks(libvlc_track_description_t* descriptions) {
    TrackList tracks;
    for (auto* d = descriptions; d != nullptr; d = d->p_next) {
        // The name is copied into the Track, since the list's strings go with its release below;
        // an entry without a name keeps nullopt. A null list gives an empty result.
        Track track{d->i_id, std::nullopt};
        if (d->psz_name != nullptr) track.name = d->psz_name;
        tracks.push_back(std::move(track));
    }
    if (descriptions != nullptr) libvlc_track_description_list_release(descriptions);
    return tracks;
}

// Buffering counts as opening. A value outside the cases listed falls through to error.
PlaybackState state_of(libvlc_state_t state) {
    switch (state) {
    case libvlc_NothingSpecial:
        return PlaybackState::idle;
    case libvlc_Opening:
    case libvlc_Buffering:
        return PlaybackState::opening;
    case libvlc_Playing:
        return PlaybackState::playing;
    case libvlc_Paused:
        return PlaybackState::paused;
    case libvlc_Stopped:
        return PlaybackState::stopped;
    case libvlc_Ended:
        return PlaybackState::ended;
    case libvlc_Error:
        return PlaybackState::error;
    }
    return PlaybackState::error;
}

bool is_location(const std::string& url) {
    // A scheme has at least two letters; "C:" is a drive.
    const auto colon = url.find(':');
    return colon != std::string::npos && colon >= 2;
}

}  // namespace

// needs_window_ is fixed here for good, so the Qt application must exist before the engine does.
// Without one it is false, and play() does not wait for a window.
PlayerEngine::PlayerEngine(const std::vector<std::string>& extra_options)
    : needs_window_(qGuiApp != nullptr && QGuiApplication::platformName() == QLatin1String("xcb")) {
    std::vector<std::string> options = {"--avcodec-hw=none", "--quiet", user_agent_option("--http-user-agent=")};
    options.insert(options.end(), extra_options.begin(), extra_options.end());
    // These pointers lead into the strings of options, so they are taken only once that vector is
    // complete: a later insertion could move the strings and leave them dangling.
    std::vector<const char*> argv;
    for (const auto& option : options) argv.push_back(option.c_str());

    instance_ = libvlc_new(static_cast<int>(argv.size()), argv.data());
    if (instance_ != nullptr) player_ = libvlc_media_player_new(instance_);
    // One test covers both failures, as player_ also stays null when there is no instance. An
    // instance without a player is released and reset here, so that the destructor does not
    // release it again.
    if (player_ == nullptr) {
        const char* reason = libvlc_errmsg();
        ZLOG_ERROR(logger, "Could not start libVLC: {}", reason != nullptr ? reason : "unknown error");
        if (instance_ != nullptr) libvlc_release(instance_);
        instance_ = nullptr;
        return;
    }
    // Mouse and keys belong to Qt: the player window and the live page handle them on the video frame.
    libvlc_video_set_mouse_input(player_, 0);
    libvlc_video_set_key_input(player_, 0);
    // The callback gets this engine's address as its data, so the engine must stay where it is
    // while the player lives.
    libvlc_event_attach(libvlc_media_player_event_manager(player_), libvlc_MediaPlayerEncounteredError,
                        &PlayerEngine::on_error, this);
    ZLOG_DEBUG(logger, "PlayerEngine initialized");
}

PlayerEngine::~PlayerEngine() {
    if (player_ != nullptr) {
        // Stop first: libVLC must not draw into a window its host is about to destroy.
        libvlc_media_player_stop(player_);
        libvlc_media_player_release(player_);
    }
    // The instance goes last, because the player was made from it.
    if (instance_ != nullptr) libvlc_release(instance_);
}

void PlayerEngine::set_window(WId window_id) {
    if (player_ == nullptr) return;
    std::optional<std::string> pending;
    {
        std::lock_guard lock(mutex_);
        if (needs_window_) libvlc_media_player_set_xwindow(player_, static_cast<std::uint32_t>(window_id));
        window_set_ = window_id != 0;
        // A window id of 0 means no window: a waiting address then goes on waiting. Otherwise it
        // is moved out under the lock and started after it, since start() locks the same
        // non-recursive mutex and would deadlock.
        if (window_set_) pending.swap(pending_url_);
    }
    if (pending) start(*pending);
}

void PlayerEngine::play(const std::string& url) {
    ZLOG_INFO(logger, "Playing URL: {}", mask_stream_url(url));
    {
        std::lock_guard lock(mutex_);
        // Also clears the refusal of an earlier play().
        play_refused_ = player_ == nullptr;
        if (player_ == nullptr) return;
        if (needs_window_ && !window_set_) {
            // Started now, libVLC would open a stray window of its own for the video.
            pending_url_ = url;
            ZLOG_DEBUG(logger, "Waiting for the video window before playing");
            return;
        }
        pending_url_.reset();
    }
    start(url);
}

// Expects a non-null player_, which both callers have checked, and must be called with mutex_
// unlocked.
void PlayerEngine::start(const std::string& url) {
    libvlc_media_t* media = nullptr;
    if (is_location(url)) {
        media = libvlc_media_new_location(instance_, url.c_str());
    } else {
        // Resolved as text, without looking at the disk: "/a/../b.ts" becomes "/b.ts".
        const std::string path = std::filesystem::path(url).lexically_normal().string();
        media = libvlc_media_new_path(instance_, path.c_str());
    }
    if (media != nullptr) libvlc_media_add_option(media, user_agent_option(":http-user-agent=").c_str());
    {
        std::lock_guard lock(mutex_);
        play_refused_ = media == nullptr;
    }
    // Also with no media: the stream asked for replaces the old one even when it cannot be made.
    libvlc_media_player_set_media(player_, media);
    // Only now: the old stream's input has ended with set_media and can report nothing more.
    stream_failed_ = false;
    if (media == nullptr) return;
    // The player holds its own reference since set_media, so ours can go before playback begins.
    libvlc_media_release(media);
    libvlc_media_player_play(player_);
}

void PlayerEngine::stop() {
    ZLOG_INFO(logger, "Stopping playback");
    {
        std::lock_guard lock(mutex_);
        // Forgotten so that a later set_window() does not start a stream that was already stopped.
        pending_url_.reset();
        play_refused_ = false;
    }
    if (player_ != nullptr) libvlc_media_player_stop(player_);
    // Cleared after the stop, so an error reported while the stream was winding down does not
    // outlive it.
    stream_failed_ = false;
}

void PlayerEngine::on_error(const libvlc_event_t* /*event*/, void* engine) {
    // Runs on a libVLC thread, where calling back into libVLC could deadlock; it therefore just
    // sets the atomic flag that get_state() reads.
    static_cast<PlayerEngine*>(engine)->stream_failed_ = true;
}

void PlayerEngine::pause() {
    // A toggle: a second call resumes. set_paused() asks for a definite state instead.
    if (player_ != nullptr) libvlc_media_player_pause(player_);
}

void PlayerEngine::set_paused(bool paused) {
    if (player_ != nullptr) libvlc_media_player_set_pause(player_, paused ? 1 : 0);
}

bool PlayerEngine::is_playing() const { return player_ != nullptr && libvlc_media_player_is_playing(player_) == 1; }

// The order decides. With no libVLC, a play() gives error through play_refused_, and after stop()
// clears that, the answer is idle.
PlaybackState PlayerEngine::get_state() const {
    {
        std::lock_guard lock(mutex_);
        if (play_refused_) return PlaybackState::error;
        if (pending_url_) return PlaybackState::opening;
    }
    if (player_ == nullptr) return PlaybackState::idle;
    if (stream_failed_) return PlaybackState::error;
    return state_of(libvlc_media_player_get_state(player_));
}

void PlayerEngine::set_volume(int volume) {
    if (player_ != nullptr) libvlc_audio_set_volume(player_, volume);
}

std::int64_t PlayerEngine::get_time() const {
    return player_ != nullptr ? libvlc_media_player_get_time(player_) : -1;
}

void PlayerEngine::set_time(std::int64_t time_ms) {
    if (player_ != nullptr) libvlc_media_player_set_time(player_, time_ms);
}

std::int64_t PlayerEngine::get_length() const {
    return player_ != nullptr ? libvlc_media_player_get_length(player_) : -1;
}

TrackList PlayerEngine::get_spu_tracks() const {
    return player_ != nullptr ? copy_tracks(libvlc_video_get_spu_description(player_)) : TrackList{};
}

void PlayerEngine::set_spu_track(int track_id) {
    // Takes the id from a Track of get_spu_tracks(), not its position in the list.
    if (player_ != nullptr) libvlc_video_set_spu(player_, track_id);
}

// libVLC also answers -1 when no subtitle track is selected, so callers see no difference between
// that and a missing player.
int PlayerEngine::get_spu() const { return player_ != nullptr ? libvlc_video_get_spu(player_) : -1; }

TrackList PlayerEngine::get_audio_tracks() const {
    return player_ != nullptr ? copy_tracks(libvlc_audio_get_track_description(player_)) : TrackList{};
}

void PlayerEngine::set_audio_track(int track_id) {
    if (player_ != nullptr) libvlc_audio_set_track(player_, track_id);
}

int PlayerEngine::get_audio_track() const { return player_ != nullptr ? libvlc_audio_get_track(player_) : -1; }

}  // namespace zelvo
