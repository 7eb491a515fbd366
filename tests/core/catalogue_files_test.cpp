#include "core/catalogue_files.h"

#include "support/catalogue_fixture.h"
#include "support/test_env.h"
#include "utils/json_text.h"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

using zelvo::catalogue_files::CacheAccount;
using zelvo::catalogue_files::read_data_file;
using zelvo::test::test_dirs;
using zelvo::test::write_file;

const CacheAccount ACCOUNT{"http://p.test:8080", "user"};

// Several megabytes of films, so that the file is read in many blocks. Every film carries a rating
// of eight characters that a case may replace by a word of the same length, so that all files of a
// case table have one size.
std::string films(int count) {
    std::string streams = zelvo::test::catalogue::vod_streams(count);
    for (std::size_t at = 0; (at = streams.find("\"rating_5based\":", at)) != std::string::npos;) {
        at += 16;
        streams.replace(at, streams.find(',', at) - at, "12345678");
    }
    return R"({"categories": [], "streams": )" + streams + "}";
}

// Reads the file as the load worker does and counts how often it was asked whether to stop: once
// before each block and once at the end of every reading of the file.
struct Read {
    zelvo::catalogue_files::DataFileRead result;
    int asked = 0;
};
Read read(const std::string& content) {
    const auto data = test_dirs().work / "movies_data.json";
    const auto meta = test_dirs().work / "movies_meta.json";
    write_file(data, content);
    write_file(meta, zelvo::catalogue_files::meta_file_text(1700000000.5, ACCOUNT));
    Read read;
    read.result = read_data_file(data.string(), meta.string(), ACCOUNT, [&] {
        ++read.asked;
        return false;
    });
    return read;
}

std::string with_first(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}
std::string with_last(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.rfind(from), from.size(), to);
}

// The writer leaves the bare words only where a float was not finite. A file without them is read
// once; one with them is read again from the start, into values of its own, where the first reading
// met one.
TEST(CatalogueFiles, AFileIsReadAgainOnlyWhenItHoldsABareNonFiniteWord) {
    const std::string clean = films(12000);
    ASSERT_GT(clean.size(), std::size_t{4} << 20);
    const int one_reading = read(clean).asked;

    struct Case {
        const char* name;
        std::string content;
        bool read_again;
        const char* first_rating;
        const char* last_rating;
    };
    const Case cases[] = {
        {"none", clean, false, "12345678", "12345678"},
        {"the words inside texts only",
         with_last(with_first(clean, R"("stream_type":"movie")", R"("stream_type":"NaN\"")"), R"("movie")",
                   R"("Infin")"),
         false, "12345678", "12345678"},
        {"Infinity in the last film", with_last(clean, "12345678", "Infinity"), true, "12345678", "Infinity"},
        {"NaN in the first film", with_first(clean, "12345678", "NaN     "), true, "NaN", "12345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.content.size(), clean.size());
        const Read r = read(c.content);
        ASSERT_TRUE(r.result.value) << r.result.error;
        EXPECT_EQ(r.result.error, "");
        if (c.read_again) EXPECT_GT(r.asked, one_reading);
        else EXPECT_EQ(r.asked, one_reading);
        const boost::json::array& streams = r.result.value->at("streams").as_array();
        ASSERT_EQ(streams.size(), 12000u);
        EXPECT_EQ(zelvo::json_text::dump(streams.front().at("rating_5based")), c.first_rating);
        EXPECT_EQ(zelvo::json_text::dump(streams.back().at("rating_5based")), c.last_rating);
    }
    const Read texts = read(cases[1].content);
    const boost::json::array& streams = texts.result.value->at("streams").as_array();
    EXPECT_EQ(streams.front().at("stream_type").as_string(), "NaN\"");
    EXPECT_EQ(streams.back().at("stream_type").as_string(), "Infin");

    // Asked to stop while reading the file again: nothing is given.
    int asked = 0;
    const auto data = test_dirs().work / "movies_data.json";
    write_file(data, cases[2].content);
    const auto stopped = read_data_file(data.string(), (test_dirs().work / "movies_meta.json").string(), ACCOUNT,
                                        [&] { return ++asked > one_reading + 1; });
    EXPECT_FALSE(stopped.value);
    EXPECT_EQ(stopped.error, "");
}

// A bare word does not make a broken file readable, and the error names the place in the file as it is.
TEST(CatalogueFiles, AFileWithABareWordAndAFaultFailsWhereTheFaultIs) {
    struct Case {
        const char* name;
        std::string content;
        const char* error;
    };
    const Case cases[] = {
        {"cut off after a word", R"({"streams": [{"rating": NaN, "x": Infin)",
         "Invalid JSON: syntax error at line 1 column 35"},
        {"a longer word", R"({"streams": [{"rating": Infinity, "x": NaNa}]})",
         "Invalid JSON: syntax error at line 1 column 40"},
        {"a fault before any word", "{\"streams\": [{\"rating\": 1,,\n \"x\": NaN}]}",
         "Invalid JSON: syntax error at line 1 column 27"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = read(c.content);
        EXPECT_FALSE(r.result.value);
        EXPECT_EQ(r.result.error, c.error);
        EXPECT_TRUE(r.result.unparsable);
    }
}

}  // namespace
