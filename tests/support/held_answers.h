#pragma once

#include "support/fake_http_server.h"

#include <memory>

namespace zelvo::test {

// Holds the answers of a fake server until the test lets them go, so that a test sees the program
// while it waits for the network, however fast or slow the machine is. What is held is let go at the
// latest when this goes: make it after the server, so that it goes first and the server can stop.
class HeldAnswers {
public:
    HeldAnswers();
    ~HeldAnswers();
    HeldAnswers(const HeldAnswers&) = delete;
    HeldAnswers& operator=(const HeldAnswers&) = delete;

    // A handler that gives the reply once release was called.
    Handler hold(Reply reply);
    // How many requests have reached a held handler so far.
    int arrived() const;
    void release();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Whether a timer of the calling thread keeps firing (five ticks of a 1 ms timer come, within the
// limit that only guards against a hang): the event loop goes on while an answer is held.
bool timer_keeps_firing();

// Waits until no request of a click runs any more and their answers were handed over (or dropped)
// on this thread.
bool wait_for_requests_to_end();

}  // namespace zelvo::test
