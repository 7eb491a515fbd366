#pragma once

#include <QElapsedTimer>
#include <QTimer>

class QObject;

namespace zelvo::bench {

// How long the GUI thread was kept from its events: the longest time between two ticks of a 5 ms
// timer while it runs, and how many pauses were longer than a frame. Measure the same timer over
// as long a time while nothing happens (idle) and print the two side by side: the difference is
// what the work cost the window, whatever the machine adds.
class TickWatch {
public:
    static constexpr qint64 FRAME_MS = 16;

    // The timer's ticks are handled while context lives (an event loop, a page).
    explicit TickWatch(QObject* context);
    qint64 longest_ms() const;
    int over_frame() const { return over_frame_; }

private:
    QElapsedTimer since_tick_;
    QTimer tick_;
    qint64 longest_ = 0;
    int over_frame_ = 0;
};

}  // namespace zelvo::bench
