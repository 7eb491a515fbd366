#pragma once

// Address handling by the generic URI syntax, kept apart from QUrl, which normalises addresses and
// reads "+" in queries differently from the forms that providers expect.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::url {

struct SplitUrl {
    std::string scheme;    // lower case; empty when the address has none
    std::string netloc;    // as written: user information, host and port
    std::string path;
    std::string query;     // without "?"
    std::string fragment;  // without "#"
};

// Leading blanks and control characters are ignored, tab, CR and LF removed; the scheme is the text
// before the first ":" when it starts with a letter and holds only letters, digits, "+", "-", ".";
// the network location follows "//" up to the next "/", "?" or "#".
SplitUrl split(std::string_view address);

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// Form encoding: space as "+", letters, digits and "_.-~" kept, every other byte as %XX (upper case).
std::string quote_plus(std::string_view text);
// One path segment: the unreserved characters and the sub-delimiters "!$&'()*+,;=" kept, every other
// byte as %XX (upper case), so that no value can end the segment, start a query or a fragment, or
// hold a blank.
std::string encode_path_segment(std::string_view text);
// "k=v&k2=v2" in the order given.
std::string encode_query(const QueryItems& items);

// Form decoding: "+" as space, %XX decoded (invalid escapes kept as written); bytes that are no
// UTF-8 text are replaced by U+FFFD.
std::string unquote_plus(std::string_view text);
// Name/value pairs split on "&" in the order written; pairs without "=" and (unless kept) pairs with an
// empty value are left out.
QueryItems parse_query(std::string_view query, bool keep_blank_values = false);
// The first value of the name, or nullptr.
const std::string* first_value(const QueryItems& items, std::string_view name);

// The host part of a network location (user information and port removed), lower case.
std::string hostname(std::string_view netloc);
// The address as written, less the user information of its network location ("user:pw@"), so that
// no password is kept where the address is recorded.
std::string without_user_info(std::string_view address);

}  // namespace zelvo::url
