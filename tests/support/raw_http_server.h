#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelvo::test {

// An HTTP server on 127.0.0.1 with a random port that writes its answers byte for byte, for what a
// well-behaved server library never sends: a body without end, a body longer than its
// Content-Length. One connection at a time, closed after each answer.
class RawHttpServer {
public:
    struct Answer {
        // The status line and headers as sent, ended by the empty line.
        std::string head;
        // The body's pieces, asked with how many went before, until it gives none or the client has
        // gone away. None: no body.
        std::function<std::optional<std::string>(std::size_t index)> body;
    };
    // Picks the answer by the request's path (without its query).
    using Handler = std::function<Answer(const std::string& path)>;

    explicit RawHttpServer(Handler handler);
    // Stops answering, cutting short an answer under way.
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base_url() const;
    // The paths asked for, in order.
    std::vector<std::string> paths() const;

    // A piece of a chunked body, framed.
    static std::string chunk(const std::string& bytes);

private:
    void serve();
    void answer(int connection);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    bool stopping_ = false;
    int connection_ = -1;  // the one being answered, cut off by the destructor
    std::vector<std::string> paths_;
};

}  // namespace zelvo::test
