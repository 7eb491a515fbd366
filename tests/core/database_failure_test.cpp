#include "core/database_failure.h"

#include "core/database.h"
#include "support/database_hold.h"
#include "support/file_size_limit.h"
#include "support/read_only_files.h"
#include "support/test_env.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using zelvo::Database;
using zelvo::DatabaseFailure;
using zelvo::DatabaseProblem;
using zelvo::test::test_dirs;

namespace {

DatabaseFailure failure_of(const std::function<void()>& call, const fs::path& file) {
    try {
        call();
    } catch (const std::exception& error) {
        return zelvo::database_failure(error, file);
    }
    ADD_FAILURE() << "no error";
    return {};
}

}  // namespace

// Every way the file can fail the user is told in the user's terms, with the system's own text.
TEST(DatabaseFailure, TellsWhatKeepsTheFileFromBeingUsed) {
    const fs::path folder = test_dirs().work / "data";
    fs::create_directories(folder);
    const fs::path file = folder / "zelvo_player.db";
    auto db = std::make_unique<Database>(file);
    db->set_busy_time(10ms);

    struct Case {
        const char* name;
        std::function<DatabaseFailure()> fail;
        DatabaseProblem problem;
        std::string reason;
    };
    const Case cases[] = {
        {"a full disk",
         [&] {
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
    const fs::path blocker = test_dirs().work / "not_a_folder";
    zelvo::test::write_file(blocker, "x");
    const zelvo::test::ScopedEnv appdata("APPDATA", blocker.c_str());
    const DatabaseFailure failure = failure_of([] { Database db; }, "unused");
    EXPECT_EQ(failure.problem, DatabaseProblem::unreadable);
    EXPECT_EQ(failure.file, (blocker / "Zelvo_Player").string());
    EXPECT_EQ(failure.reason, "Not a directory");
}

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
    const std::string file = db.db_path().string();
    EXPECT_THAT(log, HasSubstr("Could not save the account edited in " + file + ": no stored account has its id"));
    EXPECT_THAT(log, HasSubstr("Could not read the accounts from " + file + ": Cannot operate on a closed database."));
}
