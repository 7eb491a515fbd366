/*
 * Answers requests on loopback from one background thread. The constructor has the socket
 * listening before the thread starts, so a client can connect as soon as it returns. For each
 * connection serve calls answer, which reads the request, notes its path, asks the handler and
 * sends the result. The handler runs on the server's thread, so data it shares with the test needs
 * its own guard; mutex_ covers only the stop flag, the current connection and the paths.
 */
#include "support/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace zelvo::test {
namespace {

// False once the client has gone away (or the server is stopping).
bool send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE, where SIGPIPE would
        // end the test process.
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The path of the request line, read up to the end of the head; none when the client went first.
std::optional<std::string> read_path(int connection) {
    std::string head;
    char buffer[4096];
    // The whole head is searched each time, since the empty line may arrive split over two reads.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t start = head.find(' ');
    if (start == std::string::npos) return std::nullopt;
    // For "GET /a/b?x=1 HTTP/1.1" start is 3 and end is 8, which gives "/a/b".
    const std::size_t end = head.find_first_of(" ?", start + 1);
    return head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("raw server: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname reads back below.
    address.sin_port = 0;
    socklen_t size = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listener_);
        throw std::runtime_error("raw server could not listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    {
        // serve closes a connection under this lock too, so connection_ cannot be a closed
        // descriptor's number, perhaps reused, when it is shut down here.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Wakes the accept and ends a send under way; the fds stay open until the thread is done.
        ::shutdown(listener_, SHUT_RDWR);
        if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
    }
    thread_.join();
    ::close(listener_);
}

std::string RawHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RawHttpServer::paths() const {
    const std::lock_guard lock(mutex_);
    return paths_;
}

std::string RawHttpServer::chunk(const std::string& bytes) {
    char size[32];
    // The size is hexadecimal: 26 bytes are framed with "1a". An empty piece gives the zero chunk
    // that ends a body.
    std::snprintf(size, sizeof(size), "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
}

void RawHttpServer::serve() {
    for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        {
            // Flag and connection_ share one lock: either the destructor finds the connection to
            // shut down, or this sees the flag.
            const std::lock_guard lock(mutex_);
            if (stopping_) {
                if (connection >= 0) ::close(connection);
                return;
            }
            if (connection < 0) continue;
            connection_ = connection;
        }
        answer(connection);
        const std::lock_guard lock(mutex_);
        connection_ = -1;
        ::close(connection);
    }
}

void RawHttpServer::answer(int connection) {
    const std::optional<std::string> path = read_path(connection);
    if (!path) return;
    {
        const std::lock_guard lock(mutex_);
        paths_.push_back(*path);
    }
    // Called without the lock, so that a handler may use paths().
    const Answer reply = handler_(*path);
    if (!send_all(connection, reply.head) || !reply.body) return;
    // An endless body stops when a send fails, which the destructor's shutdown brings about as
    // well.
    for (std::size_t index = 0;; ++index) {
        const std::optional<std::string> piece = reply.body(index);
        if (!piece || !send_all(connection, *piece)) return;
    }
}

}  // namespace zelvo::test
