#include "core/database.h"

#include "utils/app_paths.h"
#include "utils/json_text.h"
#include "utils/logger.h"

#include <boost/json/parse.hpp>

#include <sqlite3.h>

#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

// The record's order, whatever the physical column order (older tables have account_name last).
constexpr const char* SELECT_USERS = "SELECT id, account_name, username, password, url, type, active FROM users ";

DatabaseError error_of(sqlite3* db) { return DatabaseError(sqlite3_errmsg(db), sqlite3_extended_errcode(db)); }

// SQLite makes new files readable by everyone; the file holds the accounts, so it is made private
// before SQLite first opens it (SQLite gives its journal the same mode).
void create_private_file(const fs::path& path) {
    if (path.empty() || path == ":memory:") return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    // An older installation's file may be open to others.
    else make_private(path);
    // Any other failure is SQLite's to report, with its own message.
}

void execute_on(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw error_of(db);
}

// Runs body inside one transaction: either all of its changes are stored or none, and a failure
// never leaves a transaction open for a later call to commit by accident.
template <typename Body>
void in_transaction(sqlite3* db, const char* begin, Body&& body) {
    execute_on(db, begin);
    try {
        body();
        execute_on(db, "COMMIT");
    } catch (...) {
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace

class Database::Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) throw error_of(db);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text) {
        // A non-null pointer even for "": an empty text must not be stored as NULL.
        const char* data = text.data() ? text.data() : "";
        check(sqlite3_bind_text(stmt_, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }

    // True while a row is there to read.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw error_of(db_);
    }
    void run() {
        while (step()) {
        }
    }

    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw error_of(db_);
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

Database::Database(std::optional<fs::path> db_path, std::optional<fs::path> key_dir)
    : db_path_(db_path ? std::move(*db_path) : data_file(FILE_NAME)), protector_(std::move(key_dir)) {
    connect();
    create_tables();
}

Database::~Database() { close(); }

sqlite3* Database::handle() {
    if (!conn_) throw DatabaseError("Cannot operate on a closed database.", SQLITE_MISUSE);
    return conn_;
}

void Database::connect() {
    std::lock_guard lock(mutex_);
    if (conn_) {
        sqlite3_close_v2(conn_);
        conn_ = nullptr;
    }
    create_private_file(db_path_);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(db_path_.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        DatabaseError error = db ? error_of(db) : DatabaseError(sqlite3_errstr(rc), rc);
        sqlite3_close_v2(db);
        throw error;
    }
    sqlite3_extended_result_codes(db, 1);
    // A second running copy may hold the file for a moment.
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    conn_ = db;
}

void Database::create_tables() {
    std::lock_guard lock(mutex_);
    sqlite3* db = handle();
    in_transaction(db, "BEGIN", [&] {
        execute_on(db,
                   "CREATE TABLE IF NOT EXISTS users ("
                   "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "username TEXT, "
                   "password TEXT, "
                   "url TEXT, "
                   "account_name TEXT, "
                   "type TEXT DEFAULT 'xtream', "
                   "active INTEGER DEFAULT 0, "
                   "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");

        // Tables made before accounts had a display name lack the column.
        bool has_account_name = false;
        Statement columns(db, "PRAGMA table_info(users)");
        while (columns.step()) {
            if (columns.text(1) == "account_name") has_account_name = true;
        }
        if (!has_account_name) execute_on(db, "ALTER TABLE users ADD COLUMN account_name TEXT");

        execute_on(db, "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)");
        execute_on(db,
                   "CREATE TABLE IF NOT EXISTS content_cache ("
                   "id TEXT, "
                   "type TEXT, "
                   "data TEXT, "
                   "updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
                   "PRIMARY KEY (id, type))");
    });
}

void Database::close() {
    std::lock_guard lock(mutex_);
    if (conn_) {
        sqlite3_close_v2(conn_);
        conn_ = nullptr;
    }
}

std::vector<AccountRecord> Database::read_users(Statement& statement) {
    std::vector<AccountRecord> users;
    std::vector<std::pair<std::int64_t, std::string>> clear_rows;
    while (statement.step()) {
        AccountRecord user;
        user.id = statement.integer(0);
        user.account_name = statement.text(1);
        user.username = statement.text(2);
        user.url = statement.text(4);
        user.type = statement.text(5);
        user.active = static_cast<int>(statement.integer(6));
        const std::string stored = statement.text(3);
        if (auto clear = protector_.unprotect(stored)) {
            user.password = std::move(*clear);
        } else {
            // Sealed under a key that is gone: the password is lost either way; the account still
            // lists and can be edited.
            ZLOG_WARNING(get_logger("core.database"), "Password of account {} could not be unprotected", user.id);
            user.password = stored;
        }
        if (!stored.empty() && !SecretProtector::is_protected(stored)) clear_rows.emplace_back(user.id, stored);
        users.push_back(std::move(user));
    }
    seal_clear_passwords(clear_rows);
    return users;
}

// An older installation stored passwords in the clear; each is sealed the first time it is read. A row
// changed in the meantime keeps its new value, and a failure leaves the row readable as it was.
void Database::seal_clear_passwords(const std::vector<std::pair<std::int64_t, std::string>>& rows) {
    for (const auto& [id, clear] : rows) {
        try {
            Statement update(handle(), "UPDATE users SET password = ? WHERE id = ? AND password = ?");
            update.bind(1, protector_.protect(clear)).bind(2, id).bind(3, clear).run();
        } catch (const std::exception& error) {
            ZLOG_WARNING(get_logger("core.database"), "Password of account {} could not be sealed: {}", id,
                         error.what());
        }
    }
}

std::int64_t Database::add_user(const std::string& account_name, const std::string& username,
                                const std::string& password, const std::string& url, const std::string& type) {
    const std::string stored_password = protector_.protect(password);
    std::lock_guard lock(mutex_);
    sqlite3* db = handle();
    Statement insert(db, "INSERT INTO users (account_name, username, password, url, type) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, account_name).bind(2, username).bind(3, stored_password).bind(4, url).bind(5, type).run();
    // Read under the same lock as the insert: another thread's insert cannot come between.
    return sqlite3_last_insert_rowid(db);
}

std::vector<AccountRecord> Database::get_users() {
    std::lock_guard lock(mutex_);
    Statement select(handle(), (std::string(SELECT_USERS) + "ORDER BY id").c_str());
    return read_users(select);
}

std::optional<AccountRecord> Database::get_active_user() {
    std::lock_guard lock(mutex_);
    Statement select(handle(), (std::string(SELECT_USERS) + "WHERE active = 1 ORDER BY id LIMIT 1").c_str());
    auto users = read_users(select);
    if (users.empty()) return std::nullopt;
    return std::move(users.front());
}

void Database::set_active_user(std::int64_t user_id) {
    std::lock_guard lock(mutex_);
    sqlite3* db = handle();
    in_transaction(db, "BEGIN IMMEDIATE", [&] {
        Statement(db, "UPDATE users SET active = 0").run();
        Statement(db, "UPDATE users SET active = 1 WHERE id = ?").bind(1, user_id).run();
    });
}

std::optional<AccountRecord> Database::get_user(std::int64_t user_id) {
    std::lock_guard lock(mutex_);
    Statement select(handle(), (std::string(SELECT_USERS) + "WHERE id = ?").c_str());
    select.bind(1, user_id);
    auto users = read_users(select);
    if (users.empty()) return std::nullopt;
    return std::move(users.front());
}

void Database::update_user(std::int64_t user_id, const std::string& account_name, const std::string& username,
                           const std::string& password, const std::string& url, const std::string& type) {
    const std::string stored_password = protector_.protect(password);
    std::lock_guard lock(mutex_);
    Statement update(handle(),
                     "UPDATE users SET account_name = ?, username = ?, password = ?, url = ?, type = ? WHERE id = ?");
    update.bind(1, account_name).bind(2, username).bind(3, stored_password).bind(4, url).bind(5, type);
    update.bind(6, user_id).run();
}

void Database::delete_user(std::int64_t user_id) {
    std::lock_guard lock(mutex_);
    Statement(handle(), "DELETE FROM users WHERE id = ?").bind(1, user_id).run();
}

std::optional<std::string> Database::get_setting(const std::string& key, std::optional<std::string> default_value) {
    std::lock_guard lock(mutex_);
    Statement select(handle(), "SELECT value FROM settings WHERE key = ?");
    select.bind(1, key);
    if (!select.step()) return default_value;
    if (select.is_null(0)) return std::nullopt;
    return select.text(0);
}

void Database::set_setting(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    Statement(handle(), "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)").bind(1, key).bind(2, value).run();
}

void Database::cache_content(const std::string& content_id, const std::string& content_type,
                             const boost::json::value& data) {
    const std::string text = json_text::dump(data);
    std::lock_guard lock(mutex_);
    // REPLACE deletes the old row, so updated_at takes the current time again.
    Statement insert(handle(), "INSERT OR REPLACE INTO content_cache (id, type, data) VALUES (?, ?, ?)");
    insert.bind(1, content_id).bind(2, content_type).bind(3, text).run();
}

std::optional<boost::json::value> Database::get_cached_content(const std::string& content_id,
                                                               const std::string& content_type) {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        Statement select(handle(), "SELECT data FROM content_cache WHERE id = ? AND type = ?");
        select.bind(1, content_id).bind(2, content_type);
        if (!select.step()) return std::nullopt;
        text = select.text(0);
    }
    return boost::json::parse(text);
}

}  // namespace zelvo
