#include "support/fake_http_server.h"

#include "utils/url.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zelvo::test {
namespace {

std::string lower(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for a negative char, which
    // bytes above 127 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Pairs decode_query(const std::string& raw) {
    // Keep blank values: the log shows what was sent, not what a parser would keep.
    url::QueryItems items = url::parse_query(raw, true);
    return Pairs(items.begin(), items.end());
}

}  // namespace

Reply Reply::json(std::string body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

Reply Reply::text(std::string body, int status, std::string content_type) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.content_type = std::move(content_type);
    return reply;
}

Reply Reply::redirect(std::string location, int status) {
    Reply reply;
    reply.status = status;
    reply.redirect_to = std::move(location);
    reply.content_type = "text/plain";
    return reply;
}

Reply Reply::stalled(std::chrono::milliseconds stall_for) {
    Reply reply;
    reply.failure = Failure::stall;
    reply.stall_for = stall_for;
    // One byte of an unfinished JSON array, so the client gets the start of a body and then waits
    // for the rest.
    reply.body = "[";
    return reply;
}

Reply Reply::shared(std::shared_ptr<const std::string> body, std::string content_encoding) {
    Reply reply;
    // Only the pointer is held, so the copies of a Reply made for each request stay cheap however
    // large the body is.
    reply.shared_body = std::move(body);
    reply.content_encoding = std::move(content_encoding);
    return reply;
}

// A blank value and a missing name both give ""; has_query() tells them apart.
std::string Request::query_value(const std::string& name) const {
    for (const auto& [key, value] : query) {
        if (key == name) return value;
    }
    return {};
}

bool Request::has_query(const std::string& name) const {
    return std::any_of(query.begin(), query.end(), [&](const auto& item) { return item.first == name; });
}

std::string Request::header(const std::string& name) const {
    // The server stores header names in lower case, so lowering the wanted name is enough for a
    // case-insensitive match.
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers) {
        if (key == wanted) return value;
    }
    return {};
}

std::vector<std::string> Request::query_names() const {
    std::vector<std::string> names;
    for (const auto& item : query) names.push_back(item.first);
    return names;
}

std::string gzip_compress(const std::string& data) {
    z_stream stream{};
    // 15 is the largest window (32 KB); adding 16 makes zlib write a gzip header and trailer
    // instead of its own.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // The buffer must hold the whole result, because deflate() is called once with Z_FINISH and
    // anything short of Z_STREAM_END counts as failure.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    // Ended before the check, so the stream's memory is freed on the throwing path too; total_out
    // stays readable afterwards.
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(stream.total_out);
    return out;
}

std::string deflate_compress(const std::string& data) {
    // size goes in as the worst-case capacity and comes back from compress2 as the real length, to
    // which the string is then cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

FakeHttpServer::FakeHttpServer() : FakeHttpServer(0) {}

FakeHttpServer::FakeHttpServer(int port) : server_(std::make_unique<httplib::Server>()) {
    // A delayed, stalled or held answer occupies its worker until it ends, so there are enough
    // threads to serve other requests meanwhile. The server takes ownership of the pool.
    server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // An idle kept-alive connection also occupies a worker; one second limits how long.
    server_->set_keep_alive_timeout(1);
    // Headers and body go out in separate writes; without this, Nagle and delayed ACKs add ~40 ms a reply.
    server_->set_tcp_nodelay(true);
    // The library's default adds SO_REUSEPORT, which would let a second server share a fixed port.
    server_->set_socket_options([](int sock) {
        int yes = 1;
        // Lets a fixed port be bound again while old connections to it are still in TIME_WAIT.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });

    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        Request request;
        request.method = req.method;
        request.path = req.path;
        // Taken from the target as sent: "/a?x=1&y=" gives "x=1&y=". Without a "?" it stays empty.
        if (const auto q = req.target.find('?'); q != std::string::npos) request.raw_query = req.target.substr(q + 1);
        request.query = decode_query(request.raw_query);
        for (const auto& [name, value] : req.headers) request.headers.emplace_back(lower(name), value);
        request.body = req.body;
        request.remote_port = req.remote_port;
        RequestObserver observer;
        {
            // The request is in the log before its answer is chosen, so a test can see it while
            // the answer is still held back. The observer is copied here and called after the lock
            // is gone, since it may ask for the log itself.
            std::lock_guard lock(mutex_);
            log_.push_back(request);
            observer = observer_;
        }
        if (observer) observer(request);

        const Reply reply = answer(request);
        // A stop during the delay ends the wait early, and the scripted reply is given up for a
        // 503.
        if (reply.delay.count() > 0 && !wait_or_stopped(reply.delay)) {
            res.status = 503;
            return;
        }
        // The library cuts the body to the asked range but leaves the status as set.
        res.status = reply.status == 200 && !req.ranges.empty() ? 206 : reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (!reply.redirect_to.empty()) res.set_header("Location", reply.redirect_to);

        if (reply.failure == Reply::Failure::drop) {
            // Promise a body, then close without sending it.
            res.set_content_provider(
                reply.body.size() + 1024, reply.content_type,
                [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (reply.failure == Reply::Failure::stall) {
            // The provider runs after this handler has returned, when reply no longer exists, so
            // it captures copies.
            const std::string first = reply.body;
            const auto stall_for = reply.stall_for;
            res.set_content_provider(
                first.size() + 1024, reply.content_type,
                [this, first, stall_for](size_t offset, size_t, httplib::DataSink& sink) {
                    // The library calls again with offset at the bytes sent so far. For the body
                    // "[" 1025 bytes are promised: the call at offset 0 sends one, the call at
                    // offset 1 waits and returns false, which closes the connection. An empty body
                    // goes straight to the wait.
                    if (offset == 0 && !first.empty()) {
                        sink.write(first.data(), first.size());
                        return true;
                    }
                    // With stall_for at 0 the hour is just an upper bound; stop() normally ends
                    // the wait.
                    wait_or_stopped(stall_for.count() > 0 ? stall_for : std::chrono::hours(1));
                    return false;
                });
            return;
        }

        if (reply.shared_body || reply.gzip || reply.trickle_bytes > 0) {
            // A shared body wins over body and gzip: it is sent as it is, and only
            // content_encoding decides its header.
            std::shared_ptr<const std::string> shared = reply.shared_body;
            if (!shared) shared = std::make_shared<const std::string>(reply.gzip ? gzip_compress(reply.body) : reply.body);
            if (reply.shared_body) {
                if (!reply.content_encoding.empty()) res.set_header("Content-Encoding", reply.content_encoding);
            } else if (reply.gzip) {
                res.set_header("Content-Encoding", "gzip");
            }
            // A content provider keeps the server from compressing the body once more.
            const auto piece = reply.trickle_bytes > 0 ? reply.trickle_bytes : shared->size();
            const auto interval = reply.trickle_interval;
            res.set_content_provider(
                shared->size(), reply.content_type,
                [this, shared, piece, interval](size_t offset, size_t, httplib::DataSink& sink) {
                    // The wait comes before each piece but the first. Ten bytes with trickle_bytes
                    // 4 go out as 4, 4 and 2 at offsets 0, 4 and 8, with two waits. A stop in
                    // between breaks the body off.
                    if (offset > 0 && interval.count() > 0 && !wait_or_stopped(interval)) return false;
                    const size_t n = std::min(piece, shared->size() - offset);
                    return sink.write(shared->data() + offset, n);
                });
            return;
        }
        res.set_content(reply.body, reply.content_type);
    };
    // The pattern matches any path, so the choice of script, and the 404, are left to answer().
    server_->Get("(.*)", handle);
    server_->Post("(.*)", handle);

    if (port == 0) {
        // A failed bind leaves port_ at 0 or below on both branches, and the one check below
        // covers them.
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else if (server_->bind_to_port("127.0.0.1", port)) {
        port_ = port;
    }
    if (port_ <= 0) throw std::runtime_error("fake server could not bind to 127.0.0.1");
    // Started only after the check above: throwing with a joinable thread_ member would terminate
    // the process.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() before the loop runs would be lost and leave the loop running forever.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() { stop(); }

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHttpServer::on(const std::string& path, Reply reply) {
    // A fixed reply becomes a handler that returns a fresh copy for each request, so the tables
    // hold handlers only.
    on(path, Handler([reply](const Request&) { return reply; }));
}

void FakeHttpServer::on(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // A later script for the same path replaces the earlier one; a request that has already picked
    // its handler keeps its copy.
    paths_[path] = std::move(handler);
}

void FakeHttpServer::on_action(const std::string& action, Reply reply) {
    on_action(action, Handler([reply](const Request&) { return reply; }));
}

void FakeHttpServer::on_action(const std::string& action, Handler handler) {
    std::lock_guard lock(mutex_);
    actions_[action] = std::move(handler);
}

void FakeHttpServer::on_prefix(const std::string& prefix, Handler handler) {
    std::lock_guard lock(mutex_);
    prefixes_[prefix] = std::move(handler);
}

void FakeHttpServer::set_request_observer(RequestObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// Looks for a script in the order action, exact path, longest prefix; the first hit wins.
Reply FakeHttpServer::answer(const Request& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (request.path == "/player_api.php") {
            // Without an action the key is "", the sign-in script. An action with no script falls
            // through to the path and prefix tables.
            const auto it = actions_.find(request.query_value("action"));
            if (it != actions_.end()) handler = it->second;
        }
        if (!handler) {
            const auto it = paths_.find(request.path);
            if (it != paths_.end()) handler = it->second;
        }
        if (!handler) {
            std::size_t longest = 0;
            for (const auto& [prefix, candidate] : prefixes_) {
                // For "/live/a/1.ts" the prefixes "/live/" (6) and "/live/a/" (8) both match and
                // the second wins. The >= lets an empty prefix match as well, since longest starts
                // at 0.
                if (request.path.starts_with(prefix) && prefix.size() >= longest) {
                    longest = prefix.size();
                    handler = candidate;
                }
            }
        }
    }
    if (!handler) return Reply::text("Not Found", 404);
    // Called without the lock, so a handler that blocks does not hold up other requests or the
    // test's own calls.
    return handler(request);
}

// True when the full time passed, false when the server was stopped. Once stopped_ is set, later
// waits return false at once.
bool FakeHttpServer::wait_or_stopped(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !stopped_cv_.wait_for(lock, duration, [this] { return stopped_; });
}

std::vector<Request> FakeHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<Request> FakeHttpServer::requests_to(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(out), [&](const Request& r) { return r.path == path; });
    return out;
}

std::size_t FakeHttpServer::count(const std::string& path) const { return requests_to(path).size(); }

std::vector<Request> FakeHttpServer::action_requests(const std::string& action) const {
    std::vector<Request> out;
    for (const Request& r : requests_to("/player_api.php")) {
        // A blank "action=" counts as "" too, like a request without the parameter.
        if (r.query_value("action") == action) out.push_back(r);
    }
    return out;
}

void FakeHttpServer::clear_requests() {
    std::lock_guard lock(mutex_);
    // Only the log is emptied; scripts and observer stay.
    log_.clear();
}

void FakeHttpServer::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_ && !thread_.joinable()) return;
        // Set under the lock, so a waiter cannot check the flag, miss the notification and then
        // sleep on.
        stopped_ = true;
    }
    // Waiters are woken first, because the listening thread ends only when its workers do. A
    // scripted handler that blocks on something else is not woken here and must be let go before
    // stop().
    stopped_cv_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace zelvo::test
