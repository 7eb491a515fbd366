/*
 * Exercises a watch history kept in memory and in a JSON file, checking both sides after each kind
 * of change. The fixture supplies the clock: a test moves now, calls the store, then compares the
 * entries held in memory with the file's ids or exact bytes. Loading happens as a store is
 * constructed, so a test writes its file first and, where the log matters, starts capturing stdout
 * before that. Stores on one path share one history, which several tests rely on. The crash test
 * instead runs a registered writer program, kills it repeatedly and reads what the file holds
 * afterwards.
 */
#include "core/watch_history.h"

#include "utils/json_text.h"
#include "utils/logger.h"

#include "support/test_env.h"
#include "support/writer_process.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono;
using namespace std::chrono_literals;
using zelvo::history_item_id;
using zelvo::last_watched_text;
using zelvo::WatchHistory;
using zelvo::test::data_path;
using zelvo::test::read_file;
using zelvo::test::ScopedEnv;
using zelvo::test::test_dirs;
using zelvo::test::write_file;

namespace {

// Relative, so it resolves against the working folder, where the stores made by the fixture also
// write.
const fs::path FILE_NAME = "watch_history.json";
// Put in the file's place after a save: if it is still there later, the store has not written
// since. It is not JSON, so parsing it by mistake fails.
constexpr const char* SENTINEL = "not written since";

// Local time is UTC here, and the clock only moves when a test moves it.
class WatchHistoryTest : public testing::Test {
protected:
    // Members are initialised before the constructor body, so tz_ has set TZ by the time tzset
    // reads it.
    WatchHistoryTest() { ::tzset(); }
    // The holder is released by hand because members are destroyed only after this body: tzset
    // would otherwise still read the test's TZ and leave it in force for later tests.
    ~WatchHistoryTest() override {
        tz_.reset();
        ::tzset();
    }

    // The clock reads now through the fixture at each call, so moving now also affects stores
    // already made. The store must not outlive the fixture.
    WatchHistory history(const std::string& file = "watch_history.json") {
        return WatchHistory(file, [this] { return now; });
    }

    // Ids come in the order of the file, since a parsed object keeps it; tests compare order as
    // well as content. A missing or broken file makes the parse throw, which fails the test.
    std::vector<std::string> ids_in_file() {
        const json::value parsed = json::parse(read_file(FILE_NAME));
        std::vector<std::string> ids;
        for (const auto& member : parsed.as_object()) ids.emplace_back(member.key());
        return ids;
    }

    std::unique_ptr<ScopedEnv> tz_ = std::make_unique<ScopedEnv>("TZ", "UTC");
    // Noon on 2025-03-07, which puts the 30 day limit at noon on 2025-02-05.
    system_clock::time_point now = sys_days{2025y / March / 7} + 12h;
};

std::vector<std::string> ids_of(const std::vector<zelvo::RecentWatch>& recent) {
    std::vector<std::string> ids;
    for (const auto& watch : recent) ids.push_back(watch.item_id);
    return ids;
}

std::vector<std::string> ids_of(const json::object& history) {
    std::vector<std::string> ids;
    for (const auto& member : history) ids.emplace_back(member.key());
    return ids;
}

}  // namespace

TEST_F(WatchHistoryTest, LastWatchedTextDropsZeroMicroseconds) {
    const auto second = sys_days{2025y / March / 7} + 21h + 5min + 9s;
    EXPECT_EQ(last_watched_text(second + 482113us), "2025-03-07T21:05:09.482113");
    EXPECT_EQ(last_watched_text(second + 1us), "2025-03-07T21:05:09.000001");
    EXPECT_EQ(last_watched_text(second), "2025-03-07T21:05:09");
    // POSIX zone strings count hours west of UTC, so TRT-3 is three hours ahead: 21:05:09 becomes
    // 00:05:09 on the next day. The C library needs tzset to notice the change.
    ScopedEnv istanbul("TZ", "TRT-3");
    ::tzset();
    EXPECT_EQ(last_watched_text(second), "2025-03-08T00:05:09") << "local time, not UTC";
}

TEST_F(WatchHistoryTest, NoFileUntilSomethingIsStored) {
    WatchHistory store = history();
    EXPECT_EQ(store.history_file(), "watch_history.json");
    // 0.96 of the duration is past the upper threshold and, on the next line, 0.00999 is below the
    // lower one, so neither call stores an entry. Removing or updating an id that is not there
    // must not create the file either.
    store.add_watch_entry("1", "movie", 96000, 100000);
    store.add_watch_entry("1", "movie", 999, 100000);
    store.remove_watch_entry("1");
    store.update_position("1", 5);
    EXPECT_EQ(store.get_watch_position("1"), 0);
    EXPECT_TRUE(store.get_recent_watches().empty());
    EXPECT_FALSE(fs::exists(FILE_NAME));
}

TEST_F(WatchHistoryTest, WritesTheStoredLayoutByteForByte) {
    // The metadata is taken from the expected file itself, so only the times, types, positions and
    // durations have to be repeated here.
    const json::object golden = json::parse(read_file(data_path("watch_history/three_kinds.json"))).as_object();
    const auto metadata = [&](const char* id) { return golden.at(id).as_object().at("metadata"); };
    const auto evening = sys_days{2025y / March / 7} + 21h;
    WatchHistory store = history();

    now = evening + 5min + 9s + 482113us;
    store.add_watch_entry("2002", "movie", 60000, 5400000, metadata("2002"));
    now = evening + 10min;
    store.add_watch_entry("9001", "series", 60000, 2700000, metadata("9001"));
    now = evening + 15min + 30s + 500ms;
    store.add_watch_entry(history_item_id(1001), "live", 0, 0, metadata("1001"));
    now = evening + 20min + 1us;
    // 700000 of 5400000 is about 0.13, between the thresholds, so the entry is replaced. It keeps
    // its first place although it is now the newest.
    store.add_watch_entry("2002", "movie", 700000, 5400000, metadata("2002"));  // replaced in its place

    EXPECT_EQ(read_file(FILE_NAME), read_file(data_path("watch_history/three_kinds.json")));
    // Object equality ignores the order of keys; the byte comparison above is what checks order
    // and layout.
    EXPECT_EQ(store.history(), golden);

    // Clearing leaves a file with an empty object rather than no file.
    store.clear_history();
    EXPECT_EQ(read_file(FILE_NAME), "{}");
}

TEST_F(WatchHistoryTest, ThresholdsDecideWhatIsStored) {
    enum class Outcome { stored, removed, unchanged, nothing };
    struct Case {
        const char* name;
        std::int64_t position;
        std::int64_t duration;
        bool stored_before;
        Outcome outcome;
    };
    // Both limits are themselves stored: 95000 and 1000 of 100000 are exactly 0.95 and 0.01. With
    // a duration of 0 or less the ratio is not applied, so even position 0 is stored.
    const Case cases[] = {
        {"past 0.95 removes", 96000, 100000, true, Outcome::removed},
        {"past 0.95 with nothing stored", 96000, 100000, false, Outcome::nothing},
        {"exactly 0.95 stores", 95000, 100000, true, Outcome::stored},
        {"exactly 0.01 stores", 1000, 100000, true, Outcome::stored},
        {"below 0.01 keeps the old entry", 999, 100000, true, Outcome::unchanged},
        {"below 0.01 with nothing stored", 999, 100000, false, Outcome::nothing},
        {"duration 0 (live)", 0, 0, false, Outcome::stored},
        {"duration 0 with a position", 5000, 0, true, Outcome::stored},
        {"negative duration", 500, -100, false, Outcome::stored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(FILE_NAME);
        WatchHistory store = history();
        // The time the old entry gets; the unchanged case checks that it is still there.
        const auto before = now;
        if (c.stored_before) {
            // Half of the duration, so the old entry is certain to be stored. The sentinel then
            // replaces the saved file, while the entry stays in memory.
            store.add_watch_entry("x", "movie", 50000, 100000, json::object{{"name", "old"}});
            write_file(FILE_NAME, SENTINEL);
        } else {
            fs::remove(FILE_NAME);
        }
        // Moved on so that a fresh stamp differs from the old entry's.
        now += 1h;

        store.add_watch_entry("x", "series", c.position, c.duration, json::object{{"name", "new"}});
        // Null when the id is absent, which the removed and nothing cases expect.
        const json::value* entry = store.history().if_contains("x");
        switch (c.outcome) {
            case Outcome::stored:
                ASSERT_TRUE(entry);
                EXPECT_EQ(entry->at("position"), c.position);
                EXPECT_EQ(entry->at("duration"), c.duration);
                EXPECT_EQ(entry->at("type"), "series");
                EXPECT_EQ(entry->at("last_watched"), json::value(last_watched_text(now)));
                // Parsing succeeds only if the save has replaced the sentinel.
                EXPECT_EQ(ids_in_file(), std::vector<std::string>{"x"});
                break;
            case Outcome::removed:
                EXPECT_FALSE(entry);
                EXPECT_EQ(read_file(FILE_NAME), "{}");
                break;
            case Outcome::unchanged:
                ASSERT_TRUE(entry);
                EXPECT_EQ(entry->at("position"), 50000);
                EXPECT_EQ(entry->at("last_watched"), json::value(last_watched_text(before)));
                // The sentinel survives, so a position below the lower threshold does not even
                // rewrite the file.
                EXPECT_EQ(read_file(FILE_NAME), SENTINEL);
                break;
            case Outcome::nothing:
                EXPECT_FALSE(entry);
                EXPECT_FALSE(fs::exists(FILE_NAME));
                break;
        }
    }
}

TEST_F(WatchHistoryTest, LoadDropsEntriesOlderThan30Days) {
    zelvo::setup_logging();
    fs::copy_file(data_path("watch_history/ages_around_30_days.json"), FILE_NAME);
    {
        // Capture has to begin before the store is made, because the cleanup and its log line
        // happen during loading.
        testing::internal::CaptureStdout();
        WatchHistory store = history();
        const std::string log = testing::internal::GetCapturedStdout();
        // The limit is exclusive, so an entry exactly 30 days old stays. Entries without a usable
        // time are kept too, rather than treated as old.
        const std::vector<std::string> kept = {"30_days_exactly", "29_days", "missing", "empty", "word",
                                               "offset", "utc", "number", "impossible_date"};
        EXPECT_EQ(ids_of(store.history()), kept);
        // The cleanup is saved at load, without waiting for a change.
        EXPECT_EQ(ids_in_file(), kept);
        EXPECT_EQ(log, "INFO - Cleaned up 3 old entries from watch history\n");
    }

    // Nothing old: nothing logged, the file left as it is.
    const std::string recent = R"({"29_days": {"last_watched": "2025-02-06T12:00:00"}})";
    // With the clock at noon on 2025-03-07 this entry is 29 days old; the 48 hours added below
    // make it 31.
    write_file(FILE_NAME, recent);
    testing::internal::CaptureStdout();
    WatchHistory store = history();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file(FILE_NAME), recent);

    // A later sign-in's holder cleans up the shared history as of its own time.
    now += 48h;
    WatchHistory next_sign_in = history();
    // The first store did not load again, yet its entry is gone: the second store cleaned the
    // history they share.
    EXPECT_TRUE(store.history().empty());
    EXPECT_EQ(read_file(FILE_NAME), "{}");
}

TEST_F(WatchHistoryTest, RecentWatchesNewestFirst) {
    write_file(FILE_NAME, R"({
        "no_time": {"type": "live"},
        "older": {"type": "movie", "last_watched": "2025-03-01T10:00:00"},
        "same_a": {"type": "movie", "last_watched": "2025-03-05T10:00:00"},
        "odd_time": {"type": "movie", "last_watched": 5},
        "newest": {"type": "series", "last_watched": "2025-03-06T09:00:00.5"},
        "same_b": {"type": "movie", "last_watched": "2025-03-05T10:00:00"}
    })");
    WatchHistory store = history();
    // Equal times keep their order in the file, so same_a precedes same_b. Entries with no time or
    // one that is not text come last, again in file order.
    const std::vector<std::string> all = {"newest", "same_a", "same_b", "older", "no_time", "odd_time"};
    EXPECT_EQ(ids_of(store.get_recent_watches()), all);
    EXPECT_EQ(ids_of(store.get_recent_watches(100)), all);
    EXPECT_TRUE(store.get_recent_watches(0).empty());
    const auto two = store.get_recent_watches(2);
    EXPECT_EQ(ids_of(two), (std::vector<std::string>{"newest", "same_a"}));
    EXPECT_EQ(two[0].entry.at("type"), "series");

    // The new stamp is the fixture's now, 2025-03-07, later than the times in the file, so the
    // entry moves to the front.
    store.add_watch_entry("older", "movie", 5000, 100000);
    EXPECT_EQ(store.get_recent_watches(1)[0].item_id, "older");
    EXPECT_EQ(store.get_recent_watches(1)[0].entry.at("position"), 5000);
}

TEST_F(WatchHistoryTest, ItemIdsAreText) {
    // The texts match what Python's str gives for the same values, as in None, True and 12.0.
    const std::pair<json::value, const char*> forms[] = {{123, "123"}, {"123", "123"}, {-7, "-7"}, {12.0, "12.0"},
                                                         {nullptr, "None"}, {true, "True"}};
    for (const auto& [id, text] : forms) EXPECT_EQ(history_item_id(id), text);

    WatchHistory store = history();
    store.add_watch_entry(history_item_id(123), "live", 0, 0);
    store.add_watch_entry("2002", "movie", 5000, 100000);
    store.add_watch_entry(history_item_id("123"), "live", 0, 0);  // the same channel as text
    // One entry for both forms of the id, still in the place of the first.
    EXPECT_EQ(ids_of(store.history()), (std::vector<std::string>{"123", "2002"}));
    EXPECT_EQ(store.get_watch_position("2002"), 5000);

    // A file from a time when a channel could be stored under 123 and "123": the later entry wins.
    write_file("old.json", R"({"123": {"position": 1}, "5": {"position": 2}, "123": {"position": 3}})");
    WatchHistory old("old.json", [this] { return now; });
    // The repeated key keeps its first place but takes the later value, 3.
    EXPECT_EQ(ids_of(old.history()), (std::vector<std::string>{"123", "5"}));
    EXPECT_EQ(old.get_watch_position("123"), 3);
}

TEST_F(WatchHistoryTest, RemovedEntryComesBackAtTheEnd) {
    WatchHistory store = history();
    for (const char* id : {"a", "b", "c"}) store.add_watch_entry(id, "movie", 5000, 100000);
    // 0.99 of the duration removes the entry. The order of the rest must survive: filling the gap
    // with the last entry would give c, b instead of b, c.
    store.add_watch_entry("a", "movie", 99000, 100000);
    EXPECT_EQ(ids_in_file(), (std::vector<std::string>{"b", "c"}));
    store.remove_watch_entry("b");
    store.add_watch_entry("a", "movie", 5000, 100000);
    store.add_watch_entry("b", "movie", 5000, 100000);
    EXPECT_EQ(ids_in_file(), (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(WatchHistoryTest, UpdatePositionSkipsTheThresholds) {
    WatchHistory store = history();
    store.add_watch_entry("a", "movie", 5000, 100000);
    now += 1min;
    // Through add_watch_entry this position, 0.99999 of the duration, would remove the entry; here
    // it is stored and the time renewed.
    store.update_position("a", 99999);
    EXPECT_EQ(store.get_watch_position("a"), 99999);
    EXPECT_EQ(store.history().at("a").at("last_watched"), json::value(last_watched_text(now)));
    EXPECT_EQ(json::parse(read_file(FILE_NAME)).at("a").at("position"), 99999);
}

TEST_F(WatchHistoryTest, UnusableFileGivesAnEmptyHistorySetAsideAtTheFirstChange) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> kept;
        const char* logged;
    };
    // The last case is only partly unusable: entry 2 is kept and the two others are skipped, but
    // the original file is still set aside.
    const Case cases[] = {
        {"zero bytes", "", {}, "ERROR - Error loading watch history: "},
        {"invalid JSON", "{\"1\": {", {}, "ERROR - Error loading watch history: "},
        {"a list", "[]", {}, "ERROR - Error loading watch history: "},
        {"a number", "42", {}, "ERROR - Error loading watch history: "},
        {"entries that are not objects", R"({"1": 5, "2": {"position": 7}, "3": null})", {"2"},
         "WARNING - Skipped 2 watch history entries that are not objects"},
    };
    zelvo::setup_logging();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The set-aside copy goes too, so that one left by an earlier round cannot satisfy the
        // check below.
        for (const char* name : {"watch_history.json", "watch_history.json.corrupt"}) fs::remove(name);
        write_file(FILE_NAME, c.content);
        {
            testing::internal::CaptureStdout();
            WatchHistory store = history();
            const std::string log = testing::internal::GetCapturedStdout();
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_EQ(ids_of(store.history()), c.kept);
            EXPECT_EQ(store.get_recent_watches().size(), c.kept.size());
            EXPECT_EQ(read_file(FILE_NAME), c.content) << "untouched before the first change";

            // The first change moves the unreadable original aside and then saves what was kept
            // plus the new entry.
            store.add_watch_entry("9", "movie", 5000, 100000);
        }
        EXPECT_EQ(read_file("watch_history.json.corrupt"), c.content);
        std::vector<std::string> expected = c.kept;
        expected.push_back("9");
        EXPECT_EQ(ids_in_file(), expected);
    }
}

TEST_F(WatchHistoryTest, FailedSaveIsLoggedAndTheChangeWaitsInMemory) {
    zelvo::setup_logging();
    // The folder does not exist yet, so the save cannot succeed.
    const std::string path = (test_dirs().work / "missing" / "watch_history.json").string();
    WatchHistory store(path, [this] { return now; });
    testing::internal::CaptureStdout();
    store.add_watch_entry("1", "movie", 5000, 100000);
    const std::string log = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can only match there, so this checks that the log starts
    // with the text.
    EXPECT_EQ(log.rfind("ERROR - Error saving watch history: ", 0), 0u) << log;
    EXPECT_EQ(store.get_watch_position("1"), 5000);

    // Once the folder exists, the next save writes the whole history, including the entry whose
    // own save failed.
    fs::create_directories(test_dirs().work / "missing");
    store.add_watch_entry("2", "movie", 6000, 100000);
    EXPECT_EQ(ids_of(json::parse(read_file(path)).as_object()), (std::vector<std::string>{"1", "2"}));
}

TEST_F(WatchHistoryTest, HoldersOfOneFileShareOneHistory) {
    WatchHistory player_window = history();  // left open from an earlier sign-in
    player_window.add_watch_entry("2002", "movie", 5000, 100000);
    // The sub folder does not exist at this point and is created only for the next store, so
    // different spellings of the path are tried with and without it.
    WatchHistory films_page = history((test_dirs().work / "sub" / ".." / "watch_history.json").string());
    fs::create_directories("sub");
    WatchHistory series_page = history("./sub/../watch_history.json");
    EXPECT_EQ(series_page.get_watch_position("2002"), 5000);

    series_page.add_watch_entry("9001", "series", 7000, 100000);
    // If each store had its own copy, this older one would not know 9001 and its save would drop
    // that entry from the file.
    player_window.add_watch_entry("2002", "movie", 8000, 100000);
    EXPECT_EQ(series_page.get_watch_position("2002"), 8000);
    EXPECT_EQ(ids_in_file(), (std::vector<std::string>{"2002", "9001"}));
    EXPECT_EQ(json::parse(read_file(FILE_NAME)).at("2002").at("position"), 8000);
}

// Moves the position of one entry after another of the file in the working folder, on a clock that
// stands at the time given in seconds.
const zelvo::test::WriterProgram history_writer("watch history", [](const std::vector<std::string>& arguments) {
    // The clock comes from the test: by the real one, entries stamped in March 2025 would be over
    // 30 days old and dropped at load.
    const auto at = system_clock::from_time_t(static_cast<std::time_t>(std::stoll(arguments.at(0))));
    // Shared ownership keeps the store alive for as long as the returned function, and lets that
    // function be copied.
    auto store = std::make_shared<WatchHistory>(FILE_NAME.string(), [at] { return at; });
    // The ids wrap at 3000, so each step replaces an entry and the count stays the same. That
    // holds up to step 89000, where 6000 + i reaches 95000, exactly 0.95; beyond it entries would
    // be removed.
    return [store](int i) { store->add_watch_entry(std::to_string(i % 3000), "movie", 6000 + i, 100000); };
});

TEST_F(WatchHistoryTest, KilledMidWriteLeavesAWholeFile) {
    json::object many;
    for (int i = 0; i < 3000; ++i) {
        // The 200-character names alone make up 600000 bytes, so each save has a lot to write when
        // the kill comes.
        many[std::to_string(i)] = json::object{{"type", "movie"},
                                               {"position", 5000},
                                               {"duration", 100000},
                                               {"last_watched", last_watched_text(now)},
                                               {"metadata", {{"name", std::string(200, 'a' + i % 26)}}}};
    }
    write_file(FILE_NAME, zelvo::json_text::dump(many, {.indent = 2, .ensure_ascii = false}));
    const std::string clock = std::to_string(system_clock::to_time_t(now));

    // A fixed seed gives the same sequence of random numbers in each run.
    std::mt19937 random(11);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        // The file is not reset between rounds: each writer loads what the killed one before it
        // left.
        EXPECT_TRUE(zelvo::test::kill_writer_mid_loop("watch history", {clock}, 3, random));
        boost::system::error_code ec;
        // With an error code a broken file is reported instead of thrown, and the assertion stops
        // before the value is used as an object.
        const json::value parsed = json::parse(read_file(FILE_NAME), ec);
        ASSERT_FALSE(ec) << ec.message();
        // The writer only replaces entries, so a smaller count would mean that some were lost.
        EXPECT_EQ(parsed.as_object().size(), 3000u);
    }
}

TEST_F(WatchHistoryTest, StoredPositionsOutOfRangeResumeFromTheStart) {
    struct Case {
        const char* position;
        std::int64_t expected;
    };
    // Fractions are cut off, so 5000.9 gives 5000. 9223372036854775808.0 is one past the largest
    // signed 64-bit value, and 18446744073709551615 fits only an unsigned one; both give 0, as
    // does a number in quotes.
    const Case cases[] = {
        {"5000", 5000},
        {"5000.9", 5000},
        {"-3", -3},  // the player seeks only past 0
        {"1e300", 0},
        {"-1e300", 0},
        {"9223372036854775808.0", 0},
        {"18446744073709551615", 0},
        // As the writer writes floats that are not finite; the file still reads.
        {"Infinity", 0},
        {"-Infinity", 0},
        {"NaN", 0},
        {"\"5000\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The position is spliced in as raw text, since Infinity and NaN are not standard JSON.
        // The duration is out of range as well, and the time is two hours before now, so the entry
        // is not dropped as old.
        write_file(FILE_NAME, std::string(R"({"1": {"position": )") + c.position +
                                  R"(, "duration": 1e300, "last_watched": "2025-03-07T10:00:00"}})");
        WatchHistory store = history();
        // The entry itself is kept; only the position read from it falls back to 0.
        EXPECT_EQ(store.history().size(), 1u);
        EXPECT_EQ(store.get_watch_position("1"), c.expected);
    }
}
