/*
 * Checks the favorites store through its public calls and the bytes it leaves on disk. Tests put a
 * favorites.json in the working folder or start without one, change the list through a
 * FavoritesManager, and compare the list in memory, the file text, or what another manager loads.
 * Managers on one file share a list, so a test that must see the file read anew lets the earlier
 * manager go out of scope first. Later tests kill a writer midway and cover the live, movie and
 * series kinds, where one id may name an entry of each.
 */
#include "core/favorites_manager.h"

#include "utils/json_text.h"

#include "support/test_env.h"
#include "support/writer_process.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace json = boost::json;
using zelvo::FavoritesManager;
using zelvo::test::data_path;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::write_file;

namespace {

const fs::path FILE_NAME = "favorites.json";

// Takes the id as a JSON value so that a test can pass an integer, a float or a text. Keys keep
// their insertion order, and the byte comparison in the first test depends on stream_id coming
// before name.
json::object entry(json::value id, std::string name = "x") {
    json::object object;
    object["stream_id"] = std::move(id);
    object["name"] = std::move(name);
    return object;
}

std::vector<json::value> ids_of(const json::array& favorites) {
    std::vector<json::value> ids;
    for (const auto& favorite : favorites) ids.push_back(favorite.as_object().at("stream_id"));
    return ids;
}

// Stands in for the file so a test can see whether the store wrote it.
constexpr const char* SENTINEL = "not written since";

}  // namespace

TEST(FavoritesManager, NoFileUntilTheFirstChange) {
    FavoritesManager favorites;
    EXPECT_EQ(favorites.filepath(), "favorites.json");
    EXPECT_TRUE(favorites.get_favorites().empty());
    EXPECT_FALSE(favorites.is_favorite(1));
    EXPECT_FALSE(fs::exists(FILE_NAME));

    favorites.add_favorite(entry(1));
    // The layout has four-space indents and no newline after the closing bracket.
    EXPECT_EQ(read_file(test_dirs().work / FILE_NAME), "[\n    {\n        \"stream_id\": 1,\n        \"name\": \"x\"\n    }\n]");
}

TEST(FavoritesManager, WritesTheStoredLayoutByteForByte) {
    const std::string golden = read_file(data_path("favorites/three_kinds.json"));
    const json::array entries = json::parse(golden).as_array();
    {
        // The inner scope ends this manager before the next one is built, so the second has to
        // take its list from the file and not from memory.
        FavoritesManager favorites;
        for (const auto& favorite : entries) favorites.add_favorite(favorite.as_object());
        EXPECT_EQ(read_file(FILE_NAME), golden);
    }
    // Turkish, Cyrillic, Arabic and an emoji (a surrogate pair in the file) read back equal.
    FavoritesManager reloaded;
    EXPECT_EQ(reloaded.get_favorites(), entries);

    reloaded.clear_favorites();
    EXPECT_TRUE(reloaded.get_favorites().empty());
    EXPECT_EQ(read_file(FILE_NAME), "[]");
}

// The number kept and the setting aside are independent: the last case keeps one object yet is set
// aside, because the rewritten list no longer holds 7, "text" and null. An empty list and Infinity
// count as readable, a file of zero bytes does not.
TEST(FavoritesManager, UnusableFileGivesAnEmptyListAndIsSetAsideAtTheFirstChange) {
    struct Case {
        const char* name;
        std::string content;
        std::size_t kept;  // entries taken in from the file
        bool set_aside;
    };
    const Case cases[] = {
        {"empty list", "[]", 0, false},
        // As the writer writes floats that are not finite.
        {"infinite numbers", "[{\"stream_id\": 1, \"rating\": Infinity, \"x\": -Infinity}]", 1, false},
        {"zero bytes", "", 0, true},
        {"invalid JSON", "[{\"stream_id\": 1,", 0, true},
        {"not UTF-8", "[{\"name\": \"\xff\"}]", 0, true},
        {"an object, not a list", "{\"stream_id\": 1}", 0, true},
        {"elements that are not objects", "[7, {\"stream_id\": 1}, \"text\", null]", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"favorites.json", "favorites.json.corrupt"}) fs::remove(name);
        write_file(FILE_NAME, c.content);

        // Only one stdout capture can run at a time, so each round has to reach GetCapturedStdout
        // before the next begins. An early exit in between would leave the capture running.
        testing::internal::CaptureStdout();
        {
            FavoritesManager favorites;
            EXPECT_EQ(favorites.get_favorites().size(), c.kept);
            EXPECT_EQ(read_file(FILE_NAME), c.content) << "untouched before the first change";

            favorites.add_favorite(entry(2));
            EXPECT_EQ(favorites.get_favorites().size(), c.kept + 1);
            EXPECT_EQ(FavoritesManager().load_favorites(), favorites.get_favorites());
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a bad file is no error to report";

        if (c.set_aside) EXPECT_EQ(read_file("favorites.json.corrupt"), c.content);
        else EXPECT_FALSE(fs::exists("favorites.json.corrupt"));
    }
}

TEST(FavoritesManager, SettingAsideKeepsOneCopyTheNewest) {
    write_file("favorites.json.corrupt", "first bad file");
    // Numbered copies an older version left.
    write_file("favorites.json.corrupt.1", "older bad file");
    write_file("favorites.json.corrupt.2", "older bad file");
    write_file(FILE_NAME, "second bad file");
    FavoritesManager favorites;
    favorites.add_favorite(entry(1));
    EXPECT_EQ(read_file("favorites.json.corrupt"), "second bad file");
    EXPECT_FALSE(fs::exists("favorites.json.corrupt.1"));
    EXPECT_FALSE(fs::exists("favorites.json.corrupt.2"));

    // Set aside once: later changes just write the list.
    favorites.add_favorite(entry(2));
    // Had the store set the file aside again, the copy would now hold the list written by the
    // first add.
    EXPECT_EQ(read_file("favorites.json.corrupt"), "second bad file");
    EXPECT_EQ(ids_of(FavoritesManager().load_favorites()), (std::vector<json::value>{1, 2}));
}

TEST(FavoritesManager, DuplicateAddKeepsTheFirstEntryAndWritesNothing) {
    FavoritesManager favorites;
    favorites.add_favorite(entry(5, "first"));
    favorites.add_favorite(entry(6));
    // Overwrites the file behind the store's back. The list in memory stays as it was, so any
    // later save would replace this text.
    write_file(FILE_NAME, SENTINEL);

    favorites.add_favorite(entry(5, "second"));
    EXPECT_EQ(read_file(FILE_NAME), SENTINEL);
    ASSERT_EQ(favorites.get_favorites().size(), 2u);
    EXPECT_EQ(favorites.get_favorites()[0].as_object().at("name"), "first");
}

TEST(FavoritesManager, IdsAreEqualJsonValues) {
    FavoritesManager favorites;
    favorites.add_favorite(entry("12"));
    favorites.add_favorite(entry(12));  // a number never equals a text
    favorites.add_favorite(entry(12.0));  // but equals the same number
    // 12.0 added nothing because 12 was already there. Boost.JSON's own == treats an integer and a
    // double as unequal, so the store has to compare numbers by value.
    EXPECT_EQ(ids_of(favorites.get_favorites()), (std::vector<json::value>{"12", 12}));
    EXPECT_TRUE(favorites.is_favorite(12));
    EXPECT_TRUE(favorites.is_favorite(12.0));
    EXPECT_TRUE(favorites.is_favorite("12"));
    EXPECT_FALSE(favorites.is_favorite(nullptr));

    favorites.remove_favorite(12.0);
    EXPECT_EQ(ids_of(favorites.get_favorites()), (std::vector<json::value>{"12"}));
    EXPECT_EQ(ids_of(FavoritesManager().load_favorites()), (std::vector<json::value>{"12"}));
}

// A missing stream_id reads as null, so a second entry without one is dropped as a duplicate, and
// null can be used to ask for or remove the first.
TEST(FavoritesManager, EntriesWithoutAnIdShareTheNullId) {
    FavoritesManager favorites;
    json::object nameless{{"name", "no id"}};
    favorites.add_favorite(nameless);
    favorites.add_favorite(json::object{{"name", "another without id"}});
    ASSERT_EQ(favorites.get_favorites().size(), 1u);
    EXPECT_TRUE(favorites.is_favorite(nullptr));

    favorites.remove_favorite(nullptr);
    EXPECT_TRUE(favorites.get_favorites().empty());
}

// The plain add_favorite refuses a repeated id, but a file can hold one, so removal must go
// through the whole list and not stop at the first match.
TEST(FavoritesManager, RemoveDropsEveryEntryOfTheIdAndAlwaysWrites) {
    write_file(FILE_NAME, R"([{"stream_id": 1}, {"stream_id": 2, "name": "edited by hand"}, {"stream_id": 3}, {"stream_id": 2}])");
    FavoritesManager favorites;
    EXPECT_TRUE(favorites.is_favorite(2));

    favorites.remove_favorite(2);
    EXPECT_EQ(ids_of(favorites.get_favorites()), (std::vector<json::value>{1, 3}));

    write_file(FILE_NAME, SENTINEL);
    // No entry has the id 99, yet the list is saved, unlike on a duplicate add. Without that save
    // the sentinel text would still be in the file.
    favorites.remove_favorite(99);
    EXPECT_EQ(ids_of(FavoritesManager().load_favorites()), (std::vector<json::value>{1, 3}));
}

TEST(FavoritesManager, FailedSaveIsPrintedAndTheChangeWaitsInMemory) {
    const std::string path = (test_dirs().work / "missing" / "favorites.json").string();
    FavoritesManager favorites(path);
    testing::internal::CaptureStdout();
    favorites.add_favorite(entry(1));
    favorites.add_favorite(entry(2));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Error saving favorites: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2);
    EXPECT_EQ(ids_of(favorites.get_favorites()), (std::vector<json::value>{1, 2}));

    fs::create_directories(test_dirs().work / "missing");
    // Each save writes the whole list, so entries 1 and 2 reach the disk along with 3.
    favorites.add_favorite(entry(3));
    EXPECT_EQ(ids_of(FavoritesManager(path).load_favorites()), (std::vector<json::value>{1, 2, 3}));
}

TEST(FavoritesManager, HoldersOfOneFileShareOneList) {
    FavoritesManager first;                                                  // an earlier sign-in's pages
    first.add_favorite(entry(1));
    // The same file spelled with its folder and a "." in the path; the store must recognise it as
    // one file.
    FavoritesManager second((test_dirs().work / "." / "favorites.json").string());  // the new sign-in
    EXPECT_TRUE(second.is_favorite(1));

    second.add_favorite(entry(2));
    // With separate lists, this save would write 1 and 3 and lose the 2 added through the other
    // manager.
    first.add_favorite(entry(3));
    second.remove_favorite(1);
    EXPECT_EQ(ids_of(first.get_favorites()), (std::vector<json::value>{2, 3}));
    EXPECT_EQ(ids_of(FavoritesManager().load_favorites()), (std::vector<json::value>{2, 3}));

    FavoritesManager elsewhere("other.json");
    EXPECT_TRUE(elsewhere.get_favorites().empty());
}

// Takes turns removing and adding back one of the entries of the file in the working folder.
const zelvo::test::WriterProgram favourites_writer("favorites", [](const std::vector<std::string>&) {
    // One manager serves every step. The returned function shares ownership of it, so it lives as
    // long as that function does.
    auto favorites = std::make_shared<FavoritesManager>();
    return [favorites](int i) {
        // Even steps remove an id and the next step adds it back: 0 removes 0, 1 adds 0, 2 removes
        // 2, 3 adds 2. As 3000 is even, the pairs stay intact when the count wraps: 3000 removes 0
        // again and 3001 adds it.
        if (i % 2 == 0) favorites->remove_favorite(i % 3000);
        else favorites->add_favorite(entry((i - 1) % 3000));
    };
});

TEST(FavoritesManager, KilledMidWriteLeavesAWholeFile) {
    // A large list, so that most of the writer's time is spent writing.
    json::array many;
    // Names of 200 letters bring the text to over 600,000 characters, and the ids 0 to 2999 cover
    // those the writer touches.
    for (int i = 0; i < 3000; ++i) many.push_back(entry(i, std::string(200, 'a' + i % 26)));
    const std::string whole = zelvo::json_text::dump(many, {.indent = 4});

    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        // Each writer starts from the whole list, so that one removal is all a kill can leave.
        write_file(FILE_NAME, whole);
        // The name must be the one favourites_writer is registered under.
        EXPECT_TRUE(zelvo::test::kill_writer_mid_loop("favorites", {}, 3, random));
        boost::system::error_code ec;
        const json::value parsed = json::parse(read_file(FILE_NAME), ec);
        // A file cut short fails to parse here. The test stops then, because the value left after
        // an error is null and as_array would throw on it.
        ASSERT_FALSE(ec) << ec.message();
        const std::size_t size = parsed.as_array().size();
        EXPECT_TRUE(size == 3000 || size == 2999) << size;
    }
}

TEST(FavoritesManager, FloatsSurviveAReloadAndRewriteUnchanged) {
    // Floats whose last digit a fast reader gets wrong would change the file at the next write.
    const std::string stored = "[\n    {\n        \"stream_id\": 7,\n        \"rating\": 5.409760742964738e+124\n    },"
                               "\n    {\n        \"stream_id\": 8,\n        \"rating\": 0.30000000000000004\n    }\n]";
    write_file(FILE_NAME, stored);
    FavoritesManager favorites;
    // The add and the remove cancel out but both save the file, so the floats pass through a read
    // and two writes. Reading 0.30000000000000004 as its neighbour 0.3 would change the bytes.
    favorites.add_favorite(entry(9));
    favorites.remove_favorite(9);
    EXPECT_EQ(read_file(FILE_NAME), stored);
}

namespace {

using Kind = FavoritesManager::Kind;
// The loops below cover just what is listed here, so a kind added to the enum needs a place in
// this array and in name_of.
constexpr Kind KINDS[] = {Kind::live, Kind::movie, Kind::series};

// The words also go into test entries as their "type", so for the three kinds they must equal the
// stored type texts. "none" stands for an entry of no kind and gives EXPECT_STREQ something
// readable to print.
const char* name_of(std::optional<Kind> kind) {
    if (!kind) return "none";
    switch (*kind) {
        case Kind::live: return "live";
        case Kind::movie: return "movie";
        case Kind::series: return "series";
    }
    return "?";
}

}  // namespace

// A type naming a kind decides alone. If the type is missing or falsy, a stream_type of "live"
// gives live; failing that, the presence of a series_id key gives series, even when its value is
// null; anything else is a movie. Case matters, so "LIVE" marks nothing and "Live" names no kind.
TEST(FavoritesManager, AnEntryBelongsToTheKindItsTypeOrItsOlderMarksName) {
    struct Case {
        const char* entry;
        std::optional<Kind> kind;
    };
    const Case cases[] = {
        {R"({"type": "live"})", Kind::live},
        {R"({"type": "movie"})", Kind::movie},
        {R"({"type": "series"})", Kind::series},
        // A type that names a kind outweighs every older mark.
        {R"({"type": "movie", "series_id": 3, "stream_type": "live"})", Kind::movie},
        {R"({"type": "series", "stream_type": "live"})", Kind::series},
        {R"({"type": "live", "series_id": 3})", Kind::live},
        // Missing, null, "" or another falsy type: the older marks decide.
        {R"({})", Kind::movie},
        {R"({"type": ""})", Kind::movie},
        {R"({"type": null, "stream_type": "movie"})", Kind::movie},
        {R"({"type": false, "stream_type": null})", Kind::movie},
        {R"({"stream_type": "LIVE"})", Kind::movie},
        {R"({"series_id": 4})", Kind::series},
        {R"({"type": null, "series_id": null})", Kind::series},
        {R"({"type": "", "series_id": 4})", Kind::series},
        {R"({"type": 0, "series_id": 4})", Kind::series},
        {R"({"stream_type": "live"})", Kind::live},
        {R"({"type": null, "stream_type": "live"})", Kind::live},
        // Claimed by the live and the series lists alike once: the live mark wins.
        {R"({"type": "", "stream_type": "live", "series_id": 4})", Kind::live},
        // A type of no kind: only a live stream_type gives it a page.
        {R"({"type": "radio", "stream_type": "live"})", Kind::live},
        {R"({"type": "radio", "series_id": 4})", std::nullopt},
        {R"({"type": "Live"})", std::nullopt},
        {R"({"type": 1})", std::nullopt},
        {R"({"type": ["movie"]})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const json::value entry = json::parse(c.entry);
        EXPECT_STREQ(name_of(FavoritesManager::kind_of(entry.as_object())), name_of(c.kind));
        for (Kind kind : KINDS) {
            EXPECT_EQ(FavoritesManager::is_of_kind(entry, kind), c.kind == kind) << name_of(kind);
            EXPECT_EQ(FavoritesManager::is_of_kind(entry.as_object(), kind), c.kind == kind) << name_of(kind);
        }
    }
    // A value that is not an object belongs to no kind, even the text "movie".
    for (Kind kind : KINDS) EXPECT_FALSE(FavoritesManager::is_of_kind(json::value("movie"), kind));
}

TEST(FavoritesManager, EachKindAsksAddsAndRemovesOnlyItsOwnEntries) {
    // Every form an entry of each kind is stored in, all with the id 7.
    const std::vector<std::pair<Kind, std::vector<const char*>>> forms{
        {Kind::live,
         {R"({"stream_id": 7, "name": "channel", "type": "live"})",
          R"({"stream_id": 7, "name": "old channel", "stream_type": "live"})",
          R"({"stream_id": 7, "name": "null channel", "type": null, "stream_type": "live"})",
          R"({"stream_id": 7, "name": "blank channel", "type": "", "stream_type": "live"})"}},
        {Kind::movie,
         {R"({"stream_id": 7, "name": "film", "type": "movie"})", R"({"stream_id": 7, "name": "old film"})",
          R"({"stream_id": 7, "name": "null film", "type": null})",
          R"({"stream_id": 7, "name": "blank film", "type": ""})"}},
        {Kind::series,
         {R"({"stream_id": 7, "name": "series", "series_id": 7, "type": "series"})",
          R"({"stream_id": 7, "name": "old series", "series_id": 7})",
          R"({"stream_id": 7, "name": "null series", "series_id": 7, "type": null})",
          R"({"stream_id": 7, "name": "blank series", "series_id": 7, "type": ""})"}},
    };
    for (const auto& [kind, own_forms] : forms) {
        for (const char* form : own_forms) {
            SCOPED_TRACE(form);
            // The one entry of this kind among every form of the other kinds, an entry of no kind, and one
            // of this kind whose id is the text "7".
            json::array stored;
            // Each round stores eleven entries: the form under test, the eight forms of the other
            // two kinds, the radio entry and the one with a text id.
            for (const auto& [other, other_forms] : forms) {
                if (other == kind) {
                    stored.push_back(json::parse(form));
                    continue;
                }
                for (const char* entry : other_forms) stored.push_back(json::parse(entry));
            }
            stored.push_back(json::parse(R"({"stream_id": 7, "name": "radio", "type": "radio"})"));
            json::object text_id{{"stream_id", "7"}, {"name", "text id"}, {"type", name_of(kind)}};
            // The type alone already makes this a series; the text series_id checks that "7" does
            // not match the number 7 there either.
            if (kind == Kind::series) text_id["series_id"] = "7";
            stored.push_back(text_id);
            write_file(FILE_NAME, json::serialize(stored));

            FavoritesManager favorites;
            EXPECT_TRUE(favorites.is_favorite(7, kind));
            EXPECT_TRUE(favorites.is_favorite(7.0, kind));

            // The stored list minus the form under test. Every stored entry has its own name, so
            // exactly one drops out and the rest keep their order.
            json::array without;
            for (const auto& entry : stored)
                if (entry.as_object() != json::parse(form).as_object()) without.push_back(entry);
            favorites.remove_favorite(7, kind);
            EXPECT_FALSE(favorites.is_favorite(7, kind));
            EXPECT_TRUE(favorites.is_favorite("7", kind));
            EXPECT_EQ(favorites.get_favorites(), without);
            EXPECT_EQ(FavoritesManager().load_favorites(), without);
            for (Kind other : KINDS) EXPECT_TRUE(other == kind || favorites.is_favorite(7, other)) << name_of(other);

            // Other kinds holding the id do not stop the add; a second add of the kind changes nothing.
            json::object again{{"stream_id", 7}, {"name", "again"}, {"type", name_of(kind)}};
            favorites.add_favorite(again, kind);
            favorites.add_favorite(again, kind);
            // New entries go to the end of the list, and this one append stands for both adds.
            without.push_back(again);
            EXPECT_TRUE(favorites.is_favorite(7, kind));
            EXPECT_EQ(favorites.get_favorites(), without);
            EXPECT_EQ(FavoritesManager().load_favorites(), without);
        }
    }
}

TEST(FavoritesManager, ASeriesEntryAlsoAnswersToItsOwnSeriesId) {
    // A series record with its own stream_id is stored with it; the series' id is its series_id.
    struct Case {
        const char* entry;
        json::value series_id;
        bool counts;
    };
    // A series_id is matched only in entries that count as series, by the same equality as
    // stream_id: 12 equals 12.0 but not "12". An entry typed movie or live, or marked live by its
    // stream_type, does not answer to its series_id.
    const std::vector<Case> cases{
        {R"({"name": "Show", "series_id": 12, "stream_id": 99, "type": "series"})", 12, true},
        {R"({"name": "Show", "series_id": 12, "stream_id": 99})", 12, true},
        {R"({"name": "Show", "series_id": 12, "stream_id": 99, "type": "series"})", 12.0, true},
        {R"({"name": "Show", "series_id": 12.0, "stream_id": 99, "type": "series"})", 12, true},
        {R"({"name": "Show", "series_id": "12", "stream_id": 99, "type": "series"})", "12", true},
        {R"({"name": "Show", "series_id": "12", "stream_id": 99, "type": "series"})", 12, false},
        {R"({"name": "Show", "series_id": 12, "stream_id": 99, "type": "series"})", "12", false},
        {R"({"name": "Show", "series_id": 12, "stream_id": 99, "type": "movie"})", 12, false},
        {R"({"name": "Show", "series_id": 12, "stream_id": 99, "type": "live"})", 12, false},
        {R"({"name": "Show", "series_id": 12, "stream_id": 99, "stream_type": "live"})", 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " asked as " + json::serialize(c.series_id));
        const json::value other = json::parse(R"({"name": "Other", "series_id": 5, "stream_id": 5, "type": "series"})");
        const json::value entry = json::parse(c.entry);
        const json::array stored{entry, other};
        write_file(FILE_NAME, json::serialize(stored));

        FavoritesManager favorites;
        EXPECT_EQ(favorites.is_favorite(c.series_id, Kind::series), c.counts);
        // The stored stream_id still names the entry, and the plain calls keep to it alone.
        EXPECT_EQ(favorites.is_favorite(99, Kind::series), FavoritesManager::is_of_kind(entry, Kind::series));
        // Without a kind the id is compared with stream_id alone, here 99 and 5, so asking for 12
        // or "12" finds nothing even where the entry is a series.
        EXPECT_FALSE(favorites.is_favorite(c.series_id));

        favorites.remove_favorite(c.series_id, Kind::series);
        // Where the id does not count, the removal must leave both entries in place.
        const json::array left = c.counts ? json::array{other} : stored;
        EXPECT_EQ(favorites.get_favorites(), left);
        EXPECT_EQ(FavoritesManager().load_favorites(), left);
        EXPECT_FALSE(favorites.is_favorite(c.series_id, Kind::series));
    }
}
