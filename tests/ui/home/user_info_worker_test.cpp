/*
 * Runs the account info worker on its own thread against a fake HTTP server and checks whether its
 * signal reaches a receiver. Each test scripts the server's reply to the empty action, gives the
 * worker a client and then waits for the run to end. Workers passed to start_detached are not
 * deleted by the test, which watches them through a QPointer; the table test keeps its worker on
 * the stack and joins it.
 */
#include "ui/home/workers.h"

#include "core/xtream_api.h"
#include "support/fake_http_server.h"
#include "support/wait.h"

#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using zelvo::UserInfoWorker;
using zelvo::XtreamAPI;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;
using zelvo::test::wait_until;

namespace {

class UserInfoWorkerTest : public testing::Test {
protected:
    std::shared_ptr<XtreamAPI> client() { return std::make_shared<XtreamAPI>(server.base_url(), "joe", "s3cret"); }

    FakeHttpServer server;
};

}  // namespace

TEST_F(UserInfoWorkerTest, AnAcceptedSignInHandsOverTheAccountInfoOnTheReceiversThread) {
    server.on_action("", Reply::json(R"({"user_info": {"auth": 1, "status": "Active", "exp_date": "1700000000"},
                                         "server_info": {"url": "x"}})"));
    auto* worker = new UserInfoWorker(client());
    // Turns null when the worker is destroyed, so the wait below never touches a deleted object.
    QPointer<UserInfoWorker> alive(worker);
    QObject receiver;
    boost::json::object received;
    int calls = 0;
    QObject::connect(worker, &UserInfoWorker::info_ready, &receiver, [&](const boost::json::object& info) {
        // The slot runs on the receiver's thread, not the worker's, so the captured variables need
        // no lock.
        EXPECT_EQ(QThread::currentThread(), receiver.thread());
        received = info;
        ++calls;
    });
    zelvo::start_detached(worker);
    ASSERT_TRUE(wait_until([&] { return !alive; })) << "the worker must delete itself after its run";
    EXPECT_EQ(calls, 1);
    // The signal carries the inner user_info object alone: server_info is gone, and exp_date is
    // still text.
    EXPECT_EQ(boost::json::serialize(received), R"({"auth":1,"status":"Active","exp_date":"1700000000"})");
    EXPECT_EQ(server.action_requests("").size(), 1u);
}

TEST_F(UserInfoWorkerTest, SilentWithoutClientAndOnRefusalOrFailure) {
    struct Case {
        const char* name;
        bool with_client;
        Reply reply;
    };
    // Signing in needs the number 1: the text "1" is turned down just like 0.
    const Case cases[] = {
        {"no client", false, Reply::json(R"({"user_info": {"auth": 1}})")},
        {"refused", true, Reply::json(R"({"user_info": {"auth": 0}})")},
        {"auth as text", true, Reply::json(R"({"user_info": {"auth": "1"}})")},
        {"HTTP error", true, Reply::text("down", 503)},
        {"not JSON", true, Reply::text("<html>", 200, "text/html")},
        {"no user_info", true, Reply::json(R"({"server_info": {}})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        server.on_action("", c.reply);
        UserInfoWorker worker(c.with_client ? client() : nullptr);
        QSignalSpy spy(&worker, &UserInfoWorker::info_ready);
        worker.start();
        // The thread must have finished before the worker on the stack is destroyed. Events still
        // queued for this thread are then handled, so that a late signal would be counted.
        ASSERT_TRUE(worker.wait(20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(server.action_requests("").size(), c.with_client ? 1u : 0u);
    }
}

TEST_F(UserInfoWorkerTest, AReceiverGoneBeforeTheAnswerNeverHearsItAndTheWorkerStillEnds) {
    Reply slow = Reply::json(R"({"user_info": {"auth": 1}})");
    // Holds the answer back long enough for the block below to see the request arrive and then
    // destroy the receiver.
    slow.delay = 400ms;
    server.on_action("", slow);
    auto* worker = new UserInfoWorker(client());
    QPointer<UserInfoWorker> alive(worker);
    int calls = 0;
    {
        QObject receiver;
        QObject::connect(worker, &UserInfoWorker::info_ready, &receiver, [&] { ++calls; });
        zelvo::start_detached(worker);
        ASSERT_TRUE(wait_until([&] { return server.action_requests("").size() == 1; }));
    }
    ASSERT_TRUE(wait_until([&] { return !alive; }));
    EXPECT_EQ(calls, 0);
}
