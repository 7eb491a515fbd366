/*
 * Checks the restart flag, a small file in a per-user folder below the temporary directory,
 * through its whole life of writing, finding and removing. The later tests put links or a
 * directory where the folder or the flag should be, and check that nothing outside is read,
 * changed or deleted.
 */
#include "core/restart_flag.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;
using zelvo::RestartFlag;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::write_file;

namespace {

// The name ends in the numeric user id, so each user has a folder of their own. The tests build
// the path themselves to compare it with the one write() returns.
fs::path private_dir() { return test_dirs().tmp / ("zelvo_player-" + std::to_string(::getuid())); }
fs::path flag_path() { return private_dir() / RestartFlag::FILE_NAME; }

}  // namespace

TEST(RestartFlag, WriteExistsRemove) {
    EXPECT_FALSE(RestartFlag::exists());
    EXPECT_EQ(RestartFlag::remove(), RestartFlag::Removal::absent);

    EXPECT_EQ(RestartFlag::write(), flag_path());
    EXPECT_TRUE(RestartFlag::exists());
    EXPECT_EQ(read_file(flag_path()), "1");
    // Exactly owner read and write; a permission bit for group or others fails the test.
    EXPECT_EQ(fs::status(flag_path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Overwriting leaves one flag and no stray temporary files.
    RestartFlag::write();
    EXPECT_EQ(std::distance(fs::directory_iterator(private_dir()), fs::directory_iterator()), 1);

    EXPECT_EQ(RestartFlag::remove(), RestartFlag::Removal::removed);
    EXPECT_FALSE(fs::exists(fs::symlink_status(flag_path())));
}

TEST(RestartFlag, LinksAreNeverFollowed) {
    const fs::path victim = test_dirs().work / "victim.txt";
    write_file(victim, "keep me");
    fs::create_directories(private_dir());
    fs::create_symlink(victim, flag_path());

    // A dangling or planted link counts as something there and is deleted as a link.
    EXPECT_TRUE(RestartFlag::exists());
    EXPECT_EQ(RestartFlag::remove(), RestartFlag::Removal::removed);
    EXPECT_EQ(read_file(victim), "keep me");

    fs::create_symlink(victim, flag_path());
    RestartFlag::write();
    // Writing replaces the link by a regular file instead of writing to its target.
    EXPECT_FALSE(fs::is_symlink(flag_path()));
    EXPECT_EQ(read_file(flag_path()), "1");
    EXPECT_EQ(read_file(victim), "keep me");
}

TEST(RestartFlag, RefusedPrivateFolderHoldsNoFlag) {
    // Someone made our folder's name a link to a place of their choosing.
    const fs::path elsewhere = test_dirs().work / "elsewhere";
    fs::create_directories(elsewhere);
    // A real flag file waits behind the link, so exists() would be true and remove() would delete
    // it if the link were followed.
    write_file(elsewhere / RestartFlag::FILE_NAME, "1");
    fs::create_directory_symlink(elsewhere, private_dir());

    EXPECT_FALSE(RestartFlag::path());
    EXPECT_FALSE(RestartFlag::exists());
    EXPECT_EQ(RestartFlag::remove(), RestartFlag::Removal::absent);
    EXPECT_THROW(RestartFlag::write(), std::runtime_error);
    EXPECT_TRUE(fs::exists(elsewhere / RestartFlag::FILE_NAME));
}

TEST(RestartFlag, SomethingThatCannotBeDeletedStays) {
    // A directory with a file in it stands where the flag belongs. It counts as present, but can
    // neither be removed nor replaced, so remove() reports failed instead of absent and write()
    // throws.
    fs::create_directories(flag_path());
    write_file(flag_path() / "inside", "x");
    EXPECT_TRUE(RestartFlag::exists());
    EXPECT_EQ(RestartFlag::remove(), RestartFlag::Removal::failed);
    EXPECT_TRUE(RestartFlag::exists());
    EXPECT_THROW(RestartFlag::write(), std::system_error);
}
