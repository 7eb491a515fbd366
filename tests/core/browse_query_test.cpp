/*
 * Pins down how loosely typed catalogue JSON turns into ids, sort keys, search keys and shown
 * text, and how record handles relate to the payload they point into. Many of the tests walk a
 * table: an input is handed to one function and compared with an exact result, and the input is
 * printed on a mismatch. Text forms follow Python, so null reads as None and 7.0 keeps its decimal
 * point. The tests share no state and hold in whatever order they run.
 */
#include "core/browse_query.h"
#include "core/catalogue_record.h"
#include "core/category_id.h"
#include "utils/json_parse.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <set>

using namespace zelvo;

namespace {

// Ordered copy, so that the comparison and the output of a failure do not depend on the hash order
// of the set.
std::set<std::string> sorted(const std::unordered_set<std::string>& ids) { return {ids.begin(), ids.end()}; }

}  // namespace

TEST(HiddenCategoryIds, OnlyAListUnderThePagesKeyHidesAndElementsTakeTheirTextForm) {
    struct Case {
        const char* setting;
        std::set<std::string> live;
    } cases[] = {
        {"{}", {}},
        {"not json", {}},
        {R"(["12"])", {}},
        {R"({"live": 7})", {}},
        {R"({"live": null})", {}},
        {R"({"movies": ["1"]})", {}},
        {R"({"live": ["12", 7, null, 7.0, true]})", {"12", "7", "None", "7.0", "True"}},
    };
    for (const Case& c : cases) {
        // In the last row 7 and 7.0 stay two ids, because elements are told apart by their text; a
        // setting that is no object, or whose value is no list, hides nothing.
        EXPECT_EQ(sorted(browse_query::hidden_category_ids(c.setting, "live")), c.live) << c.setting;
    }
}

TEST(CategoryIds, EqualityAndKeysFollowPythonEquality) {
    const auto v = [](const char* json) { return json_parse::parse(json); };
    // Number against number compares by value, so 7 equals 7.0, while a text is not equal to the
    // number it spells.
    EXPECT_TRUE(CategoryId(v("7")) == CategoryId(v("7.0")));
    EXPECT_FALSE(CategoryId(v("\"7\"")) == CategoryId(v("7")));
    EXPECT_TRUE(CategoryId() == CategoryId(v("null")));
    // Keys have to agree with equality: two equal ids with different keys would miss each other in
    // a lookup.
    EXPECT_EQ(category_key(v("7")), category_key(v("7.0")));
    EXPECT_NE(category_key(v("7")), category_key(v("\"7\"")));
    EXPECT_NE(category_key(v("7.5")), category_key(v("7")));
    // Lists and objects cannot be dictionary keys in Python, hence no key at all instead of an
    // empty one.
    EXPECT_EQ(category_key(v("[1]")), std::nullopt);
    EXPECT_EQ(category_key(v("{}")), std::nullopt);
    EXPECT_EQ(CategoryId(v("12")).text_form(), "12");
    EXPECT_EQ(CategoryId().text_form(), "None");
}

TEST(CategoryEntries, BareTextsAreTheirOwnIdAndNameAndOtherKindsAreSkipped) {
    const auto entry = [](const char* json) { return browse_query::category_entry(json_parse::parse(json), "Unknown"); };
    const auto sports = entry(R"("Sports")");
    ASSERT_TRUE(sports);
    EXPECT_EQ(sports->id, boost::json::value("Sports"));
    EXPECT_EQ(sports->name, "Sports");
    const auto record = entry(R"({"category_id": 7, "category_name": null})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, boost::json::value(7));
    EXPECT_EQ(record->name, "Unknown");
    // A record without an id still gives an entry, with a null id; only values that are neither
    // text nor object give none.
    EXPECT_TRUE(entry(R"({"category_name": "News"})")->id.is_null());
    EXPECT_FALSE(entry("12"));
    EXPECT_FALSE(entry("null"));
}

TEST(CatalogueRecords, HandlesPointIntoThePayloadAndCopiesOwnTheirStorage) {
    boost::json::storage_ptr arena = catalogue_payload::make_arena();
    CataloguePayload payload =
        catalogue_payload::share(json_parse::parse(R"({"streams": [{"name": "A"}, 3]})", arena));
    const auto& streams = payload->at("streams").as_array();
    const auto handle = CatalogueRecord::of(payload, streams[0]);
    ASSERT_TRUE(handle);
    // Comparing addresses proves that the handle refers to the object inside the payload and not
    // to an equal copy of it.
    EXPECT_EQ(&handle->object(), &streams[0].as_object());
    EXPECT_FALSE(CatalogueRecord::of(payload, streams[1]));
    boost::json::object copy = handle->own_copy();
    // The copy has to leave the arena; its name can then become B while the payload, which other
    // handles may share, still says A.
    EXPECT_NE(copy.storage(), arena);
    copy["name"] = "B";
    EXPECT_EQ(streams[0].at("name"), "A");

    const CatalogueRecord owned = CatalogueRecord::owned({{"name", "C"}});
    EXPECT_TRUE(owned.valid());
    EXPECT_EQ(owned->at("name"), "C");
    EXPECT_EQ(browse_query::name_key(owned.object()), "c");
}

TEST(NameKeys, MissingOrNullNamesAreEmptyAndOtherKindsTakeTheirTextForm) {
    const auto key = [](const char* json) { return browse_query::name_key(json_parse::parse(json).as_object()); };
    EXPECT_EQ(key("{}"), "");
    EXPECT_EQ(key(R"({"name": null})"), "");
    EXPECT_EQ(key(R"({"name": 12})"), "12");
    EXPECT_EQ(key(R"({"name": true})"), "true");
    // Each capital dotted İ lower-cases to two code points, i and the combining dot U+0307, whose
    // UTF-8 bytes are cc 87. The key keeps that dot, and the search has to cope with it.
    // Lower-casing is not case folding, so ß stays ß.
    EXPECT_EQ(key(R"({"name": "İZMİR"})"), "i\xcc\x87zmi\xcc\x87r");
    EXPECT_EQ(key(R"({"name": "Straße"})"), "straße");
}

TEST(SortKeys, AddedIsIntOfTheValueAndNamesLoseTheirBlanksAndCase) {
    struct Case {
        const char* record;
        std::int64_t added;
        std::string name;
    } cases[] = {
        {R"({"added": "1700000000", "name": "  Dark  "})", 1700000000, "dark"},
        {R"({"added": " 42 ", "name": "\u00a0\u2003Émile\u3000"})", 42, "émile"},
        {R"({"added": 9.9, "name": 12})", 9, "12"},
        {R"({"added": "soon", "name": null})", 0, ""},
        {R"({"added": "", "name": "Ünal\t"})", 0, "ünal"},
        {R"({"added": null})", 0, ""},
        {R"({"name": " x y "})", 0, "x y"},
    };
    for (const Case& c : cases) {
        const auto record = json_parse::parse(c.record).as_object();
        // Text is read as a whole number with blanks around it allowed, so " 42 " gives 42; a
        // float is cut, 9.9 to 9; what cannot be read, is null or is missing counts as 0.
        EXPECT_EQ(browse_query::added_key(record), c.added) << c.record;
        // Unicode blanks such as U+00A0 and U+3000 go as well, but only at the ends: " x y " keeps
        // its inner blank.
        EXPECT_EQ(browse_query::trimmed_name_key(record), c.name) << c.record;
    }
}

TEST(SeriesKeys, FilingAndHistoryIdsAreTextForms) {
    struct Case {
        const char* record;
        std::string filing;
        std::string history;
    } cases[] = {
        {R"({"category_id": 12, "series_id": 5})", "12", "5"},
        {R"({"category_id": "12", "series_id": "5"})", "12", "5"},
        {R"({"category_id": null, "series_id": 0, "stream_id": 8})", "None", "8"},
        {R"({"series_id": "", "stream_id": "9"})", "None", "9"},
        {R"({"category_id": 7.0})", "7.0", "None"},
    };
    for (const Case& c : cases) {
        const auto record = json_parse::parse(c.record).as_object();
        // A missing category files under the same key as a null one, "None", while 7.0 files apart
        // from a plain 7.
        EXPECT_EQ(browse_query::series_filing_key(record), c.filing) << c.record;
        // A series_id of 0 or "" counts as absent, so stream_id takes over: 0 with 8 gives "8".
        // With neither present the id is "None".
        EXPECT_EQ(browse_query::series_history_id(record), c.history) << c.record;
    }
}

TEST(NameSearch, TheDotThatADottedCapitalILowerCasesToIsNotNeededToFindIt) {
    struct Case {
        const char* name;
        const char* typed;
        bool found;
    } cases[] = {
        {"İstanbul Spor", "istanbul", true},
        {"İSTANBUL", "İstanbul", true},
        {"istanbul", "İST", true},
        {"İZMİR İZMİR", "izmir izmir", true},
        {"i\u0307stanbul", "istanbul", true},  // already decomposed in the catalogue
        {"Istanbul", "i\u0307st", true},
        {"İstanbul", "ıstanbul", false},  // the dotless i stays a letter of its own
        {"\u0307x", "x", true},             // a dot after anything else stays
        {"a\u0307x", "ax", false},
    };
    for (const Case& c : cases) {
        const std::string key = browse_query::name_key(boost::json::object{{"name", c.name}});
        EXPECT_EQ(browse_query::key_holds(key, browse_query::search_needle(c.typed)), c.found)
            << c.name << " / " << c.typed;
    }
}

TEST(NameSearch, TheIndexFindsWhatFoldingOnTheFlyFinds) {
    const auto payload = zelvo::catalogue_payload::share(json_parse::parse(
        R"([{"name": "Şehir Işıkları"}, 7, {"name": "ŞEHİR"}, {"name": null}, {"name": 12}, {"name": "Straße"}])",
        zelvo::catalogue_payload::make_arena()));
    const auto& items = payload->as_array();
    // Built once from the same items that are searched below, so that a search need not fold each
    // name again.
    const auto keys = browse_query::name_keys(items);
    const auto names = [](const std::vector<CatalogueRecord>& found) {
        std::vector<std::string> out;
        for (const auto& record : found) out.push_back(browse_query::name_text(record.object()));
        return out;
    };
    struct Case {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"ŞEHIR", {"Şehir Işıkları", "ŞEHİR"}},
        {"\u015Fehi\u0307r", {"Şehir Işıkları", "ŞEHİR"}},
        {"", {"Şehir Işıkları", "ŞEHİR", "", "12", "Straße"}},
        {"1", {"12"}},
        {"STRASSE", {}},
        {" ", {"Şehir Işıkları"}},
    };
    for (const Case& c : cases) {
        // The 7 in the payload is no record and is never found, whereas a null name is found by
        // the empty text. A single blank finds only the name that contains one, so the typed text
        // is not trimmed.
        EXPECT_EQ(names(browse_query::search_by_name(payload, items, c.text)), c.names) << c.text;
        EXPECT_EQ(names(browse_query::search_by_name(payload, items, c.text, keys)), c.names) << c.text;
    }
}

TEST(ShownText, MissingOrNullTakesTheFallbackAndOtherKindsTheirTextForm) {
    struct Case {
        const char* record;
        const char* shown;
    };
    const Case cases[] = {
        {"{}", "Unknown"},
        {R"({"name": null})", "Unknown"},
        {R"({"name": ""})", ""},
        {R"({"name": 12.0})", "12.0"},
        {R"({"name": false})", "False"},
        {R"({"name": "<b>x</b>"})", "<b>x</b>"},
    };
    for (const Case& c : cases) {
        // An empty name is a name and is shown as such; markup passes through unchanged, so
        // escaping is left to whoever displays the text.
        EXPECT_EQ(browse_query::shown_text(json_parse::parse(c.record).as_object(), "name", "Unknown"), c.shown)
            << c.record;
    }
    // Without a third argument the fallback is the empty text.
    EXPECT_EQ(browse_query::shown_text(json_parse::parse("{}").as_object(), "stream_icon"), "");
}
