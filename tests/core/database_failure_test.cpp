/*
 * Provokes real failures of the database file and checks which DatabaseProblem, file path and
 * reason text come out of them. Most checks run a failing call through failure_of, which catches
 * the exception and hands it to database_failure; the last test goes through try_database_change
 * and try_database_read instead and then reads the log they write to. The obstacles are real ones:
 * a read-only mount, a size limit, file modes, a lock held by another connection. Guard objects
 * put them in place, so a failing call must run while its guard is alive.
 */
#include "core/database_failure.h"

#include "core/database.h"
#include "support/database_hold.h"
#include "support/file_size_limit.h"
#include "support/read_only_files.h"
#include "support/test_env.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using zelvo::Database;
using zelvo::DatabaseFailure;
using zelvo::DatabaseProblem;
using zelvo::test::test_dirs;

namespace {

// Runs the call and gives what database_failure makes of the exception, with file as the path the
// caller believes is in use. A call that throws nothing marks the test as failed and gives an
// empty DatabaseFailure, so the comparisons after it still run.
DatabaseFailure failure_of(const std::function<void()>& call, const fs::path& file) {
    try {
        call();
    } catch (const std::exception& error) {
        return zelvo::database_failure(error, file);
    }
    ADD_FAILURE() << "no error";
    return {};
}

// Does two jobs: its presence tells the test that it is the inner run, and its value is the folder
// to mount on.
constexpr const char* READ_ONLY_DISK = "ZELVO_TEST_READ_ONLY_DISK";

// Runs a program found on PATH with this environment and more; gives its exit status, -1 when it did
// not start or end normally. Spawned, not forked: this process has threads.
int run_program(std::vector<std::string> arguments, const std::vector<std::string>& more_environment) {
    // The pointers lead into the strings of arguments, so that vector must not change or go before
    // the spawn. Both lists end with a null pointer, which is how the spawned program finds their
    // end.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The added entries come before the inherited ones, so a lookup that stops at the first match
    // finds the new value.
    std::vector<std::string> environment(more_environment);
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // An error comes back as the return value, not through errno, hence the comparison with 0.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// A database on a disk that can only be read is told as that: no file mode would help. The test runs
// itself again in a mount namespace of its own, where it mounts a file system, makes a database on it
// and mounts it again read-only, so that the machine's own mounts are never touched.
TEST(DatabaseFailure, ADiskThatCanOnlyBeReadIsToldAsSuch) {
    // The inner run: here the process is root in its own namespace and may mount. It returns
    // before the part below, which would otherwise start yet another run.
    if (const char* disk_text = std::getenv(READ_ONLY_DISK)) {
        const fs::path disk(disk_text);
        ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
        const fs::path file = disk / "zelvo_player.db";
        // The temporary Database closes at the end of this statement. A file still open for
        // writing would make the read-only remount fail as busy.
        Database(file).set_setting("theme", "dark");
        ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
        Database db(file);
        EXPECT_EQ(failure_of([&] { db.set_setting("theme", "light"); }, file).problem, DatabaseProblem::read_only_disk);
        // The second way to meet such a disk: no file exists yet, so the constructor fails, not a
        // later change.
        const fs::path first = disk / "first.db";
        EXPECT_EQ(failure_of([&] { Database none_yet(first); }, first).problem, DatabaseProblem::read_only_disk);
        return;
    }
    const std::vector<std::string> in_namespace{"unshare", "--user", "--map-root-user", "--mount"};
    // Tries the namespace with a harmless program first, so that a machine which forbids it skips
    // the test and does not fail it.
    std::vector<std::string> probe = in_namespace;
    probe.push_back("true");
    if (run_program(probe, {}) != 0) GTEST_SKIP() << "this machine lets no process make a mount namespace";
    const fs::path disk = test_dirs().work / "disk";
    fs::create_directory(disk);
    std::vector<std::string> again = in_namespace;
    // The link is resolved in this process. Passed on as it stands, /proc/self/exe would name
    // whichever program reads it, here unshare.
    again.push_back(fs::read_symlink("/proc/self/exe").string());
    again.push_back("--gtest_filter=DatabaseFailure.ADiskThatCanOnlyBeReadIsToldAsSuch");
    // The inner run's own expectations show up here as its exit status, which is 0 when they held.
    EXPECT_EQ(run_program(again, {std::string(READ_ONLY_DISK) + "=" + disk.string()}), 0);
}

// Every way the file can fail the user is told in the user's terms, with the system's own text.
TEST(DatabaseFailure, TellsWhatKeepsTheFileFromBeingUsed) {
    const fs::path folder = test_dirs().work / "data";
    fs::create_directories(folder);
    const fs::path file = folder / "zelvo_player.db";
    auto db = std::make_unique<Database>(file);
    // Keeps the held-file case short: the read there gives up after about 10 ms.
    db->set_busy_time(10ms);

    struct Case {
        const char* name;
        std::function<DatabaseFailure()> fail;
        DatabaseProblem problem;
        std::string reason;
    };
    // The cases run in this order and share db, which the third one closes and opens again. An
    // empty reason means that the exact text is not compared, though it must still not be empty.
    const Case cases[] = {
        {"a full disk",
         [&] {
             // The guard is a local of the lambda, so it is lifted only after failure_of has given
             // its result, and the next case starts without it.
             const zelvo::test::FileSizeLimit full(1);
             return failure_of([&] { db->set_setting("language", std::string(100000, 'x')); }, file);
         },
         DatabaseProblem::full, ""},
        {"a folder that cannot be written",
         [&] {
             const zelvo::test::ReadOnlyFiles read_only({folder});
             return failure_of([&] { db->set_setting("language", "en"); }, file);
         },
         DatabaseProblem::read_only, ""},
        {"a file that cannot be written",
         [&] {
             // The connection is closed before the file loses its write permission, so that the
             // new one has to open a file it can only read.
             db.reset();
             const zelvo::test::ReadOnlyFiles read_only({file});
             db = std::make_unique<Database>(file);
             return failure_of([&] { db->set_setting("language", "en"); }, file);
         },
         DatabaseProblem::read_only, "attempt to write a readonly database"},
        {"a file held by another program",
         [&] {
             const zelvo::test::DatabaseHold other(file);
             return failure_of([&] { db->get_users(); }, file);
         },
         DatabaseProblem::held, "database is locked"},
        {"a file that is no database",
         [&] {
             zelvo::test::write_file(test_dirs().work / "garbage.db", std::string(4096, 'G'));
             return failure_of([&] { Database garbage(test_dirs().work / "garbage.db"); }, file);
         },
         DatabaseProblem::damaged, "file is not a database"},
        {"a folder that is not there",
         [&] { return failure_of([&] { Database missing(test_dirs().work / "missing" / "x.db"); }, file); },
         DatabaseProblem::unreadable, "unable to open database file"},
        {"a folder in place of the file",
         [&] {
             // The path handed to failure_of is still the working file, an ordinary one. The case
             // therefore shows that the folder is found from the error and not from that path.
             fs::create_directory(test_dirs().work / "folder.db");
             return failure_of([&] { Database folder_file(test_dirs().work / "folder.db"); }, file);
         },
         DatabaseProblem::folder_in_place, "unable to open database file"},
        {"a folder that cannot be written, before the first start",
         [&] {
             const fs::path empty = test_dirs().work / "empty";
             fs::create_directory(empty);
             const zelvo::test::ReadOnlyFiles read_only({empty});
             return failure_of([&] { Database first(empty / "zelvo_player.db"); }, file);
         },
         DatabaseProblem::read_only, "unable to open database file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DatabaseFailure failure = c.fail();
        EXPECT_EQ(failure.problem, c.problem);
        EXPECT_EQ(failure.file, file.string());
        EXPECT_FALSE(failure.reason.empty());
        if (!c.reason.empty()) {
            EXPECT_EQ(failure.reason, c.reason);
        }
    }
}

// A data folder that cannot be made names the folder it could not make.
TEST(DatabaseFailure, ADataFolderThatCannotBeMadeNamesIt) {
    // An ordinary file where the data folder's parent should be: making Zelvo_Player below it
    // fails with the system's "Not a directory", whatever rights the user has.
    const fs::path blocker = test_dirs().work / "not_a_folder";
    zelvo::test::write_file(blocker, "x");
    const zelvo::test::ScopedEnv appdata("APPDATA", blocker.c_str());
    // The path "unused" must not show up in the result: the failure names the folder from the
    // error itself.
    const DatabaseFailure failure = failure_of([] { Database db; }, "unused");
    EXPECT_EQ(failure.problem, DatabaseProblem::unreadable);
    EXPECT_EQ(failure.file, (blocker / "Zelvo_Player").string());
    EXPECT_EQ(failure.reason, "Not a directory");
}

// Takes the two wrappers through their three outcomes: a change that returns false is the problem
// gone with an empty reason, one that returns true gives no failure, and an exception becomes a
// failure with its text. Logging is set up first because the log lines are checked at the end.
TEST(DatabaseFailure, AChangeNoRowTookIsAFailureAndEveryFailureIsLogged) {
    zelvo::setup_logging();
    Database db(test_dirs().work / "accounts.db");
    const auto gone = zelvo::try_database_change(db, "the account edited", [&] {
        return db.update_user(9999, "X", "x", "x", "http://x");
    });
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->problem, DatabaseProblem::gone);
    EXPECT_EQ(gone->reason, "");

    const auto stored = zelvo::try_database_change(db, "the setting theme", [&] {
        db.set_setting("theme", "light");
        return true;
    });
    EXPECT_FALSE(stored.has_value());

    db.close();
    const auto unread = zelvo::try_database_read(db, "the accounts", [&] { db.get_users(); });
    ASSERT_TRUE(unread.has_value());
    EXPECT_EQ(unread->reason, "Cannot operate on a closed database.");

    const std::string log = zelvo::test::read_file(test_dirs().appdata / "Zelvo_Player" / "app.log");
    // The path can still be asked for after close, and the log lines must contain it.
    const std::string file = db.db_path().string();
    EXPECT_THAT(log, HasSubstr("Could not save the account edited in " + file + ": no stored account has its id"));
    EXPECT_THAT(log, HasSubstr("Could not read the accounts from " + file + ": Cannot operate on a closed database."));
}
