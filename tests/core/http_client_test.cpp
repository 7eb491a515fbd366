/*
 * Runs HttpClient against a FakeHttpServer and checks both ends: the response or HttpError the
 * caller gets, and the requests the server recorded. A fixture test registers replies by path,
 * calls the client with addresses built from the server's base URL, then reads the server's log.
 * Tests of cancellation run the call on a second thread, wait until the request has arrived, and
 * unblock the call themselves if it fails to stop. The last test needs no server: it fills an
 * HttpResponse by hand and decodes it.
 */
#include "core/http_client.h"

#include "support/fake_http_server.h"
#include "support/held_answer.h"
#include "support/wait.h"
#include "utils/json_parse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testing::HasSubstr;
using zelvo::HttpClient;
using zelvo::HttpError;
using zelvo::HttpOptions;
using zelvo::HttpResponse;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

namespace {

// GoogleTest builds a new fixture for each test, so cookies, kept connections and request counts
// do not carry over. The client is declared after the server and is therefore destroyed first,
// while the server still exists.
class HttpClientTest : public testing::Test {
protected:
    std::string at(const std::string& path) const { return server.base_url() + path; }

    // Returns the kind of the HttpError that the call throws. A call that succeeds is recorded as
    // a failure and yields "other", so a comparison with a specific kind fails as well. Exceptions
    // of other types pass through to the test.
    HttpError::Kind failure_kind(const std::string& path, const HttpOptions& options = {}) {
        try {
            client.get(at(path), {}, options);
        } catch (const HttpError& error) {
            return error.kind();
        }
        ADD_FAILURE() << path << " did not fail";
        return HttpError::Kind::other;
    }

    FakeHttpServer server;
    HttpClient client{"Test Agent"};
};

// Adds one Set-Cookie header per cookie instead of joining them in one line. Both parameters are
// taken by value so that their strings can be moved into the reply.
Reply with_cookies(std::vector<std::string> cookies, std::string body = "{}") {
    Reply reply = Reply::json(std::move(body));
    for (auto& cookie : cookies) reply.headers.emplace_back("Set-Cookie", std::move(cookie));
    return reply;
}

}  // namespace

TEST_F(HttpClientTest, SendsTheQueryInOrderWithHeadersAndUserAgent) {
    server.on("/echo", Reply::json(R"({"ok": 1})"));
    HttpOptions options;
    options.headers = {{"x-device-mac", "aa:bb:cc"}};

    // The key b appears twice and out of alphabetical order, so a client that sorted or merged the
    // parameters would fail. In the value, @ becomes %40, the space +, the slash %2F and the
    // ampersand %26; an unescaped ampersand would start another parameter.
    const HttpResponse response = client.get(at("/echo"), {{"b", "2"}, {"a", "p@ss w/&"}, {"b", "1"}}, options);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "OK");
    EXPECT_EQ(response.body, R"({"ok": 1})");
    EXPECT_EQ(response.url, at("/echo?b=2&a=p%40ss+w%2F%26&b=1"));
    EXPECT_EQ(response.header("Content-Type"), "application/json");

    const auto sent = server.requests_to("/echo").at(0);
    EXPECT_EQ(sent.raw_query, "b=2&a=p%40ss+w%2F%26&b=1");
    EXPECT_EQ(sent.header("user-agent"), "Test Agent");
    EXPECT_EQ(sent.header("x-device-mac"), "aa:bb:cc");
    // Substrings are enough here, so the client may offer further encodings without breaking the
    // test.
    EXPECT_THAT(sent.header("accept-encoding"), HasSubstr("gzip"));
    EXPECT_THAT(sent.header("accept-encoding"), HasSubstr("deflate"));

    HttpOptions own_agent;
    own_agent.user_agent = "Other Agent";
    // The address already has a query, so the parameter must be joined with an ampersand, not a
    // second question mark. The agent in the options wins over the one given to the constructor.
    client.get(at("/echo?x=1"), {{"y", "2"}}, own_agent);
    const auto second = server.requests_to("/echo").at(1);
    EXPECT_EQ(second.raw_query, "x=1&y=2");
    EXPECT_EQ(second.header("user-agent"), "Other Agent");
}

TEST_F(HttpClientTest, ConsecutiveCallsReuseTheConnection) {
    server.on("/a", Reply::json("[]"));
    server.on("/b", Reply::text("x", 404));
    client.get(at("/a"));
    client.get(at("/b"));
    client.get(at("/a"), {{"n", "1"}});
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    // A new connection would normally come from another local port, so equal ports mean the
    // connection was reused. The 404 in the middle shows that an error status does not end it.
    EXPECT_EQ(log[1].remote_port, log[0].remote_port);
    EXPECT_EQ(log[2].remote_port, log[0].remote_port);
}

TEST_F(HttpClientTest, HeadersThatWouldSplitTheRequestAreRefused) {
    server.on("/echo", Reply::json("{}"));
    HttpOptions options;
    // CR LF ends a header line, so sending this value as it stands would turn its second half into
    // a header of its own.
    options.headers = {{"x-device-key", "abc\r\nX-Injected: 1"}};
    EXPECT_THROW(client.get(at("/echo"), {}, options), HttpError);
    // The refusal has to come before anything is sent, not after the server has answered.
    EXPECT_EQ(server.count("/echo"), 0u);
}

TEST_F(HttpClientTest, ErrorStatusesThrowOnlyWhenAsked) {
    struct Case {
        int status;
        const char* message;  // "" when the status is no error
    };
    const Case cases[] = {
        {201, ""},
        {404, "404 Client Error: Not Found for url: "},
        {401, "401 Client Error: Unauthorized for url: "},
        {500, "500 Server Error: Internal Server Error for url: "},
        {503, "503 Server Error: Service Unavailable for url: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = "/status" + std::to_string(c.status);
        server.on(path, Reply::text("body", c.status));
        // Without the option an error status is an ordinary result that the caller reads from the
        // response.
        EXPECT_EQ(client.get(at(path), {{"k", "v"}}).status, c.status);

        HttpOptions strict;
        strict.throw_on_error_status = true;
        // For 201 the strict call must return normally, and the rest of the loop body, which
        // expects an exception, is skipped.
        if (*c.message == '\0') {
            EXPECT_EQ(client.get(at(path), {}, strict).status, c.status);
            continue;
        }
        try {
            client.get(at(path), {{"k", "v"}}, strict);
            ADD_FAILURE() << "no error";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::status);
            EXPECT_EQ(error.status(), c.status);
            // The message ends with the full address including the query, so for 404 it closes
            // with "/status404?k=v".
            EXPECT_EQ(std::string(error.what()), c.message + at(path) + "?k=v");
        }
    }
}

TEST_F(HttpClientTest, FollowsRedirectsButNotForever) {
    // The first redirect gives only a path, which must be resolved against the current address;
    // the second gives a complete address and uses status 301.
    server.on("/start", Reply::redirect("/middle"));
    server.on("/middle", Reply::redirect(at("/end"), 301));
    server.on("/end", Reply::json("[1]"));
    const HttpResponse response = client.get(at("/start"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "[1]");
    // The address and headers reported are those of the last answer, not of the first request.
    EXPECT_EQ(response.url, at("/end"));
    EXPECT_EQ(response.header("content-type"), "application/json");

    server.on("/loop", Reply::redirect("/loop"));
    EXPECT_EQ(failure_kind("/loop"), HttpError::Kind::too_many_redirects);
    EXPECT_EQ(server.count("/loop"), 31u);  // the first request and 30 redirects
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAddressesAreUsed) {
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string address;
        const char* message;
    };
    // A parser could take "localhost:" for a scheme; the second case requires it to be reported as
    // a missing one. The last case has a valid scheme but nothing between the slashes where the
    // host belongs.
    const Case cases[] = {
        {"127.0.0.1:" + port + "/echo", "No scheme supplied"},
        {"localhost:" + port + "/echo", "No scheme supplied"},
        {"ftp://127.0.0.1:" + port + "/echo", "Unsupported scheme 'ftp'"},
        {"file:///etc/hostname", "Unsupported scheme 'file'"},
        {"http:///echo", "No host supplied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        try {
            client.get(c.address);
            ADD_FAILURE() << "no error";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::invalid_url);
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
    // Nor may a redirect lead elsewhere.
    server.on("/to-file", Reply::redirect("file:///etc/hostname"));
    server.on("/to-ftp", Reply::redirect("ftp://127.0.0.1:" + port + "/echo"));
    // A bad redirect target is reported with the same kind as a bad address passed in directly,
    // although the first request did succeed.
    EXPECT_EQ(failure_kind("/to-file"), HttpError::Kind::invalid_url);
    EXPECT_EQ(failure_kind("/to-ftp"), HttpError::Kind::invalid_url);
    // Several of the addresses above name this server's own port, so an attempt to use them could
    // show up in this count.
    EXPECT_EQ(server.count("/echo"), 0u);
}

TEST_F(HttpClientTest, CompressedBodiesAreUnpacked) {
    // The text is 20002 bytes of almost one repeated character, so it unpacks to far more than was
    // transferred.
    const std::string text = "[" + std::string(20000, '7') + "]";
    Reply gzip = Reply::json(text);
    gzip.gzip = true;
    server.on("/gzip", gzip);
    // Here the test compresses the body itself and names the encoding, while for gzip it only sets
    // a flag on the reply.
    server.on("/deflate", Reply::shared(std::make_shared<const std::string>(zelvo::test::deflate_compress(text)), "deflate"));
    for (const char* path : {"/gzip", "/deflate"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(client.get(at(path)).body, text);
    }
}

TEST_F(HttpClientTest, TimeOutBoundsEachWaitNotTheWholeTransfer) {
    // The body is 120 bytes, sent as 12 pieces of 10. At 250 ms each the transfer lasts about
    // three times the 1 s limit and must still succeed.
    const std::string long_body = "[" + std::string(118, '1') + "]";
    Reply trickle = Reply::json(long_body);
    trickle.trickle_bytes = 10;
    trickle.trickle_interval = 250ms;  // 3 s in all, never 1 s without data
    server.on("/trickle", trickle);
    server.on("/stall", Reply::stalled());
    Reply late = Reply::json("{}");
    // Five seconds is well past the limit, so the wait for the answer to begin is bounded too.
    late.delay = 5s;
    server.on("/late", late);

    HttpOptions options;
    options.timeout = 1s;
    EXPECT_EQ(client.get(at("/trickle"), {}, options).body, long_body);
    EXPECT_EQ(failure_kind("/stall", options), HttpError::Kind::timeout);
    EXPECT_EQ(failure_kind("/late", options), HttpError::Kind::timeout);
}

TEST_F(HttpClientTest, InterruptingTheCallingThreadStopsAStalledDownload) {
    server.on("/stall", Reply::stalled());
    server.on("/next", Reply::json("{}"));
    // Filled by the worker and read only after wait() has confirmed its end, so it needs no lock.
    std::vector<HttpError::Kind> kinds;
    // The interruption request belongs to a QThread, which is why this test does not use
    // std::thread.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        HttpOptions options;
        // Far longer than the test waits, so an early end can only come from the interruption and
        // not from the time limit.
        options.timeout = 10min;
        // Both calls run on the same thread because the request stays set until the thread
        // finishes; the second call must notice it before sending.
        for (const char* path : {"/stall", "/next"}) {
            try {
                client.get(at(path), {}, options);
            } catch (const HttpError& error) {
                kinds.push_back(error.kind());
            }
        }
    }));
    thread->start();
    // Interrupting before the request has arrived would test a call that never started rather than
    // a stalled one.
    ASSERT_TRUE(zelvo::test::wait_until([&] { return server.count("/stall") == 1; }));
    thread->requestInterruption();
    const bool stopped = thread->wait(QDeadlineTimer(30s));
    if (!stopped) {
        // Stopping the server should break the stalled call. The thread must end before its
        // QThread is destroyed, since destroying a running one aborts the program.
        server.stop();
        thread->wait();
    }
    ASSERT_TRUE(stopped) << "the interrupted call went on";
    // The call under way ends, and a later one on the same thread is not even sent.
    EXPECT_EQ(kinds, (std::vector{HttpError::Kind::cancelled, HttpError::Kind::cancelled}));
    EXPECT_EQ(server.count("/next"), 0u);
}

TEST_F(HttpClientTest, AnAbortFromAnotherThreadEndsTheCallAndStopsTheNextOnes) {
    zelvo::test::HeldAnswer held(Reply::json("{}"));
    server.on("/held", held.handler());
    server.on("/next", Reply::json("[1]"));
    HttpOptions options;
    options.timeout = 10min;
    // The options hold the abort object by shared pointer, so the test and the calls using these
    // options refer to one and the same object.
    options.abort = std::make_shared<zelvo::HttpAbort>();
    // Not aborted: an ordinary call.
    EXPECT_EQ(client.get(at("/next"), {}, options).body, "[1]");

    // Atomic because this thread polls it while the call runs. The worker sets it last, after
    // storing the kind, which is read only after join.
    std::atomic<bool> ended{false};
    std::optional<HttpError::Kind> kind;
    std::thread call([&] {
        try {
            client.get(at("/held"), {}, options);
        } catch (const HttpError& error) {
            kind = error.kind();
        }
        ended = true;
    });
    ASSERT_TRUE(zelvo::test::wait_until([&] { return held.arrived() == 1; }));
    options.abort->abort();
    const bool in_time = zelvo::test::wait_until([&] { return ended.load(); });
    // If the abort had no effect, handing out the held answer lets the call finish, so join
    // returns and the test fails instead of hanging.
    if (!in_time) held.release();
    call.join();
    ASSERT_TRUE(in_time) << "the aborted call waited for its answer";
    EXPECT_EQ(kind, HttpError::Kind::cancelled);

    // An abort is not used up by the call it ended: the same options stop this call as well.
    EXPECT_EQ(failure_kind("/next", options), HttpError::Kind::cancelled);
    EXPECT_EQ(server.count("/next"), 1u) << "sent before the abort only";
    // The client goes on for calls that are not aborted, on the connections it keeps.
    EXPECT_EQ(client.get(at("/next")).body, "[1]");
}

TEST_F(HttpClientTest, BrokenConnectionsAreConnectionErrors) {
    Reply drop = Reply::json("[1, 2, 3]");
    drop.failure = Reply::Failure::drop;
    server.on("/drop", drop);
    EXPECT_EQ(failure_kind("/drop"), HttpError::Kind::connection);

    // A second server is started only to obtain an address that was in use. Once it is destroyed
    // nothing should be listening there, and the attempt to connect fails.
    auto gone = std::make_unique<FakeHttpServer>();
    const std::string address = gone->base_url() + "/x";
    gone.reset();
    try {
        client.get(address);
        ADD_FAILURE() << "no error";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::connection);
        EXPECT_THAT(error.what(), HasSubstr("for url: " + address));
    }
}

TEST_F(HttpClientTest, CookiesComeBackAreReplacedAndDropped) {
    server.on("/echo", Reply::json("{}"));
    server.on("/set", with_cookies({"session=abc; Path=/; HttpOnly", "theme=dark; Path=/"}));
    // The session cookie gets a new value under the same name, while Max-Age=0 expires the theme
    // cookie at once, so only "session=xyz" is left.
    server.on("/change", with_cookies({"session=xyz; Path=/; HttpOnly", "theme=gone; Max-Age=0; Path=/"}));
    server.on("/login", [](const zelvo::test::Request&) {
        Reply reply = Reply::redirect("/echo");
        reply.headers.emplace_back("Set-Cookie", "token=t1; Path=/");
        return reply;
    });

    client.get(at("/set"));
    client.get(at("/echo"));
    // Only names and values go back to the server; attributes such as Path and HttpOnly are for
    // the client.
    EXPECT_EQ(server.requests_to("/echo").back().header("cookie"), "session=abc; theme=dark");

    client.get(at("/change"));
    client.get(at("/echo"));
    EXPECT_EQ(server.requests_to("/echo").back().header("cookie"), "session=xyz");

    client.get(at("/login"));  // set on the redirect, sent to its target
    EXPECT_THAT(server.requests_to("/echo").back().header("cookie"), HasSubstr("token=t1"));

    // Cookies belong to one client object, so a new one asking the same server sends none.
    HttpClient other;
    other.get(at("/echo"));
    EXPECT_EQ(server.requests_to("/echo").back().header("cookie"), "");
}

TEST_F(HttpClientTest, StreamHandsOutPiecesAfterTheHead) {
    std::string body;
    // The pieces 0 to 9 take 8 bytes each and 10 to 19 take 9, which makes 170 bytes, sent as ten
    // parts of 16 and one of 10.
    for (int i = 0; i < 20; ++i) body += "piece " + std::to_string(i) + ";";
    Reply trickle = Reply::text(body);
    trickle.trickle_bytes = 16;
    trickle.trickle_interval = 20ms;
    server.on("/file", trickle);

    std::vector<std::string> events;
    std::string received;
    int pieces = 0;
    const HttpResponse head = client.get_stream(
        at("/file"), {}, {},
        [&](std::string_view piece) {
            received.append(piece);
            ++pieces;
            // Consecutive pieces are folded into one entry because their number depends on how the
            // data arrives. The list then shows order alone: a head coming late or twice would
            // change it.
            if (events.empty() || events.back() != "piece") events.push_back("piece");
        },
        [&](const HttpResponse& response) {
            events.push_back("head " + std::to_string(response.status) + " " + response.header("content-type"));
        });
    EXPECT_EQ(events, (std::vector<std::string>{"head 200 text/plain", "piece"}));
    EXPECT_EQ(received, body);
    // Parts may be merged on the way, so an exact count cannot be expected; more than one shows
    // that the body was not collected first.
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(head.status, 200);
    // The body went to the handler, so the returned response carries only the head.
    EXPECT_TRUE(head.body.empty());
}

TEST_F(HttpClientTest, StreamStopsAtTheFirstErrorOfAHandlerOrTheStatus) {
    // The body goes out as 40 parts of 100 bytes, so most of it is still to come when the handler
    // throws on the first piece.
    Reply trickle = Reply::text(std::string(4000, 'x'));
    trickle.trickle_bytes = 100;
    trickle.trickle_interval = 10ms;
    server.on("/file", trickle);
    server.on("/missing", Reply::text("no such file", 404));

    int pieces = 0;
    try {
        client.get_stream(at("/file"), {}, {}, [&](std::string_view) {
            ++pieces;
            throw std::runtime_error("disk full");
        });
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // The handler's exception must come out with its own text, not replaced by a transfer
        // error.
        EXPECT_STREQ(error.what(), "disk full");
    }
    EXPECT_EQ(pieces, 1);

    HttpOptions strict;
    strict.throw_on_error_status = true;
    bool called = false;
    try {
        client.get_stream(
            at("/missing"), {}, strict, [&](std::string_view) { called = true; },
            [&](const HttpResponse&) { called = true; });
        ADD_FAILURE() << "no error";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.status(), 404);
    }
    EXPECT_FALSE(called);

    long seen = 0;
    // Without the option the 404 reaches the head handler like any other status, and the caller
    // must check it there.
    client.get_stream(at("/missing"), {}, {}, [](std::string_view) {},
                      [&](const HttpResponse& response) { seen = response.status; });
    EXPECT_EQ(seen, 404);
}

TEST_F(HttpClientTest, ConcurrentCallsGetTheirOwnAnswersAndShareCookies) {
    // Sends the caller's numbers back, so a mixed-up answer can be recognised: t=3 and i=17 give
    // {"t": "3", "i": "17"} and the cookie "t3=17".
    server.on("/who", [](const zelvo::test::Request& request) {
        const std::string thread = request.query_value("t");
        const std::string call = request.query_value("i");
        Reply reply = Reply::json(R"({"t": ")" + thread + R"(", "i": ")" + call + R"("})");
        reply.headers.emplace_back("Set-Cookie", "t" + thread + "=" + call + "; Path=/");
        return reply;
    });
    server.on("/echo", Reply::json("{}"));

    constexpr int threads = 6;
    constexpr int calls = 25;
    // Workers only count mismatches, atomically, and the check is made once after they have been
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is copied because the loop changes it; everything else captured by
        // reference outlives the joins.
        workers.emplace_back([&, t] {
            for (int i = 0; i < calls; ++i) {
                const auto response = client.get(at("/who"), {{"t", std::to_string(t)}, {"i", std::to_string(i)}});
                const auto value = response.json();
                if (value.at("t").as_string() != std::to_string(t) || value.at("i").as_string() != std::to_string(i))
                    ++wrong;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(wrong.load(), 0);

    client.get(at("/echo"));
    const std::string cookies = server.requests_to("/echo").back().header("cookie");
    // Calls within one thread run in sequence, so the last, numbered 25 - 1 = 24, leaves the final
    // value. A cookie lost to a simultaneous update would be missing here.
    for (int t = 0; t < threads; ++t) EXPECT_THAT(cookies, HasSubstr("t" + std::to_string(t) + "=24"));
}

TEST(HttpResponseJson, DecodesFromTheDeclaredCharset) {
    struct Case {
        const char* content_type;
        std::string body;
        std::string name;
    };
    // Without a charset the bytes are read as UTF-8, so a lone E9 becomes the replacement
    // character EF BF BD, while declared Latin-1 turns it into C3 A9. A quoted charset is
    // accepted, a leading byte order mark is dropped, and an unknown charset falls back to UTF-8.
    // The byte escapes stand outside the raw literals, where they would not be interpreted.
    const Case cases[] = {
        {"application/json", R"({"n": "caf)" "\xC3\xA9" R"("})", "caf\xC3\xA9"},
        {"application/json; charset=ISO-8859-1", R"({"n": "caf)" "\xE9" R"("})", "caf\xC3\xA9"},
        {"text/html", R"({"n": "caf)" "\xE9" R"("})", "caf\xEF\xBF\xBD"},  // undeclared Latin-1
        {"application/json; charset=\"UTF-8\"", "\xEF\xBB\xBF" R"({"n": "x"})", "x"},
        {"application/json; charset=no-such-charset", R"({"n": "caf)" "\xC3\xA9" R"("})", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content_type);
        HttpResponse response;
        response.headers = {{"content-type", c.content_type}};
        response.body = c.body;
        EXPECT_EQ(response.json().at("n").as_string(), c.name);
    }

    // A body that is not JSON surfaces as the parser's own exception, so callers of json() must
    // handle more than HttpError.
    HttpResponse html;
    html.body = "<html>";
    EXPECT_THROW(html.json(), zelvo::json_parse::ParseError);
}
