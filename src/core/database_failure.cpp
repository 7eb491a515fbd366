/*
 * Turns an exception from a database call into a problem the user can be told, together with the
 * file concerned and the system's own words. The two try functions run a caller's callback, log
 * what went wrong and pass the exception to database_failure. That one goes by SQLite's result
 * code first and by the system's errno where the code is too vague, then asks the file system
 * whether a refused write is due to a read-only disk. A change that runs but takes no row counts
 * as a failure too, without an exception.
 */
#include "core/database_failure.h"

#include "core/database.h"
#include "utils/logger.h"

#include <sqlite3.h>

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

std::shared_ptr<spdlog::logger> database_log() {
    static const auto logger = get_logger("core.database");
    return logger;
}

// The system's error where SQLite's own code does not say enough (a short write, an open refused).
std::optional<DatabaseProblem> problem_of_errno(int system_errno) {
    // None for an errno that names no particular problem, 0 included, so that each caller picks
    // its own fallback.
    switch (system_errno) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return DatabaseProblem::full;
    case EACCES:
    case EPERM:
        return DatabaseProblem::read_only;
    case EROFS:
        return DatabaseProblem::read_only_disk;
    case EISDIR:
        return DatabaseProblem::folder_in_place;
    default:
        return std::nullopt;
    }
}

DatabaseProblem problem_of_sqlite(int code, int system_errno) {
    // The low byte of an extended result code is the primary one: SQLITE_IOERR_WRITE is 778, and
    // 778 & 0xff is 10, SQLITE_IOERR. Unmasked, the extended codes would fall through to default.
    switch (code & 0xff) {
    case SQLITE_FULL:
        return DatabaseProblem::full;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return DatabaseProblem::read_only;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DatabaseProblem::held;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return DatabaseProblem::damaged;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        // A failed write with ENOSPC becomes full here, while an errno of 0 leaves unreadable.
        return problem_of_errno(system_errno).value_or(DatabaseProblem::unreadable);
    default:
        return problem_of_errno(system_errno).value_or(DatabaseProblem::other);
    }
}

// SQLite opens a file on a read-only file system read-only without a word, and a change then fails
// as on a file without write permission; only the file system tells the two apart.
bool on_read_only_disk(const fs::path& file) {
    struct statvfs disk {};
    std::error_code error;
    // A file that does not exist yet is judged by its folder, and a bare file name has an empty
    // parent path, hence the "." below. The error_code overload keeps exists from throwing while a
    // failure is being handled.
    const fs::path there = fs::exists(file, error) ? file : file.parent_path();
    return ::statvfs(there.empty() ? "." : there.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0;
}

}  // namespace

DatabaseFailure database_failure(const std::exception& error, const fs::path& db_file) {
    DatabaseFailure failure{DatabaseProblem::other, db_file.string(), error.what()};
    // An exception of neither type tested here keeps the problem other, db_file and its what()
    // text.
    if (const auto* sqlite = dynamic_cast<const DatabaseError*>(&error)) {
        failure.problem = problem_of_sqlite(sqlite->code(), sqlite->system_errno());
        // SQLite's text for a failed system call is only "disk I/O error".
        if (sqlite->system_errno() != 0 && (sqlite->code() & 0xff) == SQLITE_IOERR) {
            failure.reason += std::string(" (") + std::strerror(sqlite->system_errno()) + ")";
        }
        if (failure.problem == DatabaseProblem::read_only && on_read_only_disk(db_file)) {
            failure.problem = DatabaseProblem::read_only_disk;
        }
    } else if (const auto* folder = dynamic_cast<const fs::filesystem_error*>(&error)) {
        failure.problem = problem_of_errno(folder->code().value()).value_or(DatabaseProblem::unreadable);
        // An error without a path leaves db_file as the file to name.
        if (!folder->path1().empty()) failure.file = folder->path1().string();
        failure.reason = folder->code().message();
    }
    return failure;
}

DatabaseFailure account_gone(const Database& db, std::string_view what) {
    const std::string file = db.db_path().string();
    ZLOG_ERROR(database_log(), "Could not find {} in {}: no stored account has its id", what, file);
    return DatabaseFailure{DatabaseProblem::gone, file, {}};
}

std::optional<DatabaseFailure> try_database_change(Database& db, std::string_view what,
                                                   const std::function<bool()>& change) {
    const std::string file = db.db_path().string();
    try {
        // False means that the statements ran but no row had the id, so there is no exception to
        // translate and the reason stays empty.
        if (change()) return std::nullopt;
        ZLOG_ERROR(database_log(), "Could not save {} in {}: no stored account has its id", what, file);
        return DatabaseFailure{DatabaseProblem::gone, file, {}};
    } catch (const std::exception& error) {
        ZLOG_ERROR(database_log(), "Could not save {} in {}: {}", what, file, error.what());
        return database_failure(error, db.db_path());
    }
}

std::optional<DatabaseFailure> try_database_read(Database& db, std::string_view what,
                                                 const std::function<void()>& read) {
    try {
        read();
        return std::nullopt;
    } catch (const std::exception& error) {
        ZLOG_ERROR(database_log(), "Could not read {} from {}: {}", what, db.db_path().string(), error.what());
        return database_failure(error, db.db_path());
    }
}

}  // namespace zelvo
