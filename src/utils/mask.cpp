/*
 * Hides account details in text and stream addresses by two means: by value, replacing the written
 * and encoded forms of given secrets, and by position, masking the places in an address where an
 * account usually sits. Address masking runs the value pass over a process-wide, mutex-guarded
 * table of accounts and hands its result to the position pass. The table counts registrations, so
 * an account stays masked until its last user has removed it.
 */
#include "utils/mask.h"

#include "utils/url.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace zelvo {
namespace {

void replace_all(std::string& text, const std::string& needle) {
    if (needle.empty()) return;
    std::size_t pos = 0;
    // The search resumes after the inserted mask. Without that step a needle of "*" would match
    // inside the mask again and the loop would never end.
    while ((pos = text.find(needle, pos)) != std::string::npos) {
        text.replace(pos, needle.size(), CREDENTIAL_MASK);
        pos += std::char_traits<char>::length(CREDENTIAL_MASK);
    }
}

// quote() form: like the form encoding, but a space as %20.
std::string percent_encoded(std::string_view value) {
    std::string out;
    for (char c : url::quote_plus(value)) {
        // Form encoding writes a real plus sign as %2B, so a "+" found here can only stand for a
        // space.
        if (c == '+') out += "%20";
        else out += c;
    }
    return out;
}

// Keeps empty parts, so joining the parts with the separator gives back the text exactly; an empty
// text yields one empty part. The parts are views into the text and must not outlive it.
std::vector<std::string_view> split_on(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// ".../live/<user>/<password>/<id>.<ext>", also below a path prefix of the server address.
std::string mask_stream_path(std::string_view path) {
    std::vector<std::string_view> segments = split_on(path, '/');
    // The marker needs three segments after it. "/live/u/p/1.ts" splits into "", "live", "u", "p",
    // "1.ts", so i = 1 passes (4 < 5), while "/live/u/p" stays as written.
    for (std::size_t i = 0; i + 3 < segments.size(); ++i) {
        if (segments[i] == "live" || segments[i] == "movie" || segments[i] == "series") {
            segments[i + 1] = CREDENTIAL_MASK;
            segments[i + 2] = CREDENTIAL_MASK;
            break;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += '/';
        out += segments[i];
    }
    return out;
}

std::string mask_query(std::string_view query) {
    std::string out;
    bool first = true;
    for (std::string_view pair : split_on(query, '&')) {
        if (!first) out += '&';
        first = false;
        const auto eq = pair.find('=');
        // The name is decoded only for the comparison, so "user%6Eame=bob" is recognised too; the
        // output keeps the name as it was spelled.
        const std::string name = url::unquote_plus(pair.substr(0, eq));
        if (eq != std::string_view::npos && (name == "username" || name == "password")) {
            out += pair.substr(0, eq + 1);
            out += CREDENTIAL_MASK;
        } else {
            out += pair;
        }
    }
    return out;
}

// Number of current registrations for each (user name, password) pair; the mutex must be held for
// every access to the counts.
struct KnownCredentials {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, int> counts;
};

KnownCredentials& known_credentials() {
    static KnownCredentials known;
    return known;
}

std::string mask_known_credentials(std::string_view text) {
    auto& known = known_credentials();
    // The lock covers the whole loop because other threads may add or remove accounts meanwhile;
    // mask_credentials takes no lock itself, so calling it here cannot deadlock.
    std::lock_guard lock(known.mutex);
    std::string out(text);
    for (const auto& [account, count] : known.counts) out = mask_credentials(out, account.first, account.second);
    return out;
}

std::string mask_by_position(std::string_view address) {
    std::string out;
    std::size_t path_start = 0;
    // "scheme://[user[:password]@]host[:port]" only when "://" ends the scheme.
    const auto scheme_end = address.find("://");
    if (scheme_end != std::string_view::npos && scheme_end == address.find_first_of(":/?#")) {
        const std::size_t authority = scheme_end + 3;
        // find_first_of gives npos, the largest value, when nothing follows, and min turns that
        // into the end of the address.
        const std::size_t authority_end = std::min(address.find_first_of("/?#", authority), address.size());
        const std::string_view netloc = address.substr(authority, authority_end - authority);
        out += address.substr(0, authority);
        // The last "@" is used, so a raw "@" inside a password is masked along with the rest of
        // it.
        if (const auto at = netloc.rfind('@'); at != std::string_view::npos) {
            out += CREDENTIAL_MASK;
            out += netloc.substr(at);
        } else {
            out += netloc;
        }
        path_start = authority_end;
    }
    // A "#" ends the path as well, so a "?" behind it belongs to the fragment and is copied
    // unchanged.
    const std::size_t path_end = std::min(address.find_first_of("?#", path_start), address.size());
    out += mask_stream_path(address.substr(path_start, path_end - path_start));
    if (path_end < address.size() && address[path_end] == '?') {
        const std::size_t query_end = std::min(address.find('#', path_end), address.size());
        out += '?';
        out += mask_query(address.substr(path_end + 1, query_end - path_end - 1));
        out += address.substr(query_end);
    } else {
        out += address.substr(path_end);
    }
    return out;
}

}  // namespace

void add_known_credentials(const std::string& username, const std::string& password) {
    auto& known = known_credentials();
    std::lock_guard lock(known.mutex);
    ++known.counts[{username, password}];
}

void remove_known_credentials(const std::string& username, const std::string& password) {
    auto& known = known_credentials();
    std::lock_guard lock(known.mutex);
    const auto it = known.counts.find({username, password});
    // Two adds of one pair need two removes before the entry goes; removing an unknown pair does
    // nothing.
    if (it != known.counts.end() && --it->second == 0) known.counts.erase(it);
}

std::string mask_stream_url(std::string_view address) { return mask_by_position(mask_known_credentials(address)); }

std::string mask_credentials(std::string_view text, std::string_view username, std::string_view password) {
    std::vector<std::string> needles;
    for (std::string_view secret : {username, password}) {
        if (secret.empty()) continue;
        // Several of these forms are often identical; the repeats find nothing left to replace.
        needles.emplace_back(secret);
        needles.push_back(url::quote_plus(secret));
        needles.push_back(percent_encoded(secret));
        needles.push_back(url::encode_path_segment(secret));
    }
    // Longest first: a password that contains the user name (or an encoded form containing the plain
    // one) must be masked whole before its parts are.
    std::stable_sort(needles.begin(), needles.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string out(text);
    for (const auto& needle : needles) replace_all(out, needle);
    return out;
}

QString mask_credentials_q(const QString& text, const QString& username, const QString& password) {
    return QString::fromStdString(
        mask_credentials(text.toStdString(), username.toStdString(), password.toStdString()));
}

}  // namespace zelvo
