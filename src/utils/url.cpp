/*
 * Takes addresses and query strings apart and builds encoded pieces of them, working on plain
 * bytes and holding no state between calls. split cuts off the scheme, the network location, the
 * fragment and the query in that order, and what is left is the path; hostname then works on the
 * network location. encode_query and parse_query are counterparts, built on quote_plus and
 * unquote_plus.
 */
#include "utils/url.h"

#include "utils/json_parse.h"

#include <cctype>

namespace zelvo::url {
namespace {

bool is_scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

SplitUrl split(std::string_view address) {
    while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20) address.remove_prefix(1);
    // Dropped wherever they stand, not only at the ends, so an address broken over two lines is
    // joined again.
    std::string rest;
    rest.reserve(address.size());
    for (char c : address) {
        if (c != '\t' && c != '\r' && c != '\n') rest += c;
    }

    SplitUrl out;
    const std::size_t colon = rest.find(':');
    if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
        static_cast<unsigned char>(rest[0]) < 0x80) {
        bool valid = true;
        for (std::size_t i = 0; i < colon; ++i) valid = valid && is_scheme_char(rest[i]);
        if (valid) {
            for (std::size_t i = 0; i < colon; ++i)
                out.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(rest[i])));
            rest.erase(0, colon + 1);
        }
    }
    if (rest.compare(0, 2, "//") == 0) {
        // The search starts after the two slashes, which would otherwise match at once. The
        // delimiter found stays in rest for the steps below: "//h?q" leaves "?q".
        const std::size_t end = rest.find_first_of("/?#", 2);
        out.netloc = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        rest.erase(0, end == std::string::npos ? rest.size() : end);
    }
    // The fragment goes before the query because a "?" after "#" belongs to the fragment: "/p#a?b"
    // has the fragment "a?b" and no query.
    if (const std::size_t hash = rest.find('#'); hash != std::string::npos) {
        out.fragment = rest.substr(hash + 1);
        rest.erase(hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string::npos) {
        out.query = rest.substr(question + 1);
        rest.erase(question);
    }
    out.path = std::move(rest);
    return out;
}

std::string encode_path_segment(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    static constexpr std::string_view kept = "-._~!$&'()*+,;=";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // In some locales isalnum accepts bytes from 0x80 up; the range test makes sure that they
        // are escaped.
        if ((c < 0x80 && std::isalnum(c)) || kept.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            // The high half of the byte comes first: 0xC3 gives hex[12] and hex[3], so "%C3".
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

// A literal "+" reaches the last branch, which keeps it apart from an encoded space: "a+b c"
// becomes "a%2Bb+c".
std::string quote_plus(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) && c < 0x80) {
            out += ch;
        } else if (ch == '_' || ch == '.' || ch == '-' || ch == '~') {
            out += ch;
        } else if (ch == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

std::string encode_query(const QueryItems& items) {
    std::string out;
    for (const auto& [name, value] : items) {
        if (!out.empty()) out += '&';
        out += quote_plus(name);
        out += '=';
        out += quote_plus(value);
    }
    return out;
}

std::string unquote_plus(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    // Escapes that decode to no UTF-8 text are replaced, as Python's decoding does, never stored raw.
    return json_parse::is_valid_utf8(out) ? out : json_parse::repair_utf8(out);
}

QueryItems parse_query(std::string_view query, bool keep_blank_values) {
    QueryItems items;
    std::size_t start = 0;
    // A start of size() + 1 ends the loop. "a=1&" leaves start at 4, equal to the size, so one
    // more pass sees an empty pair and skips it.
    while (start <= query.size()) {
        const std::size_t amp = query.find('&', start);
        const std::string_view pair =
            query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        start = amp == std::string_view::npos ? query.size() + 1 : amp + 1;
        if (pair.empty()) continue;
        // Only the first "=" divides, so "a=b=c" has the value "b=c". Decoding comes after the
        // splitting, so an escaped "&" or "=" stays part of its name or value.
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            if (keep_blank_values) items.emplace_back(unquote_plus(pair), std::string());
            continue;
        }
        const std::string_view value = pair.substr(eq + 1);
        if (value.empty() && !keep_blank_values) continue;
        items.emplace_back(unquote_plus(pair.substr(0, eq)), unquote_plus(value));
    }
    return items;
}

// The pointer leads into items and holds only as long as the vector lives and is not changed.
const std::string* first_value(const QueryItems& items, std::string_view name) {
    for (const auto& [key, value] : items) {
        if (key == name) return &value;
    }
    return nullptr;
}

std::string hostname(std::string_view netloc) {
    // The last "@" ends the user information, so a password holding one does no harm:
    // "u:p@x@Host:80" gives "host".
    if (const std::size_t at = netloc.rfind('@'); at != std::string_view::npos) netloc.remove_prefix(at + 1);
    std::string host;
    // Brackets enclose an IPv6 address, whose colons start no port: "[::1]:80" gives "::1".
    if (!netloc.empty() && netloc.front() == '[') {
        const std::size_t close = netloc.find(']');
        host = std::string(netloc.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else {
        host = std::string(netloc.substr(0, netloc.find(':')));
    }
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

std::string without_user_info(std::string_view address) {
    std::string out(address);
    // The network location follows the "//" that opens the address or ends its scheme.
    std::size_t start = out.find("//");
    // A "//" further along is part of the path, so "/a//b@c" comes back unchanged.
    if (start == std::string::npos || (start != 0 && out.find(':') != start - 1)) return out;
    start += 2;
    const std::size_t end = out.find_first_of("/?#", start);
    const std::size_t at = std::string_view(out).substr(start, end == std::string::npos ? end : end - start).rfind('@');
    if (at != std::string_view::npos) out.erase(start, at + 1);
    return out;
}

}  // namespace zelvo::url
