#include "utils/json_parse.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

namespace zelvo::json_parse {
namespace {

namespace json = boost::json;

// The bare words Python writes for floats that are not finite, rewritten into number texts of the
// same length, so that offsets and columns in error texts stay those of the original. "0E0" stands
// for NaN; a "0E0" of the text itself becomes "0e0" (the same value), so the reader tells them apart.
constexpr std::string_view NAN_STAND_IN = "0E0";

struct Rewrite {
    std::string_view word;
    std::string_view stand_in;
};
constexpr Rewrite REWRITES[] = {
    {"NaN", NAN_STAND_IN}, {"Infinity", "1e999999"}, {"-Infinity", "-1e999999"}, {NAN_STAND_IN, "0e0"}};
constexpr std::size_t LONGEST_WORD = 9;

// Rewrites the bare words of a text that arrives in pieces; a word at the end of a piece is held
// until the piece after it shows where it ends.
class NonFiniteWords {
public:
    // Appends the rewritten piece to out.
    void rewrite(std::string_view piece, std::string& out) {
        const std::size_t n = piece.size();
        std::size_t i = 0;
        while (i < n) {
            if (in_string_) {
                std::size_t j = i;
                if (escape_) {
                    escape_ = false;
                    ++j;
                }
                while (j < n && piece[j] != '"' && piece[j] != '\\') ++j;
                if (j < n) {
                    if (piece[j] == '\\') escape_ = true;
                    else in_string_ = false;
                    ++j;
                }
                out.append(piece.data() + i, j - i);
                i = j;
                continue;
            }
            const char c = piece[i++];
            if (is_delimiter(c)) {
                end_word(out);
                out += c;
                if (c == '"') in_string_ = true;
            } else if (long_word_) {
                out += c;
            } else {
                word_ += c;
                if (word_.size() > LONGEST_WORD) {
                    out += word_;
                    word_.clear();
                    long_word_ = true;
                }
            }
        }
    }

    // Appends what is held at the end of the text.
    void finish(std::string& out) { end_word(out); }

private:
    static bool is_delimiter(char c) {
        switch (c) {
            case ' ': case '\t': case '\n': case '\r':
            case '{': case '}': case '[': case ']': case ',': case ':': case '"':
                return true;
            default:
                return false;
        }
    }

    void end_word(std::string& out) {
        std::string_view written = word_;
        for (const auto& rewrite : REWRITES) {
            if (!long_word_ && word_ == rewrite.word) written = rewrite.stand_in;
        }
        out += written;
        word_.clear();
        long_word_ = false;
    }

    bool in_string_ = false;
    bool escape_ = false;
    bool long_word_ = false;  // longer than any word rewritten; already passed on
    std::string word_;
};

// Bytes at the end of text from a multi-byte UTF-8 start that has fewer bytes after it than its length,
// whatever those bytes are: the reader would keep them and judge the sequence only in the next piece.
std::size_t incomplete_tail(std::string_view text) {
    for (std::size_t k = std::min<std::size_t>(3, text.size()); k >= 1; --k) {
        const auto c = static_cast<unsigned char>(text[text.size() - k]);
        if (c < 0xC0) continue;
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (need > k) return k;
    }
    return 0;
}

// How much of the text given so far the reader may have now, so that it reads every part as it reads
// the whole text: never the start of a multi-byte character without its other bytes, which it would
// judge only with the next piece, and never an end less than five bytes after a letter that may start
// true, false or null. With all of such a word at hand the reader checks it at once and names its
// first letter when it is wrong; letter by letter it names the wrong letter ("nul\xFF": column 1 of
// the whole text, column 4 in pieces).
std::size_t readable_now(std::string_view text) {
    std::size_t end = text.size();
    for (;;) {
        end -= incomplete_tail(text.substr(0, end));
        const std::size_t from = end >= 4 ? end - 4 : 0;
        const std::size_t letter = text.substr(from, end - from).find_first_of("tfn");
        if (letter == std::string_view::npos) return end;
        end = from + letter;
    }
}

// Builds values like the library's own parser, but reads floats from their text.
struct ExactHandler {
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    json::value_stack st;
    std::string number;  // start of a number that was split between two writes
    bool read_non_finite = false;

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
        if (read_non_finite && text == NAN_STAND_IN) {
            number.clear();
            st.push_double(std::numeric_limits<double>::quiet_NaN());
            return true;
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

// Whether the rest of a text, where a reading that refuses the bare words stopped, starts with one of
// them or with the start of one cut off by the end of what was given. A word that turns out to be
// longer ("Infinityx") is refused by the second reading too, with the same error.
bool at_non_finite_word(std::string_view rest) {
    if (rest.empty()) return false;
    for (const auto& rewrite : REWRITES) {
        const std::string_view word = rewrite.word;
        if (word == NAN_STAND_IN) continue;  // a number, which never stops a reading
        if (word.substr(0, rest.size()) == rest.substr(0, word.size())) return true;
    }
    return false;
}

[[noreturn]] void fail(std::string_view text, std::size_t offset, const std::string& reason, bool refused_words) {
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
                     offset, refused_words && offset <= text.size() && at_non_finite_word(text.substr(offset)));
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

// One reading of the whole text; rewritten: the bare words were rewritten into their stand-ins.
json::value read_whole(std::string_view text, json::storage_ptr storage, bool rewritten) {
    json::basic_parser<ExactHandler> parser(reader_options());
    parser.handler().st.reset(std::move(storage));
    parser.handler().read_non_finite = rewritten;
    json::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec) fail(text, used, ec.message(), !rewritten);
    if (used < text.size()) fail(text, used, "extra data", !rewritten);
    return parser.handler().st.release();
}

}  // namespace

json::value parse(std::string_view text, json::storage_ptr storage, NonFinite non_finite) {
    if (non_finite == NonFinite::refused) return read_whole(text, std::move(storage), false);
    try {
        return read_whole(text, storage, false);
    } catch (const ParseError& error) {
        if (!error.at_non_finite_word()) throw;
    }
    std::string rewritten;
    rewritten.reserve(text.size());
    NonFiniteWords words;
    words.rewrite(text, rewritten);
    words.finish(rewritten);
    return read_whole(rewritten, std::move(storage), true);
}

struct Parser::Impl {
    json::basic_parser<ExactHandler> parser{reader_options()};
    std::optional<NonFiniteWords> words;
    // The end of the last piece that waits for the next one (see readable_now).
    std::string carry;
    std::string buffer;
    // Where the current piece starts in the whole text, and the line it starts on, for error texts.
    std::size_t offset = 0;
    std::size_t line = 1;
    std::size_t line_start = 0;

    [[noreturn]] void fail_at(std::string_view piece, std::size_t used, const std::string& reason) {
        const bool at_word = !words && used <= piece.size() && at_non_finite_word(piece.substr(used));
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
                         absolute, at_word);
    }

    void feed(std::string_view piece) {
        json::error_code ec;
        const std::size_t used = parser.write_some(true, piece.data(), piece.size(), ec);
        if (ec) fail_at(piece, used, ec.message());
        if (used < piece.size()) fail_at(piece, used, "extra data");
        advance(piece);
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

Parser::Parser(json::storage_ptr storage, NonFinite non_finite) : impl_(std::make_unique<Impl>()) {
    impl_->parser.handler().st.reset(std::move(storage));
    impl_->parser.handler().read_non_finite = non_finite == NonFinite::read;
    if (non_finite == NonFinite::read) impl_->words.emplace();
}

Parser::~Parser() = default;

void Parser::write(std::string_view piece) {
    Impl& d = *impl_;
    std::string_view whole = piece;
    if (d.words || !d.carry.empty()) {
        d.buffer = d.carry;
        if (d.words) d.words->rewrite(piece, d.buffer);
        else d.buffer += piece;
        whole = d.buffer;
    }
    const std::size_t now = readable_now(whole);
    // Copied before the buffer it may lie in is reused.
    std::string next_carry(whole.substr(now));
    if (now > 0) d.feed(whole.substr(0, now));
    d.carry = std::move(next_carry);
}

json::value Parser::finish() {
    Impl& d = *impl_;
    std::string rest = std::move(d.carry);
    d.carry.clear();
    if (d.words) d.words->finish(rest);
    if (!rest.empty()) d.feed(rest);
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
