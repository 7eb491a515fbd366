#pragma once

#include <filesystem>

struct sqlite3;

namespace zelvo::test {

// Another connection that holds a database file in an open transaction with a change in it, as a
// second copy of the program, a backup tool or the sqlite3 shell does; until it lets go, the
// program's statements wait for the file. BEGIN EXCLUSIVE keeps readers out too; BEGIN IMMEDIATE
// only other writers.
class DatabaseHold {
public:
    explicit DatabaseHold(const std::filesystem::path& file, const char* begin = "BEGIN EXCLUSIVE");
    ~DatabaseHold();
    DatabaseHold(const DatabaseHold&) = delete;
    DatabaseHold& operator=(const DatabaseHold&) = delete;

    // Rolls the change back and closes the connection; the destructor does it too.
    void release();

private:
    sqlite3* db_ = nullptr;
};

}  // namespace zelvo::test
