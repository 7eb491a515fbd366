/*
 * Exercises Database against real SQLite files: creating and upgrading the schema, accounts and
 * the active flag, settings, sealed passwords, the content cache, and behaviour when the file is
 * locked, read-only or cannot grow. Tests act through Database and check through RawDb, a second
 * connection that shows what was really committed and plants rows, triggers or old tables that
 * Database would not write itself. Guards such as DatabaseHold, FileSizeLimit and ReadOnlyFiles
 * create an obstacle for as long as they live, so their scopes and the order of declarations
 * matter. Several tests open a second Database on the same path to stand for the next start of the
 * program.
 */
#include "core/database.h"

#include "support/database_hold.h"
#include "support/file_size_limit.h"
#include "support/read_only_files.h"
#include "support/test_env.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <boost/json/parse.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using zelvo::AccountRecord;
using zelvo::Database;
using zelvo::DatabaseError;
using zelvo::SecretProtector;
using zelvo::test::read_file;
using zelvo::test::TempDir;
using zelvo::test::test_dirs;
using zelvo::test::write_file;

namespace {

// A second, plain connection to the same file: how an older version or a hand edit sees it.
class RawDb {
public:
    // Opening makes the file when it is not there, which the tests for older tables use to build a
    // database that Database has not touched.
    explicit RawDb(const fs::path& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    ~RawDb() { sqlite3_close(db_); }

    // Takes several statements separated by semicolons in one call. An error becomes an exception
    // that carries SQLite's text and the statement, so a broken setup stops the test there.
    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            // The text is copied before the message is freed, because SQLite allocated that memory
            // and the exception needs it afterwards.
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(text + " in " + sql);
        }
    }

    // Every row, each column as text ("NULL" for a null).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        std::vector<std::vector<std::string>> result;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            auto& row = result.emplace_back();
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // SQLite gives a null pointer for an SQL NULL, and a string cannot be built from
                // that. Other text is copied at once, since the pointer is valid only until the
                // next step.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                row.emplace_back(text ? text : "NULL");
            }
        }
        sqlite3_finalize(stmt);
        return result;
    }
    // First column of the first row. "<no row>" keeps an empty result apart from a row that holds
    // a null, which reads "NULL".
    std::string value(const std::string& sql) {
        const auto all = rows(sql);
        return all.empty() ? "<no row>" : all.front().front();
    }
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> values;
        for (const auto& row : rows(sql)) values.push_back(row.front());
        return values;
    }

private:
    sqlite3* db_ = nullptr;
};

// Leaves out SQLite's own tables, such as sqlite_sequence, which appears as soon as a table uses
// AUTOINCREMENT. The sorting lets tests compare with a fixed list.
std::vector<std::string> table_names(RawDb& raw) {
    return raw.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

// Goes through get_users, so it shows the flags as the program sees them; tests that need the
// committed state ask RawDb as well.
std::vector<std::int64_t> active_ids(Database& db) {
    std::vector<std::int64_t> ids;
    for (const AccountRecord& user : db.get_users()) {
        if (user.active == 1) ids.push_back(user.id);
    }
    return ids;
}

// Octal text, so a failure reads "0644" rather than raw bytes.
std::string mode_of(const fs::path& file) {
    // The mask leaves at most four octal digits, so the text and its end fit: read and write for
    // the owner plus read for the rest gives "0644".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(fs::status(file).permissions() & fs::perms::all));
    return text;
}

// The owner may read and write, nobody else may do anything.
constexpr const char* PRIVATE_FILE = "0600";

class DatabaseTest : public testing::Test {
protected:
    // Only a path: no file is there until a test opens one, so each test decides whether it starts
    // with a fresh, an old or a broken file.
    fs::path path = test_dirs().work / "accounts.db";
};

}  // namespace

TEST(DatabaseStart, FreshStartCreatesFolderFileAndTables) {
    const fs::path folder = test_dirs().appdata / "Zelvo_Player";
    // Makes sure that the folder found later was made by this start and was not left over.
    ASSERT_FALSE(fs::exists(folder));

    Database db;
    EXPECT_EQ(db.db_path(), folder / "zelvo_player.db");
    ASSERT_TRUE(fs::is_regular_file(db.db_path()));
    EXPECT_EQ(mode_of(db.db_path()), PRIVATE_FILE);
    EXPECT_TRUE(db.get_users().empty());
    EXPECT_EQ(db.get_active_user(), std::nullopt);

    RawDb raw(db.db_path());
    EXPECT_EQ(table_names(raw), (std::vector<std::string>{"content_cache", "settings", "users"}));
    EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('users') ORDER BY cid"),
              (std::vector<std::string>{"id", "username", "password", "url", "account_name", "type", "active",
                                        "created_at"}));
    // The three counts are joined as text, so three empty tables give "000", and a failure shows
    // which table has rows.
    EXPECT_EQ(raw.value("SELECT count(*) FROM users") + raw.value("SELECT count(*) FROM settings") +
                  raw.value("SELECT count(*) FROM content_cache"),
              "000");

    // The key file beside it is private too, once a password was stored.
    db.add_user("Home", "user", "pass", "http://127.0.0.1:1");
    EXPECT_EQ(mode_of(folder / "secret.key"), PRIVATE_FILE);
}

TEST_F(DatabaseTest, FailuresToOpenReachTheCaller) {
    write_file(test_dirs().work / "garbage.db", std::string(4096, 'G'));
    // The first path lacks its folders, the second holds 4096 bytes without an SQLite header. Both
    // must fail in the constructor, with SQLite's own text unchanged.
    const std::pair<fs::path, std::string> cases[] = {
        {test_dirs().work / "missing" / "folder" / "x.db", "unable to open database file"},
        {test_dirs().work / "garbage.db", "file is not a database"},
    };
    for (const auto& [file, message] : cases) {
        try {
            Database db(file);
            ADD_FAILURE() << file << " opened";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.what(), message) << file;
        }
    }
    EXPECT_FALSE(fs::exists(test_dirs().work / "missing")) << "no folder is made for a given path";

    Database db(path);
    // After close, reads and writes alike must throw and not give an empty answer that looks like
    // a database without accounts.
    db.close();
    EXPECT_THROW(db.get_users(), DatabaseError);
    EXPECT_THROW(db.set_setting("theme", "dark"), DatabaseError);
}

TEST_F(DatabaseTest, OlderUsersTableGainsAccountNameAndKeepsItsRows) {
    {
        // Builds the table as it was without account_name. The block closes this connection before
        // Database opens the file.
        RawDb raw(path);
        raw.exec(
            "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT, password TEXT, url TEXT, "
            "type TEXT DEFAULT 'xtream', active INTEGER DEFAULT 0, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
        raw.exec("INSERT INTO users (username, password, url, active) VALUES ('alice', 'clear-one', 'http://a', 1)");
        raw.exec("INSERT INTO users (username, password, url, type) VALUES ('bob', 'clear-two', 'http://b', 'm3u')");
    }
    // The fields are id, account name, user name, password, address, type and active flag. The
    // missing account name is expected as empty text, while the table itself keeps NULL, as
    // checked below.
    const std::vector<AccountRecord> expected = {
        {1, "", "alice", "clear-one", "http://a", "xtream", 1},
        {2, "", "bob", "clear-two", "http://b", "m3u", 0},
    };
    std::string schema;
    {
        Database db(path);
        EXPECT_EQ(db.get_users(), expected);
        RawDb raw(path);
        // A column added to an existing table goes to the end, so here account_name comes last,
        // unlike in a fresh database where it follows url.
        EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('users') ORDER BY cid").back(), "account_name");
        EXPECT_EQ(raw.value("SELECT count(*) FROM users WHERE account_name IS NULL"), "2");
        EXPECT_EQ(table_names(raw), (std::vector<std::string>{"content_cache", "settings", "users"}));
        // The complete schema as text. Comparing it after the second start shows that the upgrade
        // is done once and that opening again alters nothing.
        schema = raw.value("SELECT group_concat(sql, ';') FROM sqlite_master");
    }
    Database again(path);
    EXPECT_EQ(again.get_users(), expected);
    EXPECT_EQ(RawDb(path).value("SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
}

TEST_F(DatabaseTest, AccountsGetGrowingIdsThatAreNeverReused) {
    Database db(path);
    // Two accounts with identical data are both stored: nothing but the id tells them apart.
    const std::int64_t first = db.add_user("Home", "user", "pass", "http://127.0.0.1:1");
    const std::int64_t second = db.add_user("Home", "user", "pass", "http://127.0.0.1:1");
    EXPECT_LT(first, second);
    EXPECT_EQ(db.get_users(), (std::vector<AccountRecord>{{first, "Home", "user", "pass", "http://127.0.0.1:1", "xtream", 0},
                                                          {second, "Home", "user", "pass", "http://127.0.0.1:1", "xtream", 0}}));

    // Removes the highest id on purpose. A plain integer key would hand that number out again, and
    // something that still remembers the old id would then reach a different account.
    db.delete_user(second);
    const std::int64_t third = db.add_user("Playlist", "u", "p", "http://127.0.0.1:2/get.php", "m3u");
    EXPECT_GT(third, second);
    EXPECT_EQ(db.get_user(third), (AccountRecord{third, "Playlist", "u", "p", "http://127.0.0.1:2/get.php", "m3u", 0}));
    EXPECT_EQ(db.get_user(second), std::nullopt);
}

TEST_F(DatabaseTest, UpdateRewritesFiveColumnsAndKeepsTheActiveFlag) {
    Database db(path);
    // Stored as m3u so that the update below shows its effect on the type: called without one, it
    // writes xtream and does not keep the old value.
    const std::int64_t id = db.add_user("Old", "old-user", "old-pass", "http://old", "m3u");
    const std::int64_t other = db.add_user("Other", "o", "o-pass", "http://other");
    db.set_active_user(id);

    // The account was made active first, because the edit must leave that flag at 1. The second
    // account shows that only the row with this id is rewritten.
    EXPECT_TRUE(db.update_user(id, "New", "new-user", "new-pass", "http://new"));
    EXPECT_EQ(db.get_user(id), (AccountRecord{id, "New", "new-user", "new-pass", "http://new", "xtream", 1}));
    EXPECT_EQ(db.get_user(other), (AccountRecord{other, "Other", "o", "o-pass", "http://other", "xtream", 0}));

    // Unknown ids change nothing and are no error, but the caller learns that no row took the change.
    const auto before = db.get_users();
    EXPECT_FALSE(db.update_user(9999, "X", "x", "x", "http://x"));
    EXPECT_FALSE(db.delete_user(9999));
    EXPECT_EQ(db.get_users(), before);
    EXPECT_TRUE(db.delete_user(other));
}

TEST_F(DatabaseTest, SetActiveUserLeavesExactlyOneActiveRow) {
    Database db(path);
    const std::int64_t a = db.add_user("A", "a", "pa", "http://a");
    const std::int64_t b = db.add_user("B", "b", "pb", "http://b");
    const std::int64_t c = db.add_user("C", "c", "pc", "http://c");

    EXPECT_TRUE(db.set_active_user(b));
    EXPECT_EQ(active_ids(db), std::vector<std::int64_t>{b});
    EXPECT_EQ(db.get_active_user()->id, b);

    // An account that no row holds (another copy removed it) takes nothing: the active one stays.
    EXPECT_FALSE(db.set_active_user(9999));
    EXPECT_EQ(active_ids(db), std::vector<std::int64_t>{b});
    // Asked over a second connection, which sees committed data only, so the switch has really
    // reached the file.
    EXPECT_EQ(RawDb(path).column("SELECT id FROM users WHERE active = 1"), std::vector<std::string>{std::to_string(b)});

    // Two active rows, as a hand edit could leave them: the lower id wins until the next switch.
    RawDb(path).exec("UPDATE users SET active = 1 WHERE id IN (" + std::to_string(c) + ", " + std::to_string(b) + ")");
    EXPECT_EQ(db.get_active_user()->id, b);
    // Switching to a third account has to clear both flags, not just that of the account reported
    // as active.
    db.set_active_user(a);
    EXPECT_EQ(active_ids(db), std::vector<std::int64_t>{a});

    // Deleting the active account does not promote another one: afterwards none is active.
    db.delete_user(a);
    EXPECT_EQ(db.get_active_user(), std::nullopt);
}

TEST_F(DatabaseTest, FailingSetActiveUserLeavesThePreviousState) {
    Database db(path);
    const std::int64_t a = db.add_user("A", "a", "pa", "http://a");
    const std::int64_t b = db.add_user("B", "b", "pb", "http://b");
    db.set_active_user(a);
    // The second of the two updates fails, after the first has cleared every flag.
    RawDb(path).exec("CREATE TRIGGER refuse BEFORE UPDATE OF active ON users WHEN NEW.active = 1 AND NEW.id = " +
                     std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");

    try {
        db.set_active_user(b);
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(std::string(error.what()), "refused");
    }
    // The flag that the first update had cleared is back, so both updates belong to one
    // transaction that was rolled back.
    EXPECT_EQ(active_ids(db), std::vector<std::int64_t>{a});

    // Later changes commit only themselves, and what is on disk agrees.
    db.add_user("C", "c", "pc", "http://c");
    db.set_setting("theme", "light");
    EXPECT_EQ(RawDb(path).column("SELECT id FROM users WHERE active = 1"), std::vector<std::string>{std::to_string(a)});
    // Closing and opening again rules out that the right answer came from the old connection's own
    // state.
    db.close();
    Database reopened(path);
    EXPECT_EQ(active_ids(reopened), std::vector<std::int64_t>{a});
}

// Signing in with a new account stores it and makes it active in one step: a failure stores
// neither, so that the retry stores one account, not a second copy.
TEST_F(DatabaseTest, AnAccountAddedAndMadeActiveIsStoredWholeOrNotAtAll) {
    Database db(path);
    const std::int64_t first = db.add_user("First", "f", "pf", "http://f");
    db.set_active_user(first);
    // The trigger refuses an update that sets active to 1 but lets inserts through. The new row
    // can thus be written before the step that fails, and must be taken back.
    RawDb raw(path);
    raw.exec("CREATE TRIGGER refuse BEFORE UPDATE OF active ON users WHEN NEW.active = 1"
             " BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_THROW(db.add_active_user("New", "n", "pn", "http://n"), DatabaseError);
    EXPECT_EQ(raw.column("SELECT account_name FROM users"), std::vector<std::string>{"First"});
    EXPECT_EQ(active_ids(db), std::vector<std::int64_t>{first});

    // With the trigger gone the same call succeeds. Exactly two names afterwards show that the
    // failed attempt left no copy behind.
    raw.exec("DROP TRIGGER refuse");
    const std::int64_t added = db.add_active_user("New", "n", "pn", "http://n");
    EXPECT_EQ(raw.column("SELECT account_name FROM users ORDER BY id"), (std::vector<std::string>{"First", "New"}));
    EXPECT_EQ(active_ids(db), std::vector<std::int64_t>{added});
    const auto stored = db.get_user(added);
    // Stops here when the row is missing, because the next lines read through the optional.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->password, "pn");
    EXPECT_EQ(stored->type, "xtream");
}

// A file that was read-only when the program opened it takes the next change once it can be
// written: the told "make it writable, then try again" needs no restart. Every kind of change.
TEST_F(DatabaseTest, AFileMadeWritableAgainTakesTheNextChange) {
    // The id of the one account that each case starts from. The lambdas that need it capture it by
    // reference.
    std::int64_t kept = 0;
    {
        Database setup(path);
        kept = setup.add_user("Kept", "k", "pk", "http://k");
    }
    struct Case {
        const char* name;
        std::function<void(Database&)> change;
        std::string stored;  // the accounts, then the settings, once the change is made
    };
    // Gives two rows, the accounts and then the settings. group_concat over no rows is null, which
    // RawDb turns into "NULL": one inactive account and no settings read "Kept:0 | NULL".
    const std::string query =
        "SELECT group_concat(account_name || ':' || active, ',') FROM (SELECT * FROM users ORDER BY id)"
        " UNION ALL SELECT group_concat(key || '=' || value, ',') FROM settings";
    const Case cases[] = {
        {"a setting", [](Database& db) { db.set_setting("theme", "light"); }, "Kept:0 | theme=light"},
        {"an account added", [](Database& db) { db.add_user("Added", "a", "pa", "http://a"); }, "Kept:0,Added:0 | NULL"},
        {"an account added and made active",
         [](Database& db) { db.add_active_user("Added", "a", "pa", "http://a"); }, "Kept:0,Added:1 | NULL"},
        {"an account made active", [&](Database& db) { db.set_active_user(kept); }, "Kept:1 | NULL"},
        {"an account edited", [&](Database& db) { db.update_user(kept, "Edited", "k", "pk", "http://k"); },
         "Edited:0 | NULL"},
        {"an account deleted", [&](Database& db) { db.delete_user(kept); }, "NULL | NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawDb raw(path);
        // Puts the shared file back to one inactive account named Kept without settings, so a case
        // does not depend on the one before it. It has to run while the file can still be written.
        raw.exec("DELETE FROM settings; DELETE FROM users WHERE id <> " + std::to_string(kept) +
                 "; UPDATE users SET account_name = 'Kept', active = 0");
        // Taken before Database opens the file, so that its connection starts out on a file it can
        // only read. The pointer allows the guard to be lifted in the middle of the case.
        auto read_only = std::make_unique<zelvo::test::ReadOnlyFiles>(std::vector<fs::path>{path});
        Database db(path);
        try {
            c.change(db);
            ADD_FAILURE() << "changed a read-only file";
        } catch (const DatabaseError& error) {
            // The code may carry extra detail in its higher bits; the lowest byte is SQLite's
            // primary result code.
            EXPECT_EQ(error.code() & 0xff, SQLITE_READONLY);
        }
        // The file can be written again while the same Database object lives on, so the second try
        // has to succeed without a new start.
        read_only.reset();
        EXPECT_NO_THROW(c.change(db));
        const auto rows = raw.column(query);
        // Both halves must be there before they are indexed.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0] + " | " + rows[1], c.stored);
    }
}

TEST_F(DatabaseTest, GetSettingTellsAMissingRowFromAStoredText) {
    Database db(path);
    db.set_setting("empty", "");
    db.set_setting("theme", "dark");
    db.set_setting("theme", "light");
    RawDb raw(path);
    // set_setting takes text, so the null value has to be planted from outside.
    raw.exec("INSERT INTO settings (key, value) VALUES ('null', NULL)");

    struct Case {
        const char* key;
        std::optional<std::string> default_value;
        std::optional<std::string> expected;
    };
    // The default stands in for a missing row only. An empty text comes back empty even with the
    // default "tr", and a stored null comes back as no value even with "fallback".
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"missing", "24", "24"},
        {"missing", "", ""},
        {"empty", std::nullopt, ""},
        {"empty", "tr", ""},
        {"theme", "dark", "light"},
        {"null", "fallback", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db.get_setting(c.key, c.default_value), c.expected)
            << c.key << " with default " << c.default_value.value_or("<none>");
    }
    // Setting a key twice replaces its row: one row is left, with the later value.
    EXPECT_EQ(raw.rows("SELECT key, value FROM settings WHERE key = 'theme'"),
              (std::vector<std::vector<std::string>>{{"theme", "light"}}));

    // Keys and values are data, never SQL.
    const std::string tricky = "x'); DROP TABLE settings; --";
    // Used as key and as value, since both end up in a statement. The table list afterwards shows
    // that the settings table is still there.
    db.set_setting(tricky, tricky);
    EXPECT_EQ(db.get_setting(tricky), tricky);
    EXPECT_EQ(table_names(raw), (std::vector<std::string>{"content_cache", "settings", "users"}));
}

TEST_F(DatabaseTest, PasswordsAreStoredProtectedAndReadInTheClear) {
    const std::string password = "Very-Distinct-Password-4711";
    const std::string changed = "Another-Distinct-Password-0815";
    std::int64_t id = 0;
    {
        Database db(path);
        id = db.add_user("Home", "user", password, "http://127.0.0.1:1");
        db.set_active_user(id);
        // The three ways to read an account must each open the sealed password, so each is asked.
        EXPECT_EQ(db.get_user(id)->password, password);
        EXPECT_EQ(db.get_users().front().password, password);
        EXPECT_EQ(db.get_active_user()->password, password);

        const std::string stored = RawDb(path).value("SELECT password FROM users");
        EXPECT_TRUE(SecretProtector::is_protected(stored)) << stored;
        // Searches the raw bytes of the file, which also covers places that a query would not
        // show.
        EXPECT_EQ(read_file(path).find(password), std::string::npos);

        db.update_user(id, "Home", "user", changed, "http://127.0.0.1:1");
        EXPECT_EQ(db.get_user(id)->password, changed);
    }
    // Read after Database has closed. The replaced password must be gone as well, not only the
    // current one.
    const std::string bytes = read_file(path);
    EXPECT_EQ(bytes.find(password), std::string::npos);
    EXPECT_EQ(bytes.find(changed), std::string::npos);
    EXPECT_EQ(Database(path).get_user(id)->password, changed) << "a later run reads it with the same key";
}

TEST_F(DatabaseTest, RowsWrittenOutsideProtectionPassThrough) {
    Database db(path);
    // A second key folder makes a value that has the sealed form but cannot be opened with this
    // database's key.
    TempDir other_keys;
    const std::string foreign = SecretProtector(other_keys.path()).protect("lost");
    RawDb raw(path);
    raw.exec("INSERT INTO users (account_name, username, password, url) VALUES ('Old', 'u', 'clear-text', 'http://a')");
    raw.exec("INSERT INTO users (account_name, username, password, url) VALUES ('Foreign', 'u', '" + foreign +
             "', 'http://b')");
    // An account saved without an address or names must not break every start.
    raw.exec("INSERT INTO users (account_name, username, password, url, type, active) "
             "VALUES (NULL, NULL, NULL, NULL, NULL, NULL)");

    const auto users = db.get_users();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].password, "clear-text");
    EXPECT_EQ(users[1].password, foreign) << "a value sealed under a lost key comes back as stored";
    // Nulls become empty text and an inactive flag. The id is taken from the row itself, since
    // only the other fields are under test.
    EXPECT_EQ(users[2], (AccountRecord{users[2].id, "", "", "", "", "", 0}));

    // The clear row is sealed by that first read; the others stay as they were.
    const std::vector<std::string> stored = raw.column("SELECT password FROM users ORDER BY id");
    EXPECT_TRUE(SecretProtector::is_protected(stored[0])) << stored[0];
    EXPECT_EQ(stored[1], foreign);
    EXPECT_EQ(stored[2], "NULL");
    EXPECT_EQ(db.get_users()[0].password, "clear-text");
    // A new Database reads the value that is sealed by now, so sealing did not lose the password.
    EXPECT_EQ(Database(path).get_user(users[0].id)->password, "clear-text");
}

TEST(DatabaseStart, AnOlderInstallationsOpenFilesAreMadePrivate) {
    const fs::path folder = test_dirs().appdata / "Zelvo_Player";
    {
        // The first start makes the folder and the database, and storing a password makes the key
        // file. The block closes them before the modes are loosened.
        Database db;
        db.add_user("Home", "user", "pass", "http://127.0.0.1:1");
    }
    // Sets the folder to 0755 and, below, both files to 0644, so that other users could read them.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    for (const char* name : {"zelvo_player.db", "secret.key"})
        fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                           fs::perms::others_read);

    Database db;
    // The password must still open with the existing key; tightening the modes must not replace
    // the key file.
    EXPECT_EQ(db.get_users().at(0).password, "pass");
    EXPECT_EQ(mode_of(folder), "0700");
    EXPECT_EQ(mode_of(folder / "zelvo_player.db"), PRIVATE_FILE);
    EXPECT_EQ(mode_of(folder / "secret.key"), PRIVATE_FILE);
}

TEST_F(DatabaseTest, ConcurrentAddsEachGetTheirOwnId) {
    Database db(path);
    // Gives the third thread an account to switch to from its first round on, whatever the other
    // two have added by then.
    const std::int64_t seed = db.add_user("Seed", "s", "ps", "http://s");
    constexpr int ADDS = 150;
    // One list per thread, so the adding threads need no lock for their results; the lists are
    // read after both have been joined.
    std::vector<std::int64_t> ids[2];
    std::atomic<bool> adding{true};

    auto add = [&](int thread) {
        for (int i = 0; i < ADDS; ++i) {
            const std::string name = "t" + std::to_string(thread) + "-" + std::to_string(i);
            ids[thread].push_back(db.add_user(name, name, "pw-" + name, "http://127.0.0.1:1"));
        }
    };
    // Meanwhile the GUI thread keeps switching and reading, as the users page would.
    std::thread gui([&] {
        while (adding) {
            db.set_active_user(seed);
            db.get_users();
            db.get_setting("time_format", "24");
        }
    });
    std::thread first(add, 0);
    std::thread second(add, 1);
    // The adding threads are joined before the flag is cleared, so the switching and reading goes
    // on for as long as accounts are added.
    first.join();
    second.join();
    adding = false;
    gui.join();

    std::set<std::int64_t> distinct;
    for (int thread = 0; thread < 2; ++thread) {
        for (int i = 0; i < ADDS; ++i) {
            const std::string name = "t" + std::to_string(thread) + "-" + std::to_string(i);
            // Looks up each returned id and compares the name. An id mixed up between the two
            // threads would lead to the other thread's account, such as t1-7 in place of t0-7.
            const auto user = db.get_user(ids[thread][i]);
            ASSERT_TRUE(user.has_value()) << name;
            EXPECT_EQ(user->account_name, name);
            EXPECT_EQ(user->password, "pw-" + name);
            distinct.insert(ids[thread][i]);
        }
    }
    // Two threads with 150 adds each give 300 different ids; the seed makes it 301 accounts.
    EXPECT_EQ(distinct.size(), 2u * ADDS);
    EXPECT_EQ(db.get_users().size(), 2u * ADDS + 1);
}

TEST_F(DatabaseTest, WaitsForAnotherCopyHoldingTheFile) {
    Database db(path);
    RawDb other(path);
    // The lock is taken before the thread starts, so the write below meets a held file unless the
    // 300 ms have already passed.
    other.exec("BEGIN EXCLUSIVE");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    // Passes only when the default busy time outlasts the 300 ms for which the other connection
    // holds its lock.
    EXPECT_NO_THROW(db.set_setting("language", "en"));
    release.join();
    EXPECT_EQ(db.get_setting("language"), "en");
}

// A timer's read must never freeze the window: it fails at once on a file another program holds,
// and a caller that must go on gets what was last read or written.
TEST_F(DatabaseTest, AReadThatMustNotWaitFailsAtOnceOnAHeldFileAndTheLastKnownValueStands) {
    Database db(path);
    db.set_setting("time_format", "12");
    // A read that waited would outlast the test's time limit.
    db.set_busy_time(std::chrono::hours(1));
    auto other = std::make_unique<zelvo::test::DatabaseHold>(path);

    try {
        db.get_setting("time_format", "24", Database::Wait::none);
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code() & 0xff, SQLITE_BUSY);
    }
    EXPECT_THROW(db.get_users(Database::Wait::none), DatabaseError);
    EXPECT_EQ(db.setting_or_last_known("time_format", "24", Database::Wait::none), "12") << "as last written";
    EXPECT_EQ(db.setting_or_last_known("theme", "dark", Database::Wait::none), "dark") << "never read: the default";

    // The file is free again and its value is changed behind this Database's back. The next read
    // gets through and must bring the new value, not the default it fell back to before.
    other.reset();
    RawDb(path).exec("INSERT OR REPLACE INTO settings VALUES ('theme', 'light')");
    EXPECT_EQ(db.setting_or_last_known("theme", "dark", Database::Wait::none), "light");
    // Held once more: the answer can now come only from what the read above remembered.
    other = std::make_unique<zelvo::test::DatabaseHold>(path);
    EXPECT_EQ(db.setting_or_last_known("theme", "dark", Database::Wait::none), "light") << "as last read";
}

// A page built while another program holds the file goes on with what the start read, or what was
// read or written since; where nothing is known the read's error reaches it, so that it never takes
// "no row" for what it could not read.
TEST_F(DatabaseTest, ASettingThatCannotBeReadIsTheOneLastKnownElseItsErrorReachesTheCaller) {
    {
        Database setup(path);
        setup.set_setting("hidden_categories", R"({"live": ["2"]})");
        setup.set_setting("language", "de");
    }
    struct Case {
        const char* name;
        std::function<void(Database&)> before;
        const char* key;
        std::optional<std::string> known;  // none: the read's error
    };
    // The cases share the file, so their order counts: "written" leaves {} in it, and those after
    // it expect an error rather than the earlier value. Having read that a key has no row also
    // counts as knowing, which is why such cases give the default and not an error.
    const Case cases[] = {
        {"every setting read at start", [](Database& db) { db.read_settings(); }, "hidden_categories",
         R"({"live": ["2"]})"},
        {"read at start, without a row", [](Database& db) { db.read_settings(); }, "theme", "the default"},
        {"read by itself", [](Database& db) { db.get_setting("hidden_categories"); }, "hidden_categories",
         R"({"live": ["2"]})"},
        {"read by itself, without a row", [](Database& db) { db.get_setting("theme"); }, "theme", "the default"},
        {"written", [](Database& db) { db.set_setting("hidden_categories", "{}"); }, "hidden_categories", "{}"},
        {"never read", [](Database&) {}, "hidden_categories", std::nullopt},
        {"only another key read", [](Database& db) { db.get_setting("language"); }, "hidden_categories",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that nothing is remembered from the one before. The
        // preparation runs while the file is still free; the hold comes after it.
        Database db(path);
        c.before(db);
        const zelvo::test::DatabaseHold other(path);
        if (c.known) {
            EXPECT_EQ(db.known_setting(c.key, "the default", Database::Wait::none), *c.known);
        } else {
            EXPECT_THROW(db.known_setting(c.key, "the default", Database::Wait::none), DatabaseError);
        }
        // The same question put to the more lenient call: where known_setting throws, this one
        // gives the default.
        EXPECT_EQ(db.setting_or_last_known(c.key, "the default", Database::Wait::none), c.known.value_or("the default"));
    }
}

// A click that met a held file waited the busy time once: its next statements in the busy time fail
// at once. What another thread does (the provisioning thread's adds) waits its own busy time.
TEST_F(DatabaseTest, OnlyTheWindowsThreadGivesUpForTheRestOfTheBusyTime) {
    Database db(path);
    const std::thread::id window = std::this_thread::get_id();
    std::atomic<int> window_waits{0};
    std::atomic<int> other_waits{0};
    // Sorts the waits by the thread that reports them, so the two rules can be checked apart. The
    // counters are atomic because two threads report.
    db.set_wait_observer([&] { ++(std::this_thread::get_id() == window ? window_waits : other_waits); });
    auto other = std::make_unique<zelvo::test::DatabaseHold>(path);

    // The first call waits for its full busy time. The write and the read after it fail too, but
    // the count stays at 1, which shows that they did not wait.
    EXPECT_THROW(db.get_users(), DatabaseError);
    EXPECT_EQ(window_waits, 1);
    EXPECT_THROW(db.set_setting("theme", "light"), DatabaseError);
    EXPECT_THROW(db.get_setting("theme"), DatabaseError);
    EXPECT_EQ(window_waits, 1) << "the same action waited again";

    std::atomic<bool> done{false};
    std::optional<std::int64_t> added;
    // The error is caught inside the thread, since an exception that left it would end the whole
    // test program. added then stays empty, and the check after the join reports it.
    std::thread background([&] {
        try {
            added = db.add_user("Imported", "i", "pi", "http://i");
        } catch (const DatabaseError&) {
        }
        done = true;
    });
    // The other program lets go while the add waits for it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends when the add is seen waiting, when it has already finished, or after 30 seconds, so a
    // missing wait gives a failed check and not a test that hangs.
    while (other_waits == 0 && !done && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    other.reset();
    background.join();
    // One wait, although the window's thread had already given up on the same Database: its giving
    // up must not carry over to this thread.
    EXPECT_EQ(other_waits, 1);
    ASSERT_TRUE(added) << "the add gave up with the window";
    EXPECT_EQ(db.get_user(*added)->account_name, "Imported");
}

// Passwords that an older version stored in the clear are sealed at their first read; a file that
// cannot take the change costs one try per start, not one wait per read.
TEST_F(DatabaseTest, SealingAClearPasswordIsTriedOncePerStart) {
    // Needed before the first read, because the attempts are counted from the log.
    zelvo::setup_logging();
    Database(path).add_user("New", "n", "pn", "http://n");
    RawDb raw(path);
    // The clear row is the second account, hence at(1) in the reads below.
    raw.exec("INSERT INTO users (account_name, username, password, url) VALUES ('Old', 'u', 'clear-text', 'http://a')");
    Database db(path);
    // Short, so that the one attempt which has to wait for the lock costs little.
    db.set_busy_time(std::chrono::milliseconds(20));
    {
        // Reads go on; writes wait for it.
        const zelvo::test::DatabaseHold writer(path, "BEGIN IMMEDIATE");
        for (int read = 0; read < 3; ++read) EXPECT_EQ(db.get_users().at(1).password, "clear-text");
        EXPECT_EQ(db.get_active_user(), std::nullopt);
    }
    // The file could be written by now, yet the row stays clear: the attempt made under the lock
    // has used up this start's only one.
    EXPECT_EQ(db.get_users().at(1).password, "clear-text");
    EXPECT_EQ(raw.value("SELECT password FROM users WHERE account_name = 'Old'"), "clear-text")
        << "not tried again in this start";
    const std::string log = read_file(test_dirs().appdata / "Zelvo_Player" / "app.log");
    std::size_t tries = 0;
    // Searches on from one place after each hit, so that each log entry is counted. Four reads
    // under the lock and one after it may give only a single entry.
    for (std::size_t at = log.find("could not be sealed"); at != std::string::npos;
         at = log.find("could not be sealed", at + 1))
        ++tries;
    EXPECT_EQ(tries, 1u);

    // The next start seals it.
    Database next(path);
    EXPECT_EQ(next.get_users().at(1).password, "clear-text");
    EXPECT_TRUE(SecretProtector::is_protected(raw.value("SELECT password FROM users WHERE account_name = 'Old'")));
}

// A start whose file cannot be set up leaves the folder as it found it: a file it made goes again,
// and a file that was there keeps every byte.
TEST_F(DatabaseTest, AFileThatCannotBeSetUpIsLeftAsItWas) {
    {
        // The limit is in force only within this block, so that the checks and the setup after it
        // can use files normally again.
        const zelvo::test::FileSizeLimit full(1);
        EXPECT_THROW(Database db(path), DatabaseError);
    }
    EXPECT_FALSE(fs::exists(path));
    // A journal left behind would belong to the change that failed, so it has to go too.
    EXPECT_FALSE(fs::exists(path.string() + "-journal"));

    // One made before accounts had a display name needs a change that a full disk refuses.
    RawDb(path).exec("CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT, password TEXT, url TEXT)");
    // Taken after RawDb, a temporary, has closed, so these are the complete bytes of the old
    // table's file.
    const std::string before = read_file(path);
    {
        const zelvo::test::FileSizeLimit full(1);
        EXPECT_THROW(Database db(path), DatabaseError);
    }
    // Compared inside EXPECT_TRUE so that a difference does not print the whole binary file.
    EXPECT_TRUE(read_file(path) == before);
    EXPECT_FALSE(fs::exists(path.string() + "-journal"));
}

// What a start that cannot open its file reads of it: the language, without waiting and without
// making anything.
TEST_F(DatabaseTest, AStoredSettingIsReadWithoutChangingTheFile) {
    // A path without a file gives no value, and asking must not create the file, as opening a
    // Database would.
    EXPECT_EQ(Database::stored_setting(path, "language"), std::nullopt);
    EXPECT_FALSE(fs::exists(path));
    {
        Database db(path);
        db.set_setting("language", "de");
    }
    const std::string before = read_file(path);
    EXPECT_EQ(Database::stored_setting(path, "language"), "de");
    EXPECT_EQ(Database::stored_setting(path, "theme"), std::nullopt);
    {
        const zelvo::test::DatabaseHold other(path);
        // A held file gives the same answer as a missing row, without an error. The caller has to
        // be content with having no value.
        EXPECT_EQ(Database::stored_setting(path, "language"), std::nullopt);
    }
    EXPECT_TRUE(read_file(path) == before);
}

TEST_F(DatabaseTest, ContentCacheStoresJsonTextPerIdAndType) {
    Database db(path);
    EXPECT_EQ(db.get_cached_content("42", "movie"), std::nullopt);

    // Picked for what can go wrong on the way to text and back: letters outside ASCII, a whole
    // number beside 2.0, and a null.
    const auto value = boost::json::parse(R"({"name":"Ünïcode","list":[1,2.0,null]})");
    db.cache_content("42", "movie", value);
    db.cache_content("42", "series", boost::json::parse("[]"));
    EXPECT_EQ(db.get_cached_content("42", "movie"), value);
    EXPECT_EQ(RawDb(path).value("SELECT data FROM content_cache WHERE type = 'movie'"),
              R"({"name": "\u00dcn\u00efcode", "list": [1, 2.0, null]})");

    // The same id and type replace the stored text, while the series entry under the same id is
    // untouched. Three stores therefore leave two rows.
    db.cache_content("42", "movie", boost::json::parse(R"({"v":2})"));
    EXPECT_EQ(db.get_cached_content("42", "movie"), boost::json::parse(R"({"v":2})"));
    EXPECT_EQ(db.get_cached_content("42", "series"), boost::json::parse("[]"));
    EXPECT_EQ(RawDb(path).value("SELECT count(*) FROM content_cache"), "2");
}
