#include "utils/json_parse.h"
#include "utils/json_text.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <string>

namespace json = boost::json;
using zelvo::json_parse::ParseError;
using zelvo::json_parse::parse;

TEST(JsonParse, FloatsReadBackToTheSameText) {
    // Texts the library's fast float reader gets one unit wrong in the last place.
    for (const char* text : {"0.30000000000000004", "1.3927926388013963e-143", "5.409760742964738e+124",
                             "-2.128409656321987e-239", "7.3", "12.0", "1e-05"}) {
        SCOPED_TRACE(text);
        const json::value value = parse(text);
        ASSERT_TRUE(value.is_double());
        EXPECT_EQ(value.get_double(), std::stod(text));
    }
    EXPECT_EQ(zelvo::json_text::dump(parse("[0.30000000000000004, 12.0, 3]")), "[0.30000000000000004, 12.0, 3]");
}

TEST(JsonParse, KeepsMemberOrderAndTheLastOfDuplicateKeys) {
    const json::value value = parse(R"({"z": 1, "a": {"k": [true, null, "x"]}, "z": 2, "m": -0.5})");
    EXPECT_EQ(json::serialize(value), R"({"z":2,"a":{"k":[true,null,"x"]},"m":-5E-1})");
}

TEST(JsonParse, DeepNestingIsRead) {
    const std::string text = std::string(500, '[') + std::string(500, ']');
    EXPECT_NO_THROW(parse(text));
}

TEST(JsonParse, ErrorsNameTheLineAndColumn) {
    struct Case {
        const char* text;
        const char* message;
    };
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
    EXPECT_NO_THROW(parse(" [1]\r\n"));
}

TEST(JsonParse, ValuesComeFromTheGivenStorage) {
    json::storage_ptr arena = json::make_shared_resource<json::monotonic_resource>();
    const json::value value = parse(R"({"name": "a long enough text to need memory"})", arena);
    EXPECT_EQ(value.storage().get(), arena.get());
    EXPECT_EQ(value.at("name").as_string().storage().get(), arena.get());
}

TEST(JsonParse, RepairReplacesOnlyInvalidSequences) {
    struct Case {
        std::string text;
        std::string repaired;
    };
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
        EXPECT_EQ(zelvo::json_parse::is_valid_utf8(c.text), c.text == c.repaired);
    }
}
