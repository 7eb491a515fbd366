/*
 * Polls for the restart flag on a repeating timer until the flag turns up, the looks run out or
 * stop is called. The flag is deleted before the signal goes out, so a window built after the
 * restart does not find it again.
 */
#include "ui/shell/restart_flag_watcher.h"

#include "core/restart_flag.h"
#include "utils/logger.h"

namespace zelvo {

RestartFlagWatcher::RestartFlagWatcher(QObject* parent, std::chrono::milliseconds interval) : QObject(parent) {
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &RestartFlagWatcher::check_playlist_import);
}

void RestartFlagWatcher::start() {
    check_count_ = 0;
    timer_.start();
}

void RestartFlagWatcher::stop() { timer_.stop(); }

void RestartFlagWatcher::check_playlist_import() {
    ++check_count_;
    // At 2000 ms a tick, look 14 falls at 28 s and the tick at 30 s ends the poll.
    if (check_count_ > MAX_LOOKS) {
        timer_.stop();
        return;
    }
    if (!RestartFlag::exists()) return;

    timer_.stop();
    const auto log = get_logger("ui.main_window");
    if (RestartFlag::remove() == RestartFlag::Removal::failed) {
        ZLOG_WARNING(log, "Could not delete the restart flag; not restarting.");
        return;
    }
    ZLOG_INFO(log, "Playlist imported - triggering app restart...");
    Q_EMIT playlist_imported();
}

}  // namespace zelvo
