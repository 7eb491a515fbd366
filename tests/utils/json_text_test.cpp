/*
 * Holds the JSON writer to exact text. Whole documents are compared byte for byte with stored
 * files in three styles, the overload that hands out pieces must join to the same text, and small
 * cases cover escapes, empty containers, line ends and numbers. The input comes from Boost's own
 * parser, so the project's reader has no part in the results.
 */
#include "utils/json_text.h"

#include "support/test_env.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using zelvo::json_text::dump;
using zelvo::json_text::format_double;
using zelvo::json_text::Style;
using zelvo::test::data_path;
using zelvo::test::read_file;

namespace {

boost::json::value sample() { return boost::json::parse(read_file(data_path("json_text/sample.json"))); }

}  // namespace

TEST(JsonText, MatchesStoredLayoutsByteForByte) {
    const auto value = sample();
    EXPECT_EQ(dump(value), read_file(data_path("json_text/sample_compact_ascii.txt")));
    EXPECT_EQ(dump(value, Style{.indent = 2, .ensure_ascii = false}),
              read_file(data_path("json_text/sample_indent2_utf8.txt")));
    EXPECT_EQ(dump(value, Style{.indent = 4, .ensure_ascii = true}),
              read_file(data_path("json_text/sample_indent4_ascii.txt")));
}

TEST(JsonText, PiecesMakeTheSameTextAndEachIsAboutItsSize) {
    const auto value = sample();
    for (const Style& style : {Style{}, Style{.indent = 2, .ensure_ascii = false}}) {
        const std::string whole = dump(value, style);
        // The smallest size forces a cut wherever one is allowed, and twice the whole length must
        // give a single piece.
        for (const std::size_t piece_bytes : {std::size_t{1}, std::size_t{40}, whole.size() * 2}) {
            SCOPED_TRACE(piece_bytes);
            std::vector<std::string> pieces;
            // Each view is copied at once, so the check does not depend on the writer's buffer
            // after the callback returns.
            dump(value, [&](std::string_view piece) { pieces.emplace_back(piece); }, piece_bytes, style);
            std::string joined;
            for (const std::string& piece : pieces) joined += piece;
            EXPECT_EQ(joined, whole);
            // Cut between values, so never much shorter than asked (but for the last).
            for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_GE(pieces[i].size(), piece_bytes);
            if (piece_bytes > whole.size()) {
                EXPECT_EQ(pieces.size(), 1u);
            }
        }
    }
}

TEST(JsonText, EscapesOutsideAsciiOnlyWhenAsked) {
    const boost::json::value text = "Ü😀/";
    // The emoji is U+1F600, beyond 16 bits, so it becomes a surrogate pair: 0xF600 remains after
    // taking off 0x10000, which splits into d83d and de00. The slash stays unescaped.
    EXPECT_EQ(dump(text), R"("\u00dc\ud83d\ude00/")");
    EXPECT_EQ(dump(text, Style{.ensure_ascii = false}), "\"Ü😀/\"");
}

TEST(JsonText, EmptyContainersAndCustomLineEnd) {
    // Indentation adds no line break inside an empty container.
    EXPECT_EQ(dump(boost::json::array{}, Style{.indent = 4}), "[]");
    EXPECT_EQ(dump(boost::json::object{}, Style{.indent = 2}), "{}");
    const boost::json::value nested = boost::json::parse(R"({"a": [1]})");
    EXPECT_EQ(dump(nested, Style{.indent = 2, .newline = "\r\n"}), "{\r\n  \"a\": [\r\n    1\r\n  ]\r\n}");
}

TEST(JsonText, FloatTextIsShortestRoundTrip) {
    // Plain notation runs from 0.0001 up to below 1e16; outside that range an exponent of at least
    // two digits is used. Whole numbers keep ".0", so they read back as floats.
    const std::pair<double, const char*> cases[] = {
        {12.0, "12.0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789.0, "123456789.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {2.5e16, "2.5e+16"},
        {1e-05, "1e-05"},
        {1.5e-07, "1.5e-07"},
        {0.0001, "0.0001"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-1234.5, "-1234.5"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_double(value), text) << text;
}

TEST(JsonText, KeepsIntegersApartFromFloats) {
    const auto value = boost::json::parse(R"([12, 12.0, -7, 18446744073709551615])");
    // The last number is the largest unsigned 64-bit value; a detour through double would round it
    // to 18446744073709551616.
    EXPECT_EQ(dump(value), "[12, 12.0, -7, 18446744073709551615]");
}
