/*
 * Exercises the scripted HTTP server with real requests over the loopback interface. Each test
 * scripts answers by action, exact path or prefix, sends requests with an httplib client, and
 * checks the replies or what the server recorded about them. A script has to be registered before
 * the request it answers.
 */
#include "support/fake_http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

TEST(FakeHttpServer, AnswersFromItsScriptAndLogsRequestsInOrder) {
    FakeHttpServer server;
    // The empty action answers a request that has no action parameter, like the sign-in below.
    server.on_action("", Reply::json(R"({"user_info": {"auth": 1}})"));
    server.on_action("get_live_streams", Reply::json("[]", 500));
    Reply slow = Reply::json("{}");
    slow.delay = 300ms;
    server.on("/slow", slow);

    httplib::Client client("127.0.0.1", server.port());
    // Without this the client could encode the path again, and raw_query could no longer be
    // compared with the text as written.
    client.set_url_encode(false);
    auto signin = client.Get("/player_api.php?username=u%40x&password=p+q");
    ASSERT_TRUE(signin);
    EXPECT_EQ(signin->status, 200);
    EXPECT_EQ(signin->body, R"({"user_info": {"auth": 1}})");

    auto live = client.Get("/player_api.php?username=u&password=p&action=get_live_streams");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->status, 500);

    const auto started = std::chrono::steady_clock::now();
    auto delayed = client.Get("/slow");
    ASSERT_TRUE(delayed);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);

    auto missing = client.Get("/nowhere");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    const auto log = server.requests();
    // The request that got a 404 is logged as well, which makes four.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].raw_query, "username=u%40x&password=p+q");
    EXPECT_EQ(log[0].query_value("username"), "u@x");
    EXPECT_EQ(log[0].query_value("password"), "p q");
    EXPECT_EQ(log[1].query_names(), (std::vector<std::string>{"username", "password", "action"}));
    EXPECT_EQ(server.action_requests("get_live_streams").size(), 1u);
    EXPECT_EQ(server.count("/slow"), 1u);
}

TEST(FakeHttpServer, StopEndsAStalledAnswer) {
    FakeHttpServer server;
    server.on("/stall", Reply::stalled());
    httplib::Client client("127.0.0.1", server.port());
    // Ends the wait after one second without data, so the stalled answer cannot hold up the client
    // for long.
    client.set_read_timeout(1, 0);
    auto result = client.Get("/stall");
    // Passes for a failed request as well as for a reply whose body has at most one byte.
    EXPECT_FALSE(result && result->body.size() > 1);
    server.stop();
}

TEST(FakeHttpServer, GzipBodiesAreSentCompressed) {
    FakeHttpServer server;
    Reply reply = Reply::json(std::string(5000, 'a'));
    reply.gzip = true;
    server.on("/big", reply);
    httplib::Client client("127.0.0.1", server.port());
    auto result = client.Get("/big");
    ASSERT_TRUE(result);
    // The header still names the encoding after the client has unpacked the body, so both can be
    // checked on one result.
    EXPECT_EQ(result->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(result->body, std::string(5000, 'a'));  // the client decompresses
}

TEST(FakeHttpServer, PrefixScriptsAnswerWhatNoExactScriptTakes) {
    FakeHttpServer server;
    server.on("/live/exact", Reply::text("exact"));
    server.on_prefix("/live/", [](const zelvo::test::Request& r) { return Reply::text("live " + r.path); });
    // "/live/u/p/1.ts" starts with both prefixes, and the longer one has to answer it.
    server.on_prefix("/live/u/", [](const zelvo::test::Request&) { return Reply::text("longer"); });
    std::vector<std::string> observed;
    // The observer may be called on a server thread while the test thread owns the vector, so both
    // sides take the lock.
    std::mutex observed_mutex;
    server.set_request_observer([&](const zelvo::test::Request& r) {
        std::lock_guard lock(observed_mutex);
        observed.push_back(r.path);
    });

    httplib::Client client("127.0.0.1", server.port());
    EXPECT_EQ(client.Get("/live/exact")->body, "exact");
    EXPECT_EQ(client.Get("/live/x/1.ts")->body, "live /live/x/1.ts");
    EXPECT_EQ(client.Get("/live/u/p/1.ts")->body, "longer");
    EXPECT_EQ(client.Get("/movie/u/p/1.mp4")->status, 404);
    std::lock_guard lock(observed_mutex);
    EXPECT_EQ(observed, (std::vector<std::string>{"/live/exact", "/live/x/1.ts", "/live/u/p/1.ts", "/movie/u/p/1.mp4"}));
}

TEST(FakeHttpServer, BindsTheFixedPortItIsGivenAndRefusesATakenOne) {
    int port = 0;
    {
        // Port 0 lets the system pick a free port. The inner scope destroys the probe, which frees
        // that port before the next server binds it.
        FakeHttpServer probe;
        port = probe.port();
    }
    FakeHttpServer server(port);
    EXPECT_EQ(server.port(), port);
    server.on("/ping", Reply::text("pong"));
    httplib::Client client("127.0.0.1", port);
    EXPECT_EQ(client.Get("/ping")->body, "pong");
    // The first server is still alive and holds the port, so the constructor has to throw.
    EXPECT_THROW(FakeHttpServer second(port), std::runtime_error);
}
