#pragma once

#include "core/account_record.h"
#include "utils/secret_protector.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace zelvo {

// A failed SQLite call; what() is SQLite's own message.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }  // SQLite's extended result code

private:
    int code_;
};

// The accounts, the settings and a content cache in one SQLite file. One object serves the whole
// process; every call holds one lock from its first statement to its last result, so the GUI thread
// and the provisioning thread may share it. Nothing is caught: errors reach the caller as
// DatabaseError (or SecretError from the password key, std::filesystem::filesystem_error from the
// data folder).
class Database {
public:
    static constexpr const char* FILE_NAME = "zelvo_player.db";
    static constexpr int BUSY_TIMEOUT_MS = 5000;

    // db_path: the file to use as it is; "zelvo_player.db" in the data folder when not given.
    // key_dir: where the password key lives; the data folder when not given.
    explicit Database(std::optional<std::filesystem::path> db_path = std::nullopt,
                      std::optional<std::filesystem::path> key_dir = std::nullopt);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& db_path() const { return db_path_; }

    void connect();
    void create_tables();
    void close();

    std::int64_t add_user(const std::string& account_name, const std::string& username, const std::string& password,
                          const std::string& url, const std::string& type = "xtream");
    std::vector<AccountRecord> get_users();
    std::optional<AccountRecord> get_active_user();
    void set_active_user(std::int64_t user_id);
    std::optional<AccountRecord> get_user(std::int64_t user_id);
    void update_user(std::int64_t user_id, const std::string& account_name, const std::string& username,
                     const std::string& password, const std::string& url, const std::string& type = "xtream");
    void delete_user(std::int64_t user_id);

    // default_value only when the key has no row: a stored empty text stays empty, a stored NULL is none.
    std::optional<std::string> get_setting(const std::string& key,
                                           std::optional<std::string> default_value = std::nullopt);
    void set_setting(const std::string& key, const std::string& value);

    void cache_content(const std::string& content_id, const std::string& content_type, const boost::json::value& data);
    std::optional<boost::json::value> get_cached_content(const std::string& content_id,
                                                         const std::string& content_type);

private:
    class Statement;

    sqlite3* handle();  // the open connection, with mutex_ held
    std::vector<AccountRecord> read_users(Statement& statement);
    void seal_clear_passwords(const std::vector<std::pair<std::int64_t, std::string>>& rows);

    std::filesystem::path db_path_;
    SecretProtector protector_;
    std::mutex mutex_;
    sqlite3* conn_ = nullptr;
};

}  // namespace zelvo
