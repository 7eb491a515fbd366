#pragma once

#include "core/background_request.h"
#include "support/fake_http_server.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace zelvo::test {

// A scripted answer that the server holds back until the test lets it go, so that a test sees the
// program while it waits for the network without waiting for a time. Goes on its own at destruction,
// so that no server thread stays blocked.
class HeldAnswer {
public:
    explicit HeldAnswer(Reply reply) : state_(std::make_shared<State>()) { state_->reply = std::move(reply); }
    ~HeldAnswer() { release(); }
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;

    // For FakeHttpServer::on / on_action.
    Handler handler() const {
        return [state = state_](const Request&) {
            std::unique_lock lock(state->mutex);
            ++state->arrived;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
            return state->reply;
        };
    }
    void release() {
        const std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    // Requests that reached the answer so far, held or let go.
    std::size_t arrived() const {
        const std::lock_guard lock(state_->mutex);
        return state_->arrived;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        Reply reply;
        std::size_t arrived = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

// Waits until no request of a click runs any more and their answers were handed over (or dropped)
// on this thread.
inline bool wait_for_requests_to_end() {
    const bool ended = wait_until([] { return background_request::pool().activeThreadCount() == 0; });
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    return ended;
}

}  // namespace zelvo::test
