#pragma once

// Blocking HTTP GETs on libcurl, made on the calling thread. One HttpClient is one session: its
// cookies, DNS answers and TLS sessions are shared by every call, and its connections are kept alive
// for the next call. Calls may run on several threads at once. A call made on a QThread whose
// interruption is requested ends within about a second with HttpError (kind cancelled), so the owner
// of a worker thread can stop a long download and wait for the thread; a call given an HttpAbort ends
// at once when another thread aborts it.

#include "utils/url.h"

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Lets any thread stop the calls given it: one under way ends at once with HttpError (kind
// cancelled), and one made afterwards is not sent. Once aborted it stays aborted.
class HttpAbort {
public:
    void abort();
    bool aborted() const;

private:
    friend class HttpClient;
    using Waker = std::function<void()>;
    // What wakes a call that waits for the network; removed before the call returns.
    std::list<Waker>::iterator add_waker(Waker waker);
    void remove_waker(std::list<Waker>::iterator waker);

    mutable std::mutex mutex_;
    bool aborted_ = false;
    std::list<Waker> wakers_;
};

struct HttpOptions {
    // Bounds the connection and each wait for further data, not the whole transfer: a long download
    // that keeps receiving is never cut off (the wait for data is counted in whole seconds).
    std::chrono::milliseconds timeout{30000};
    // Bounds the whole transfer as well, for small answers: a server that trickles a byte now and then
    // never trips the wait for data.
    std::optional<std::chrono::milliseconds> deadline;
    HttpHeaders headers;
    // Replaces the client's user agent for this call.
    std::optional<std::string> user_agent;
    // A final status from 400 to 599 throws HttpError (kind status) instead of being returned.
    bool throw_on_error_status = false;
    // A body (as unpacked) longer than this throws HttpError (kind too_large) as soon as it is; none:
    // no bound.
    std::optional<std::size_t> max_body_bytes;
    // Stops the call from another thread; none: only the calling thread's interruption stops it.
    std::shared_ptr<HttpAbort> abort;
};

struct HttpResponse {
    long status = 0;
    std::string reason;  // of the status line; the standard phrase when the server sent none
    std::string url;     // final address, after redirects
    HttpHeaders headers; // of the final answer, names in lower case, in the order received
    std::string body;    // unpacked when it came compressed; empty for streamed calls

    // The first value of the header, "" when absent.
    std::string header(std::string_view name) const;
    // The charset parameter of Content-Type in lower case, "" when none is declared.
    std::string charset() const;
    // The body decoded as JSON: from the declared charset when it is not UTF-8, invalid UTF-8
    // replaced, a leading byte-order mark skipped. Throws json_parse::ParseError.
    boost::json::value json(boost::json::storage_ptr storage = {}) const;
};

class HttpError : public std::runtime_error {
public:
    enum class Kind {
        invalid_url,         // not an http or https address (nothing was sent)
        connection,          // no connection, a broken or garbled answer
        timeout,
        too_many_redirects,
        status,              // 400 to 599, only with throw_on_error_status
        cancelled,           // the calling QThread was asked to stop (requestInterruption), or the call was aborted
        too_large,           // the body outgrew max_body_bytes
        other,
    };

    HttpError(Kind kind, const std::string& message, std::string url, long status = 0)
        : std::runtime_error(message), kind_(kind), url_(std::move(url)), status_(status) {}

    Kind kind() const { return kind_; }
    // The address the error concerns; it can hold credentials of the query.
    const std::string& url() const { return url_; }
    long status() const { return status_; }

private:
    Kind kind_;
    std::string url_;
    long status_;
};

class HttpClient {
public:
    explicit HttpClient(std::string user_agent = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    std::string user_agent() const;
    void set_user_agent(std::string user_agent);

    // GET of url with the query items appended in the order given (form-encoded). Follows at most 30
    // redirects, http and https only, certificates verified, gzip and deflate accepted. The final
    // status is returned whatever it is unless options.throw_on_error_status. Throws HttpError.
    HttpResponse get(const std::string& url, const url::QueryItems& query = {}, const HttpOptions& options = {});

    using HeadHandler = std::function<void(const HttpResponse& head)>;
    using PieceHandler = std::function<void(std::string_view piece)>;
    // The same GET with the body handed to on_piece as it arrives (unpacked), never held whole.
    // on_head sees status, headers and final address once, before the first piece (also for an empty
    // body). An exception thrown by a handler stops the transfer and reaches the caller as it is.
    // The result carries the head only.
    HttpResponse get_stream(const std::string& url, const url::QueryItems& query, const HttpOptions& options,
                            const PieceHandler& on_piece, const HeadHandler& on_head = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelvo
