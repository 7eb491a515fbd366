#include "utils/py_compat.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace py = zelvo::py;
using boost::json::parse;

TEST(PyCompat, Truthiness) {
    const std::pair<const char*, bool> cases[] = {
        {"null", false}, {"false", false}, {"0", false},  {"0.0", false}, {"\"\"", false}, {"[]", false},
        {"{}", false},   {"true", true},   {"-1", true},  {"0.5", true},  {"\"0\"", true}, {"[0]", true},
        {"{\"a\":null}", true},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(py::truthy(parse(json)), expected) << json;
}

TEST(PyCompat, GetUsesDefaultOnlyForMissingKeys) {
    const auto object = parse(R"({"present": null, "zero": 0})");
    const boost::json::value fallback = "default";
    EXPECT_TRUE(py::get(object, "present", fallback).is_null());
    EXPECT_EQ(py::get(object, "zero", fallback), 0);
    EXPECT_EQ(py::get(object, "missing", fallback), "default");
    EXPECT_EQ(py::get(parse("[1]"), "present", fallback), "default");
}

TEST(PyCompat, TextForms) {
    const std::pair<const char*, const char*> cases[] = {
        {"12", "12"},
        {"12.0", "12.0"},
        {"1e-05", "1e-05"},
        {"true", "True"},
        {"false", "False"},
        {"null", "None"},
        {"\"text\"", "text"},
        {"[1, \"a\", null, 2.5]", "[1, 'a', None, 2.5]"},
        {R"({"k": "it's", "n": {"x": false}})", R"({'k': "it's", 'n': {'x': False}})"},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(py::str(parse(json)), expected) << json;
}

TEST(PyCompat, IntOfTextAndValues) {
    EXPECT_EQ(py::int_from_text("42"), 42);
    EXPECT_EQ(py::int_from_text("  -7\n"), -7);
    EXPECT_EQ(py::int_from_text("+3"), 3);
    EXPECT_EQ(py::int_from_text("1_000"), 1000);
    for (const char* bad : {"", " ", "1.5", "abc", "1__0", "_1", "1_", "--1", "0x10", "99999999999999999999"})
        EXPECT_FALSE(py::int_from_text(bad).has_value()) << bad;

    EXPECT_EQ(py::to_int(parse("12")), 12);
    EXPECT_EQ(py::to_int(parse("-2.9")), -2);
    EXPECT_EQ(py::to_int(parse("true")), 1);
    EXPECT_EQ(py::to_int(parse("\"15\"")), 15);
    EXPECT_FALSE(py::to_int(parse("null")).has_value());
    EXPECT_FALSE(py::to_int(parse("\"1.0\"")).has_value());
    EXPECT_EQ(py::to_float(parse("\" 2.5 \"")), 2.5);
    EXPECT_FALSE(py::to_float(parse("\"x\"")).has_value());
}

TEST(PyCompat, IntTextKeepsValuesOfAnySize) {
    struct Case {
        const char* text;
        std::optional<std::string> exact;
    };
    const Case cases[] = {
        {" +007 ", "7"},  {"-0", "0"},        {"000", "0"},       {"-012", "-12"},
        {"1_000", "1000"}, {"99999999999999999999", "99999999999999999999"},
        {"", std::nullopt}, {"1.", std::nullopt}, {"-", std::nullopt}, {"1a", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(py::int_text(c.text), c.exact) << c.text;

    struct Order {
        const char* a;
        const char* b;
        int sign;
    };
    const Order orders[] = {
        {"10", "9", 1}, {"9", "10", -1}, {"-10", "-9", -1}, {"-1", "0", -1}, {"0", "-1", 1},
        {"123456789012345678901", "123456789012345678900", 1}, {"42", "42", 0},
    };
    for (const Order& o : orders) EXPECT_EQ(py::compare_int_text(o.a, o.b), o.sign) << o.a << " vs " << o.b;
}

TEST(PyCompat, FloorDivisionRoundsDown) {
    EXPECT_EQ(py::floor_div(7, 2), 3);
    EXPECT_EQ(py::floor_div(-7, 2), -4);
    EXPECT_EQ(py::floor_div(7, -2), -4);
    EXPECT_EQ(py::floor_mod(-7, 2), 1);
    EXPECT_EQ(py::floor_mod(7, -2), -1);
}

TEST(PyCompat, DescendingSortKeepsOrderOfEqualKeys) {
    std::vector<std::pair<int, char>> items{{1, 'a'}, {3, 'b'}, {1, 'c'}, {3, 'd'}, {2, 'e'}};
    py::sort_desc(items, [](const auto& item) { return item.first; });
    std::string order;
    for (const auto& item : items) order += item.second;
    EXPECT_EQ(order, "bdeac");
}

TEST(PyCompat, CaseMappingCoversNonAsciiLetters) {
    EXPECT_EQ(py::upper("çilek ğüş ıi"), "ÇILEK ĞÜŞ II");
    EXPECT_EQ(py::lower("ДОМ Ünal"), "дом ünal");
}

TEST(PyCompat, HeadCountsCodePointsNotBytes) {
    const std::pair<const char*, const char*> cases[] = {
        {"2019-05-01", "2019"}, {"", ""}, {"20", "20"}, {"Çğış", "Çğış"}, {"😀😀😀😀😀", "😀😀😀😀"}, {"\xff\xfe" "abc", "\xff\xfe" "ab"},
    };
    for (const auto& [text, head] : cases) EXPECT_EQ(py::head(text, 4), head) << text;
}
