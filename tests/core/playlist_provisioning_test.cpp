/*
 * Runs the playlist import against a local fake HTTP server and checks what it leaves behind:
 * account rows in the database, the restart flag and the lines in the application log. The fixture
 * points the service address at the fake server, and its run() helpers register an answer, import
 * on the calling thread and return the number of accounts stored. Tests then read the rows back
 * through stored() and the log through app_log(). Log and database carry over between runs inside
 * one test, so checks made in a loop see the lines of earlier rounds too.
 */
#include "core/playlist_provisioning.h"

#include "core/database.h"
#include "core/restart_flag.h"
#include "support/database_hold.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "utils/constants.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using zelvo::AccountRecord;
using zelvo::Database;
using zelvo::PlaylistProvisioning;
using zelvo::ProvisioningOptions;
using zelvo::RestartFlag;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;
using zelvo::test::test_dirs;

namespace {

// "LEVEL message" of every line the application logger wrote to the log file.
std::vector<std::string> app_log() {
    // The two groups keep the level and the message; date, time and the field after the level are
    // matched but dropped. A line such as "2030-01-01 10:00:00 - Zelvo_Player - INFO - sync -
    // Done" comes out as "INFO Done".
    static const std::regex line(R"(^\S+ \S+ - Zelvo_Player - (\w+) - \S+ - (.*)$)");
    std::vector<std::string> out;
    std::istringstream in(zelvo::test::read_file(test_dirs().appdata / "Zelvo_Player" / "app.log"));
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        // The whole line has to match, so a line without the full prefix, such as the second half
        // of a message with a raw line break, is left out of the result.
        if (std::regex_match(text, m, line)) out.push_back(m[1].str() + " " + m[2].str());
    }
    return out;
}

// The raw text, for checks that something is absent: it also covers lines and fields that
// app_log() drops.
std::string log_file_text() { return zelvo::test::read_file(test_dirs().appdata / "Zelvo_Player" / "app.log"); }

// The account fields these tests compare. The defaulted equality compares them one by one, and
// aggregate initialisation needs them in this order.
struct Stored {
    std::string account_name, username, password, url, type;
    int active;
    bool operator==(const Stored&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Stored. A failed comparison then prints the fields instead of raw bytes.
void PrintTo(const Stored& s, std::ostream* os) {
    *os << "{" << s.account_name << ", " << s.username << ", " << s.password << ", " << s.url << ", " << s.type
        << ", active " << s.active << "}";
}

// Members are constructed before SetUp() runs, so the server already has its address when SetUp()
// reads it. The database is shared with each PlaylistProvisioning through the shared_ptr.
class ProvisioningTest : public testing::Test {
protected:
    void SetUp() override {
        zelvo::setup_logging();
        // Has to happen before the first import, since the requests are expected at the fake
        // server.
        zelvo::set_service_url_for_tests(service.base_url());
    }

    int run(const std::string& body, int status = 200) {
        service.on("/api/playlist", Reply::json(body, status));
        return run();
    }
    int run(const Reply& reply) {
        service.on("/api/playlist", reply);
        return run();
    }
    // Builds a new importer for each call, so two runs share just the database, the files on disk
    // and process-wide state. Called directly, it uses the answer registered before, or meets a
    // stopped server.
    int run() { return PlaylistProvisioning(db, options).run(); }

    // Keeps the order of get_users(), which the ElementsAre checks rely on to show that accounts
    // are stored in the order of the answer.
    std::vector<Stored> stored() const {
        std::vector<Stored> out;
        for (const AccountRecord& r : db->get_users())
            out.push_back({r.account_name, r.username, r.password, r.url, r.type, r.active});
        return out;
    }

    FakeHttpServer service;
    std::shared_ptr<Database> db = std::make_shared<Database>();
    // No delay before the request keeps the tests quick; the timeout bounds the wait for an answer
    // that never comes.
    ProvisioningOptions options{.initial_delay = 0ms, .timeout = 2s};
};

}  // namespace

TEST_F(ProvisioningTest, IdentifiesTheDeviceTheSameWayOnEveryRun) {
    run("[]");
    run("[]");
    const auto requests = service.requests_to("/api/playlist");
    ASSERT_EQ(requests.size(), 2u);

    struct utsname os {};
    ASSERT_EQ(::uname(&os), 0);
    // System name and release come from uname(), so the expected header is put together at run
    // time and fits whichever machine runs the test.
    const std::string agent = std::string("ZuruvEvizud/1.0.4 (") + os.sysname + " " + os.release + ")";
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        // The device is identified in headers alone; nothing about it goes into the address.
        EXPECT_EQ(request.raw_query, "");
        EXPECT_EQ(request.header("user-agent"), agent);
        // Six pairs of lower-case hex digits joined by colons; upper-case digits or another
        // separator would fail.
        EXPECT_TRUE(std::regex_match(request.header("x-device-mac"), std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}")))
            << request.header("x-device-mac");
        EXPECT_TRUE(std::regex_match(request.header("x-device-key"), std::regex("[0-9a-f]{64}")));
    }
    EXPECT_EQ(requests[0].header("x-device-mac"), requests[1].header("x-device-mac"));
    EXPECT_EQ(requests[0].header("x-device-key"), requests[1].header("x-device-key"));
    // Kept in the data folder, so the next start sends the same key.
    EXPECT_EQ(zelvo::test::read_file(test_dirs().appdata / "Zelvo_Player" / "device_key"),
              requests[0].header("x-device-key") + "\n");
    // The machine's names never reach the log.
    EXPECT_THAT(log_file_text(), Not(HasSubstr(requests[0].header("x-device-key"))));
    EXPECT_THAT(log_file_text(), Not(HasSubstr(requests[0].header("x-device-mac"))));
}

TEST_F(ProvisioningTest, EmptyAnswersStoreNothingAndLeaveNoFlag) {
    // Each of these bodies is valid JSON for an empty value, and all count as "nothing pending",
    // not as a wrong answer. A filled object is different: FailedRequestsStoreNothing expects an
    // error for it.
    for (const char* body : {"[]", "null", "{}", "false", "0", "\"\""}) {
        EXPECT_EQ(run(body), 0) << body;
        EXPECT_TRUE(stored().empty()) << body;
        EXPECT_FALSE(RestartFlag::exists()) << body;
    }
    // The log grows over the whole loop, so six bodies give six lines.
    EXPECT_THAT(app_log(), Contains("INFO No pending playlists found.").Times(6));
}

TEST_F(ProvisioningTest, MissingValuesTakeTheirDefaults) {
    const std::string body = R"([
        {"id": 1, "name": "Full", "username": "u", "password": "p", "url": "http://a:8080", "type": "m3u"},
        {"id": 2},
        {"id": 3, "name": null, "username": null, "password": null, "url": null, "type": null},
        {"id": 4, "name": "", "username": "", "password": "", "url": "", "type": ""},
        {"id": 5, "name": false, "username": false, "password": 0, "url": [], "type": {}},
        {"id": 6, "name": 42, "username": 1234, "password": 5.0, "url": "http://b", "type": "xtream"}
    ])";
    // Items 2 to 5 spell "no value" as a missing key, null, an empty string, and false, 0, [] or
    // {}; all end in the same defaults. Item 6 shows that real numbers are turned into text: 42
    // becomes "42" and 5.0 keeps its fraction as "5.0".
    EXPECT_EQ(run(body), 6);
    const Stored defaults{"Imported Playlist", "", "", "", "xtream", 0};
    EXPECT_THAT(stored(), ElementsAre(Stored{"Full", "u", "p", "http://a:8080", "m3u", 0}, defaults, defaults,
                                      defaults, defaults, Stored{"42", "1234", "5.0", "http://b", "xtream", 0}));
    // Imported accounts are stored inactive, so an import into an empty database selects no
    // account.
    EXPECT_FALSE(db->get_active_user());

    const auto log = app_log();
    EXPECT_THAT(log, Contains("INFO Checking for pending playlists..."));
    EXPECT_THAT(log, Contains("INFO Found 6 pending playlists. Syncing..."));
    // Four times because items 2 to 5 all carry the default name.
    EXPECT_THAT(log, Contains("INFO Imported playlist: Imported Playlist").Times(4));
    EXPECT_THAT(log, Contains("INFO Successfully imported 6 playlists."));
    EXPECT_THAT(log, Contains("INFO Restart flag set at " + RestartFlag::path()->string()));
    EXPECT_EQ(zelvo::test::read_file(*RestartFlag::path()), "1");
}

TEST_F(ProvisioningTest, XtreamPlaylistAddressesBecomeXtreamAccounts) {
    const std::string body = R"([
        {"id": 1, "name": "Converted", "type": "m3u", "username": "old", "password": "old",
         "url": "HTTP://tv.example:8080/get.php?username=ann&password=s3cret%21&type=m3u_plus"},
        {"id": 2, "name": "No password", "type": "m3u", "username": "x", "password": "y",
         "url": "http://tv.example/get.php?username=ann"},
        {"id": 3, "name": "Plain list", "type": "m3u", "url": "http://tv.example/list.m3u?user=ann&pass=s3cret"},
        {"id": 4, "name": "Xtream", "type": "xtream", "username": "bob", "password": "pw",
         "url": "http://tv.example/get.php?username=ann&password=s3cret"},
        {"id": 5, "name": "Broken", "type": "m3u", "url": "http://[::1/get.php?username=ann&password=s3cret"}
    ])";
    EXPECT_EQ(run(body), 5);
    // Item 1 is converted: the scheme is lower-cased, path and query are cut off, "%21" is decoded
    // to "!", and the address's user and password replace "old". Item 2 lacks a password and item
    // 3 uses other parameter names, so both stay m3u with their own fields. Item 4 is xtream
    // already and is not touched. Item 5 has an unclosed bracket, which gives a warning, yet it is
    // stored as it came.
    EXPECT_THAT(stored(),
                ElementsAre(Stored{"Converted", "ann", "s3cret!", "http://tv.example:8080", "xtream", 0},
                            Stored{"No password", "x", "y", "http://tv.example/get.php?username=ann", "m3u", 0},
                            Stored{"Plain list", "", "", "http://tv.example/list.m3u?user=ann&pass=s3cret", "m3u", 0},
                            Stored{"Xtream", "bob", "pw", "http://tv.example/get.php?username=ann&password=s3cret",
                                   "xtream", 0},
                            Stored{"Broken", "", "", "http://[::1/get.php?username=ann&password=s3cret", "m3u", 0}));

    const auto log = app_log();
    EXPECT_THAT(log, Contains("INFO Converted M3U to Xtream for Converted").Times(1));
    EXPECT_THAT(log, Contains("WARNING Failed to parse M3U URL for Broken: Invalid IPv6 URL"));
    EXPECT_THAT(log, Contains("INFO Successfully imported 5 playlists."));
    // Log lines name a playlist by its name; host, user and password of the address must not show
    // up, even when parsing fails.
    for (const char* secret : {"s3cret", "tv.example", "ann"}) EXPECT_THAT(log_file_text(), Not(HasSubstr(secret)));
}

TEST_F(ProvisioningTest, FailedItemsAreSkippedAndTheOthersStillImport) {
    // The database refuses two of the items; the file itself stays healthy.
    {
        // A second connection is enough to plant the trigger: it is stored in the database file,
        // so it also fires for inserts made through db.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db->db_path().c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "CREATE TRIGGER refuse BEFORE INSERT ON users WHEN NEW.account_name IN "
                               "('Second', 'Fourth') BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    const std::string body = R"([
        {"id": 1, "name": "First", "url": "http://a"},
        {"id": "b-2", "name": "Second", "url": "http://b"},
        "not an object",
        {"name": "Fourth", "url": "http://d"},
        7,
        {"id": 6, "name": "Sixth", "url": "http://f"}
    ])";
    // Of six elements two are stored: "Second" and "Fourth" are refused by the trigger, and the
    // string and the number 7 are no objects.
    EXPECT_EQ(run(body), 2);
    EXPECT_THAT(stored(), ElementsAre(Stored{"First", "", "", "http://a", "xtream", 0},
                                      Stored{"Sixth", "", "", "http://f", "xtream", 0}));

    const auto log = app_log();
    EXPECT_THAT(log, Contains("ERROR Failed to save playlist b-2: database or disk is full"));
    // An item is named by its id in the log, and "None" stands in when there is none. That covers
    // "Fourth", which has no id, and both elements that are no objects.
    EXPECT_THAT(log, Contains("ERROR Failed to save playlist None: database or disk is full"));
    EXPECT_THAT(log, Contains("ERROR Failed to save playlist None: The playlist item is not an object").Times(2));
    EXPECT_THAT(log, Contains("INFO Successfully imported 2 playlists."));
    // A failure of one item is handled inside the loop over items; it must not surface as a
    // failure of the whole sync, which would stop the later ones.
    EXPECT_THAT(log, Not(Contains(StartsWith("ERROR Background sync failed"))));
    EXPECT_TRUE(RestartFlag::exists());
}

TEST_F(ProvisioningTest, FailedRequestsStoreNothing) {
    struct Case {
        const char* what;
        Reply reply;
        std::string line;  // the log line, or its start when it ends with "*"
    };
    const Case cases[] = {
        {"not found", Reply::text("No playlists for you", 404), "WARNING Playlist sync failed: 404 - No playlists for you"},
        // Text from outside cannot start a line of its own and cannot flood the log.
        {"forged line", Reply::text("oops\n2030-01-01 - Zelvo_Player - INFO - all fine", 500),
         "WARNING Playlist sync failed: 500 - oops\\n2030-01-01 - Zelvo_Player - INFO - all fine"},
        {"huge body", Reply::text(std::string(100000, 'x'), 502),
         "WARNING Playlist sync failed: 502 - " + std::string(300, 'x') + "..."},
        {"time-out", Reply::stalled(), "ERROR Background sync failed: Timed out*"},
        {"not JSON", Reply::text("<html>"), "ERROR Background sync failed: Invalid JSON*"},
        {"not a list", Reply::json(R"({"id": 1, "name": "A"})"), "ERROR Background sync failed: The playlist answer is not a list"},
    };
    // Shortens the stalled case, which has to wait for the full timeout.
    options.timeout = 1s;
    for (const auto& c : cases) {
        const auto before = app_log().size();
        EXPECT_EQ(run(c.reply), 0) << c.what;
        const auto log = app_log();
        // At least two new lines are required, so the last line belongs to this run and cannot be
        // left over from the case before.
        ASSERT_GT(log.size(), before + 1) << c.what;
        const std::string& last = log.back();
        // A trailing "*" is cut off and the rest compared as a beginning, for messages whose end
        // is not fixed here.
        if (c.line.ends_with('*')) EXPECT_THAT(last, StartsWith(c.line.substr(0, c.line.size() - 1))) << c.what;
        else EXPECT_EQ(last, c.line) << c.what;
        EXPECT_TRUE(stored().empty()) << c.what;
        EXPECT_FALSE(RestartFlag::exists()) << c.what;
    }

    // With the server gone the request itself fails. The reason's wording is not checked, just
    // that it is logged and that run() returns 0 instead of throwing.
    service.stop();
    EXPECT_EQ(run(), 0);
    EXPECT_THAT(app_log().back(), StartsWith("ERROR Background sync failed: "));
}

TEST_F(ProvisioningTest, FlagThatCannotBeWrittenKeepsTheStoredAccounts) {
    const fs::path elsewhere = test_dirs().work / "elsewhere";
    fs::create_directories(elsewhere);
    // Takes the name of the flag's private folder with a link before the import runs, which makes
    // RestartFlag refuse the folder.
    fs::create_directory_symlink(elsewhere, test_dirs().tmp / ("zelvo_player-" + std::to_string(::getuid())));

    // The account is stored before the flag is written, so a failing flag changes neither the
    // count nor the row.
    EXPECT_EQ(run(R"([{"id": 1, "name": "A", "url": "http://a"}])"), 1);
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_THAT(app_log().back(), StartsWith("ERROR Background sync failed: "));
    // Nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Another program holds the file, and a click of the window has waited for it and given up, so that
// the window's next statements fail at once; an import meanwhile still waits its own busy time, and
// stores its account once the file is let go.
TEST_F(ProvisioningTest, AnImportWhileAClickHasGivenUpWaitsForTheFileAndStores) {
    service.on("/api/playlist", Reply::json(R"([{"id": 1, "name": "Imported", "url": "http://a"}])"));
    const std::thread::id window = std::this_thread::get_id();
    std::atomic<bool> import_waits{false};
    // The observer can be called on either thread. Filtering by thread id leaves out the window's
    // own wait, which would otherwise set the flag before the import has begun.
    db->set_wait_observer([&] {
        if (std::this_thread::get_id() != window) import_waits = true;
    });
    auto other = std::make_unique<zelvo::test::DatabaseHold>(db->db_path());
    // This is the click that waits and gives up; it has to come before the import starts to set up
    // the state under test.
    EXPECT_THROW(db->get_users(), zelvo::DatabaseError);

    // -1 means "still running", as run() returns 0 or more.
    std::atomic<int> imported{-1};
    std::thread import([&] { imported = PlaylistProvisioning(db, options).run(); });
    // Also ends when the import finishes without waiting, so a broken import fails the check below
    // at once instead of using up the whole wait.
    const bool waited = zelvo::test::wait_until([&] { return import_waits || imported >= 0; });
    // Let go before the join; otherwise the import would still be blocked by the hold and could
    // run out of its busy time.
    other.reset();
    import.join();
    EXPECT_TRUE(waited && import_waits) << "the import did not wait for the file";
    EXPECT_EQ(imported, 1);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].account_name, "Imported");
    EXPECT_THAT(app_log(), Contains("INFO Imported playlist: Imported"));
}

TEST_F(ProvisioningTest, StartsOneBackgroundImportPerProcess) {
    service.on("/api/playlist", Reply::json(R"([{"id": 1, "name": "A", "url": "http://a"}])"));
    EXPECT_TRUE(PlaylistProvisioning::start(db, options));
    // The second call is refused for the whole process, so the first start() here needs a process
    // in which no other test has called it.
    EXPECT_FALSE(PlaylistProvisioning::start(db, options));
    ASSERT_TRUE(zelvo::test::wait_until([] { return RestartFlag::exists(); }));
    // The flag can be seen before its log line is written. Waiting for that line too lets the
    // background import get past its last checked step before the counts are read and the fixture
    // is taken down.
    ASSERT_TRUE(zelvo::test::wait_until([] { return !app_log().empty() && app_log().back().starts_with("INFO Restart flag set at"); }));
    EXPECT_EQ(service.count("/api/playlist"), 1u);
    EXPECT_EQ(stored().size(), 1u);
}
