/*
 * Asks the provider's player_api.php for sign-in data, lists and details, and builds stream
 * addresses. Most getters add their arguments to action_params and pass through request, fetch and
 * get_answer; request turns an exception into an empty array, so its callers cannot tell a failure
 * from an empty list. fetch_list and decode_list split the same work into download and parsing,
 * which lets the caller size the memory in between. authenticate goes to fetch directly and keeps
 * its error for last_error. Both credentials stay registered for masking as long as the object
 * lives.
 */
#include "core/xtream_api.h"

#include "utils/logger.h"
#include "utils/constants.h"
#include "utils/mask.h"
#include "utils/py_compat.h"
#include "utils/url.h"

#include <boost/json/array.hpp>
#include <boost/json/monotonic_resource.hpp>

#include <exception>
#include <stdexcept>

namespace zelvo {
namespace {

namespace json = boost::json;

// Reduces an address to scheme and host with port, dropping path and query. Without a scheme or a
// host it keeps the text and removes just the trailing slashes, so that appending
// "/player_api.php" does not double one.
std::string derive_base_url(const std::string& address) {
    const url::SplitUrl parts = url::split(address);
    if (!parts.scheme.empty() && !parts.netloc.empty()) return parts.scheme + "://" + parts.netloc;
    std::string out = address;
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// Names the kind with its article, ready to end an error message, without quoting the value
// itself.
const char* kind_name(const json::value& value) {
    switch (value.kind()) {
        case json::kind::null: return "null";
        case json::kind::bool_: return "a boolean";
        case json::kind::int64:
        case json::kind::uint64:
        case json::kind::double_: return "a number";
        case json::kind::string: return "a text";
        case json::kind::array: return "a list";
        case json::kind::object: return "an object";
    }
    return "unknown";
}

// true compares equal to 1 as well; the text "1" does not.
bool equals_one(const json::value& value) {
    switch (value.kind()) {
        case json::kind::bool_: return value.get_bool();
        case json::kind::int64: return value.get_int64() == 1;
        case json::kind::uint64: return value.get_uint64() == 1;
        case json::kind::double_: return value.get_double() == 1.0;
        default: return false;
    }
}

}  // namespace

// A text goes out as it is, without JSON quotes; other kinds take the form py::str gives them.
std::string QueryArg::text() const {
    if (value_.is_string()) return std::string(value_.get_string());
    return py::str(value_);
}

// base_api_url_ is built from url_ and the client from user_agent_. Members are initialised in the
// order of their declaration, so url_ and user_agent_ must stay declared before the members that
// use them.
XtreamAPI::XtreamAPI(std::string url, std::string username, std::string password, Timeouts timeouts)
    : url_(derive_base_url(url)),
      username_(std::move(username)),
      password_(std::move(password)),
      base_api_url_(url_ + "/player_api.php"),
      user_agent_(PROVIDER_USER_AGENT),
      sign_in_timeout_(timeouts.sign_in),
      request_timeout_(timeouts.request),
      http_(std::make_unique<HttpClient>(user_agent_)) {
    // Takes the members, since the parameters have been moved from by now.
    add_known_credentials(username_, password_);
}

// Withdraws the pair the constructor registered, so neither member may change in between.
XtreamAPI::~XtreamAPI() { remove_known_credentials(username_, password_); }

// Returns a copy made under the lock, so a sign-in on another thread can replace the text
// meanwhile.
std::optional<std::string> XtreamAPI::last_error() const {
    std::lock_guard lock(error_mutex_);
    return last_error_;
}

XtreamAPI::Timeouts XtreamAPI::timeouts() const { return {sign_in_timeout_.load(), request_timeout_.load()}; }

// The two values are stored one after the other, not as a pair. That is enough because a request
// reads just one of them, when it starts; one already running keeps its old timeout.
void XtreamAPI::set_timeouts(Timeouts timeouts) {
    sign_in_timeout_ = timeouts.sign_in;
    request_timeout_ = timeouts.request;
}

// The query carries both credentials and an error text may repeat them, so such texts pass through
// here before they are logged or stored.
std::string XtreamAPI::masked(std::string_view text) const { return mask_credentials(text, username_, password_); }

// Sends one request and returns the undecoded answer, throwing when it fails; the callers decide
// what a failure becomes.
HttpResponse XtreamAPI::get_answer(const Params& params, std::chrono::milliseconds timeout, Bound bound,
                                   std::shared_ptr<HttpAbort> abort) {
    url::QueryItems query;
    for (const auto& [name, arg] : params) {
        // An argument without a value is left out of the query altogether rather than sent as an
        // empty one.
        if (!arg.is_none()) query.emplace_back(name, arg.text());
    }
    HttpOptions options;
    options.timeout = timeout;
    // Small answers get an overall deadline, a multiple of the timeout, and a size limit. Full
    // catalogue lists can be large and slow, so they go without both.
    if (bound == Bound::small_answer) {
        options.deadline = timeout * SMALL_ANSWER_DEADLINE_FACTOR;
        options.max_body_bytes = SMALL_ANSWER_MAX_BYTES;
    }
    // Turns an HTTP error status into an exception, so that one catch in the callers covers it
    // along with connection failures.
    options.throw_on_error_status = true;
    options.abort = std::move(abort);
    return http_->get(base_api_url_, query, options);
}

json::value XtreamAPI::fetch(const Params& params, std::chrono::milliseconds timeout, Bound bound,
                             json::storage_ptr storage, std::shared_ptr<HttpAbort> abort) {
    return get_answer(params, timeout, bound, std::move(abort)).json(std::move(storage));
}

// An empty result means either a refusal or an error. Only an error is logged and stored in
// last_error_; a refusal leaves the earlier text there.
std::optional<json::object> XtreamAPI::authenticate() {
    try {
        json::value answer = fetch({{"username", username_}, {"password", password_}}, sign_in_timeout_.load(),
                                  Bound::small_answer, {});
        // A list or a text is no sign-in answer, but no error either: the provider said no.
        if (answer.is_array() || answer.is_string()) return std::nullopt;
        // null, a boolean or a number ends up here and is handled by the catch below like a failed
        // connection.
        if (!answer.is_object()) throw std::runtime_error(std::string("Unexpected sign-in answer: ") + kind_name(answer));
        json::object& object = answer.as_object();
        const auto info = object.find("user_info");
        if (info == object.end()) return std::nullopt;
        if (!info->value().is_object())
            throw std::runtime_error(std::string("Unexpected sign-in answer: user_info is ") + kind_name(info->value()));
        static const json::value zero = 0;
        // A missing "auth" counts as 0 and so as a refusal. 1, 1.0 and true let the sign-in
        // through; the text "1" does not.
        if (!equals_one(py::get(info->value().as_object(), "auth", zero))) return std::nullopt;
        // object is a reference into answer, so without the explicit move the whole answer would
        // be copied.
        return std::move(object);
    } catch (const std::exception& error) {
        const std::string message = masked(error.what());
        ZPRINT_LOGGED("core.xtream_api", "Authentication failed: " + message);
        std::lock_guard lock(error_mutex_);
        last_error_ = message;
        return std::nullopt;
    }
}

json::value XtreamAPI::_make_request(const Params& params, json::storage_ptr storage) {
    return request(params, Bound::none, std::move(storage));
}

// Exceptions end here: the caller gets an empty array in the storage it asked for.
json::value XtreamAPI::request(const Params& params, Bound bound, json::storage_ptr storage,
                               std::shared_ptr<HttpAbort> abort) {
    try {
        // storage and abort are copied, not moved, because the catch block still needs both.
        return fetch(params, request_timeout_.load(), bound, storage, abort);
    } catch (const std::exception& error) {
        // A request the caller aborted is no error worth logging, yet it returns the empty array
        // too.
        if (!abort || !abort->aborted()) ZPRINT_LOGGED("core.xtream_api", "Request failed: " + masked(error.what()));
        return json::array(std::move(storage));
    }
}

// Returns the raw answer, so its size is known before any parsing. No size limit applies, not even
// to a category list, unlike in get_live_categories. A failure is an empty optional, which
// decode_list accepts.
std::optional<HttpResponse> XtreamAPI::fetch_list(std::string_view action) {
    try {
        return get_answer(action_params(action), request_timeout_.load(), Bound::none);
    } catch (const std::exception& error) {
        ZPRINT_LOGGED("core.xtream_api", "Request failed: " + masked(error.what()));
        return std::nullopt;
    }
}

json::value XtreamAPI::decode_list(std::optional<HttpResponse>&& answer, json::storage_ptr storage) {
    if (!answer) return json::array(std::move(storage));
    // Takes the text over and empties the caller's optional, so the text is freed when this
    // function returns, even if the caller's variable lives on. Two large lists decoded in turn
    // thus need not keep both texts to the end.
    const HttpResponse response = std::move(*answer);
    answer.reset();
    try {
        // Passes a copy of storage, as the catch block may need it for the empty array.
        return response.json(storage);
    } catch (const std::exception& error) {
        ZPRINT_LOGGED("core.xtream_api", "Request failed: " + masked(error.what()));
        return json::array(std::move(storage));
    }
}

JsonPayload XtreamAPI::_make_shared_request(const Params& params) {
    // Every value of the answer holds a reference to the arena, so the payload keeps it alive.
    json::storage_ptr arena = json::make_shared_resource<json::monotonic_resource>();
    // After a failed request the payload holds an empty array, so the pointer itself is not null.
    // The arena gives its memory back all at once, when the last reference to it goes.
    return std::make_shared<const json::value>(_make_request(params, std::move(arena)));
}

XtreamAPI::Params XtreamAPI::action_params(std::string_view action) const {
    return {{"username", username_}, {"password", password_}, {"action", action}};
}

json::value XtreamAPI::get_live_categories(json::storage_ptr storage) {
    return request(action_params("get_live_categories"), Bound::small_answer, std::move(storage));
}

json::value XtreamAPI::get_live_streams(const QueryArg& category_id, json::storage_ptr storage) {
    Params params = action_params("get_live_streams");
    // A category that py::truthy rejects is left out, and the request then goes out without a
    // category filter.
    if (py::truthy(category_id.value())) params.emplace_back("category_id", category_id);
    return _make_request(params, std::move(storage));
}

json::value XtreamAPI::get_vod_categories(json::storage_ptr storage) {
    return request(action_params("get_vod_categories"), Bound::small_answer, std::move(storage));
}

json::value XtreamAPI::get_vod_streams(const QueryArg& category_id, json::storage_ptr storage) {
    Params params = action_params("get_vod_streams");
    if (py::truthy(category_id.value())) params.emplace_back("category_id", category_id);
    return _make_request(params, std::move(storage));
}

json::value XtreamAPI::get_series_categories(json::storage_ptr storage) {
    return request(action_params("get_series_categories"), Bound::small_answer, std::move(storage));
}

json::value XtreamAPI::get_series(const QueryArg& category_id, json::storage_ptr storage) {
    Params params = action_params("get_series");
    if (py::truthy(category_id.value())) params.emplace_back("category_id", category_id);
    return _make_request(params, std::move(storage));
}

json::value XtreamAPI::get_series_info(const QueryArg& series_id, json::storage_ptr storage) {
    Params params = action_params("get_series_info");
    // Added without the py::truthy test of the lists, so an id of 0 is sent as well.
    params.emplace_back("series_id", series_id);
    return request(params, Bound::small_answer, std::move(storage));
}

json::value XtreamAPI::get_vod_info(const QueryArg& vod_id, json::storage_ptr storage) {
    Params params = action_params("get_vod_info");
    params.emplace_back("vod_id", vod_id);
    return request(params, Bound::small_answer, std::move(storage));
}

// The second argument is accepted but ignored. abort lets the caller give up a running request,
// which then yields an empty array.
json::value XtreamAPI::get_epg(const QueryArg& stream_id, const QueryArg&, json::storage_ptr storage,
                               std::shared_ptr<HttpAbort> abort) {
    Params params = action_params("get_simple_data_table");
    params.emplace_back("stream_id", stream_id);
    return request(params, Bound::small_answer, std::move(storage), std::move(abort));
}

// Live stream 42 with extension "ts" gives url_, "/live/", the two credentials and "/42.ts". Any
// type but the three known ones gives an empty text. The id and the extension go in unencoded, and
// the result contains the password, so it needs masking before it is logged.
std::string XtreamAPI::get_stream_url(const QueryArg& stream_id, const QueryArg& extension,
                                      std::string_view stream_type) const {
    const char* segment = nullptr;
    if (stream_type == "live") segment = "/live/";
    else if (stream_type == "movie") segment = "/movie/";
    else if (stream_type == "series") segment = "/series/";
    else return {};
    // Encoded, so that a password holding "#", "?", "/" or a blank still reaches the provider whole.
    return url_ + segment + url::encode_path_segment(username_) + "/" + url::encode_path_segment(password_) + "/" +
           stream_id.text() + "." + extension.text();
}

}  // namespace zelvo
