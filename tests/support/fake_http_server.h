#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace zelvo::test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One scripted answer of the fake server.
struct Reply {
    enum class Failure {
        none,
        stall,  // headers and the first piece of the body are sent, then nothing until stall_for passes
        drop,   // the connection closes after the headers, before the promised body
    };

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    Pairs headers;
    std::chrono::milliseconds delay{0};  // wait before anything is sent
    bool gzip = false;                   // body sent gzip-compressed with Content-Encoding
    std::string redirect_to;             // Location header (status 302 unless set otherwise)
    Failure failure = Failure::none;
    std::chrono::milliseconds stall_for{0};  // 0: until the server stops
    // Body sent in pieces of trickle_bytes with trickle_interval between them (0: all at once).
    std::size_t trickle_bytes = 0;
    std::chrono::milliseconds trickle_interval{0};
    // A large body sent as it is: never copied, never compressed by the server. content_encoding
    // names how it was compressed beforehand ("gzip", "deflate"), "" for none.
    std::shared_ptr<const std::string> shared_body;
    std::string content_encoding;

    static Reply json(std::string body, int status = 200);
    static Reply text(std::string body, int status = 200, std::string content_type = "text/plain");
    static Reply redirect(std::string location, int status = 302);
    static Reply stalled(std::chrono::milliseconds stall_for = {});
    static Reply shared(std::shared_ptr<const std::string> body, std::string content_encoding = {});
};

// One request as the fake server saw it.
struct Request {
    std::string method;
    std::string path;
    std::string raw_query;  // as sent, without "?"
    Pairs query;            // decoded, in the order sent
    Pairs headers;          // names in lower case
    std::string body;
    int remote_port = 0;  // the same for requests that came over one kept-alive connection

    // The first value, or "" when absent.
    std::string query_value(const std::string& name) const;
    bool has_query(const std::string& name) const;
    std::string header(const std::string& name) const;
    std::vector<std::string> query_names() const;
};

using Handler = std::function<Reply(const Request&)>;

using RequestObserver = std::function<void(const Request&)>;

// An HTTP server on 127.0.0.1 with a random port, on threads of its own, answering from a script.
// Unscripted paths answer 404. Every request is logged before it is answered.
class FakeHttpServer {
public:
    FakeHttpServer();
    // A fixed port; 0 picks a free one. Throws when the port cannot be bound.
    explicit FakeHttpServer(int port);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string base_url() const;

    void on(const std::string& path, Reply reply);
    void on(const std::string& path, Handler handler);
    // Answers of "/player_api.php" chosen by the "action" query value; "" is the sign-in (no action).
    void on_action(const std::string& action, Reply reply);
    void on_action(const std::string& action, Handler handler);
    // Answers every path that starts with the prefix and has no exact script; the longest prefix wins.
    void on_prefix(const std::string& prefix, Handler handler);
    // Called with every request as it is logged, on the server's thread, before it is answered.
    void set_request_observer(RequestObserver observer);

    std::vector<Request> requests() const;
    std::vector<Request> requests_to(const std::string& path) const;
    std::size_t count(const std::string& path) const;
    // Requests to "/player_api.php" with this action ("" = sign-in).
    std::vector<Request> action_requests(const std::string& action) const;
    void clear_requests();

    // Stops answering; waits cut short. Also done by the destructor.
    void stop();

private:
    Reply answer(const Request& request);
    bool wait_or_stopped(std::chrono::milliseconds duration);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopped_cv_;
    bool stopped_ = false;
    std::map<std::string, Handler> paths_;
    std::map<std::string, Handler> actions_;
    std::map<std::string, Handler> prefixes_;
    RequestObserver observer_;
    std::vector<Request> log_;
};

// Gzip of a body (for scripted replies and fixtures).
std::string gzip_compress(const std::string& data);
// The zlib stream that "Content-Encoding: deflate" names.
std::string deflate_compress(const std::string& data);

}  // namespace zelvo::test
