#include "support/database_hold.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

namespace zelvo::test {

DatabaseHold::DatabaseHold(const std::filesystem::path& file, const char* begin) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK) << file;
    // A transaction begun holds nothing until it touches the file: the change takes the lock.
    const std::string hold = std::string(begin) + "; UPDATE settings SET value = value;";
    EXPECT_EQ(sqlite3_exec(db_, hold.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
}

DatabaseHold::~DatabaseHold() { release(); }

void DatabaseHold::release() {
    if (!db_) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
}

}  // namespace zelvo::test
