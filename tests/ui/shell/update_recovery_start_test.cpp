// The start of the real program from a folder where an update was cut short: a copy of a program
// whose window closes at once, started as a user starts it.

#include "core/update/update_lock.h"
#include "core/update/update_state.h"

#include "support/test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing::HasSubstr;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::write_file;
using zelvo::version_dialog::UpdateLock;
using zelvo::version_dialog::UpdateState;

namespace {

// The program the update replaced: it says so, with its arguments and working folder.
constexpr const char* OLD_PROGRAM = "#!/bin/sh\necho \"old $* in $(pwd)\" >> \"$ZELVO_RUNNER_REPORT\"\n";

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class StartAfterAnUpdateCutShort : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(program_dir);
        fs::copy_file(ZELVO_BINARY_DIR "/bin/start_runner", program);
    }

    // What the updater leaves when it is killed once its copy is done and before the new program has
    // said it started: the record names the program, that program's start confirmation and the
    // package's files, each ended by NUL; the saved copies and the list of what the package added.
    void leave_update_cut_short(const std::vector<std::string>& files, const std::vector<std::string>& added) {
        std::string record = std::string("./zelvo_player") + '\0' + "/nowhere/started" + '\0';
        for (const std::string& file : files) record += file + '\0';
        std::string added_list;
        for (const std::string& path : added) added_list += path + '\0';
        write_file(state.added_list(), added_list);
        write_file(state.record(), record);
    }

    void save(const std::string& path, const std::string& bytes) {
        write_file(state.saved_dir() / path, bytes);
        fs::permissions(state.saved_dir() / path, fs::perms(0755), fs::perm_options::replace);
    }

    // Starts the program as a user does, with the arguments, and waits for it and whatever took its place.
    int start(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELVO_RUNNER_REPORT"), QString::fromStdString(report.string()));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(test_dirs().work.string()));
        process.start(QString::fromStdString(program.string()), arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    std::string reported() const { return fs::exists(report) ? read_file(report) : std::string(); }
    std::string app_log() const {
        const fs::path file = test_dirs().appdata / "Zelvo_Player" / "app.log";
        return fs::exists(file) ? read_file(file) : std::string();
    }

    std::vector<std::string> state_left() const {
        std::vector<std::string> names;
        if (!fs::exists(state.dir())) return names;
        for (const auto& entry : fs::directory_iterator(state.dir())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    const fs::path program_dir = test_dirs().root / "Zelvo Player";
    const fs::path program = program_dir / "zelvo_player";
    const UpdateState state{program_dir};
    const fs::path report = test_dirs().root / "report";
    const std::string in_work = " in " + test_dirs().work.string() + "\n";
};

}  // namespace

TEST_F(StartAfterAnUpdateCutShort, TheUpdateIsUndoneAndTheProgramPutBackStartsInItsPlace) {
    save("zelvo_player", OLD_PROGRAM);
    write_file(program_dir / "added.txt", "added by the update");
    leave_update_cut_short({"./zelvo_player", "./added.txt"}, {"./added.txt"});

    EXPECT_EQ(start({"one", "two words"}), 0);

    // The same process, the same arguments and working folder, the old program.
    EXPECT_EQ(reported(), "old one two words" + in_work);
    EXPECT_EQ(read_file(program), OLD_PROGRAM);
    EXPECT_FALSE(fs::exists(program_dir / "added.txt"));
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    EXPECT_THAT(app_log(), HasSubstr("An update was cut short; it is undone: " + program_dir.string()));
    EXPECT_THAT(app_log(), HasSubstr("The update was undone; the program put back starts: " + program.string()));
}

TEST_F(StartAfterAnUpdateCutShort, AnUndoThatFailsIsLoggedOnceAndTheProgramStarts) {
    // A folder stands where a saved file goes back.
    save("plugins", "the old plugin file");
    write_file(program_dir / "plugins" / "codec.so", "in the way");
    leave_update_cut_short({"./plugins"}, {});

    EXPECT_EQ(start({"one"}), 0);
    EXPECT_EQ(start({"one"}), 0);

    EXPECT_EQ(reported(), "started one" + in_work + "started one" + in_work);
    EXPECT_EQ(count_of(app_log(), "could not be undone"), 1) << app_log();
    const std::vector<std::string> left = state_left();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_THAT(left[0], testing::StartsWith("undo_failed_"));
    EXPECT_EQ(read_file(state.dir() / left[0] / "saved" / "plugins"), "the old plugin file");
}

TEST_F(StartAfterAnUpdateCutShort, WhileAnUpdaterHoldsTheLockTheProgramStartsAsItIs) {
    save("zelvo_player", OLD_PROGRAM);
    leave_update_cut_short({"./zelvo_player"}, {});
    const std::unique_ptr<UpdateLock> updater = UpdateLock::try_take(state.lock_file());
    ASSERT_TRUE(updater);

    EXPECT_EQ(start({"one"}), 0);

    EXPECT_EQ(reported(), "started one" + in_work);
    EXPECT_TRUE(fs::exists(state.record()));
    EXPECT_EQ(read_file(state.saved_dir() / "zelvo_player"), OLD_PROGRAM);
    EXPECT_THAT(app_log(), testing::Not(HasSubstr("cut short")));
}

// Nothing to undo: the start makes nothing, so a program folder it cannot write starts as before.
TEST_F(StartAfterAnUpdateCutShort, AReadOnlyProgramFolderWithoutARecordStartsAsBefore) {
    fs::permissions(program_dir, fs::perms(0555), fs::perm_options::replace);

    const int status = start({"one"});

    fs::permissions(program_dir, fs::perms(0755), fs::perm_options::replace);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reported(), "started one" + in_work);
    EXPECT_FALSE(fs::exists(state.dir()));
}
