/*
 * Checks, on real files in the test's temporary folders, how a started program reports itself by
 * creating an empty file whose name it was given. The name arrives either through
 * ZELVO_UPDATE_STARTED or straight through the constructor, and confirm() then creates the file or
 * gives a reason for refusing. The tests cover a single successful confirmation, an absent or
 * empty name, names that must be refused, and unusual spellings of the temporary folder.
 */
#include "core/update/update_start_confirmation.h"

#include "support/test_env.h"
#include "utils/app_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using testing::HasSubstr;
using zelvo::UpdateStartConfirmation;
using zelvo::test::ScopedEnv;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::write_file;

namespace {

// Looked up on each call rather than kept, so a TMPDIR that a test sets can reach run_dir() and
// started().
fs::path private_dir() { return *zelvo::private_temp_dir(); }

// The update's own folder, as the updater makes it, and the file it names there.
fs::path run_dir() { return private_dir() / "zelvo_player_update_confirm" / "Ab12Cd"; }
fs::path started() { return run_dir() / "started"; }

}  // namespace

TEST(UpdateStartConfirmation, TheNameIsTakenOutOfTheEnvironmentAndTheFileCreatedOnce) {
    // The folder has to exist beforehand: confirm() makes only the file, and a missing folder is a
    // refusal, as the "gone" case below shows.
    fs::create_directories(run_dir());
    const ScopedEnv variable("ZELVO_UPDATE_STARTED", started().c_str());

    UpdateStartConfirmation confirmation = UpdateStartConfirmation::take_from_environment();

    EXPECT_EQ(std::getenv("ZELVO_UPDATE_STARTED"), nullptr);
    ASSERT_TRUE(confirmation.pending());
    EXPECT_TRUE(confirmation.confirm());
    EXPECT_FALSE(confirmation.pending());
    ASSERT_TRUE(fs::exists(started()));
    EXPECT_EQ(read_file(started()), "");
    // The mask drops the set-id and sticky bits, so this demands exactly 0600: nothing for group
    // or others.
    EXPECT_EQ(fs::status(started()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Once only: a file gone since is not made again.
    fs::remove(started());
    EXPECT_FALSE(confirmation.confirm());
    EXPECT_FALSE(fs::exists(started()));
}

TEST(UpdateStartConfirmation, WithoutANameNothingIsPending) {
    // The cast gives both list elements the type const char*; a bare nullptr beside "" would leave
    // the list's type undeducible.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        const ScopedEnv variable("ZELVO_UPDATE_STARTED", value);
        UpdateStartConfirmation confirmation = UpdateStartConfirmation::take_from_environment();
        EXPECT_FALSE(confirmation.pending());
        EXPECT_FALSE(confirmation.confirm());
        EXPECT_EQ(std::getenv("ZELVO_UPDATE_STARTED"), nullptr);
    }
}

// Names an updater would never give: each is refused and nothing is created anywhere.
TEST(UpdateStartConfirmation, ANameThatLeadsElsewhereIsRefused) {
    const fs::path outside = test_dirs().root / "outside";
    struct Case {
        const char* name;
        // Runs after the loop has emptied both folders, so the links and files it makes are still
        // there when confirm() runs.
        std::function<fs::path()> prepare;  // gives the name
        const char* reason;
    };
    const Case cases[] = {
        {"outside the private folder", [&] { return outside / "started"; }, "not inside the private temporary folder"},
        {"the private folder itself", [] { return private_dir(); }, "not inside the private temporary folder"},
        {"a relative name", [] { return fs::path("zelvo_player_update_confirm/started"); }, "not a plain absolute name"},
        {"a way out through ..", [&] { return private_dir() / ".." / "outside" / "started"; }, "not a plain absolute name"},
        {"a link on the way",
         [&] {
             // The loop has just removed the private folder, so this link relies on private_dir()
             // making it again.
             fs::create_symlink(outside, private_dir() / "link");
             return private_dir() / "link" / "started";
         },
         "cannot open the folder link"},
        {"a link in the file's place",
         [&] {
             fs::create_directories(run_dir());
             // The link dangles, so a creation that followed it would succeed and leave a file in
             // outside.
             fs::create_symlink(outside / "started", started());
             return started();
         },
         "cannot create"},
        {"a file already there",
         [] {
             write_file(started(), "the updater's own");
             return started();
         },
         "cannot create"},
        {"a folder that is not there", [] { return private_dir() / "gone" / "started"; }, "cannot open the folder gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(private_dir());
        fs::remove_all(outside);
        // With this folder present, a name that got through would really create outside/started,
        // which the check below would catch.
        fs::create_directories(outside);
        const fs::path name = c.prepare();

        UpdateStartConfirmation confirmation(name);
        std::string refusal;
        EXPECT_FALSE(confirmation.confirm(&refusal));
        EXPECT_THAT(refusal, HasSubstr(c.reason));
        EXPECT_FALSE(fs::exists(outside / "started"));
        // symlink_status does not follow links, so the planted link is skipped and only the case
        // with a file already there is compared; its bytes show it was not truncated.
        if (fs::is_regular_file(fs::symlink_status(started()))) {
            EXPECT_EQ(read_file(started()), "the updater's own");
        }
    }
}

// The updater names the file below the private folder as this program finds that folder, "." parts,
// doubled and trailing slashes of the temporary folder's name and all; each form confirms.
TEST(UpdateStartConfirmation, APrivateFolderNamedWithDotPartsOrDoubledSlashesConfirms) {
    const std::string tmp = test_dirs().tmp.string();
    const std::string root = test_dirs().root.string();
    for (const std::string& name : {tmp + "/.", tmp + "/./", root + "/./tmp", root + "//tmp//", tmp + "/./."}) {
        SCOPED_TRACE(name);
        // Must precede run_dir(), so that the file's name carries this spelling of the folder.
        const ScopedEnv tmpdir("TMPDIR", name.c_str());
        fs::create_directories(run_dir());
        const fs::path file = run_dir() / "started";

        UpdateStartConfirmation confirmation(file);
        std::string refusal;
        EXPECT_TRUE(confirmation.confirm(&refusal)) << file << ": " << refusal;
        EXPECT_TRUE(fs::exists(file));
        // The spellings lead to one folder on disk, so a file left here would make the next round
        // fail as already existing.
        fs::remove_all(run_dir());
    }
}
