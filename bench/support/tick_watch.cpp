/*
 * Restarts one clock at every tick of a precise 5 ms timer and keeps the longest reading.
 */
#include "support/tick_watch.h"

#include <QObject>

#include <algorithm>

namespace zelvo::bench {

TickWatch::TickWatch(QObject* context) {
    since_tick_.start();
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(5);
    QObject::connect(&tick_, &QTimer::timeout, context, [this] {
        const qint64 pause = since_tick_.restart();
        longest_ = std::max(longest_, pause);
        if (pause > FRAME_MS) ++over_frame_;
    });
    tick_.start();
}

// Counts the pause still open, so a block that no tick has followed yet is not missed.
qint64 TickWatch::longest_ms() const { return std::max(longest_, since_tick_.elapsed()); }

}  // namespace zelvo::bench
