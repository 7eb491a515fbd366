/*
 * Pins down how films are sorted, counted and looked up when their JSON is irregular: numbers
 * written as text, floats, nulls and missing members. The tests parse literal JSON, through record
 * for one object and records_of for a list, and compare what browse_query returns with values
 * written out by hand. The name index is also compared with sort_records over the same films, so a
 * change to the ordering rules has to be made in both.
 */
#include "core/browse_query.h"
#include "core/catalogue_payload.h"
#include "core/catalogue_record.h"
#include "core/category_id.h"
#include "utils/json_parse.h"
#include "utils/py_compat.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>
#include <vector>

using namespace zelvo;

namespace {

boost::json::object record(const std::string& json) { return json_parse::parse(json).as_object(); }

// Each handle is made from the shared payload and one of its elements. An element that yields no
// handle is left out, so positions in the result match the literal only when every element is
// accepted.
std::vector<CatalogueRecord> records_of(const char* json) {
    const CataloguePayload payload = catalogue_payload::share(json_parse::parse(json, catalogue_payload::make_arena()));
    std::vector<CatalogueRecord> out;
    for (const auto& element : payload->as_array()) {
        if (auto handle = CatalogueRecord::of(payload, element)) out.push_back(*handle);
    }
    return out;
}

}  // namespace

// The sort key gives a number for any input: 0 for what cannot be read, and the nearest 64-bit
// limit for what does not fit. The strict key is a text of digits without leading zeros, so "007"
// gives "7", and it is empty for signs, blanks, fractions and zero.
TEST(FilmAddedKeys, TheSortKeyIsLenientAndTheRecentlyAddedKeyTakesDigitsAlone) {
    const std::string thirty_digits = "123456789012345678901234567890";
    struct Case {
        std::string added;  // the member's JSON, "" for a film without it
        std::int64_t sort_key;
        std::string strict_key;
    } cases[] = {
        {"\"300\"", 300, "300"},
        {"200", 200, "200"},
        {"200.0", 200, ""},
        {"12.9", 12, ""},
        {"-5", -5, ""},
        {"\"-5\"", -5, ""},
        {"\" 250 \"", 250, ""},
        {"\"12.5\"", 0, ""},
        {"\"\"", 0, ""},
        {"null", 0, ""},
        {"true", 1, ""},
        {"[1]", 0, ""},
        {"", 0, ""},
        {"\"0\"", 0, ""},
        {"\"007\"", 7, "7"},
        {"\"1_000\"", 1000, ""},
        {"\"" + thirty_digits + "\"", std::numeric_limits<std::int64_t>::max(), thirty_digits},
        {"\"-" + thirty_digits + "\"", std::numeric_limits<std::int64_t>::min(), ""},
        {"18446744073709551615", std::numeric_limits<std::int64_t>::max(), "18446744073709551615"},
        {"1e300", std::numeric_limits<std::int64_t>::max(), ""},
    };
    for (const Case& c : cases) {
        // An empty added builds "{}", a film without the member, which is a different case from
        // the member holding an empty text.
        const auto film = record(c.added.empty() ? "{}" : R"({"added": )" + c.added + "}");
        EXPECT_EQ(browse_query::added_key(film), c.sort_key) << c.added;
        EXPECT_EQ(browse_query::strict_added_key(film), c.strict_key) << c.added;
    }
}

// Comparing as text would put "100" before "99", and the pair of long keys fits no 64-bit integer,
// so neither short cut passes. An empty key ranks below "1", and equal keys are not less than each
// other, as sorting requires.
TEST(FilmAddedKeys, StrictKeysCompareByValueWhateverTheirLength) {
    EXPECT_TRUE(browse_query::strict_added_less("99", "100"));
    EXPECT_FALSE(browse_query::strict_added_less("100", "99"));
    EXPECT_TRUE(browse_query::strict_added_less("", "1"));
    EXPECT_TRUE(browse_query::strict_added_less("999999999999999999999", "1000000000000000000000"));
    EXPECT_FALSE(browse_query::strict_added_less("5", "5"));
}

TEST(FilmAddedKeys, TheNewestAreAStableSelectionByTheStrictKey) {
    const auto films = records_of(R"([
        {"name": "padded", "added": " 250 "}, {"name": "a", "added": "300"}, {"name": "none"},
        {"name": "b", "added": 200}, {"name": "float", "added": 200.0}, {"name": "c", "added": "300"},
        {"name": "big", "added": "1000000000000000000000"}])");
    std::vector<std::string> names;
    for (std::size_t position : browse_query::newest_by_strict_added(films, 5)) {
        names.push_back(browse_query::name_text(films[position].object()));
    }
    // "a" and "c" tie on 300 and keep their list order. "padded", "none" and "float" all have an
    // empty strict key, so the fifth place goes to "padded", the first of them in the list.
    EXPECT_EQ(names, (std::vector<std::string>{"big", "a", "c", "b", "padded"}));
    // Asking for more films than there are returns them all.
    EXPECT_EQ(browse_query::newest_by_strict_added(films, 30).size(), films.size());
    EXPECT_TRUE(browse_query::newest_by_strict_added(std::vector<CatalogueRecord>{}, 30).empty());
}

TEST(FilmNames, TheSortKeyIsTrimmedOfUnicodeSpaceAndLowerCased) {
    EXPECT_EQ(browse_query::trimmed_name_key(record(R"({"name": " b"})")), "b");
    // U+00A0 and U+3000 are trimmed like ordinary blanks, and the capital umlaut is lowered too,
    // which a conversion byte by byte would miss. Blanks inside a name stay, as the next case
    // shows.
    EXPECT_EQ(browse_query::trimmed_name_key(record(R"({"name": "\u00a0\u3000Über Alles\t\n"})")), "über alles");
    EXPECT_EQ(browse_query::trimmed_name_key(record(R"({"name": "a  b"})")), "a  b");
    EXPECT_EQ(browse_query::trimmed_name_key(record(R"({"name": null})")), "");
    EXPECT_EQ(browse_query::trimmed_name_key(record(R"({"name": "   "})")), "");
    EXPECT_EQ(py::strip("\xe2\x80\x8b" "x"), "\xe2\x80\x8b" "x");  // a zero-width space is no white space
}

// The index's ranks must give exactly the order of a sort that works the keys out: ties (equal
// keys after trimming and folding, equal added values) keep the order the positions were given in.
TEST(FilmNames, TheIndexSortsPositionsAsTheRecordsThemselvesSort) {
    const auto films = records_of(R"([
        {"name": " b", "added": "300"}, {"name": "A", "added": 200}, {"name": "a", "added": " 250 "},
        {"name": "B\t", "added": 300}, {"name": "\u00dcber", "added": "12.5"}, {"name": "\u00fcber"},
        {"name": null, "added": 200.0}, {"added": -5}, {"name": 12, "added": "300"}, {"name": "\u00a0a"},
        {"name": "\ud83d\ude00 emoji"}, {"name": "\ue000 private"}, {"name": "ab", "added": "1e3"}])");
    const browse_query::NameIndex index(films);
    const std::vector<std::size_t> everything{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The third set is out of order on purpose: by ascending name, the films with the key "a" must
    // come out as 9, 2, 1, the order given, and not by position.
    const std::vector<std::vector<std::size_t>> position_sets = {
        everything, {1, 2, 9, 12}, {12, 9, 2, 1, 0, 3}, {}, {5}};
    for (const auto mode : {browse_query::SortMode::newest_first, browse_query::SortMode::name_ascending,
                            browse_query::SortMode::name_descending}) {
        for (const auto& positions : position_sets) {
            SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode) << ", " << positions.size());
            std::vector<CatalogueRecord> expected;
            for (std::size_t position : positions) expected.push_back(films[position]);
            // The reference order, sorted from the records themselves without the index.
            browse_query::sort_records(expected, mode);
            std::vector<CatalogueRecord> got;
            for (std::size_t position : index.sorted(positions, mode)) got.push_back(films[position]);
            EXPECT_TRUE(got == expected);
        }
    }
    // Spot checks of the rules themselves, so that both sides cannot be wrong together.
    std::vector<std::string> names;
    for (std::size_t position : index.sorted({0, 1, 2, 3}, browse_query::SortMode::name_descending)) {
        names.push_back(browse_query::name_text(films[position].object()));
    }
    // Descending order turns the keys round but not the ties: " b" stays before "B\t" and "A"
    // before "a", so an ascending result read backwards would fail.
    EXPECT_EQ(names, (std::vector<std::string>{" b", "B\t", "A", "a"}));
}

TEST(FilmCategories, CountsKeyOnPlainEqualityAndSkipEmptyIds) {
    const auto films = records_of(R"([
        {"category_id": 5}, {"category_id": 5.0}, {"category_id": "5"}, {"category_id": ""},
        {"category_id": 0}, {"category_id": null}, {}, {"category_id": [5]}])");
    const auto counts = browse_query::category_counts(films);
    // 5 and 5.0 are equal and share one count of 2, while the text "5" has its own. The empty
    // text, 0, null, a missing id and a list are counted nowhere.
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts.at(*category_key(json_parse::parse("5"))), 2);
    EXPECT_EQ(counts.at(*category_key(json_parse::parse(R"("5")"))), 1);
}

TEST(FilmCategories, NamesMapTextsToThemselvesAndLaterIdsReplaceEarlierOnes) {
    const auto names = browse_query::category_names(json_parse::parse(R"([
        "Action", {"category_id": 7, "category_name": "Drama"}, {"category_id": 9},
        12, {"category_id": 8, "category_name": "Old"}, {"category_id": 8.0, "category_name": "New"},
        {"category_name": "No id"}, {"category_id": [1], "category_name": "List"}])").as_array());
    const auto name_of = [&](const char* id) { return names.at(*category_key(json_parse::parse(id))); };
    // The five are "Action", 7, 9, 8 and the null key. 8.0 equals 8, so "New" replaces "Old"; 9 is
    // present but has no name; the bare 12 and the entry with a list as id add nothing. Unlike in
    // the counts, a missing id is kept here, under null.
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(name_of(R"("Action")"), "Action");
    EXPECT_EQ(name_of("7"), "Drama");
    EXPECT_EQ(name_of("9"), std::nullopt);
    EXPECT_EQ(name_of("8"), "New");
    EXPECT_EQ(name_of("null"), "No id");
}

TEST(FilmLookups, TheIndexFindsTheFirstFilmOfAStreamIdByItsText) {
    const auto films = records_of(R"([{"stream_id": 123, "name": "first"}, {"stream_id": "123", "name": "second"},
                                      {"stream_id": "abc"}, {"name": "no id"}])");
    const browse_query::StreamIndex index(films);
    // The number 123 and the text "123" are the same id as text, so the earlier film is the one
    // found.
    EXPECT_EQ(index.find("123"), 0u);
    EXPECT_EQ(index.find("abc"), 2u);
    // Part of an id is no match, and a film without an id cannot be found under the word "None".
    EXPECT_EQ(index.find("12"), std::nullopt);
    EXPECT_EQ(index.find("None"), std::nullopt);
}
