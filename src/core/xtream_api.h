#pragma once

#include "core/http_client.h"

#include <boost/json/object.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo {

// A decoded answer shared between threads without copies. When it was decoded into an arena (a
// monotonic resource), copy parts out with a storage of their own, boost::json::value(part, {}): a
// plain copy would allocate from the arena, which is not safe from several threads.
using JsonPayload = std::shared_ptr<const boost::json::value>;

// An argument of the provider calls and a query value: none, a text, a number or any decoded value
// (a record's "category_id" as the provider sent it). Numbers are sent as their decimal text.
class QueryArg {
public:
    QueryArg(std::nullptr_t = nullptr) {}
    QueryArg(std::nullopt_t) {}
    QueryArg(const char* text) {
        if (text) value_ = boost::json::string_view(text);
    }
    QueryArg(std::string_view text) : value_(boost::json::string_view(text.data(), text.size())) {}
    QueryArg(const std::string& text) : QueryArg(std::string_view(text)) {}
    QueryArg(const std::optional<std::string>& text) {
        if (text) value_ = boost::json::string_view(*text);
    }
    template <typename T>
        requires std::integral<T> || std::floating_point<T>
    QueryArg(T number) : value_(number) {}
    // Copied with a storage of its own: the value may live in a payload another thread reads.
    QueryArg(const boost::json::value& value) : value_(value, boost::json::storage_ptr()) {}

    const boost::json::value& value() const { return value_; }
    bool is_none() const { return value_.is_null(); }
    // The plain text form: a text as it is, 12 as "12", 12.0 as "12.0".
    std::string text() const;

private:
    boost::json::value value_;
};

// Each bounds the connection and every wait for data, not a whole download. The small answers (sign-in,
// details, programme guide, category lists) also get a whole-transfer deadline of
// SMALL_ANSWER_DEADLINE_FACTOR times their time-out, so that a trickling provider cannot hold a
// sign-in for ever.
inline constexpr int SMALL_ANSWER_DEADLINE_FACTOR = 3;
// The small answers and the category lists are drawn on the GUI thread: one that is larger than this
// is a failed request, never a window that stops for seconds.
inline constexpr std::size_t SMALL_ANSWER_MAX_BYTES = 16u * 1024u * 1024u;

struct XtreamTimeouts {
    std::chrono::milliseconds sign_in{10000};
    std::chrono::milliseconds request{15000};
};

// The client of one provider account's player interface. Every call is a GET of
// "<url>/player_api.php" with the credentials in the query. Calls may overlap from several threads.
// Failed calls never throw: the sign-in gives none, every other call an empty list, and one line
// with the credentials masked goes to standard output.
class XtreamAPI {
public:
    using Params = std::vector<std::pair<std::string, QueryArg>>;

    using Timeouts = XtreamTimeouts;

    XtreamAPI(std::string url, std::string username, std::string password, Timeouts timeouts = {});
    ~XtreamAPI();
    XtreamAPI(const XtreamAPI&) = delete;
    XtreamAPI& operator=(const XtreamAPI&) = delete;

    // Scheme (lower case) and network location of the account's address, else the address without
    // its trailing "/".
    const std::string& url() const { return url_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    const std::string& base_api_url() const { return base_api_url_; }
    const std::string& user_agent() const { return user_agent_; }
    // The masked message of the latest sign-in that failed with an error; a refusal leaves it.
    std::optional<std::string> last_error() const;

    Timeouts timeouts() const;
    void set_timeouts(Timeouts timeouts);

    // The whole sign-in answer when user_info.auth equals the number 1 (1, 1.0 or true), else none.
    std::optional<boost::json::object> authenticate();

    // The provider's decoded answers as they are, or an empty list on failure. A category_id that is
    // none, "" or 0 is left out of the query. Values are allocated from storage.
    boost::json::value get_live_categories(boost::json::storage_ptr storage = {});
    boost::json::value get_live_streams(const QueryArg& category_id = nullptr, boost::json::storage_ptr storage = {});
    boost::json::value get_vod_categories(boost::json::storage_ptr storage = {});
    boost::json::value get_vod_streams(const QueryArg& category_id = nullptr, boost::json::storage_ptr storage = {});
    boost::json::value get_series_categories(boost::json::storage_ptr storage = {});
    boost::json::value get_series(const QueryArg& category_id = nullptr, boost::json::storage_ptr storage = {});
    boost::json::value get_series_info(const QueryArg& series_id, boost::json::storage_ptr storage = {});
    boost::json::value get_vod_info(const QueryArg& vod_id, boost::json::storage_ptr storage = {});
    // limit is accepted and never sent. An aborted request gives the empty list and prints nothing:
    // its answer was no longer wanted.
    boost::json::value get_epg(const QueryArg& stream_id, const QueryArg& limit = nullptr,
                               boost::json::storage_ptr storage = {}, std::shared_ptr<HttpAbort> abort = {});

    // A whole catalogue list in two steps, so that the caller can size one storage for several answers
    // from their texts: the answer of the action (none on failure), then its decoded value (an empty
    // list for none or for an answer that is no JSON), allocated from storage. The answer's text is
    // let go as soon as it is decoded. Failures are logged as the calls above log them.
    std::optional<HttpResponse> fetch_list(std::string_view action);
    boost::json::value decode_list(std::optional<HttpResponse>&& answer, boost::json::storage_ptr storage);

    // The shared step of the calls above: the query in the order given (none values left out).
    boost::json::value _make_request(const Params& params, boost::json::storage_ptr storage = {});
    // The same, decoded into an arena of its own that lives as long as the payload.
    JsonPayload _make_shared_request(const Params& params);

    // url/<kind>/username/password/stream_id.extension for "live", "movie" or "series", written
    // without escaping; "" for any other kind.
    std::string get_stream_url(const QueryArg& stream_id, const QueryArg& extension,
                               std::string_view stream_type = "live") const;

private:
    Params action_params(std::string_view action) const;
    // What bounds an answer besides its time-out: nothing (a whole catalogue list: a download that keeps
    // receiving is never cut off), or its size and a whole-transfer deadline (the small answers).
    enum class Bound { none, small_answer };
    HttpResponse get_answer(const Params& params, std::chrono::milliseconds timeout, Bound bound,
                            std::shared_ptr<HttpAbort> abort = {});
    boost::json::value fetch(const Params& params, std::chrono::milliseconds timeout, Bound bound,
                             boost::json::storage_ptr storage, std::shared_ptr<HttpAbort> abort = {});
    boost::json::value request(const Params& params, Bound bound, boost::json::storage_ptr storage,
                               std::shared_ptr<HttpAbort> abort = {});
    std::string masked(std::string_view text) const;

    const std::string url_;
    const std::string username_;
    const std::string password_;
    const std::string base_api_url_;
    const std::string user_agent_;
    std::atomic<std::chrono::milliseconds> sign_in_timeout_;
    std::atomic<std::chrono::milliseconds> request_timeout_;
    std::unique_ptr<HttpClient> http_;

    mutable std::mutex error_mutex_;
    std::optional<std::string> last_error_;
};

}  // namespace zelvo
