#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace zelvo {

// The main window's look for the restart flag during its first half minute: every 2 s, at most 14
// looks. When the flag is there and could be deleted, it stops and reports playlist_imported; the
// window then asks for a restart. A flag that cannot be deleted stops the look without a restart,
// so that it cannot restart every new window again.
class RestartFlagWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_LOOKS = 14;
    static constexpr std::chrono::milliseconds INTERVAL{2000};

    explicit RestartFlagWatcher(QObject* parent = nullptr, std::chrono::milliseconds interval = INTERVAL);

    // Starts from a count of 0.
    void start();
    void stop();
    bool is_active() const { return timer_.isActive(); }
    // Ticks seen so far.
    int check_count() const { return check_count_; }

public Q_SLOTS:
    // One tick: the 15th stops the timer without looking.
    void check_playlist_import();

Q_SIGNALS:
    void playlist_imported();

private:
    QTimer timer_;
    int check_count_ = 0;
};

}  // namespace zelvo
