#pragma once

// The value rules earlier versions of the program followed (they were written in a dynamic language):
// truthiness, member lookup with a default, the text form of a value, int() of digit text, stable
// descending sorts and floor division. Every caller uses these instead of converting by hand.

#include <boost/json/value.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::py {

// false for null, false, 0, 0.0, "", [] and {}.
bool truthy(const boost::json::value& value);

// The member's value when the key is present (also when it holds null), else the default.
const boost::json::value& get(const boost::json::object& object, std::string_view key,
                              const boost::json::value& fallback);
// Same, for a value that may not be an object (then always the default).
const boost::json::value& get(const boost::json::value& object, std::string_view key,
                              const boost::json::value& fallback);
// The result may be the default itself, so a temporary default would dangle as soon as the call's
// line ends: keep the default in a named value.
const boost::json::value& get(const boost::json::object& object, std::string_view key,
                              boost::json::value&& fallback) = delete;
const boost::json::value& get(const boost::json::value& object, std::string_view key,
                              boost::json::value&& fallback) = delete;
// Python's ==: numbers by value across integer and float kinds (7 == 7.0), everything else by kind
// and value (the text "7" is not 7).
bool equals(const boost::json::value& a, const boost::json::value& b);
// A shared null for "no default".
const boost::json::value& none();

// The text form of str(): 12 -> "12", 12.0 -> "12.0", true -> "True", null -> "None", a text as it is,
// lists and objects in their printed form ("[1, 'a']", "{'k': None}").
std::string str(const boost::json::value& value);
// The printed form of repr(): texts quoted.
std::string repr(const boost::json::value& value);
std::string repr_text(std::string_view text);

// int() of a text: blanks around, an optional sign, digits (with single "_" between digits).
std::optional<std::int64_t> int_from_text(std::string_view text);
// int() of a text as exact decimal text, for values of any size: leading zeros dropped, "-" only
// before a non-zero value (" +007 " -> "7", "-0" -> "0"); nullopt where int() would raise.
std::optional<std::string> int_text(std::string_view text);
// Orders two int_text results by value: negative, zero or positive like a three-way comparison.
int compare_int_text(std::string_view a, std::string_view b);
// int() of a value: integers as they are, floats truncated toward zero, bools as 0/1, texts as above.
// nullopt where int() would raise.
std::optional<std::int64_t> to_int(const boost::json::value& value);
// float() of a value (numbers, bools and numeric texts); nullopt where float() would raise.
std::optional<double> to_float(const boost::json::value& value);

// Python's floor division and modulo for integers (rounding toward negative infinity).
std::int64_t floor_div(std::int64_t a, std::int64_t b);
std::int64_t floor_mod(std::int64_t a, std::int64_t b);

// sorted(..., key=key, reverse=True): descending, elements with equal keys keep their order.
template <typename Range, typename Key>
void sort_desc(Range& range, Key key) {
    std::stable_sort(range.begin(), range.end(),
                     [&](const auto& a, const auto& b) { return key(b) < key(a); });
}
// sorted(..., key=key): ascending and stable.
template <typename Range, typename Key>
void sort_asc(Range& range, Key key) {
    std::stable_sort(range.begin(), range.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

// Python's lower() and upper() for the whole of Unicode (ASCII, Latin, Greek, Cyrillic, ...).
std::string lower(std::string_view utf8);
std::string upper(std::string_view utf8);

// str.strip(): white space (as Python's isspace() sees it, the Unicode spaces included) removed at both ends.
std::string_view strip(std::string_view utf8);

// text[:count]: the first count code points of UTF-8 text (a malformed byte counts as one).
std::string_view head(std::string_view utf8, std::size_t count);

}  // namespace zelvo::py
