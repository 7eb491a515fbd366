#include "core/database.h"

#include "utils/app_paths.h"
#include "utils/json_text.h"
#include "utils/logger.h"

#include <boost/json/parse.hpp>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

// The record's order, whatever the physical column order (older tables have account_name last).
constexpr const char* SELECT_USERS = "SELECT id, account_name, username, password, url, type, active FROM users ";

DatabaseError error_of(sqlite3* db) {
    return DatabaseError(sqlite3_errmsg(db), sqlite3_extended_errcode(db), sqlite3_system_errno(db));
}

bool is_file(const fs::path& path) { return !path.empty() && path != ":memory:"; }

// SQLite makes new files readable by everyone; the file holds the accounts, so it is made private
// before SQLite first opens it (SQLite gives its journal the same mode). Gives 0 when this call made
// the file, else the system's reason (EEXIST: it was there, maybe made by another copy a moment ago).
int create_private_file(const fs::path& path) {
    if (!is_file(path)) return EEXIST;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    const int reason = errno;
    // An older installation's file may be open to others.
    if (reason == EEXIST) make_private(path);
    return reason;
}

std::shared_ptr<spdlog::logger> database_log() {
    static const auto logger = get_logger("core.database");
    return logger;
}

void execute_on(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw error_of(db);
}

// Runs body inside one transaction: either all of its changes are stored or none, and a failure
// never leaves a transaction open for a later call to commit by accident. A body that gives false
// is rolled back too; gives whether the changes were stored.
template <typename Body>
bool in_transaction(sqlite3* db, const char* begin, Body&& body) {
    execute_on(db, begin);
    try {
        bool keep = true;
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) body();
        else keep = body();
        execute_on(db, keep ? "COMMIT" : "ROLLBACK");
        return keep;
    } catch (...) {
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace

// Holds the object's lock for one call. A call that must not wait gives up at once when another
// thread holds the lock, and its statements do not wait for another program either.
class Database::Lock {
public:
    Lock(Database& db, Wait wait) : db_(db), lock_(db.mutex_, std::defer_lock) {
        if (wait == Wait::busy_time) {
            lock_.lock();
            return;
        }
        if (!lock_.try_lock()) throw DatabaseError("database is locked", SQLITE_BUSY);
        db_.no_wait_ = true;
    }
    ~Lock() { db_.no_wait_ = false; }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    Database& db_;
    std::unique_lock<std::mutex> lock_;
};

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
    : db_path_(db_path ? std::move(*db_path) : data_file(FILE_NAME)),
      protector_(std::move(key_dir)),
      owner_thread_(std::this_thread::get_id()) {
    // Only the exclusive create tells whether this start made the file: a look before it could
    // miss the file another copy makes in between.
    const int created = create_private_file(db_path_);
    try {
        try {
            connect();
        } catch (const DatabaseError& error) {
            // SQLite tries to open a file it cannot create read-only before it gives up, and keeps the
            // reason of that last try (none there yet); the create's own says why.
            if ((error.code() & 0xff) != SQLITE_CANTOPEN || created == 0 || created == EEXIST) throw;
            throw DatabaseError(error.what(), error.code(), created);
        }
        create_tables();
    } catch (...) {
        close();
        if (created == 0) {
            std::error_code error;
            fs::remove(db_path_, error);
            fs::remove(fs::path(db_path_.native() + "-journal"), error);
        }
        throw;
    }
}

Database::~Database() { close(); }

std::optional<std::string> Database::stored_setting(const fs::path& file, const std::string& key) {
    sqlite3* db = nullptr;
    std::optional<std::string> value;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?", -1, &select, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(select, 1, key.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_step(select) == SQLITE_ROW && sqlite3_column_type(select, 0) != SQLITE_NULL) {
            value = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        }
        sqlite3_finalize(select);
    }
    sqlite3_close_v2(db);
    return value;
}

sqlite3* Database::handle() {
    if (!conn_) throw DatabaseError("Cannot operate on a closed database.", SQLITE_MISUSE);
    return conn_;
}

sqlite3* Database::handle_for_change() {
    sqlite3* db = handle();
    if (sqlite3_db_readonly(db, "main") != 1) return db;
    // Without creating: a file gone meanwhile must not come back empty. A file still read-only, or
    // one that cannot be opened, leaves the change to meet the read-only connection and be told.
    try {
        sqlite3* reopened = open_connection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX);
        if (sqlite3_db_readonly(reopened, "main") == 1) {
            sqlite3_close_v2(reopened);
            return db;
        }
        sqlite3_close_v2(conn_);
        conn_ = reopened;
        ZLOG_INFO(database_log(), "The database {} can be written again and was opened for writing",
                  db_path_.string());
    } catch (const DatabaseError& error) {
        ZLOG_WARNING(database_log(), "The read-only database {} could not be opened again: {}", db_path_.string(),
                     error.what());
    }
    return conn_;
}

sqlite3* Database::open_connection(int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(db_path_.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        DatabaseError error = db ? error_of(db) : DatabaseError(sqlite3_errstr(rc), rc);
        sqlite3_close_v2(db);
        throw error;
    }
    sqlite3_extended_result_codes(db, 1);
    // A second running copy may hold the file for a moment.
    sqlite3_busy_handler(db, &Database::on_busy, this);
    return db;
}

void Database::connect() {
    std::lock_guard lock(mutex_);
    if (conn_) {
        sqlite3_close_v2(conn_);
        conn_ = nullptr;
    }
    conn_ = open_connection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
}

int Database::on_busy(void* self, int count) { return static_cast<Database*>(self)->keep_waiting(count) ? 1 : 0; }

bool Database::keep_waiting(int count) {
    if (no_wait_) return false;
    const Clock::time_point now = Clock::now();
    // A click gives up for the whole action; what runs in the background waits its own time.
    const bool window = std::this_thread::get_id() == owner_thread_;
    if (count == 0) {
        // Found held moments ago: the action that met it waited already.
        if (window && gave_up_at_ && now - *gave_up_at_ < busy_time_) return false;
        wait_until_ = now + busy_time_;
        if (wait_observer_) wait_observer_();
    }
    if (now >= wait_until_) {
        if (window) gave_up_at_ = now;
        return false;
    }
    static constexpr int DELAYS_MS[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const std::chrono::milliseconds delay(
        DELAYS_MS[std::min<std::size_t>(static_cast<std::size_t>(count), std::size(DELAYS_MS) - 1)]);
    std::this_thread::sleep_for(std::min<Clock::duration>(delay, wait_until_ - now));
    return true;
}

void Database::set_busy_time(std::chrono::milliseconds busy_time) {
    std::lock_guard lock(mutex_);
    busy_time_ = busy_time;
    gave_up_at_.reset();
}

void Database::set_wait_observer(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    wait_observer_ = std::move(observer);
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
            ZLOG_WARNING(database_log(), "Password of account {} could not be unprotected", user.id);
            user.password = stored;
        }
        if (!stored.empty() && !SecretProtector::is_protected(stored)) clear_rows.emplace_back(user.id, stored);
        users.push_back(std::move(user));
    }
    seal_clear_passwords(clear_rows);
    return users;
}

// An older installation stored passwords in the clear; each is sealed the first time it is read, all
// of one read in one transaction, and tried once per start. A row changed in the meantime keeps its
// new value, and a failure leaves the rows readable as they were.
void Database::seal_clear_passwords(const std::vector<std::pair<std::int64_t, std::string>>& rows) {
    std::vector<std::pair<std::int64_t, std::string>> untried;
    for (const auto& row : rows) {
        if (sealing_tried_.insert(row.first).second) untried.push_back(row);
    }
    if (untried.empty()) return;
    try {
        sqlite3* db = handle();
        in_transaction(db, "BEGIN IMMEDIATE", [&] {
            for (const auto& [id, clear] : untried) {
                Statement update(db, "UPDATE users SET password = ? WHERE id = ? AND password = ?");
                update.bind(1, protector_.protect(clear)).bind(2, id).bind(3, clear).run();
            }
        });
    } catch (const std::exception& error) {
        std::string ids;
        for (const auto& row : untried) ids += (ids.empty() ? "" : ", ") + std::to_string(row.first);
        ZLOG_WARNING(database_log(), "Passwords of accounts {} could not be sealed: {}", ids, error.what());
    }
}

std::int64_t Database::insert_user(sqlite3* db, const std::string& account_name, const std::string& username,
                                   const std::string& stored_password, const std::string& url,
                                   const std::string& type) {
    Statement insert(db, "INSERT INTO users (account_name, username, password, url, type) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, account_name).bind(2, username).bind(3, stored_password).bind(4, url).bind(5, type).run();
    // Read under the same lock as the insert: another thread's insert cannot come between.
    return sqlite3_last_insert_rowid(db);
}

bool Database::make_active(sqlite3* db, std::int64_t user_id) {
    Statement(db, "UPDATE users SET active = 0").run();
    Statement(db, "UPDATE users SET active = 1 WHERE id = ?").bind(1, user_id).run();
    return sqlite3_changes(db) > 0;
}

std::int64_t Database::add_user(const std::string& account_name, const std::string& username,
                                const std::string& password, const std::string& url, const std::string& type) {
    const std::string stored_password = protector_.protect(password);
    std::lock_guard lock(mutex_);
    sqlite3* db = handle_for_change();
    return insert_user(db, account_name, username, stored_password, url, type);
}

std::int64_t Database::add_active_user(const std::string& account_name, const std::string& username,
                                       const std::string& password, const std::string& url, const std::string& type) {
    const std::string stored_password = protector_.protect(password);
    std::lock_guard lock(mutex_);
    sqlite3* db = handle_for_change();
    std::int64_t id = 0;
    in_transaction(db, "BEGIN IMMEDIATE", [&] {
        id = insert_user(db, account_name, username, stored_password, url, type);
        make_active(db, id);
    });
    return id;
}

std::vector<AccountRecord> Database::get_users(Wait wait) {
    Lock lock(*this, wait);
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

bool Database::set_active_user(std::int64_t user_id) {
    std::lock_guard lock(mutex_);
    sqlite3* db = handle_for_change();
    // An account removed meanwhile takes nothing, and the one that was active stays so.
    return in_transaction(db, "BEGIN IMMEDIATE", [&] { return make_active(db, user_id); });
}

std::optional<AccountRecord> Database::get_user(std::int64_t user_id) {
    std::lock_guard lock(mutex_);
    Statement select(handle(), (std::string(SELECT_USERS) + "WHERE id = ?").c_str());
    select.bind(1, user_id);
    auto users = read_users(select);
    if (users.empty()) return std::nullopt;
    return std::move(users.front());
}

bool Database::update_user(std::int64_t user_id, const std::string& account_name, const std::string& username,
                           const std::string& password, const std::string& url, const std::string& type) {
    const std::string stored_password = protector_.protect(password);
    std::lock_guard lock(mutex_);
    sqlite3* db = handle_for_change();
    Statement update(db, "UPDATE users SET account_name = ?, username = ?, password = ?, url = ?, type = ? WHERE id = ?");
    update.bind(1, account_name).bind(2, username).bind(3, stored_password).bind(4, url).bind(5, type);
    update.bind(6, user_id).run();
    return sqlite3_changes(db) > 0;
}

bool Database::delete_user(std::int64_t user_id) {
    std::lock_guard lock(mutex_);
    sqlite3* db = handle_for_change();
    Statement(db, "DELETE FROM users WHERE id = ?").bind(1, user_id).run();
    return sqlite3_changes(db) > 0;
}

std::optional<std::string> Database::get_setting(const std::string& key, std::optional<std::string> default_value,
                                                 Wait wait) {
    Lock lock(*this, wait);
    Statement select(handle(), "SELECT value FROM settings WHERE key = ?");
    select.bind(1, key);
    const bool found = select.step();
    std::optional<std::string> value = found && !select.is_null(0) ? std::optional(select.text(0)) : std::nullopt;
    std::lock_guard memory(memory_mutex_);
    failing_settings_.erase(key);
    known_settings_[key] = KnownSetting{found, value};
    return found ? value : default_value;
}

void Database::read_settings(Wait wait) {
    Lock lock(*this, wait);
    Statement select(handle(), "SELECT key, value FROM settings");
    std::map<std::string, KnownSetting, std::less<>> read;
    while (select.step()) {
        read[select.text(0)] = KnownSetting{true, select.is_null(1) ? std::nullopt : std::optional(select.text(1))};
    }
    std::lock_guard memory(memory_mutex_);
    known_settings_ = std::move(read);
    all_settings_read_ = true;
    failing_settings_.clear();
}

std::optional<std::optional<std::string>> Database::last_known(const std::string& key,
                                                               const std::optional<std::string>& default_value) const {
    const auto known = known_settings_.find(key);
    if (known != known_settings_.end()) return known->second.stored ? known->second.value : default_value;
    if (all_settings_read_) return default_value;
    return std::nullopt;
}

void Database::log_going_on(const std::string& key, const std::exception& error,
                            const std::optional<std::string>& value) {
    // A timer asks every second; the log keeps the first failure of a run.
    if (!failing_settings_.insert(key).second) return;
    ZLOG_ERROR(database_log(), "Could not read the setting {} from {}: {}; going on with {}", key, db_path_.string(),
               error.what(), value.value_or("None"));
}

std::optional<std::string> Database::known_setting(const std::string& key, std::optional<std::string> default_value,
                                                   Wait wait) {
    try {
        return get_setting(key, default_value, wait);
    } catch (const std::exception& error) {
        std::lock_guard memory(memory_mutex_);
        std::optional<std::optional<std::string>> value = last_known(key, default_value);
        if (!value) throw;
        log_going_on(key, error, *value);
        return *value;
    }
}

std::optional<std::string> Database::setting_or_last_known(const std::string& key,
                                                           std::optional<std::string> default_value, Wait wait) {
    try {
        return known_setting(key, default_value, wait);
    } catch (const std::exception& error) {
        std::lock_guard memory(memory_mutex_);
        log_going_on(key, error, default_value);
        return default_value;
    }
}

void Database::set_setting(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    Statement(handle_for_change(), "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)")
        .bind(1, key)
        .bind(2, value)
        .run();
    std::lock_guard memory(memory_mutex_);
    known_settings_[key] = KnownSetting{true, value};
}

void Database::cache_content(const std::string& content_id, const std::string& content_type,
                             const boost::json::value& data) {
    const std::string text = json_text::dump(data);
    std::lock_guard lock(mutex_);
    // REPLACE deletes the old row, so updated_at takes the current time again.
    Statement insert(handle_for_change(), "INSERT OR REPLACE INTO content_cache (id, type, data) VALUES (?, ?, ?)");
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
