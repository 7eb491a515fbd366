#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

class Database;

// Why the database could not be used, in the terms the user is told.
enum class DatabaseProblem {
    full,        // no room left on the disk
    read_only,   // the file or its folder cannot be written
    read_only_disk,  // the disk that holds them can only be read (a read-only file system)
    folder_in_place,  // a folder stands where the file should be
    held,        // another program holds the file
    damaged,     // not a database, or a damaged one
    unreadable,  // the file or its folder cannot be opened or read
    gone,        // the change took no row: the account was removed meanwhile
    other,
};

struct DatabaseFailure {
    DatabaseProblem problem = DatabaseProblem::other;
    std::string file;    // what could not be used
    std::string reason;  // the system's own text; empty when the program found the fault itself
};

// The failure behind an error a database call threw (a DatabaseError, a failed data folder or
// password key); file is what the error names, else db_file.
DatabaseFailure database_failure(const std::exception& error, const std::filesystem::path& db_file);

// An account that no row holds any more, as another copy of the program may have removed it (what:
// a few words for the log); logged with the file and given back.
DatabaseFailure account_gone(const Database& db, std::string_view what);

// Runs a change of the database that the user asked for (what: a few words for the log); the change
// gives whether a row took it. A failure, also a change no row took, is logged with the file and the
// reason and given back; nothing escapes.
std::optional<DatabaseFailure> try_database_change(Database& db, std::string_view what,
                                                   const std::function<bool()>& change);
// The same for a read that a click or a page needs: a failure is logged and given back.
std::optional<DatabaseFailure> try_database_read(Database& db, std::string_view what,
                                                 const std::function<void()>& read);

}  // namespace zelvo
