#include "utils/json_parse.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <cstring>

namespace zelvo::json_parse {
namespace {

namespace json = boost::json;

// Builds values like the library's own parser, but reads floats from their text.
struct ExactHandler {
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    json::value_stack st;
    std::string number;  // start of a number that was split between two writes

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code&) { return true; }
    bool on_object_end(std::size_t n, json::error_code&) {
        st.push_object(n);
        return true;
    }
    bool on_array_begin(json::error_code&) { return true; }
    bool on_array_end(std::size_t n, json::error_code&) {
        st.push_array(n);
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&) {
        st.push_key(s);
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code&) {
        st.push_string(s);
        return true;
    }
    bool on_number_part(json::string_view s, json::error_code&) {
        number.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
        number.clear();
        st.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
        number.clear();
        st.push_uint64(u);
        return true;
    }
    bool on_double(double d, json::string_view s, json::error_code&) {
        std::string_view text(s.data(), s.size());
        if (!number.empty()) {
            number.append(s.data(), s.size());
            text = number;
        }
        double exact = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), exact);
        // Out of range (1e400, 1e-400): keep the library's infinity or zero.
        if (ec == std::errc() && end == text.data() + text.size()) d = exact;
        number.clear();
        st.push_double(d);
        return true;
    }
    bool on_bool(bool b, json::error_code&) {
        st.push_bool(b);
        return true;
    }
    bool on_null(json::error_code&) {
        st.push_null();
        return true;
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

[[noreturn]] void fail(std::string_view text, std::size_t offset, const std::string& reason) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    throw ParseError("Invalid JSON: " + reason + " at line " + std::to_string(line) + " column " +
                         std::to_string(offset - line_start + 1),
                     offset);
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at i, or 0 with bad set to the length of its longest valid start.
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t& bad) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) return 1;
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        const bool ok = i + k < text.size() &&
                        (k == 1 ? at(i + k) >= low && at(i + k) <= high : continuation(at(i + k)));
        if (!ok) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

json::parse_options reader_options() {
    json::parse_options options;
    // Provider answers are shallow, but a deep one must not fail for depth alone.
    options.max_depth = 1024;
    return options;
}

}  // namespace

json::value parse(std::string_view text, json::storage_ptr storage) {
    json::basic_parser<ExactHandler> parser(reader_options());
    parser.handler().st.reset(std::move(storage));
    json::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec) fail(text, used, ec.message());
    if (used < text.size()) fail(text, used, "extra data");
    return parser.handler().st.release();
}

struct Parser::Impl {
    json::basic_parser<ExactHandler> parser{reader_options()};
    // Where the current piece starts in the whole text, and the line it starts on, for error texts.
    std::size_t offset = 0;
    std::size_t line = 1;
    std::size_t line_start = 0;

    [[noreturn]] void fail_at(std::string_view piece, std::size_t used, const std::string& reason) {
        std::size_t at_line = line;
        std::size_t at_line_start = line_start;
        for (std::size_t i = 0; i < used && i < piece.size(); ++i) {
            if (piece[i] == '\n') {
                ++at_line;
                at_line_start = offset + i + 1;
            }
        }
        const std::size_t absolute = offset + used;
        throw ParseError("Invalid JSON: " + reason + " at line " + std::to_string(at_line) + " column " +
                             std::to_string(absolute - at_line_start + 1),
                         absolute);
    }

    void advance(std::string_view piece) {
        const char* const begin = piece.data();
        const char* const end = begin + piece.size();
        for (const char* p = begin;; ++p) {
            p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!p) break;
            ++line;
            line_start = offset + static_cast<std::size_t>(p - begin) + 1;
        }
        offset += piece.size();
    }
};

Parser::Parser(json::storage_ptr storage) : impl_(std::make_unique<Impl>()) {
    impl_->parser.handler().st.reset(std::move(storage));
}

Parser::~Parser() = default;

void Parser::write(std::string_view piece) {
    json::error_code ec;
    const std::size_t used = impl_->parser.write_some(true, piece.data(), piece.size(), ec);
    if (ec) impl_->fail_at(piece, used, ec.message());
    if (used < piece.size()) impl_->fail_at(piece, used, "extra data");
    impl_->advance(piece);
}

json::value Parser::finish() {
    json::error_code ec;
    impl_->parser.write_some(false, nullptr, 0, ec);
    if (ec) impl_->fail_at({}, 0, ec.message());
    return impl_->parser.handler().st.release();
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t bad = 0;
        const std::size_t n = sequence_length(text, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string repair_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t bad = 0;
        const std::size_t n = sequence_length(text, i, bad);
        if (n > 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

}  // namespace zelvo::json_parse
