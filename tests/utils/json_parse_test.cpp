/*
 * Checks the JSON reader in its two forms: parse() for a whole text, and Parser, which takes any
 * number of write() calls and then one finish(). Both must give the same values and the same error
 * messages wherever the text is cut. NonFinite selects whether the bare words NaN, Infinity and
 * -Infinity are read or refused. The last tests cover the memory that values are allocated from
 * and the repair of invalid UTF-8.
 */
#include "utils/json_parse.h"
#include "utils/json_text.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace json = boost::json;
using zelvo::json_parse::ParseError;
using zelvo::json_parse::parse;
using zelvo::json_parse::NonFinite;

TEST(JsonParse, FloatsReadBackToTheSameText) {
    // Texts the library's fast float reader gets one unit wrong in the last place.
    for (const char* text : {"0.30000000000000004", "1.3927926388013963e-143", "5.409760742964738e+124",
                             "-2.128409656321987e-239", "7.3", "12.0", "1e-05"}) {
        SCOPED_TRACE(text);
        const json::value value = parse(text);
        ASSERT_TRUE(value.is_double());
        // Exact equality is meant here: a result one unit off in the last place is the fault this
        // test looks for, so a tolerance would hide it.
        EXPECT_EQ(value.get_double(), std::stod(text));
    }
    EXPECT_EQ(zelvo::json_text::dump(parse("[0.30000000000000004, 12.0, 3]")), "[0.30000000000000004, 12.0, 3]");
}

TEST(JsonParse, KeepsMemberOrderAndTheLastOfDuplicateKeys) {
    const json::value value = parse(R"({"z": 1, "a": {"k": [true, null, "x"]}, "z": 2, "m": -0.5})");
    // The repeated "z" keeps its first position but takes the last value, 2. Boost's serializer
    // writes -0.5 as -5E-1, hence the unusual expected text.
    EXPECT_EQ(json::serialize(value), R"({"z":2,"a":{"k":[true,null,"x"]},"m":-5E-1})");
}

TEST(JsonParse, DeepNestingIsRead) {
    // Boost.JSON stops at a depth of 32 by default, so 500 levels are read only if the reader
    // raises that limit.
    const std::string text = std::string(500, '[') + std::string(500, ']');
    EXPECT_NO_THROW(parse(text));
}

TEST(JsonParse, ErrorsNameTheLineAndColumn) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Lines and columns count from 1 and point at the offending character. In the first case the
    // second line is " 2,,]": the blank is column 1, the digit 2, the first comma 3, and the
    // second comma, which is the error, 4.
    const Case cases[] = {
        {"[1,\n 2,,]", "Invalid JSON: syntax error at line 2 column 4"},
        {"", "Invalid JSON: incomplete JSON at line 1 column 1"},
        {"<html>", "Invalid JSON: syntax error at line 1 column 1"},
        {"[1] x", "Invalid JSON: extra data at line 1 column 5"},
        {"[\"\xff\"]", "Invalid JSON: syntax error at line 1 column 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse(c.text);
            ADD_FAILURE() << "no error";
        } catch (const ParseError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // White space after the value, line ends included, is not extra data.
    EXPECT_NO_THROW(parse(" [1]\r\n"));
}

// Reads text through the incremental parser in pieces of the given size.
json::value parse_in_pieces(std::string_view text, std::size_t size, NonFinite non_finite = NonFinite::refused) {
    zelvo::json_parse::Parser parser({}, non_finite);
    // The size must not be 0, or the loop would never advance. substr() shortens the last piece by
    // itself, and an empty text skips the loop, which leaves finish() to report it.
    for (std::size_t at = 0; at < text.size(); at += size) parser.write(text.substr(at, size));
    return parser.finish();
}

TEST(JsonParse, PiecesReadLikeTheWholeText) {
    // Numbers, escapes, keys and multi-byte characters split at every position.
    const std::string text = "{\"n\u00e4me\": \"G\u00fcl \\\"x\\\" \xF0\x9F\x8E\xAC\", \"r\": [0.30000000000000004, "
                             "-12, 18446744073709551615, 1e-05, true, null],\n \"k\": {\"\": []}}";
    const json::value whole = parse(text);
    // Pieces of at most 9 bytes always cut the 19-character float and the 20-digit integer, so the
    // parser has to carry unfinished numbers from one write() to the next.
    for (std::size_t size = 1; size <= 9; ++size) {
        SCOPED_TRACE(size);
        const json::value pieced = parse_in_pieces(text, size);
        EXPECT_EQ(zelvo::json_text::dump(pieced), zelvo::json_text::dump(whole));
        EXPECT_EQ(pieced.at("r").at(0).get_double(), 0.30000000000000004);
    }
}

TEST(JsonParse, PiecesFailWithTheTextsOfTheWhole) {
    // Also invalid multi-byte sequences cut between two pieces, bare words near the rewritten ones, and
    // wrong true, false and null words, which the whole text names by their first letter.
    for (const char* text : {"[1,\n 2,,]", "", "  ", "[1, 2", "[1] x", "[1]\n\n x", "[\"\xff\"]", "{\"a\": 1}}",
                             "[\"abc\xE2\x28\xA1\"]", "[\"ab\xF0\x9F\x8E\"]", "[\"a\xE2\x82\"", "[\"\xC3\"]",
                             "[NaN, Infinityx]", "[-Infinity,\n Nan]", "[\"NaN\", Infinity", "[1] NaN", "nul\xFF",
                             "[nulx]", "[tru, 1]", "{\"a\": fals}", "[true,\n nuLl, false]", "[fa", "[n"}) {
        for (const NonFinite mode : {NonFinite::refused, NonFinite::read}) {
            SCOPED_TRACE(testing::Message() << text << (mode == NonFinite::read ? " (read)" : ""));
            std::string whole;
            try {
                parse(text, {}, mode);
            } catch (const ParseError& error) {
                whole = error.what();
            }
            // Each text has to fail in both modes. An empty message means parse() accepted it, and
            // there would be nothing to compare the pieces with.
            ASSERT_FALSE(whole.empty());
            // 64 is longer than any of the texts, so that round sends at most one piece and still
            // goes through write() and finish().
            for (std::size_t size : {1, 2, 3, 4, 5, 64}) {
                try {
                    parse_in_pieces(text, size, mode);
                    ADD_FAILURE() << "no error in pieces of " << size;
                } catch (const ParseError& error) {
                    EXPECT_EQ(error.what(), whole) << "pieces of " << size;
                }
            }
        }
    }
}

// A reading that refuses the bare words says whether it stopped at one, so that its caller reads the
// text again with them; any other fault is final. In pieces it says so also where a word is cut
// between two (and where a piece ends in what may be the start of one), never less.
TEST(JsonParse, AStrictReadingTellsWhetherItStoppedAtABareWord) {
    struct Case {
        const char* text;
        bool at_word;
    };
    // What counts is where the reading stops. "[NaNa]" is true because a full word was met before
    // the stray letter, while "[Nul]" and "[-Inf x]" never complete one. "[1,, NaN]" already fails
    // at the second comma, and a quoted "NaN" is an ordinary string.
    const Case cases[] = {
        {"[1, NaN]", true},          {"{\"a\": -Infinity}", true}, {"[0, Infinity", true},
        {"[NaNa]", true},            {"[1,, NaN]", false},         {"[\"NaN\" x]", false},
        {"[Nul]", false},            {"[-Inf x]", false},          {"[1] Infinity", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse(c.text);
            ADD_FAILURE() << "no error";
        } catch (const ParseError& error) {
            EXPECT_EQ(error.at_non_finite_word(), c.at_word);
        }
        for (std::size_t size : {1, 2, 3, 4, 5}) {
            try {
                parse_in_pieces(c.text, size);
                ADD_FAILURE() << "no error in pieces of " << size;
            } catch (const ParseError& error) {
                // Only the true cases are checked in pieces. "[Nul]" cut after its N may answer
                // true, which costs the caller no more than a second reading.
                if (c.at_word) {
                    EXPECT_TRUE(error.at_non_finite_word()) << "pieces of " << size;
                }
            }
        }
    }
}

TEST(JsonParse, NonFiniteFloatsReadAsTheWriterWritesThem) {
    const std::string text = R"({"a": NaN, "b": Infinity, "c": -Infinity, "s": ["NaN", "x\"Infinity"],)"
                             R"( "n": [0E0, 0e0, 1e400, -0.0, 12]})";
    // Size 0 is a marker for reading the whole text with parse(); it never reaches
    // parse_in_pieces(), which could not end with it.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
        SCOPED_TRACE(size);
        const json::value value = size == 0 ? parse(text, {}, NonFinite::read) : parse_in_pieces(text, size, NonFinite::read);
        // NaN is not equal to itself, so EXPECT_EQ could not check it.
        EXPECT_TRUE(std::isnan(value.at("a").as_double()));
        EXPECT_EQ(value.at("b").as_double(), std::numeric_limits<double>::infinity());
        EXPECT_EQ(value.at("c").as_double(), -std::numeric_limits<double>::infinity());
        // The same text back through the writer.
        EXPECT_EQ(zelvo::json_text::dump(value),
                  R"({"a": NaN, "b": Infinity, "c": -Infinity, "s": ["NaN", "x\"Infinity"],)"
                  R"( "n": [0.0, 0.0, Infinity, -0.0, 12]})");
    }
    // Provider answers keep the strict reading.
    for (const char* word : {"NaN", "Infinity", "-Infinity"}) {
        SCOPED_TRACE(word);
        // No mode is passed, so this also fixes refusal as the default.
        EXPECT_THROW(parse(std::string("[") + word + "]"), ParseError);
        EXPECT_THROW(parse_in_pieces(std::string("[") + word + "]", 2), ParseError);
    }
}

TEST(JsonParse, ValuesComeFromTheGivenStorage) {
    json::storage_ptr arena = json::make_shared_resource<json::monotonic_resource>();
    const json::value value = parse(R"({"name": "a long enough text to need memory"})", arena);
    EXPECT_EQ(value.storage().get(), arena.get());
    // The nested string must use the arena too, and its text is long enough to need an allocation
    // of its own.
    EXPECT_EQ(value.at("name").as_string().storage().get(), arena.get());
}

TEST(JsonParse, RepairReplacesOnlyInvalidSequences) {
    struct Case {
        std::string text;
        std::string repaired;
    };
    // UTF-8 for U+FFFD, the replacement character. A sequence that starts well and breaks off gets
    // one of them, while bytes that can never form a character get one each: ED A0 80 gives three,
    // because A0 may not follow ED.
    const std::string bad = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
        {"caf\xE9", "caf" + bad},                      // Latin-1 byte
        {"\xC3", bad},                                 // cut short
        {"\xE2\x82x", bad + "x"},                      // one replacement for the broken start
        {"\xED\xA0\x80", bad + bad + bad},             // surrogate
        {"\xC0\xAF", bad + bad},                       // overlong
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},   // above U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zelvo::json_parse::repair_utf8(c.text), c.repaired);
        // Repair leaves valid text as it is and changes invalid text, so an unchanged expectation
        // also means valid.
        EXPECT_EQ(zelvo::json_parse::is_valid_utf8(c.text), c.text == c.repaired);
    }
}
