/*
 * Blocks scripted answers on a condition variable until release(), and waits for timers and
 * background requests in tests. Handlers from one HeldAnswers share its state, so one release()
 * lets them all go for good; later requests pass straight through.
 */
#include "support/held_answers.h"

#include "core/background_request.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace zelvo::test {

struct HeldAnswers::State {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    int arrived = 0;
};

HeldAnswers::HeldAnswers() : state_(std::make_shared<State>()) {}

HeldAnswers::~HeldAnswers() { release(); }

Handler HeldAnswers::hold(Reply reply) {
    // The handler shares ownership of the state, so it may outlive the HeldAnswers. Waiting gives
    // up the mutex, which lets arrived() and further requests through.
    return [state = state_, reply = std::move(reply)](const Request&) {
        std::unique_lock lock(state->mutex);
        ++state->arrived;
        state->released_cv.wait(lock, [&] { return state->released; });
        return reply;
    };
}

int HeldAnswers::arrived() const {
    std::lock_guard lock(state_->mutex);
    return state_->arrived;
}

void HeldAnswers::release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->released_cv.notify_all();
}

bool timer_keeps_firing() {
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&ticks] { ++ticks; });
    tick.start(1);
    return wait_until([&ticks] { return ticks >= 5; });
}

bool wait_for_requests_to_end() {
    const bool ended = wait_until([] { return background_request::pool().activeThreadCount() == 0; });
    // An idle pool only means that the work is done; answers posted to this thread still have to
    // be delivered.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    return ended;
}

}  // namespace zelvo::test
