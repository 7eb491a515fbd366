/*
 * Waits by running the Qt event loop in short slices, so that queued signals and timers still
 * arrive.
 */
#include "support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace zelvo::test {

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        // Asked once more, as the condition may have come true since the loop tested it.
        if (deadline.hasExpired()) return condition();
        QTest::qWait(5);
    }
    return true;
}

void spin_for(std::chrono::milliseconds duration) { QTest::qWait(static_cast<int>(duration.count())); }

}  // namespace zelvo::test
