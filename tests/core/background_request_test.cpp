/*
 * Checks that a request runs off the application's thread while the event loop goes on, that its
 * answer arrives on the context's thread, and that no answer is delivered once the context is
 * destroyed. A gate holds the work back, so each test decides when an answer can exist and does
 * not depend on timing. A QCoreApplication has to exist before the tests run.
 */
#include "core/background_request.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

using zelvo::test::wait_until;

namespace {

// Holds a request until the test lets it answer.
class Gate {
public:
    // The flag stays set, so a pass() that comes after open() returns at once.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        // The condition is tested again at each wake-up, because a condition variable may wake
        // without a notification.
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

}  // namespace

TEST(BackgroundRequest, TheWindowTurnsWhileTheRequestWaitsAndTheAnswerArrivesOnItsThread) {
    QObject context;
    auto gate = std::make_shared<Gate>();
    // Atomic because the work sets it on its own thread; answer is left plain, as its callback is
    // expected on this one.
    std::atomic<bool> off_gui{false};
    std::optional<std::string> answer;
    QThread* answered_on = nullptr;
    zelvo::background_request::run(
        &context,
        [gate, &off_gui] {
            off_gui = QThread::currentThread() != QCoreApplication::instance()->thread();
            gate->pass();
            return std::string("answer");
        },
        [&](std::string text) {
            answer = std::move(text);
            answered_on = QThread::currentThread();
        });
    // Asked and waiting: the event loop goes on, a timer keeps firing.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(1);
    // With the gate still closed, the ticks can only come from an event loop that the request does
    // not block.
    ASSERT_TRUE(wait_until([&] { return ticks >= 5; }));
    EXPECT_FALSE(answer);
    gate->open();
    ASSERT_TRUE(wait_until([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "answer");
    EXPECT_TRUE(off_gui.load());
    EXPECT_EQ(answered_on, context.thread());
}

TEST(BackgroundRequest, AnAnswerForAContextThatIsGoneIsDropped) {
    // The work holds its own share of the gate and the flag, so both last as long as it needs
    // them.
    auto gate = std::make_shared<Gate>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    bool answered = false;
    {
        // The context dies at the end of this block while the gate is still closed, so the answer
        // is certain to be made after it has gone.
        auto context = std::make_unique<QObject>();
        zelvo::background_request::run(
            context.get(),
            [gate, finished] {
                gate->pass();
                // Owns its answer: nothing of the context that is gone.
                auto big = std::make_shared<std::string>(1 << 20, 'x');
                *finished = true;
                return big;
            },
            [&](std::shared_ptr<std::string>) { answered = true; });
    }
    gate->open();
    // The flag is set just before the work returns, so it does not yet show that the answer was
    // handed on; the wait for the pool covers that gap.
    ASSERT_TRUE(wait_until([&] { return finished->load(); }));
    // Whatever was posted for the gone context has had its turn.
    zelvo::background_request::pool().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(answered);
}
