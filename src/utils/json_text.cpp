/*
 * Turns a Boost.JSON value into text, either as one string or in pieces passed to a callback.
 * append_value picks the form by kind and recurses through append_array and append_object, so call
 * depth follows the nesting of the document. They all append to one shared Out, whose buffer is
 * emptied into the sink between values once it is large enough. Strings and floats are formatted
 * by append_string and format_double, which work without an Out and can be called directly.
 */
#include "utils/json_text.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zelvo::json_text {
namespace {

void append_u_escape(std::string& out, unsigned unit) {
    char buf[7];
    std::snprintf(buf, sizeof buf, "\\u%04x", unit & 0xffff);
    out.append(buf, 6);
}

// Decodes one UTF-8 sequence at text[i]; invalid bytes come back as themselves (Latin-1 reading).
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    // The leading bits give the length: 0xc3 is 110xxxxx, so 2 bytes. A stray continuation byte
    // such as 0x80 fits no form and gets 0.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xe ? 3 : (b0 >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > text.size()) {
        // Stepping a single byte on bad or cut-off input keeps the caller's loop moving and lets
        // the next byte start a sequence of its own.
        ++i;
        return b0;
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char bk = byte(i + k);
        if ((bk & 0xc0) != 0x80) {
            ++i;
            return b0;
        }
        cp = (cp << 6) | (bk & 0x3f);
    }
    i += len;
    return cp;
}

// The text being made; with a sink, handed over a piece at a time between values.
struct Out {
    std::string text;
    const Sink* sink = nullptr;
    std::size_t piece_bytes = 0;

    void hand_over_if_full() {
        // Without a sink the text just keeps growing. With one, the check runs only after a whole
        // element or member, so one long string can make a piece much larger than piece_bytes.
        if (sink && text.size() >= piece_bytes) {
            (*sink)(text);
            text.clear();
        }
    }
};

void append_value(Out& out, const boost::json::value& value, const Style& style, int depth);

void append_newline_indent(Out& out, const Style& style, int depth) {
    // An indent of 0 still counts as set: it gives line breaks without leading spaces.
    out.text.append(style.newline);
    out.text.append(static_cast<std::size_t>(*style.indent * depth), ' ');
}

void append_array(Out& out, const boost::json::array& array, const Style& style, int depth) {
    if (array.empty()) {
        out.text += "[]";
        return;
    }
    out.text += '[';
    bool first = true;
    for (const auto& element : array) {
        if (!first) out.text += style.indent ? "," : ", ";
        first = false;
        if (style.indent) append_newline_indent(out, style, depth + 1);
        append_value(out, element, style, depth + 1);
        // Open brackets need no record across a hand-over: the emptied buffer simply receives the
        // next comma or closing bracket.
        out.hand_over_if_full();
    }
    if (style.indent) append_newline_indent(out, style, depth);
    out.text += ']';
}

void append_object(Out& out, const boost::json::object& object, const Style& style, int depth) {
    if (object.empty()) {
        out.text += "{}";
        return;
    }
    out.text += '{';
    bool first = true;
    for (const auto& member : object) {
        if (!first) out.text += style.indent ? "," : ", ";
        first = false;
        if (style.indent) append_newline_indent(out, style, depth + 1);
        append_string(out.text, member.key(), style.ensure_ascii);
        out.text += ": ";
        append_value(out, member.value(), style, depth + 1);
        out.hand_over_if_full();
    }
    if (style.indent) append_newline_indent(out, style, depth);
    out.text += '}';
}

void append_value(Out& out, const boost::json::value& value, const Style& style, int depth) {
    switch (value.kind()) {
        case boost::json::kind::null: out.text += "null"; break;
        case boost::json::kind::bool_: out.text += value.get_bool() ? "true" : "false"; break;
        case boost::json::kind::int64: out.text += std::to_string(value.get_int64()); break;
        case boost::json::kind::uint64: out.text += std::to_string(value.get_uint64()); break;
        case boost::json::kind::double_: out.text += format_double(value.get_double()); break;
        case boost::json::kind::string: append_string(out.text, value.get_string(), style.ensure_ascii); break;
        case boost::json::kind::array: append_array(out, value.get_array(), style, depth); break;
        case boost::json::kind::object: append_object(out, value.get_object(), style, depth); break;
    }
}

}  // namespace

void append_string(std::string& out, std::string_view utf8, bool ensure_ascii) {
    out += '"';
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            ++i;
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20 || (ensure_ascii && c == 0x7f)) append_u_escape(out, c);
                    else out += static_cast<char>(c);
            }
            continue;
        }
        if (!ensure_ascii) {
            const std::size_t start = i;
            // Called only to move i past the sequence; the bytes themselves are copied unchanged,
            // invalid ones included.
            next_code_point(utf8, i);
            out.append(utf8.substr(start, i - start));
            continue;
        }
        const char32_t cp = next_code_point(utf8, i);
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            append_u_escape(out, 0xd800 + static_cast<unsigned>(v >> 10));
            append_u_escape(out, 0xdc00 + static_cast<unsigned>(v & 0x3ff));
        } else {
            append_u_escape(out, static_cast<unsigned>(cp));
        }
    }
    out += '"';
}

std::string format_double(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

    char buf[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
    // sci is "[-]d[.ddd]e[+-]XX": split into sign, digits and decimal exponent.
    const bool negative = sci.front() == '-';
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(negative ? 1 : 0, e_pos - (negative ? 1 : 0))) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a '+' is skipped: "1.2e+01" gives digits "12" and
    // exponent 1.
    std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    const int point = exponent + 1;  // digits before the decimal point
    // Plain notation covers exponents from -4 to 15: 0.0001 has point -3 and stays plain, 0.00001
    // has point -4 and becomes "1e-05".
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            out += digits;
            // Zeros fill the places up to the decimal point, and ".0" keeps the number a float
            // when read again: digits "12" with point 4 give "1200.0".
            out.append(static_cast<std::size_t>(point) - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(point));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(point));
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += exp_text;
    return out;
}

std::string dump(const boost::json::value& value, const Style& style) {
    Out out;
    append_value(out, value, style, 0);
    // A member of a local object is not moved implicitly, so without std::move the whole text
    // would be copied.
    return std::move(out.text);
}

void dump(const boost::json::value& value, const Sink& sink, std::size_t piece_bytes, const Style& style) {
    Out out{{}, &sink, piece_bytes};
    out.text.reserve(piece_bytes + piece_bytes / 4);
    append_value(out, value, style, 0);
    // Whatever gathered since the last hand-over goes out here, closing brackets included; a
    // document shorter than piece_bytes arrives as this single piece.
    if (!out.text.empty()) sink(out.text);
}

}  // namespace zelvo::json_text
