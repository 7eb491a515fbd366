#pragma once

// Reading JSON text. Everything that decodes JSON (provider answers, cache files, stores) goes
// through here, so that every reader agrees on floats, nesting and error texts.

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelvo::json_parse {

class ParseError : public std::runtime_error {
public:
    ParseError(const std::string& message, std::size_t offset, bool at_non_finite_word = false)
        : std::runtime_error(message), offset_(offset), at_non_finite_word_(at_non_finite_word) {}
    // Byte offset in the text where reading stopped.
    std::size_t offset() const { return offset_; }
    // Reading that refused them stopped at a bare NaN, Infinity or -Infinity (or at the start of one
    // where the text given so far ends): read with NonFinite::read, the text may be fine.
    bool at_non_finite_word() const { return at_non_finite_word_; }

private:
    std::size_t offset_;
    bool at_non_finite_word_;
};

// Whether the bare words NaN, Infinity and -Infinity count as numbers, as Python's json module writes
// them for floats that are not finite. Our own files read them; provider answers do not.
enum class NonFinite { refused, read };

// Decodes one JSON document of UTF-8 text (blanks around it allowed). Floats are read exactly: the
// library's fast reader can be one unit off in the last digit, which would change the text that a
// value is written back with. Member order is kept; of duplicate keys the last value wins. Values
// are allocated from storage. Throws ParseError ("Invalid JSON: syntax error at line 2 column 5").
// With NonFinite::read the text is read as it is first, and only when that stops at one of the words
// is it read again with them: a text without any costs one pass (the values of the first try are then
// left in storage, which an arena keeps until it goes).
boost::json::value parse(std::string_view text, boost::json::storage_ptr storage = {},
                         NonFinite non_finite = NonFinite::refused);

// The same reading for a document that arrives in pieces (a large file read a block at a time), so
// the whole text never has to be held at once. write() and finish() throw ParseError with the same
// texts and offsets as parse() of the whole; after an error the parser is of no further use.
// NonFinite::read looks at every byte once more to find the words; a caller that can hand the text
// again reads it with NonFinite::refused first, and again with NonFinite::read only when the error
// says at_non_finite_word().
class Parser {
public:
    explicit Parser(boost::json::storage_ptr storage = {}, NonFinite non_finite = NonFinite::refused);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    void write(std::string_view piece);
    // The document; throws when it is cut off or there was none.
    boost::json::value finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

bool is_valid_utf8(std::string_view text);
// Each invalid or truncated UTF-8 sequence replaced by U+FFFD; valid text comes back unchanged.
std::string repair_utf8(std::string_view text);

}  // namespace zelvo::json_parse
