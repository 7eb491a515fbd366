#include "core/xtream_api.h"

#include "utils/mask.h"

#include "support/fake_http_server.h"
#include "support/held_answer.h"
#include "support/wait.h"
#include "utils/json_parse.h"
#include "utils/json_text.h"
#include "utils/url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace json = boost::json;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using zelvo::QueryArg;
using zelvo::XtreamAPI;
using zelvo::XtreamTimeouts;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

namespace {

constexpr const char* USER = "user@x";
constexpr const char* PASS = "p@ss w/&";
constexpr const char* CREDENTIALS_QUERY = "username=user%40x&password=p%40ss+w%2F%26";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines a call wrote to standard output.
std::vector<std::string> printed(const std::function<void()>& call) {
    testing::internal::CaptureStdout();
    call();
    return lines_of(testing::internal::GetCapturedStdout());
}

void expect_masked(const std::string& text) {
    for (const char* secret : {"user@x", "user%40x", "p@ss", "p%40ss"}) EXPECT_THAT(text, Not(HasSubstr(secret)));
}

class XtreamApiTest : public testing::Test {
protected:
    std::unique_ptr<XtreamAPI> make_api(XtreamTimeouts timeouts = {1s, 1s}) const {
        return std::make_unique<XtreamAPI>(server.base_url() + "/", USER, PASS, timeouts);
    }

    FakeHttpServer server;
};

}  // namespace

TEST(XtreamApiAddress, KeepsSchemeAndNetworkLocationOrTheTrimmedAddress) {
    struct Case {
        const char* address;
        const char* url;
    };
    const Case cases[] = {
        {"HTTP://Example.COM:8080/get.php?username=a&password=b&type=m3u_plus", "http://Example.COM:8080"},
        {"https://host.tv/", "https://host.tv"},
        {"http://me:secret@host.tv:81/path/", "http://me:secret@host.tv:81"},
        {"  http://host.tv:80/x", "http://host.tv:80"},
        {"127.0.0.1:8080/", "127.0.0.1:8080"},
        {"host.tv:8080///", "host.tv:8080"},
        {"host.tv", "host.tv"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const XtreamAPI api(c.address, "u", "p");
        EXPECT_EQ(api.url(), c.url);
        EXPECT_EQ(api.base_api_url(), std::string(c.url) + "/player_api.php");
    }
    const XtreamAPI api("http://h", USER, PASS);
    EXPECT_EQ(api.username(), USER);
    EXPECT_EQ(api.password(), PASS);
    EXPECT_EQ(api.user_agent(), "Marlenta Player");
    EXPECT_EQ(api.last_error(), std::nullopt);
}

TEST_F(XtreamApiTest, SignInIsAcceptedRefusedOrFailsWithAMaskedError) {
    enum class Outcome { accepted, refused, error };
    struct Case {
        const char* name;
        Reply reply;
        Outcome outcome;
        const char* error = "";  // part of last_error
    };
    const Case cases[] = {
        {"auth 1", Reply::json(R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {"port": "80"}})"),
         Outcome::accepted},
        {"auth 1.0", Reply::json(R"({"user_info": {"auth": 1.0}})"), Outcome::accepted},
        {"auth true", Reply::json(R"({"user_info": {"auth": true}})"), Outcome::accepted},
        {"auth text 1", Reply::json(R"({"user_info": {"auth": "1"}})"), Outcome::refused},
        {"auth 0", Reply::json(R"({"user_info": {"auth": 0}})"), Outcome::refused},
        {"auth missing", Reply::json(R"({"user_info": {"status": "Active"}})"), Outcome::refused},
        {"user_info missing", Reply::json(R"({"server_info": {}})"), Outcome::refused},
        {"a list", Reply::json(R"([{"user_info": {"auth": 1}}])"), Outcome::refused},
        {"user_info null", Reply::json(R"({"user_info": null})"), Outcome::error, "user_info is null"},
        {"user_info number", Reply::json(R"({"user_info": 1})"), Outcome::error, "user_info is a number"},
        {"a bare number", Reply::json("1"), Outcome::error, "Unexpected sign-in answer: a number"},
        {"null", Reply::json("null"), Outcome::error, "Unexpected sign-in answer: null"},
        {"html", Reply::text("<html>Login</html>", 200, "text/html"), Outcome::error, "Invalid JSON"},
        {"401", Reply::json(R"({"user_info": {"auth": 1}})", 401), Outcome::error, "401 Client Error"},
        {"404", Reply::text("missing", 404), Outcome::error, "404 Client Error: Not Found for url: "},
        {"500", Reply::text("oops", 500), Outcome::error, "500 Server Error"},
        {"stall", Reply::stalled(), Outcome::error, "Timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on_action("", c.reply);
        const auto api = make_api();
        std::optional<json::object> answer;
        const auto lines = printed([&] { answer = api->authenticate(); });

        switch (c.outcome) {
            case Outcome::accepted:
                ASSERT_TRUE(answer.has_value());
                EXPECT_EQ(json::value(*answer), zelvo::json_parse::parse(c.reply.body));
                EXPECT_TRUE(lines.empty());
                EXPECT_EQ(api->last_error(), std::nullopt);
                break;
            case Outcome::refused:
                EXPECT_FALSE(answer.has_value());
                EXPECT_TRUE(lines.empty());
                EXPECT_EQ(api->last_error(), std::nullopt);
                break;
            case Outcome::error:
                EXPECT_FALSE(answer.has_value());
                ASSERT_TRUE(api->last_error().has_value());
                const std::string error = *api->last_error();
                EXPECT_THAT(error, HasSubstr(c.error));
                expect_masked(error);
                EXPECT_EQ(lines, std::vector<std::string>{"Authentication failed: " + error});
                break;
        }
    }
    EXPECT_EQ(server.action_requests("").back().raw_query, CREDENTIALS_QUERY);
}

TEST_F(XtreamApiTest, StatusErrorsShowTheHostAndMaskTheCredentials) {
    server.on_action("", Reply::text("oops", 500));
    const auto api = make_api();
    printed([&] { api->authenticate(); });
    EXPECT_EQ(api->last_error(), "500 Server Error: Internal Server Error for url: " + server.base_url() +
                                     "/player_api.php?username=***&password=***");
}

TEST_F(XtreamApiTest, ALaterRefusalOrSuccessKeepsTheEarlierError) {
    const auto api = make_api();
    server.on_action("", Reply::text("oops", 500));
    printed([&] { api->authenticate(); });
    const auto error = api->last_error();
    ASSERT_TRUE(error.has_value());

    server.on_action("", Reply::json(R"({"user_info": {"auth": 0}})"));
    EXPECT_FALSE(api->authenticate().has_value());
    EXPECT_EQ(api->last_error(), error);

    server.on_action("", Reply::json(R"({"user_info": {"auth": 1}})"));
    EXPECT_TRUE(api->authenticate().has_value());
    EXPECT_EQ(api->last_error(), error);
}

TEST_F(XtreamApiTest, AnAddressWithoutSchemeFailsEveryRequest) {
    const std::string address = "127.0.0.1:" + std::to_string(server.port()) + "/";
    XtreamAPI api(address, USER, PASS);
    EXPECT_EQ(api.url(), address.substr(0, address.size() - 1));
    std::vector<std::string> lines = printed([&] { EXPECT_FALSE(api.authenticate().has_value()); });
    ASSERT_TRUE(api.last_error().has_value());
    EXPECT_THAT(*api.last_error(), HasSubstr("No scheme supplied"));
    expect_masked(*api.last_error());
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(XtreamApiTest, QueriesCarryTheValuesInOrderFormEncoded) {
    server.on("/player_api.php", Reply::json("[]"));
    const auto api = make_api();
    struct Case {
        const char* name;
        std::function<void(XtreamAPI&)> call;
        std::string query;  // after the credentials
    };
    const Case cases[] = {
        {"sign-in", [](XtreamAPI& a) { a.authenticate(); }, ""},
        {"live categories", [](XtreamAPI& a) { a.get_live_categories(); }, "&action=get_live_categories"},
        {"live streams", [](XtreamAPI& a) { a.get_live_streams(); }, "&action=get_live_streams"},
        {"live streams, empty text", [](XtreamAPI& a) { a.get_live_streams(""); }, "&action=get_live_streams"},
        {"live streams, 0", [](XtreamAPI& a) { a.get_live_streams(0); }, "&action=get_live_streams"},
        {"live streams, JSON null", [](XtreamAPI& a) { a.get_live_streams(json::value()); },
         "&action=get_live_streams"},
        {"live streams, id", [](XtreamAPI& a) { a.get_live_streams("12"); },
         "&action=get_live_streams&category_id=12"},
        {"vod categories", [](XtreamAPI& a) { a.get_vod_categories(); }, "&action=get_vod_categories"},
        {"vod streams, number", [](XtreamAPI& a) { a.get_vod_streams(7); }, "&action=get_vod_streams&category_id=7"},
        {"vod streams, record value", [](XtreamAPI& a) { a.get_vod_streams(json::value("a b/c")); },
         "&action=get_vod_streams&category_id=a+b%2Fc"},
        {"series categories", [](XtreamAPI& a) { a.get_series_categories(); }, "&action=get_series_categories"},
        {"series, 0", [](XtreamAPI& a) { a.get_series(0); }, "&action=get_series"},
        {"series, id", [](XtreamAPI& a) { a.get_series("3"); }, "&action=get_series&category_id=3"},
        {"series info", [](XtreamAPI& a) { a.get_series_info(55); }, "&action=get_series_info&series_id=55"},
        {"vod info", [](XtreamAPI& a) { a.get_vod_info("9"); }, "&action=get_vod_info&vod_id=9"},
        {"epg", [](XtreamAPI& a) { a.get_epg(4); }, "&action=get_simple_data_table&stream_id=4"},
        {"epg, limit", [](XtreamAPI& a) { a.get_epg(4, 10); }, "&action=get_simple_data_table&stream_id=4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        c.call(*api);
        const auto log = server.requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, "GET");
        EXPECT_EQ(log[0].path, "/player_api.php");
        EXPECT_EQ(log[0].raw_query, CREDENTIALS_QUERY + c.query);
        EXPECT_EQ(log[0].header("user-agent"), "Marlenta Player");
    }
}

TEST_F(XtreamApiTest, AnswersComeBackExactlyAsDecoded) {
    const auto api = make_api();
    const char* bodies[] = {
        R"([{"stream_id": 1, "name": "B", "rating": 12.0, "added": "1700000000"}, {"stream_id": 2}])",
        R"({"info": {"plot": "Caf\u00e9", "rating": 7.3}, "movie_data": {"stream_id": 9}})",
        "null",
        R"("text")",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        server.on_action("get_vod_info", Reply::json(body));
        EXPECT_EQ(zelvo::json_text::dump(api->get_vod_info(9)), body);
    }
}

TEST_F(XtreamApiTest, FailedCallsGiveAnEmptyListAndOneMaskedLine) {
    Reply drop = Reply::json("[1, 2]");
    drop.failure = Reply::Failure::drop;
    struct Case {
        const char* name;
        Reply reply;
        std::string line;  // the start of the line
    };
    const std::string page =
        server.base_url() + "/player_api.php?username=***&password=***&action=get_vod_info&vod_id=1";
    const Case cases[] = {
        {"404", Reply::text("missing", 404), "Request failed: 404 Client Error: Not Found for url: " + page},
        {"500", Reply::json(R"({"error": 1})", 500), "Request failed: 500 Server Error: Internal Server Error"},
        {"not JSON", Reply::text("<html>", 200, "text/html"), "Request failed: Invalid JSON"},
        {"empty body", Reply::text("", 200), "Request failed: Invalid JSON"},
        {"stall", Reply::stalled(), "Request failed: Timed out"},
        {"dropped", drop, "Request failed: Connection error"},
    };
    const auto api = make_api();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on_action("get_vod_info", c.reply);
        json::value answer;
        const auto lines = printed([&] { answer = api->get_vod_info(1); });
        EXPECT_EQ(answer, json::array());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], StartsWith(c.line));
        expect_masked(lines[0]);
    }
    EXPECT_EQ(api->last_error(), std::nullopt);
}

// What is drawn on the GUI thread is bounded: a details, guide, sign-in or category answer over the
// bound fails like any failed request; a whole catalogue list is not bounded.
TEST_F(XtreamApiTest, SmallAnswersOverTheBoundFailAndCatalogueListsAreNotBounded) {
    const auto answer_of = [](std::size_t size) {
        const std::string head = R"({"info": {"plot": ")";
        const std::string tail = R"("}})";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    const std::string at_bound = answer_of(zelvo::SMALL_ANSWER_MAX_BYTES);
    const std::string over = answer_of(zelvo::SMALL_ANSWER_MAX_BYTES + 1);
    struct Case {
        const char* action;
        std::function<json::value(XtreamAPI&)> call;
        bool bounded;
    };
    const Case cases[] = {
        {"get_vod_info", [](XtreamAPI& api) { return api.get_vod_info(1); }, true},
        {"get_series_info", [](XtreamAPI& api) { return api.get_series_info(1); }, true},
        {"get_simple_data_table", [](XtreamAPI& api) { return api.get_epg(1); }, true},
        {"get_vod_categories", [](XtreamAPI& api) { return api.get_vod_categories(); }, true},
        {"get_vod_streams", [](XtreamAPI& api) { return api.get_vod_streams(); }, false},
    };
    // Sixteen megabytes may pause for over a second on a loaded machine: no time-out is tested here.
    const auto api = make_api({30s, 30s});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        server.on_action(c.action, Reply::json(at_bound));
        EXPECT_TRUE(c.call(*api).is_object()) << "an answer of exactly the bound is read";
        server.on_action(c.action, Reply::json(over));
        json::value answer;
        const auto lines = printed([&] { answer = c.call(*api); });
        if (c.bounded) {
            EXPECT_EQ(answer, json::array());
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_THAT(lines[0], StartsWith("Request failed: Response too large"));
            expect_masked(lines[0]);
        } else {
            EXPECT_TRUE(answer.is_object());
        }
    }
    server.on_action("", Reply::json(R"({"user_info": {"auth": 1, "pad": ")" + std::string(zelvo::SMALL_ANSWER_MAX_BYTES, 'x') +
                                        R"("}})"));
    EXPECT_FALSE(api->authenticate().has_value());
    EXPECT_THAT(api->last_error().value_or(""), StartsWith("Response too large"));
}

TEST_F(XtreamApiTest, RedirectsAreFollowedAndCookiesSentBack) {
    Reply signed_in = Reply::json(R"({"user_info": {"auth": 1}})");
    signed_in.headers.emplace_back("Set-Cookie", "PHPSESSID=s1; Path=/");
    server.on_action("", signed_in);
    server.on_action("get_live_categories", Reply::redirect("/moved"));
    server.on("/moved", Reply::json(R"([{"category_id": "1", "category_name": "News"}])"));
    const auto api = make_api();

    ASSERT_TRUE(api->authenticate().has_value());
    const json::value categories = api->get_live_categories();
    EXPECT_EQ(zelvo::json_text::dump(categories), R"([{"category_id": "1", "category_name": "News"}])");
    EXPECT_EQ(server.action_requests("get_live_categories").at(0).header("cookie"), "PHPSESSID=s1");
    EXPECT_EQ(server.requests_to("/moved").at(0).header("cookie"), "PHPSESSID=s1");
}

TEST_F(XtreamApiTest, ASteadyTrickleArrivesWholeWhileAStallFails) {
    std::string list = "[";
    for (int i = 0; i < 30; ++i) list += (i ? ", " : "") + std::to_string(i);
    list += "]";
    Reply trickle = Reply::json(list);
    trickle.trickle_bytes = 8;
    trickle.trickle_interval = 200ms;  // longer than the time-out in all
    server.on_action("get_live_streams", trickle);
    server.on_action("get_vod_streams", Reply::stalled());
    // Ten pieces per time-out, so that a busy machine delaying one piece cannot look like a stall.
    const auto api = make_api({2s, 2s});

    std::vector<std::string> lines = printed([&] { EXPECT_EQ(zelvo::json_text::dump(api->get_live_streams()), list); });
    EXPECT_TRUE(lines.empty());
    lines = printed([&] { EXPECT_EQ(api->get_vod_streams(), json::array()); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith("Request failed: Timed out"));
}

TEST_F(XtreamApiTest, SmallAnswersHaveADeadlineThatATrickleCannotStretch) {
    std::string list = "[";
    for (int i = 0; i < 30; ++i) list += (i ? ", " : "") + std::to_string(i);
    list += "]";
    // Keeps every wait for data short, but takes several times the deadline in all.
    Reply trickle = Reply::json(list);
    trickle.trickle_bytes = 8;
    trickle.trickle_interval = 150ms;
    for (const char* action : {"get_vod_info", "get_series_info", "get_simple_data_table", "get_live_categories",
                               "get_vod_categories", "get_series_categories", "get_live_streams"})
        server.on_action(action, trickle);
    server.on_action("", trickle);
    const auto api = make_api({200ms, 200ms});

    struct Case {
        const char* name;
        std::function<bool()> call;  // true when the answer came whole
    };
    const Case cases[] = {
        {"sign-in", [&] { return api->authenticate().has_value() || !api->last_error(); }},
        {"film details", [&] { return api->get_vod_info(1) != json::array(); }},
        {"series details", [&] { return api->get_series_info(1) != json::array(); }},
        {"programme guide", [&] { return api->get_epg(1) != json::array(); }},
        {"live categories", [&] { return api->get_live_categories() != json::array(); }},
        {"film categories", [&] { return api->get_vod_categories() != json::array(); }},
        {"series categories", [&] { return api->get_series_categories() != json::array(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = printed([&] { EXPECT_FALSE(c.call()); });
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], HasSubstr("Timed out"));
    }
    // A catalogue download keeps only the rule for stalls.
    EXPECT_EQ(zelvo::json_text::dump(api->get_live_streams()), list);
}

// A guide whose answer is no longer wanted is aborted: it ends while the provider still holds it,
// without a line, and one aborted before it is sent never reaches the provider.
TEST_F(XtreamApiTest, AnAbortedGuideRequestEndsAtOnceAndSaysNothing) {
    zelvo::test::HeldAnswer held(Reply::json(R"({"epg_listings": []})"));
    server.on_action("get_simple_data_table", held.handler());
    const auto api = make_api({30s, 30s});
    const auto abort = std::make_shared<zelvo::HttpAbort>();
    std::atomic<bool> ended{false};
    json::value answer;
    testing::internal::CaptureStdout();
    std::thread call([&] {
        answer = api->get_epg(7, nullptr, {}, abort);
        ended = true;
    });
    ASSERT_TRUE(zelvo::test::wait_until([&] { return held.arrived() == 1; }));
    abort->abort();
    const bool in_time = zelvo::test::wait_until([&] { return ended.load(); });
    if (!in_time) held.release();
    call.join();
    EXPECT_TRUE(in_time) << "the aborted request waited for the held answer";
    EXPECT_EQ(answer, json::array());
    EXPECT_EQ(api->get_epg(8, nullptr, {}, abort), json::array());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(server.action_requests("get_simple_data_table").size(), 1u);
}

TEST_F(XtreamApiTest, CallsFromSeveralThreadsWhileSigningIn) {
    const auto answer = [](const std::string& action) {
        Reply reply = Reply::json(R"([{"action": ")" + action + R"("}])");
        reply.delay = 2ms;
        return reply;
    };
    for (const char* action : {"get_live_streams", "get_vod_streams", "get_series"})
        server.on_action(action, answer(action));
    std::atomic<int> sign_ins{0};
    server.on_action("", [&](const zelvo::test::Request&) {
        return sign_ins++ % 2 == 0 ? Reply::text("busy", 503) : Reply::json(R"({"user_info": {"auth": 1}})");
    });
    const auto api = make_api({5s, 5s});

    constexpr int calls = 20;
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    const std::vector<std::pair<std::string, std::function<json::value()>>> jobs = {
        {"get_live_streams", [&] { return api->get_live_streams(); }},
        {"get_vod_streams", [&] { return api->get_vod_streams(); }},
        {"get_series", [&] { return api->get_series(); }},
    };
    for (const auto& [action, call] : jobs) {
        workers.emplace_back([&, action = action, call = call] {
            for (int i = 0; i < calls; ++i) {
                const json::value value = call();
                if (!value.is_array() || value.as_array().size() != 1 ||
                    value.as_array()[0].at("action").as_string() != action)
                    ++wrong;
                const auto error = api->last_error();
                if (error && error->find("503 Server Error") == std::string::npos) ++wrong;
            }
        });
    }
    int accepted = 0;
    std::vector<std::string> lines = printed([&] {
        for (int i = 0; i < calls; ++i) accepted += api->authenticate().has_value() ? 1 : 0;
    });
    for (auto& worker : workers) worker.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(accepted, calls / 2);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(calls / 2));
    EXPECT_THAT(api->last_error().value_or(""), StartsWith("503 Server Error: Service Unavailable"));
}

TEST(XtreamApiStreamUrl, BuildsAddressesForTheThreeKindsOnly) {
    const XtreamAPI api("http://tv.example:8080/get.php?x=1", "joe", "pa/ss");
    struct Case {
        QueryArg stream_id;
        QueryArg extension;
        const char* kind;  // nullptr: the default
        const char* address;
    };
    const Case cases[] = {
        {101, "ts", nullptr, "http://tv.example:8080/live/joe/pa%2Fss/101.ts"},
        {"55", "mkv", "movie", "http://tv.example:8080/movie/joe/pa%2Fss/55.mkv"},
        {json::value(7), json::value("mp4"), "series", "http://tv.example:8080/series/joe/pa%2Fss/7.mp4"},
        {101, "ts", "live", "http://tv.example:8080/live/joe/pa%2Fss/101.ts"},
        {101, "mp4", "movies", ""},
        {101, "mp4", "Live", ""},
        {101, "mp4", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind ? c.kind : "default");
        const std::string address =
            c.kind ? api.get_stream_url(c.stream_id, c.extension, c.kind) : api.get_stream_url(c.stream_id, c.extension);
        EXPECT_EQ(address, c.address);
        // The client's account is known to the masking of stream addresses, "/" and all.
        if (!address.empty()) {
            EXPECT_THAT(zelvo::mask_stream_url(address), Not(HasSubstr("ss/")));
        }
    }
}

// A value that holds what ends a path segment, starts a query or a fragment, or is no URL character
// at all reaches the provider whole; ids and extensions go as they are.
TEST(XtreamApiStreamUrl, TheUserNameAndPasswordArePathSegments) {
    struct Case {
        const char* username;
        const char* password;
        const char* address;
    };
    const Case cases[] = {
        {"joe", "p#ss?w", "http://h/movie/joe/p%23ss%3Fw/5.mp4"},
        {"jo e", "100%", "http://h/movie/jo%20e/100%25/5.mp4"},
        {"a:b@c", "ş/é", "http://h/movie/a%3Ab%40c/%C5%9F%2F%C3%A9/5.mp4"},
        // Unreserved characters and sub-delimiters stay.
        {"A-z_0.9~", "!$&'()*+,;=", "http://h/movie/A-z_0.9~/!$&'()*+,;=/5.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        const XtreamAPI api("http://h", c.username, c.password);
        const std::string address = api.get_stream_url("5", "mp4", "movie");
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(zelvo::url::split(address).fragment, "");
        EXPECT_EQ(zelvo::url::split(address).query, "");
        EXPECT_EQ(zelvo::mask_stream_url(address), "http://h/movie/***/***/5.mp4");
        EXPECT_EQ(zelvo::mask_credentials(address, c.username, c.password), "http://h/movie/***/***/5.mp4");
    }
}

TEST_F(XtreamApiTest, ASharedPayloadOutlivesItsClient) {
    server.on_action("get_vod_streams", Reply::json(R"([{"stream_id": 1, "name": "A film with a long name"}])"));
    auto api = make_api();
    zelvo::JsonPayload payload = api->_make_shared_request(
        {{"username", USER}, {"password", PASS}, {"action", "get_vod_streams"}, {"category_id", nullptr}});
    api.reset();
    server.stop();
    ASSERT_TRUE(payload);
    EXPECT_EQ(zelvo::json_text::dump(*payload), R"([{"stream_id": 1, "name": "A film with a long name"}])");
    EXPECT_EQ(server.requests().at(0).raw_query, std::string(CREDENTIALS_QUERY) + "&action=get_vod_streams");
}
