#pragma once

#include <chrono>
#include <functional>

namespace zelvo::test {

// Runs the Qt event loop (posted events, timers, deferred deletes) until the condition holds or the
// time is up; gives the condition's last value. The limit only guards against a hang.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs the event loop for the given time.
void spin_for(std::chrono::milliseconds duration);

}  // namespace zelvo::test
