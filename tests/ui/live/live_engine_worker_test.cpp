/*
 * Tests the worker that runs slow engine stops away from the calling thread and keeps a later play
 * behind them. Each test gives a fake engine a stop hook that blocks, throws or sleeps, queues
 * calls on the worker, and compares what the engine recorded. The full record is compared only
 * after the queue has drained, through wait(), polling busy() or the worker's destructor.
 */
#include "ui/live/live_engine_worker.h"

#include "support/fake_player_engine.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace zelvo;
using test::EngineCall;
using test::FakePlayerEngine;

namespace {

// Holds every stop until the test opens it.
class StopGate {
public:
    // The caller is counted before it blocks and is never subtracted, so waiting() gives the
    // number of stops that have entered the hook. Once the gate is open the predicate holds at
    // once, so later stops pass straight through.
    void hold() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

}  // namespace

TEST(LiveEngineWorker, APlayWaitsBehindEveryQueuedStopAndRunsAtOnceWhenNoneIs) {
    FakePlayerEngine engine;
    StopGate gate;
    engine.set_stop_hook([&] { gate.hold(); });
    // Declared after the engine and the gate so that it is destroyed before them: its queued work
    // uses both.
    LiveEngineWorker worker;

    worker.stop(engine);
    worker.stop(engine);
    worker.play(engine, "http://a/1.ts");
    ASSERT_TRUE(test::wait_until([&] { return gate.waiting() == 1; }));
    // The first stop is still running: nothing behind it has run.
    EXPECT_TRUE(worker.busy());
    EXPECT_EQ(engine.count("play"), 0u);

    gate.open();
    worker.wait();
    EXPECT_FALSE(worker.busy());
    EXPECT_EQ(engine.calls(), (std::vector<EngineCall>{{"stop", ""}, {"stop", ""}, {"play", "http://a/1.ts"}}));

    // Idle again: the next play is not deferred.
    worker.play(engine, "http://a/2.ts");
    // Read without a wait(), so the play must have run inside the call itself.
    EXPECT_EQ(engine.url(), "http://a/2.ts");
    EXPECT_FALSE(worker.busy());
}

TEST(LiveEngineWorker, AStopThatThrowsIsDroppedAndTheQueueGoesOn) {
    FakePlayerEngine engine;
    std::atomic<int> stops{0};
    engine.set_stop_hook([&] {
        if (++stops == 1) throw std::runtime_error("libVLC gone");
    });
    LiveEngineWorker worker;
    worker.stop(engine);
    worker.stop(engine);
    worker.play(engine, "http://a/1.ts");
    worker.wait();
    // The throwing stop leaves no entry, so two stops and a play are recorded as one "stop" and
    // one "play".
    EXPECT_EQ(engine.call_names(), (std::vector<std::string>{"stop", "play"}));
}

TEST(LiveEngineWorker, TheGuiThreadTurnsWhileAStopRuns) {
    FakePlayerEngine engine;
    std::atomic<int> ticks{0};
    // Stays at -1 if the hook never ran, which also fails the final check.
    std::atomic<int> ticks_during_stop{-1};
    // The stop ends only once the GUI thread has run its timer a few times (or gives up after a
    // long while, which fails the test instead of hanging it).
    engine.set_stop_hook([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // At most 3000 waits of 10 ms, about 30 seconds, which stays below the 60 seconds the test
        // waits for the worker.
        for (int i = 0; i < 3000 && ticks.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ticks_during_stop = ticks.load();
    });
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    LiveEngineWorker worker;
    worker.stop(engine);
    // The timer ticks only while the GUI thread's event loop turns, so this polls busy() rather
    // than blocking in wait().
    ASSERT_TRUE(test::wait_until([&] { return !worker.busy(); }, std::chrono::seconds(60)));
    EXPECT_GE(ticks_during_stop.load(), 3);
    EXPECT_EQ(engine.count("stop"), 1u);
}

TEST(LiveEngineWorker, DestroyingTheWorkerFinishesTheQueuedWork) {
    FakePlayerEngine engine;
    engine.set_stop_hook([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    {
        // The inner scope destroys the worker while the 50 ms stop is most likely still running
        // and the play is queued behind it.
        LiveEngineWorker worker;
        worker.stop(engine);
        worker.play(engine, "http://a/1.ts");
    }
    EXPECT_EQ(engine.call_names(), (std::vector<std::string>{"stop", "play"}));
}
