/*
 * Performs HTTP GET requests with libcurl and returns the answer whole or hands its body on piece
 * by piece. Each call checks the address and headers, borrows an easy and a multi handle from a
 * pool, loads a copy of the session's cookies and drives the transfer on the calling thread.
 * curl's callbacks fill a Transfer on that call's stack; an exception raised while the body
 * arrives is stored there and thrown again after curl has returned. Handles, cookies and the user
 * agent have locks of their own, so calls may overlap on several threads. An interruption of the
 * calling thread or an HttpAbort ends the transfer early.
 */
#include "core/http_client.h"

#include "utils/json_parse.h"

#include <curl/curl.h>

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>

namespace zelvo {
namespace {

void init_curl_once() {
    static std::once_flag once;
    // If the initialisation throws, call_once leaves the flag unset, so the next client tries
    // again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
    });
}

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, so bytes above 127 have to go through unsigned
    // char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result is a view into the argument, so the text behind it must outlive it. Line ends are
// dropped at the back, not at the front.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Fills in the reason when the status line has none, as with HTTP/2; a status not listed gives an
// empty text.
const char* standard_reason(long status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 410: return "Gone";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

bool is_error_status(long status) { return status >= 400 && status <= 599; }

// Expects a status from 400 to 599. A 404 reads "404 Client Error: Not Found for url: " and the
// address, a 503 has "Server Error" in its place.
HttpError status_error(const HttpResponse& response) {
    const char* side = response.status < 500 ? " Client Error: " : " Server Error: ";
    return HttpError(HttpError::Kind::status,
                     std::to_string(response.status) + side + response.reason + " for url: " + response.url,
                     response.url, response.status);
}

std::string with_query(const std::string& address, const url::QueryItems& query) {
    // The fragment goes first, since a query appended after it would become part of it. "/p?a=1#x"
    // with the query b=2 gives "/p?a=1&b=2"; an address already ending in "?" or "&" gets no
    // second separator.
    std::string out = address.substr(0, address.find('#'));
    if (query.empty()) return out;
    if (out.find('?') == std::string::npos) out += '?';
    else if (out.back() != '?' && out.back() != '&') out += '&';
    out += url::encode_query(query);
    return out;
}

// curl would guess a scheme for "host:port/path" and speak other protocols; only http(s) may leave.
void check_address(const std::string& address) {
    const url::SplitUrl parts = url::split(address);
    if (parts.scheme == "http" || parts.scheme == "https") {
        if (url::hostname(parts.netloc).empty())
            throw HttpError(HttpError::Kind::invalid_url, "Invalid URL '" + address + "': No host supplied", address);
        return;
    }
    if (parts.scheme.empty() || address.find("://") == std::string::npos)
        throw HttpError(HttpError::Kind::invalid_url, "Invalid URL '" + address + "': No scheme supplied", address);
    throw HttpError(HttpError::Kind::invalid_url,
                    "Invalid URL '" + address + "': Unsupported scheme '" + parts.scheme + "'", address);
}

void check_header(const std::pair<std::string, std::string>& header) {
    // A line break would end the header and begin another one, and a colon in the name would move
    // the point where the value starts.
    const auto bad = [](const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; };
    if (header.first.empty() || bad(header.first) || bad(header.second) || header.first.find(':') != std::string::npos)
        throw HttpError(HttpError::Kind::other, "Invalid header '" + header.first + "'", {});
}

// Prefers the text curl left in the error buffer, which is more specific, and falls back on the
// general text for the code. Codes without a case keep the kind "other".
HttpError curl_error(CURLcode code, const char* detail_buffer, const std::string& address) {
    std::string detail(trim(detail_buffer));
    if (detail.empty()) detail = curl_easy_strerror(code);
    HttpError::Kind kind = HttpError::Kind::other;
    const char* summary = "Request error";
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            kind = HttpError::Kind::timeout;
            summary = "Timed out";
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            kind = HttpError::Kind::cancelled;
            summary = "Cancelled";
            // Replaces curl's own text, which speaks of a callback, because interruptions and
            // aborts both arrive under this code.
            detail = "the download was stopped";
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            kind = HttpError::Kind::too_many_redirects;
            summary = "Too many redirects";
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            kind = HttpError::Kind::invalid_url;
            summary = "Invalid URL";
            break;
        // Failures to reach the server, TLS failures and broken or undecodable answers share one
        // kind; the detail tells them apart.
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_BAD_CONTENT_ENCODING:
            kind = HttpError::Kind::connection;
            summary = "Connection error";
            break;
        default:
            break;
    }
    return HttpError(kind, std::string(summary) + ": " + detail + " for url: " + address, address);
}

// The session's cookies. curl's own shared cookie store is not safe for concurrent transfers, so each
// transfer gets a copy in its handle and hands back what the server changed.
class CookieJar {
public:
    // A cookie for a host that cannot exist, removed again before any transfer.
    static constexpr const char* ENGINE_ON_LINE = "cookie-engine.invalid\tFALSE\t/\tFALSE\t0\tx\t1";

    using Lines = std::map<std::string, std::string>;  // domain, path and name -> cookie line

    Lines load_into(CURL* easy) {
        Lines snapshot;
        {
            // The lock covers just the copy; the curl calls below work on the snapshot and do not
            // hold up other transfers.
            std::lock_guard lock(mutex_);
            snapshot = lines_;
        }
        // A cookie line turns curl's cookie engine on; "ALL" then empties it for the snapshot. A cookie
        // file of "" would do the same, but curl drops that setting's list at every reset of a pooled
        // handle without freeing it.
        curl_easy_setopt(easy, CURLOPT_COOKIELIST, ENGINE_ON_LINE);
        // This also clears cookies an earlier transfer left in a pooled handle, which
        // curl_easy_reset does not remove.
        curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
        for (const auto& [key, line] : snapshot) curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
        return snapshot;
    }

    // Only cookies this transfer set, changed or dropped are written back, so that two overlapping
    // transfers do not undo each other's cookies.
    void store_from(CURL* easy, const Lines& before) {
        curl_slist* list = nullptr;
        // Without a cookie list the jar stays as it is; going on with an empty one would look as
        // if the server had dropped each cookie sent.
        if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
        Lines after;
        for (curl_slist* item = list; item; item = item->next) after[key_of(item->data)] = item->data;
        curl_slist_free_all(list);

        std::lock_guard lock(mutex_);
        // A cookie that was sent but is gone now was dropped during this transfer. It is erased
        // from the jar only if the jar still holds the line that was sent, so a newer value from
        // another transfer stays.
        for (const auto& [key, line] : before) {
            if (after.count(key)) continue;
            const auto it = lines_.find(key);
            if (it != lines_.end() && it->second == line) lines_.erase(it);
        }
        // If a=1 and b=2 were sent and the handle now holds a=1, b=3 and c=4, b and c are written
        // and a is left alone.
        for (const auto& [key, line] : after) {
            const auto old = before.find(key);
            if (old == before.end() || old->second != line) lines_[key] = line;
        }
    }

private:
    // Netscape cookie line: domain, subdomains flag, path, secure, expiry, name, value.
    static std::string key_of(std::string_view line) {
        // curl puts this prefix before the domain of HttpOnly cookies. Removing it keeps the key
        // the same when a cookie gains or loses that flag.
        constexpr std::string_view http_only = "#HttpOnly_";
        if (line.substr(0, http_only.size()) == http_only) line.remove_prefix(http_only.size());
        // Fields absent from a short line stay empty, so building the key reads nothing out of
        // range.
        std::array<std::string_view, 7> fields{};
        std::size_t count = 0;
        while (count < fields.size()) {
            const std::size_t tab = line.find('\t');
            fields[count++] = line.substr(0, tab);
            if (tab == std::string_view::npos) break;
            line.remove_prefix(tab + 1);
        }
        std::string key(fields[0]);
        key += '\t';
        key += fields[2];
        key += '\t';
        key += fields[5];
        return key;
    }

    std::mutex mutex_;
    Lines lines_;
};

// State of one transfer, handed to curl's callbacks as their user pointer. It must stay in place
// until run_transfer has returned.
struct Transfer {
    CURL* easy = nullptr;
    HttpResponse response;
    const HttpClient::PieceHandler* on_piece = nullptr;  // none: the body is kept whole
    const HttpClient::HeadHandler* on_head = nullptr;
    bool throw_on_error_status = false;
    std::optional<std::size_t> max_body_bytes;
    // Counts bytes after decompression, as curl delivers them to on_body.
    std::size_t received = 0;
    bool head_done = false;
    std::exception_ptr failure;
    QThread* thread = nullptr;  // the calling thread, asked on every progress tick whether to stop
    const HttpAbort* abort = nullptr;
};

bool stop_asked(const Transfer& t) {
    return (t.thread && t.thread->isInterruptionRequested()) || (t.abort && t.abort->aborted());
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A result other than 0 makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return stop_asked(*static_cast<const Transfer*>(user)) ? 1 : 0;
}

// Runs once the final answer's headers are in, before its first body byte.
void finish_head(Transfer& t) {
    // Called for each body piece and once more after the transfer, for answers without a body. The
    // flag is set before anything below can throw, so the head handler runs at most once.
    if (t.head_done) return;
    t.head_done = true;
    char* effective = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        t.response.url = effective;
    long code = 0;
    if (curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code != 0) t.response.status = code;
    if (t.response.reason.empty()) t.response.reason = standard_reason(t.response.status);

    // A body kept whole needs no early decision, so the status is left to perform(). The announced
    // length just saves reallocations; from 512 MiB (1 << 29) up nothing is reserved and the body
    // grows as it arrives.
    if (!t.on_piece) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
            length < (curl_off_t{1} << 29))
            t.response.body.reserve(static_cast<std::size_t>(length));
        return;
    }
    // Thrown before the first piece is passed on, so the piece handler does not get the body of an
    // error page.
    if (t.throw_on_error_status && is_error_status(t.response.status)) throw status_error(t.response);
    if (t.on_head && *t.on_head) (*t.on_head)(t.response);
}

// curl calls this with one complete header line at a time, for each answer of a redirect chain.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t total = size * count;
    std::string_view line(data, total);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    HttpResponse& r = t.response;
    if (line.substr(0, 5) == "HTTP/") {
        // A new answer (after a redirect): only the last one's headers count.
        r.headers.clear();
        r.reason.clear();
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            std::string_view rest = line.substr(space + 1);
            const std::size_t end = rest.find(' ');
            // "HTTP/1.1 404 Not Found" gives 404 and "Not Found". "HTTP/2 200" has no second
            // blank, so the reason stays empty until finish_head fills it.
            r.status = std::atol(std::string(rest.substr(0, end)).c_str());
            if (end != std::string_view::npos) r.reason = std::string(trim(rest.substr(end + 1)));
        }
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // A line starting with a blank continues the previous header: "X-A: one" followed by "
        // two" becomes "one two". Without a header before it, the line is ignored.
        if (!r.headers.empty()) {
            r.headers.back().second += ' ';
            r.headers.back().second += trim(line);
        }
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        // Names are stored in lower case, which HttpResponse::header() relies on. A repeated name
        // gets an entry of its own, in the order received.
        r.headers.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    // Any other count would make curl fail the transfer, so lines that are not understood are
    // reported as consumed too.
    return total;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t total = size * count;
    try {
        finish_head(t);
        t.received += total;
        // Checked before the piece is handed on: with a limit of 100 and pieces of 60 bytes, the
        // first is delivered and the second, making 120, raises the error instead.
        if (t.max_body_bytes && t.received > *t.max_body_bytes) {
            throw HttpError(HttpError::Kind::too_large,
                            "Response too large: more than " + std::to_string(*t.max_body_bytes) + " bytes for url: " +
                                t.response.url,
                            t.response.url, t.response.status);
        }
        if (t.on_piece) (*t.on_piece)(std::string_view(data, total));
        else t.response.body.append(data, total);
    } catch (...) {
        // Nothing may unwind through curl; the error is thrown again once curl has returned.
        t.failure = std::current_exception();
        // Consuming less than was offered makes curl stop with a write error; perform() looks at
        // the stored failure before that code.
        return 0;
    }
    return total;
}

}  // namespace

void HttpAbort::abort() {
    // The flag is set before the wakers run, so a woken transfer finds it set. They run under the
    // lock, so remove_waker() on another thread waits until they are done.
    std::lock_guard lock(mutex_);
    aborted_ = true;
    for (const Waker& wake : wakers_) wake();
}

bool HttpAbort::aborted() const {
    std::lock_guard lock(mutex_);
    return aborted_;
}

std::list<HttpAbort::Waker>::iterator HttpAbort::add_waker(Waker waker) {
    std::lock_guard lock(mutex_);
    // A list keeps this iterator valid while other wakers come and go. A waker added after abort()
    // is not called, so the caller must check aborted() itself before waiting.
    return wakers_.insert(wakers_.end(), std::move(waker));
}

void HttpAbort::remove_waker(std::list<Waker>::iterator waker) {
    std::lock_guard lock(mutex_);
    wakers_.erase(waker);
}

std::string HttpResponse::header(std::string_view name) const {
    const std::string wanted = lower(name);
    // The first header of that name wins, and an absent header gives the same empty text as an
    // empty one.
    for (const auto& [key, value] : headers) {
        if (key == wanted) return value;
    }
    return {};
}

std::string HttpResponse::charset() const {
    const std::string type = header("content-type");
    std::string_view rest = type;
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        const std::string_view param = trim(rest.substr(0, semicolon));
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        // The parameter name matches in any case: a type of text/html; Charset="ISO-8859-1" gives
        // iso-8859-1, without the quotes. A match also proves at least eight characters, which
        // substr(8) needs.
        if (lower(param.substr(0, 8)) != "charset=") continue;
        std::string_view value = trim(param.substr(8));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return lower(value);
    }
    return {};
}

boost::json::value HttpResponse::json(boost::json::storage_ptr storage) const {
    std::string_view text = body;
    std::string converted;
    const std::string declared = charset();
    if (!declared.empty() && declared != "utf-8" && declared != "utf8") {
        QStringDecoder decoder(declared.c_str());
        // An unknown charset is read as UTF-8.
        if (decoder.isValid()) {
            const QString decoded = decoder.decode(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
            converted = decoded.toStdString();
            // The view now points into converted, which therefore lives outside this block until
            // parsing ends.
            text = converted;
        }
    }
    // A byte order mark is not JSON, so it is removed before parsing, whether it came with the
    // body or out of the conversion.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    try {
        // Storage is passed as a copy here because the second attempt may still need it.
        return json_parse::parse(text, storage);
    } catch (const json_parse::ParseError&) {
        // Valid UTF-8 means the JSON itself is malformed and repairing bytes would not help, so
        // the first error goes on to the caller.
        if (json_parse::is_valid_utf8(text)) throw;
    }
    return json_parse::parse(json_parse::repair_utf8(text), std::move(storage));
}

// What all calls of one client share: the handle pool, the DNS and TLS session caches, the cookies
// and the default user agent.
struct HttpClient::Impl {
    // A transfer runs on an easy handle inside a multi handle of its own, whose wait another thread
    // can cut short (curl_multi_wakeup) to abort it. Both are reused so that the multi handle keeps
    // its connections alive for the next call; a pair serves one transfer at a time, which is what
    // curl allows.
    struct Handles {
        CURL* easy = nullptr;
        CURLM* multi = nullptr;
    };
    // Limits the pairs kept for reuse, not the transfers running at once; a ninth idle pair is
    // closed.
    static constexpr std::size_t MAX_IDLE_HANDLES = 8;

    CURLSH* share = nullptr;
    // One mutex per kind of shared data, so a DNS lookup in one transfer does not wait for TLS
    // session access in another.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
    std::mutex pool_mutex;
    std::vector<Handles> idle;
    mutable std::mutex agent_mutex;
    std::string user_agent;
    CookieJar cookies;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->share_locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->share_locks.at(static_cast<std::size_t>(data)).unlock();
    }

    Impl() {
        init_curl_once();
        share = curl_share_init();
        if (!share) throw std::runtime_error("curl_share_init failed");
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        // Connections and cookies are not shared here: curl does not support that across threads.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    ~Impl() {
        // The easy handles refer to the share, and curl refuses to free a share still in use, so
        // they go first. Calls must have ended before this runs, since they hold handles outside
        // the pool.
        for (const Handles& handles : idle) clean_up(handles);
        curl_share_cleanup(share);
    }

    // Either handle may be null, as acquire() also comes here with a pair that was only half
    // created.
    static void clean_up(const Handles& handles) {
        if (handles.multi) curl_multi_cleanup(handles.multi);
        if (handles.easy) curl_easy_cleanup(handles.easy);
    }

    Handles acquire() {
        {
            std::lock_guard lock(pool_mutex);
            if (!idle.empty()) {
                // Takes the pair returned last, whose connections have been idle for the shortest
                // time and are the likeliest to be still open.
                const Handles handles = idle.back();
                idle.pop_back();
                return handles;
            }
        }
        const Handles handles{curl_easy_init(), curl_multi_init()};
        if (!handles.easy || !handles.multi) {
            clean_up(handles);
            throw HttpError(HttpError::Kind::other, "curl_easy_init failed", {});
        }
        return handles;
    }

    void release(const Handles& handles) {
        {
            std::lock_guard lock(pool_mutex);
            if (idle.size() < MAX_IDLE_HANDLES) {
                idle.push_back(handles);
                return;
            }
        }
        // Done outside the lock, because closing a pair also closes its connections and would hold
        // up other calls.
        clean_up(handles);
    }

    HttpResponse perform(const std::string& address, const url::QueryItems& query, const HttpOptions& options,
                         const PieceHandler* on_piece, const HeadHandler* on_head);
};

namespace {

// curl_easy_perform, on the multi handle: the wait for the network also ends when the transfer is
// aborted, and the transfer then ends as if its progress callback had stopped it.
CURLcode run_transfer(CURL* easy, CURLM* multi, const Transfer& t) {
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    for (;;) {
        // An abort between this check and the wait is not lost: a wake-up sent while no one is
        // polling makes the next curl_multi_poll return at once.
        if (stop_asked(t)) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            // The result has to be read before the handle is removed, because removal discards its
            // pending message.
            while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) code = message->data.result;
            }
            break;
        }
        // curl shortens the wait to its own next time-out; a second at most, for the thread's interruption.
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
    }
    // An unfinished transfer's connection is closed here, never reused.
    curl_multi_remove_handle(multi, easy);
    return code;
}

}  // namespace

HttpResponse HttpClient::Impl::perform(const std::string& address, const url::QueryItems& query,
                                       const HttpOptions& options, const PieceHandler* on_piece,
                                       const HeadHandler* on_head) {
    const std::string full = with_query(address, query);
    // Address and headers are checked before a handle is taken, so a refused call costs no
    // connection.
    check_address(full);
    for (const auto& header : options.headers) check_header(header);

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(nullptr, &curl_slist_free_all);
    for (const auto& [name, value] : options.headers) {
        // "Name;" is curl's way of sending a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (!grown) throw HttpError(HttpError::Kind::other, "Out of memory for headers", full);
        // On success append returns the head of the same list, so ownership is released before it
        // is taken again; a plain reset would free the list just extended. On failure the old list
        // is still owned and freed.
        header_list.release();
        header_list.reset(grown);
    }

    // Gives the pair back on each way out, exceptions included. Being declared before the transfer
    // state, it is destroyed after it.
    struct Lease {
        Impl* impl;
        Handles handles;
        ~Lease() { impl->release(handles); }
    } lease{this, acquire()};
    CURL* easy = lease.handles.easy;
    // A pooled handle still holds the options of its last call, among them pointers to that call's
    // stack. The reset drops them but keeps open connections.
    curl_easy_reset(easy);

    Transfer t;
    t.easy = easy;
    t.thread = QThread::currentThread();
    t.abort = options.abort.get();
    // A call that is already cancelled ends here, before any network traffic.
    if (stop_asked(t))
        throw HttpError(HttpError::Kind::cancelled, "Cancelled: the download was stopped for url: " + full, full);
    t.response.url = full;
    t.on_piece = on_piece;
    t.on_head = on_head;
    t.throw_on_error_status = options.throw_on_error_status;
    t.max_body_bytes = options.max_body_bytes;

    // At least 1, because 0 would select curl's own default time-out.
    const long timeout_ms = std::max<long>(1, static_cast<long>(options.timeout.count()));
    // The default is copied under its lock, so set_user_agent() can run during the transfer. An
    // empty agent given in the options still overrides it, and then no User-Agent is set.
    const std::string agent = options.user_agent ? *options.user_agent : [this] {
        std::lock_guard lock(agent_mutex);
        return user_agent;
    }();
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(easy, CURLOPT_URL, full.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    // Keeps curl from using signals for time-outs, which does not work in a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // check_address sees just the first address; this holds redirects to the same two protocols.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 30L);
    // curl also unpacks these encodings itself, so handlers and the size limit see decoded bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    // A wait for data longer than the time-out counts as a stall; a slow but steady body does not.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl takes whole seconds here, so the time-out is rounded up: 1500 ms become 2 seconds and
    // 200 ms become 1.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, (timeout_ms + 999) / 1000));
    // Unlike the two time-outs above, this limits the whole transfer, even one that keeps
    // receiving data.
    if (options.deadline)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(options.deadline->count())));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
    if (!agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    if (header_list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    // curl does not call the progress callback unless this is set to 0.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    const CookieJar::Lines sent = cookies.load_into(easy);
    CURLcode code = CURLE_OK;
    {
        CURLM* multi = lease.handles.multi;
        // Removes the waker at the end of this block, also on an exception, so that no abort can
        // wake the multi handle once it is back in the pool and serving another call.
        struct Waking {
            HttpAbort* abort;
            std::list<std::function<void()>>::iterator waker;
            ~Waking() {
                if (abort) abort->remove_waker(waker);
            }
        } waking{options.abort.get(), {}};
        // Added before the first wait, so that an abort from now on cuts that wait short.
        if (waking.abort) waking.waker = waking.abort->add_waker([multi] { curl_multi_wakeup(multi); });
        code = run_transfer(easy, multi, t);
    }
    // Done before any error is thrown, so cookies set along the way, for instance by a redirect,
    // are kept even if the transfer failed.
    cookies.store_from(easy, sent);

    // Comes before the curl code, which in this case tells of nothing but the refused write.
    if (t.failure) std::rethrow_exception(t.failure);
    if (code != CURLE_OK) {
        char* effective = nullptr;
        // After a redirect the error names the address that failed, not the one asked for.
        const bool moved = curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective;
        throw curl_error(code, error_buffer, moved ? std::string(effective) : full);
    }
    finish_head(t);
    // Needed for get(), where finish_head returns before its own check, so the body has been read
    // by now. With a piece handler the error has already been thrown.
    if (options.throw_on_error_status && is_error_status(t.response.status)) throw status_error(t.response);
    // The response is a member of a local, which a plain return would copy.
    return std::move(t.response);
}

HttpClient::HttpClient(std::string user_agent) : impl_(std::make_unique<Impl>()) {
    impl_->user_agent = std::move(user_agent);
}

// Defined here because the unique_ptr can destroy Impl only where its definition is known.
HttpClient::~HttpClient() = default;

std::string HttpClient::user_agent() const {
    std::lock_guard lock(impl_->agent_mutex);
    return impl_->user_agent;
}

void HttpClient::set_user_agent(std::string user_agent) {
    // Applies to calls that start later; a running one uses the copy it took.
    std::lock_guard lock(impl_->agent_mutex);
    impl_->user_agent = std::move(user_agent);
}

HttpResponse HttpClient::get(const std::string& url, const url::QueryItems& query, const HttpOptions& options) {
    // Without a piece handler the body is gathered in the response.
    return impl_->perform(url, query, options, nullptr, nullptr);
}

HttpResponse HttpClient::get_stream(const std::string& url, const url::QueryItems& query, const HttpOptions& options,
                                    const PieceHandler& on_piece, const HeadHandler& on_head) {
    // An empty handler must not become a null pointer, which would mean keeping the body whole;
    // this one discards the pieces instead.
    static const PieceHandler ignore = [](std::string_view) {};
    return impl_->perform(url, query, options, on_piece ? &on_piece : &ignore, &on_head);
}

}  // namespace zelvo
