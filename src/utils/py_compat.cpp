/*
 * Gives JSON values and UTF-8 text the conversion, comparison and printing rules of Python. Value
 * functions switch on the JSON kind and pass strings on to the text parsers, which report unusable
 * input as nullopt instead of throwing. Printing recurses between str and repr, so strings nested
 * in containers come out quoted while a string at the top level does not. Trimming and shortening
 * share one UTF-8 decoder and return views into the caller's text, which must stay alive as long
 * as the result is used.
 */
#include "utils/py_compat.h"

#include "utils/json_text.h"

#include <boost/json.hpp>

#include <QString>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zelvo::py {
namespace {

// Knows the six ASCII blanks only; int_from_text and to_float use it, whereas int_text trims
// Unicode spaces through strip.
std::string_view strip_ascii(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Digits with single underscores between them, as int() and float() accept.
std::optional<std::string> digits_without_underscores(std::string_view text) {
    // "1_000" becomes "1000", while "_1", "1_" and "1__0" are refused. A sign is refused as well,
    // so callers take off one sign first and "+-5" fails here.
    if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
    std::string out;
    char previous = 0;
    for (char c : text) {
        if (c == '_') {
            if (previous == '_') return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            out += c;
        } else {
            return std::nullopt;
        }
        previous = c;
    }
    return out;
}

// NaN and the infinities have no JSON number form, so they get their names here before the JSON
// formatter sees the value.
std::string float_str(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return json_text::format_double(value);
}

}  // namespace

bool truthy(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::null: return false;
        case boost::json::kind::bool_: return value.get_bool();
        case boost::json::kind::int64: return value.get_int64() != 0;
        case boost::json::kind::uint64: return value.get_uint64() != 0;
        // NaN differs from 0.0 and so counts as true; -0.0 equals it and counts as false.
        case boost::json::kind::double_: return value.get_double() != 0.0;
        case boost::json::kind::string: return !value.get_string().empty();
        case boost::json::kind::array: return !value.get_array().empty();
        case boost::json::kind::object: return !value.get_object().empty();
    }
    return false;
}

const boost::json::value& none() {
    // Lives until the program ends, so it can serve as the fallback of get without dangling.
    static const boost::json::value null_value;
    return null_value;
}

const boost::json::value& get(const boost::json::object& object, std::string_view key,
                              const boost::json::value& fallback) {
    // The result refers into the object or to the fallback, without a copy; it is valid only while
    // that source lives and is not changed.
    const auto it = object.find(key);
    return it == object.end() ? fallback : it->value();
}

const boost::json::value& get(const boost::json::value& object, std::string_view key,
                              const boost::json::value& fallback) {
    const auto* obj = object.if_object();
    return obj ? get(*obj, key, fallback) : fallback;
}

std::string repr_text(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // Double quotes are chosen only when they save escaping: it's prints as "it's", but a text
    // holding both kinds is put in single quotes with its single quotes escaped.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    for (char ch : text) {
        // With a signed char, the bytes of multi-byte UTF-8 characters would be negative and pass
        // the c < 0x20 test below; as unsigned they reach the last branch and are copied
        // unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == quote || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            // Four characters such as \x1b and the closing null fill the buffer exactly.
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    out += quote;
    return out;
}

std::string repr(const boost::json::value& value) {
    if (const auto* text = value.if_string()) return repr_text(*text);
    return str(value);
}

std::string str(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::null: return "None";
        case boost::json::kind::bool_: return value.get_bool() ? "True" : "False";
        case boost::json::kind::int64: return std::to_string(value.get_int64());
        case boost::json::kind::uint64: return std::to_string(value.get_uint64());
        case boost::json::kind::double_: return float_str(value.get_double());
        case boost::json::kind::string: return std::string(value.get_string());
        case boost::json::kind::array: {
            std::string out = "[";
            bool first = true;
            for (const auto& element : value.get_array()) {
                if (!first) out += ", ";
                first = false;
                // Elements go through repr so that the text "1" and the number 1 stay
                // distinguishable: ["1", 1] prints as ['1', 1].
                out += repr(element);
            }
            return out + "]";
        }
        case boost::json::kind::object: {
            std::string out = "{";
            bool first = true;
            for (const auto& member : value.get_object()) {
                if (!first) out += ", ";
                first = false;
                out += repr_text(member.key());
                out += ": ";
                out += repr(member.value());
            }
            return out + "}";
        }
    }
    // Reached only for a kind outside the enum, as the switch covers each one.
    return {};
}

std::optional<std::int64_t> int_from_text(std::string_view text) {
    text = strip_ascii(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto digits = digits_without_underscores(text);
    if (!digits) return std::nullopt;
    // Gathered unsigned because the lowest int64 has the magnitude 9223372036854775808, one more
    // than the highest int64 can hold.
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(digits->data(), digits->data() + digits->size(), magnitude);
    // Digits beyond even the unsigned range make from_chars report an error, which ends as nullopt
    // rather than a wrapped number.
    if (result.ec != std::errc{} || result.ptr != digits->data() + digits->size()) return std::nullopt;
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > limit + 1) return std::nullopt;
        // The lowest value is returned directly, since its magnitude cannot be cast to int64 and
        // then negated.
        return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > limit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::string> int_text(std::string_view text) {
    text = strip(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::optional<std::string> digits = digits_without_underscores(text);
    if (!digits) return std::nullopt;
    const std::size_t first = digits->find_first_not_of('0');
    // Nothing but zeros returns before the sign is put back, which keeps "-000" from becoming
    // "-0". An empty text or a bare sign has already failed in digits_without_underscores.
    if (first == std::string::npos) return std::string("0");
    digits->erase(0, first);
    if (negative) digits->insert(0, 1, '-');
    return digits;
}

// Both texts must be in the form int_text returns. The length test relies on there being no
// leading zeros: "007" would otherwise rank above "12".
int compare_int_text(std::string_view a, std::string_view b) {
    const bool a_negative = !a.empty() && a.front() == '-';
    const bool b_negative = !b.empty() && b.front() == '-';
    if (a_negative != b_negative) return a_negative ? -1 : 1;
    // Same sign: the longer magnitude is the larger one, then the digits decide.
    const std::string_view a_digits = a.substr(a_negative ? 1 : 0);
    const std::string_view b_digits = b.substr(b_negative ? 1 : 0);
    int order = a_digits.size() != b_digits.size() ? (a_digits.size() < b_digits.size() ? -1 : 1)
                                                   : a_digits.compare(b_digits);
    // string_view's compare may return any negative or positive number, so the result is reduced
    // to -1, 0 or 1 before the sign is applied.
    order = order < 0 ? -1 : (order > 0 ? 1 : 0);
    // Among negatives the larger magnitude is the smaller number: for "-12" and "-9" the digits
    // give 1, and the result is -1.
    return a_negative ? -order : order;
}

std::optional<std::int64_t> to_int(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::bool_: return value.get_bool() ? 1 : 0;
        case boost::json::kind::int64: return value.get_int64();
        case boost::json::kind::uint64:
            if (value.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(value.get_uint64());
        case boost::json::kind::double_: {
            const double d = value.get_double();
            // Casting a double outside the int64 range is undefined behaviour. The limit lies a
            // little below 2^63, about 9.223e18, so whatever passes fits; NaN and infinities are
            // refused with it.
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
            return static_cast<std::int64_t>(std::trunc(d));
        }
        case boost::json::kind::string: return int_from_text(value.get_string());
        default: return std::nullopt;
    }
}

// Null, lists and objects have no numeric reading and give nullopt; large integers are rounded to
// the nearest representable double.
std::optional<double> to_float(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::bool_: return value.get_bool() ? 1.0 : 0.0;
        case boost::json::kind::int64: return static_cast<double>(value.get_int64());
        case boost::json::kind::uint64: return static_cast<double>(value.get_uint64());
        case boost::json::kind::double_: return value.get_double();
        case boost::json::kind::string: {
            std::string text(strip_ascii(value.get_string()));
            if (text.empty()) return std::nullopt;
            std::string lowered;
            for (char c : text) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Infinity and NaN words are matched here without regard to case, with the sign split
            // off. The text is not empty at this point, so front() is valid.
            const std::string_view body = lowered.front() == '+' || lowered.front() == '-'
                                              ? std::string_view(lowered).substr(1)
                                              : std::string_view(lowered);
            const double sign = lowered.front() == '-' ? -1.0 : 1.0;
            if (body == "inf" || body == "infinity") return sign * std::numeric_limits<double>::infinity();
            if (body == "nan") return std::numeric_limits<double>::quiet_NaN();
            std::string plain;
            char previous = 0;
            for (char c : text) {
                if (c == '_') {
                    // An underscore needs a digit on both sides: "1_0.5" becomes "10.5", while
                    // "1_.5" and "_1" are refused. The check after the loop catches one at the
                    // very end.
                    if (!std::isdigit(static_cast<unsigned char>(previous))) return std::nullopt;
                } else {
                    if (previous == '_' && !std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
                    plain += c;
                }
                previous = c;
            }
            if (previous == '_') return std::nullopt;
            // strtod would accept "0x10" and binary exponents, which Python's float() rejects.
            if (plain.find_first_of("xXpP") != std::string::npos) return std::nullopt;  // no hex floats
            char* end = nullptr;
            const double d = std::strtod(plain.c_str(), &end);
            // strtod stops at the first character it cannot use, so "1.5abc" is recognised by the
            // end pointer falling short of the text's end.
            if (end != plain.c_str() + plain.size()) return std::nullopt;
            return d;
        }
        default: return std::nullopt;
    }
}

// C++ division truncates toward zero, so a inexact quotient of operands with different signs is
// one too high: -7 / 2 gives -3 and is lowered to -4. b must not be zero, and the lowest int64
// must not be divided by -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The result takes the sign of b: floor_mod(-7, 2) is -7 - (-4 * 2) = 1, and floor_mod(7, -2) is 7
// - (-4 * -2) = -1.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

std::string lower(std::string_view utf8) {
    // The detour through QString's UTF-16 maps letters outside ASCII too. The byte length can
    // change, and malformed UTF-8 comes back as replacement characters.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toLower().toStdString();
}

std::string upper(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUpper().toStdString();
}

namespace {

// An integral double equals the integer of the same value; anything else compares exactly.
bool double_equals_integer(double d, const boost::json::value& integer) {
    // The comparison is made on integers because turning a large integer into a double rounds:
    // 9007199254740993 would wrongly equal 9007199254740992.0.
    if (!std::isfinite(d) || std::trunc(d) != d) return false;
    if (integer.is_int64()) {
        // The bounds are -2^63, which still fits, and 2^63, which does not. Both are exact
        // doubles, so the cast that follows is defined.
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
        return static_cast<std::int64_t>(d) == integer.get_int64();
    }
    // The same guard for the unsigned kind, whose values end just below 2^64.
    if (d < 0.0 || d >= 18446744073709551616.0) return false;
    return static_cast<std::uint64_t>(d) == integer.get_uint64();
}

}  // namespace

bool equals(const boost::json::value& a, const boost::json::value& b) {
    if (a.is_number() && b.is_number()) {
        if (a.is_double() && b.is_double()) return a.get_double() == b.get_double();
        if (a.is_double()) return double_equals_integer(a.get_double(), b);
        if (b.is_double()) return double_equals_integer(b.get_double(), a);
        if (a.is_int64() && b.is_int64()) return a.get_int64() == b.get_int64();
        if (a.is_uint64() && b.is_uint64()) return a.get_uint64() == b.get_uint64();
        const std::int64_t signed_value = a.is_int64() ? a.get_int64() : b.get_int64();
        const std::uint64_t unsigned_value = a.is_uint64() ? a.get_uint64() : b.get_uint64();
        // The sign is tested before the cast, which would otherwise turn -1 into
        // 18446744073709551615 and match that unsigned value.
        return signed_value >= 0 && static_cast<std::uint64_t>(signed_value) == unsigned_value;
    }
    return a == b;
}

namespace {

// The code point that starts at text[i] and its length in bytes; a malformed byte stands for itself.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The lead byte's high bits give the length. A stray continuation byte matches none of the
    // patterns and gets length 1. The index must lie inside the text.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (i + length > text.size()) return {lead, 1};
    // The mask drops the length bits, and each further byte adds six bits. For E2 80 89 the lead
    // gives 2, then 0x80, then 0x2009, a thin space.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {lead, 1};
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    return {cp, length};
}

bool is_space(char32_t cp) {
    // Wider than strip_ascii even within ASCII, as the control characters 0x1C to 0x1F count too.
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace

std::string_view strip(std::string_view utf8) {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        const auto [cp, length] = code_point_at(utf8, begin);
        if (!is_space(cp)) break;
        begin += length;
    }
    std::size_t end = begin;  // just past the last code point that is not white space
    // Scans forward to the end because code points are decoded from their lead byte. Inner spaces
    // are kept, since a later non-space moves the end past them; a text of spaces alone leaves
    // begin at its size and gives an empty view.
    for (std::size_t i = begin; i < utf8.size();) {
        const auto [cp, length] = code_point_at(utf8, i);
        i += length;
        if (!is_space(cp)) end = i;
    }
    return utf8.substr(begin, end - begin);
}

std::string_view head(std::string_view utf8, std::size_t count) {
    std::size_t end = 0;
    // Moves by whole code points, so a character is never cut in half: "aé€" with count 2 ends
    // after 1 + 2 = 3 bytes. A count beyond the text returns all of it.
    for (std::size_t points = 0; end < utf8.size() && points < count; ++points) end += code_point_at(utf8, end).second;
    return utf8.substr(0, end);
}

}  // namespace zelvo::py
