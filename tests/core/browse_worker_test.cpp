#include "core/browse_worker.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using zelvo::BrowseWorker;
using zelvo::test::wait_until;

namespace {

// Tells, when the last owner lets it go, which thread that was and in what turn.
class Dropped {
public:
    struct Drop {
        std::string what;
        bool on_gui_thread;
    };
    std::shared_ptr<const void> make(std::string what) {
        return std::shared_ptr<const void>(new char, [this, what = std::move(what)](const char* held) {
            delete held;
            const std::lock_guard lock(mutex_);
            drops_.push_back({what, std::this_thread::get_id() == gui_thread_});
        });
    }
    std::vector<Drop> drops() const {
        const std::lock_guard lock(mutex_);
        return drops_;
    }

private:
    const std::thread::id gui_thread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::vector<Drop> drops_;
};

// A worker whose first job holds its thread until the test lets it go, so that later jobs are
// surely queued behind it.
class BrowseWorkerTest : public testing::Test {
protected:
    void hold_the_thread(std::size_t lane) {
        worker.run<std::string>(
            lane,
            [this, gate = gate.get_future().share()] {
                started = true;
                gate.wait();
                return std::string("held");
            },
            [this](std::string&& answer) { applied.push_back(answer); });
        ASSERT_TRUE(wait_until([&] { return started.load(); }));
    }
    void give(std::size_t lane, const std::string& answer) {
        worker.run<std::string>(
            lane,
            [this, answer] {
                ran.push_back(answer);
                return answer;
            },
            [this](std::string&& result) { applied.push_back(result); });
    }
    void release_and_settle() {
        gate.set_value();
        ASSERT_TRUE(wait_until([&] { return !worker.busy(); }));
    }

    Dropped dropped;  // outlives the worker, whose thread may still let something go
    QObject context;
    BrowseWorker worker{&context};
    std::promise<void> gate;
    std::atomic<bool> started = false;
    std::vector<std::string> ran;  // written by the worker's one thread, read once it is idle
    std::vector<std::string> applied;
};

}  // namespace

TEST_F(BrowseWorkerTest, ALaterJobOfALaneSupersedesTheEarlierOnesAndOtherLanesStay) {
    hold_the_thread(0);
    give(0, "superseded before it ran");
    give(1, "other lane");
    give(0, "latest");
    EXPECT_TRUE(worker.busy());
    release_and_settle();
    EXPECT_EQ(ran, (std::vector<std::string>{"other lane", "latest"}));
    EXPECT_EQ(applied, (std::vector<std::string>{"other lane", "latest"}));
}

TEST_F(BrowseWorkerTest, ADroppedLaneAndAStoppedWorkerApplyNothing) {
    hold_the_thread(0);
    give(1, "dropped");
    worker.drop(1);
    release_and_settle();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(applied, (std::vector<std::string>{"held"}));

    applied.clear();
    give(2, "stopped");
    worker.stop();
    EXPECT_FALSE(worker.busy());
    // An answer already posted is dropped when it is delivered.
    QCoreApplication::processEvents();
    EXPECT_TRUE(applied.empty());
    give(2, "after the stop");
    ASSERT_TRUE(wait_until([&] { return !worker.busy(); }));
    EXPECT_EQ(applied, (std::vector<std::string>{"after the stop"}));
}

TEST_F(BrowseWorkerTest, WhatJobsCapturedAndWhatIsReleasedIsLetGoOnTheWorkersThreadInTurn) {
    hold_the_thread(0);
    const auto record = [this](int&& answer) { applied.push_back(std::to_string(answer)); };
    worker.run<int>(1, [held = dropped.make("captured by a job")] { return 1; }, record);
    worker.run<int>(2, [held = dropped.make("captured by a superseded job")] { return 2; }, record);
    give(2, "latest");
    worker.release(dropped.make("released"));
    EXPECT_TRUE(dropped.drops().empty()) << "the worker is their last owner";

    release_and_settle();
    ASSERT_TRUE(wait_until([&] { return dropped.drops().size() == 3; }));
    const std::vector<Dropped::Drop> drops = dropped.drops();
    const std::vector<std::string> expected = {"captured by a job", "captured by a superseded job", "released"};
    for (std::size_t i = 0; i < drops.size(); ++i) {
        EXPECT_EQ(drops[i].what, expected[i]);
        EXPECT_FALSE(drops[i].on_gui_thread) << drops[i].what;
    }
    EXPECT_EQ(applied, (std::vector<std::string>{"held", "1", "latest"}));
}

// A dropped answer may hold the last of a whole catalogue, in its result or in what apply captured:
// both go on the worker's thread, whether the lane was dropped or the worker stopped.
TEST_F(BrowseWorkerTest, WhatADroppedAnswerHoldsGoesOnTheWorkersThread) {
    // Tells on which thread it was destroyed.
    struct Witness {
        explicit Witness(std::shared_ptr<std::atomic<QThread*>> thread) : gone_on(std::move(thread)) {}
        ~Witness() { *gone_on = QThread::currentThread(); }
        std::shared_ptr<std::atomic<QThread*>> gone_on;
    };
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "lane dropped");
        auto result_gone = std::make_shared<std::atomic<QThread*>>(nullptr);
        auto apply_gone = std::make_shared<std::atomic<QThread*>>(nullptr);
        std::atomic<bool> worked = false;
        worker.run<std::shared_ptr<Witness>>(
            1,
            [&worked, result_gone] {
                worked = true;
                return std::make_shared<Witness>(result_gone);
            },
            [witness = std::make_shared<Witness>(apply_gone)](std::shared_ptr<Witness>&&) {
                ADD_FAILURE() << "applied";
            });
        ASSERT_TRUE(wait_until([&] { return worked.load(); }));
        if (stopped) worker.stop();
        else worker.drop(1);
        ASSERT_TRUE(wait_until([&] { return result_gone->load() && apply_gone->load(); }));
        EXPECT_NE(result_gone->load(), QThread::currentThread());
        EXPECT_NE(apply_gone->load(), QThread::currentThread());
    }
}
