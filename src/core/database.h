#pragma once

#include "core/account_record.h"
#include "utils/secret_protector.h"

#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace zelvo {

// A failed SQLite call; what() is SQLite's own message.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const std::string& message, int code, int system_errno = 0)
        : std::runtime_error(message), code_(code), system_errno_(system_errno) {}
    int code() const { return code_; }                  // SQLite's extended result code
    int system_errno() const { return system_errno_; }  // the system's error behind it, or 0

private:
    int code_;
    int system_errno_;
};

// The accounts, the settings and a content cache in one SQLite file. One object serves the whole
// process; every call holds one lock from its first statement to its last result, so the GUI thread
// and the provisioning thread may share it. Nothing is caught: errors reach the caller as
// DatabaseError (or SecretError from the password key, std::filesystem::filesystem_error from the
// data folder).
//
// A file that another program holds is waited for up to the busy time, but once a wait of the thread
// that made the object (the window's) has given up, its statements in the busy time after it fail at
// once: an action of several statements waits once. Other threads (the provisioning thread) wait
// their own busy time at every statement.
//
// A connection that SQLite could only open read-only (the file was read-only) is opened again before
// the next change, so that a file made writable meanwhile takes it.
class Database {
public:
    static constexpr const char* FILE_NAME = "zelvo_player.db";
    static constexpr int BUSY_TIMEOUT_MS = 5000;

    // How a read meets a file that another program (or thread) holds: it waits up to the busy time,
    // or fails at once (a timer must never freeze the window).
    enum class Wait { busy_time, none };

    // db_path: the file to use as it is; "zelvo_player.db" in the data folder when not given.
    // key_dir: where the password key lives; the data folder when not given. A file that this
    // constructor's own exclusive create made and that could not be set up is removed again, so a
    // failed start leaves the folder as it was, also when another copy made the file meanwhile.
    explicit Database(std::optional<std::filesystem::path> db_path = std::nullopt,
                      std::optional<std::filesystem::path> key_dir = std::nullopt);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& db_path() const { return db_path_; }

    // The setting as stored in file, read without waiting and without changing or creating anything
    // (for a start that could not open the file for use); none when it cannot be read.
    static std::optional<std::string> stored_setting(const std::filesystem::path& file, const std::string& key);

    void connect();
    void create_tables();
    void close();

    std::int64_t add_user(const std::string& account_name, const std::string& username, const std::string& password,
                          const std::string& url, const std::string& type = "xtream");
    // add_user and set_active_user of the new row in one transaction: on failure neither is stored.
    std::int64_t add_active_user(const std::string& account_name, const std::string& username,
                                 const std::string& password, const std::string& url,
                                 const std::string& type = "xtream");
    std::vector<AccountRecord> get_users(Wait wait = Wait::busy_time);
    std::optional<AccountRecord> get_active_user();
    // The three changes of one account give whether a row with that id took them: false when there
    // is none, and then set_active_user changes nothing (the active account stays active).
    bool set_active_user(std::int64_t user_id);
    std::optional<AccountRecord> get_user(std::int64_t user_id);
    bool update_user(std::int64_t user_id, const std::string& account_name, const std::string& username,
                     const std::string& password, const std::string& url, const std::string& type = "xtream");
    bool delete_user(std::int64_t user_id);

    // default_value only when the key has no row: a stored empty text stays empty, a stored NULL is none.
    std::optional<std::string> get_setting(const std::string& key,
                                           std::optional<std::string> default_value = std::nullopt,
                                           Wait wait = Wait::busy_time);
    // Reads every setting at once, as a start does: from then on each key has a value last read (or
    // is known to have no row) for the callers below, whatever the file does later.
    void read_settings(Wait wait = Wait::busy_time);
    // For a caller that must go on with a value it can trust (a page built under parental control):
    // the stored value when it can be read, else the one this object last read or wrote for the key
    // (default_value for a key last seen without a row). Only when neither is known does the read's
    // error reach the caller. Going on with the last known value is logged once until the key is
    // read again.
    std::optional<std::string> known_setting(const std::string& key, std::optional<std::string> default_value,
                                             Wait wait = Wait::busy_time);
    // For a caller that must go on whatever happens (a page being built, a timer): known_setting, or
    // default_value when nothing is known. A failure is logged once until the key is read again, and
    // never thrown.
    std::optional<std::string> setting_or_last_known(const std::string& key,
                                                     std::optional<std::string> default_value,
                                                     Wait wait = Wait::busy_time);
    void set_setting(const std::string& key, const std::string& value);

    // How long a statement waits for a file that another program holds (BUSY_TIMEOUT_MS); tests
    // shorten it.
    void set_busy_time(std::chrono::milliseconds busy_time);
    // Called on the waiting thread, with this object's lock held, each time a statement begins to
    // wait for a file that another program holds; tests make a wait that must not happen fail.
    void set_wait_observer(std::function<void()> observer);

    void cache_content(const std::string& content_id, const std::string& content_type, const boost::json::value& data);
    std::optional<boost::json::value> get_cached_content(const std::string& content_id,
                                                         const std::string& content_type);

private:
    class Statement;
    class Lock;
    using Clock = std::chrono::steady_clock;

    sqlite3* handle();  // the open connection, with mutex_ held
    // The open connection for a change, with mutex_ held: one that SQLite opened read-only is opened
    // again first, as the file may have been made writable since.
    sqlite3* handle_for_change();
    sqlite3* open_connection(int flags);
    // What is known of the key without reading it, with memory_mutex_ held: the value to go on with,
    // or none when nothing is known.
    std::optional<std::optional<std::string>> last_known(const std::string& key,
                                                         const std::optional<std::string>& default_value) const;
    // Logs, once until the key is read again, that a read of it failed and what goes on instead;
    // with memory_mutex_ held.
    void log_going_on(const std::string& key, const std::exception& error, const std::optional<std::string>& value);
    std::vector<AccountRecord> read_users(Statement& statement);
    void seal_clear_passwords(const std::vector<std::pair<std::int64_t, std::string>>& rows);
    // SQLite's busy handler: whether to try the statement again.
    static int on_busy(void* self, int count);
    // The statements of adding an account and of making one active, on the open connection with
    // mutex_ held: the new row's id, and whether a row took the choice.
    static std::int64_t insert_user(sqlite3* db, const std::string& account_name, const std::string& username,
                                    const std::string& stored_password, const std::string& url,
                                    const std::string& type);
    static bool make_active(sqlite3* db, std::int64_t user_id);
    bool keep_waiting(int count);

    std::filesystem::path db_path_;
    SecretProtector protector_;
    std::mutex mutex_;
    sqlite3* conn_ = nullptr;

    // Whose waits count as one action's: the window's thread, which made the object.
    const std::thread::id owner_thread_;

    // All below under mutex_.
    std::chrono::milliseconds busy_time_{BUSY_TIMEOUT_MS};
    bool no_wait_ = false;
    Clock::time_point wait_until_{};
    // When a wait of the owner's thread last gave up.
    std::optional<Clock::time_point> gave_up_at_;
    std::function<void()> wait_observer_;
    // Rows whose clear password was tried once already: a file that cannot be written costs one try
    // per start, not one per read.
    std::set<std::int64_t> sealing_tried_;

    // What the settings held when last read or written here, under a lock of its own that is never
    // held while waiting: a caller that cannot have mutex_ reads it.
    struct KnownSetting {
        bool stored = false;  // false: the key had no row
        std::optional<std::string> value;
    };
    std::mutex memory_mutex_;
    std::map<std::string, KnownSetting, std::less<>> known_settings_;
    // Once every setting was read, a key without an entry is known to have no row.
    bool all_settings_read_ = false;
    std::set<std::string, std::less<>> failing_settings_;
};

}  // namespace zelvo
