// The start of the real program from a folder where an update was cut short: a copy of a program
// whose window closes at once, started as a user starts it.

#include "core/update/update_installer.h"
#include "core/update/update_lock.h"
#include "core/update/update_state.h"

#include "support/test_env.h"
#include "support/wait.h"
#include "utils/app_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;
using zelvo::test::write_file;
using zelvo::version_dialog::UpdateLock;
using zelvo::version_dialog::UpdateState;

namespace {

// The program the update replaced: it says so, with its arguments and working folder.
constexpr const char* OLD_PROGRAM = "#!/bin/sh\necho \"old $* in $(pwd)\" >> \"$ZELVO_RUNNER_REPORT\"\n";

// The name an updater gives the start confirmation of its new program, in the private temporary
// folder that the program finds too.
fs::path start_confirmation() {
    return *zelvo::private_temp_dir() / zelvo::version_dialog::CONFIRM_DIR_NAME / "Ab12Cd" / "started";
}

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

    // What the updater leaves when it is killed once its copy is done and before it keeps the update:
    // the record names the program, that program's start confirmation (there once the new program
    // has said it started) and the package's files, each ended by NUL; the saved copies and the list
    // of what the package added.
    void leave_update_cut_short(const std::vector<std::string>& files, const std::vector<std::string>& added,
                                const fs::path& started = start_confirmation()) {
        std::string record = std::string("./zelvo_player") + '\0' + started.string() + '\0';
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

    // Starts the program as a user does, with the arguments and without the descriptors given.
    void launch(QProcess& process, const QStringList& arguments, const std::vector<int>& closed = {}) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELVO_RUNNER_REPORT"), QString::fromStdString(report.string()));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(test_dirs().work.string()));
        process.setChildProcessModifier([closed] {
            for (const int fd : closed) ::close(fd);
        });
        process.start(QString::fromStdString(program.string()), arguments);
    }

    // Waits for a program started so and whatever took its place.
    static int ended(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(120000));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    int start(const QStringList& arguments, const std::vector<int>& closed = {}) {
        QProcess process;
        launch(process, arguments, closed);
        return ended(process);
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
    EXPECT_THAT(app_log(), HasSubstr("An update was cut short; it is undone: " + program_dir.string() +
                                     " (what undoes it is in " + state.dir().string() + "; the update log is "));
    EXPECT_THAT(app_log(), HasSubstr("zelvo_player_update.log)"));
    EXPECT_THAT(app_log(), HasSubstr("The update was undone; the program put back starts: " + program.string()));
}

// Every start tries the undo once, says that it did not finish, and starts as it is; the first
// start after the cause has gone finishes it.
TEST_F(StartAfterAnUpdateCutShort, AnUndoThatFailsIsTriedOnceAtEveryStartUntilItFinishes) {
    // A folder stands where a saved file goes back; the program itself was not replaced.
    save("plugins", "the old plugin file");
    write_file(program_dir / "plugins" / "codec.so", "in the way");
    write_file(program_dir / "added.txt", "added by the update");
    leave_update_cut_short({"./plugins", "./added.txt"}, {"./added.txt"});

    EXPECT_EQ(start({"one"}), 0);
    EXPECT_EQ(start({"one"}), 0);

    EXPECT_EQ(reported(), "started one" + in_work + "started one" + in_work);
    EXPECT_EQ(count_of(app_log(), "An update was cut short; it is undone"), 2) << app_log();
    EXPECT_EQ(count_of(app_log(), "could not be wholly undone (status 1); its record stays in " + state.dir().string()), 2);
    EXPECT_EQ(state_left(),
              (std::vector<std::string>{"added", "record", "saved", "undoing", "zelvo_player_update.lock"}));
    EXPECT_EQ(read_file(program_dir / "added.txt"), "added by the update");

    fs::remove_all(program_dir / "plugins");
    EXPECT_EQ(start({"one"}), 0);

    // The program in place, started again once the undo is done, finds nothing more.
    EXPECT_EQ(reported(), "started one" + in_work + "started one" + in_work + "started one" + in_work);
    EXPECT_EQ(read_file(program_dir / "plugins"), "the old plugin file");
    EXPECT_FALSE(fs::exists(program_dir / "added.txt"));
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    EXPECT_EQ(count_of(app_log(), "An update was cut short; it is undone"), 3);
}

// An update whose new program has said it started is kept, never undone, and the program in place
// starts in this one's place, once.
TEST_F(StartAfterAnUpdateCutShort, AnUpdateWhoseNewProgramHadStartedIsKeptAndTheProgramInPlaceStarts) {
    save("zelvo_player", OLD_PROGRAM);
    write_file(program_dir / "added.txt", "added by the update");
    write_file(start_confirmation(), "");
    leave_update_cut_short({"./zelvo_player", "./added.txt"}, {"./added.txt"});

    EXPECT_EQ(start({"one"}), 0);

    EXPECT_EQ(reported(), "started one" + in_work);
    EXPECT_EQ(read_file(program_dir / "added.txt"), "added by the update");
    EXPECT_NE(read_file(program), OLD_PROGRAM);
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    EXPECT_FALSE(fs::exists(start_confirmation().parent_path()));
    EXPECT_THAT(app_log(), HasSubstr("An update whose new program had started was not yet kept; it is kept: " +
                                     program_dir.string()));
    EXPECT_THAT(app_log(), HasSubstr("The update was kept; the program in place starts: " + program.string()));
    EXPECT_EQ(count_of(app_log(), "undone"), 0) << app_log();
}

// An undo that cannot finish puts the program back first. The start, which runs the new program's
// file that the undo replaced, starts the program put back in its place, once: that start undoes
// nothing of its own and hands nothing on that would say so.
TEST_F(StartAfterAnUpdateCutShort, AnUndoThatCannotFinishStartsTheProgramPutBackOnceWhenItReplacedTheFileThatRuns) {
    fs::create_directories(state.saved_dir());
    fs::copy_file(program, state.saved_dir() / "zelvo_player");
    save("plugins", "the old plugin file");
    write_file(program_dir / "plugins" / "codec.so", "in the way");
    write_file(program_dir / "added.txt", "added by the update");
    leave_update_cut_short({"./zelvo_player", "./plugins", "./added.txt"}, {"./added.txt"});

    EXPECT_EQ(start({"one"}), 0);

    EXPECT_EQ(reported(), "started one" + in_work);
    EXPECT_EQ(count_of(app_log(), "An update was cut short; it is undone"), 1) << app_log();
    EXPECT_EQ(count_of(app_log(), "could not be wholly undone (status 1)"), 1);
    EXPECT_THAT(app_log(), HasSubstr("The file this start runs is no longer the program in place; the program now in "
                                     "place starts: " + program.string()));
    EXPECT_EQ(state_left(),
              (std::vector<std::string>{"added", "record", "saved", "undoing", "zelvo_player_update.lock"}));
    EXPECT_EQ(read_file(program_dir / "added.txt"), "added by the update");
}

// While an updater holds the lock the start waits, with no window and no database, and once it is
// let go with the record still there the start undoes the update and starts the program put back.
TEST_F(StartAfterAnUpdateCutShort, WhileAnUpdaterHoldsTheLockTheStartWaitsThenUndoes) {
    save("zelvo_player", OLD_PROGRAM);
    leave_update_cut_short({"./zelvo_player"}, {});
    std::unique_ptr<UpdateLock> updater = UpdateLock::try_take(state.lock_file());
    ASSERT_TRUE(updater);

    QProcess process;
    launch(process, {"one"});
    EXPECT_TRUE(wait_until([&] { return app_log().find("the start waits for it to end") != std::string::npos; }, 60s));
    EXPECT_EQ(reported(), "");
    updater.reset();

    EXPECT_EQ(ended(process), 0);
    EXPECT_EQ(reported(), "old one" + in_work);
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    EXPECT_THAT(app_log(), HasSubstr("An update is under way in " + program_dir.string()));
}

// A second start while the first undoes waits for it: neither gets past its start on a folder half
// undone, and both then run the program put back.
TEST_F(StartAfterAnUpdateCutShort, TwoStartsAtOnceBothRunTheProgramPutBack) {
    save("zelvo_player", OLD_PROGRAM);
    write_file(program_dir / "hold.bin", "new hold");
    // The first start's undo reads this saved file until the test writes it.
    fs::create_directories(state.saved_dir());
    const fs::path held = state.saved_dir() / "hold.bin";
    ASSERT_EQ(::mkfifo(held.c_str(), 0644), 0);
    leave_update_cut_short({"./zelvo_player", "./hold.bin"}, {});

    QProcess first;
    launch(first, {"first"});
    ASSERT_TRUE(wait_until([&] { return app_log().find("it is undone") != std::string::npos; }, 60s));
    QProcess second;
    launch(second, {"second"});
    EXPECT_TRUE(wait_until([&] { return app_log().find("the start waits for it to end") != std::string::npos; }, 60s));
    EXPECT_EQ(reported(), "");
    EXPECT_TRUE(fs::exists(state.record()));

    int pipe = -1;
    ASSERT_TRUE(wait_until([&] { return (pipe = ::open(held.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 60s));
    const std::string bytes = "old hold";
    EXPECT_EQ(::write(pipe, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(pipe);

    EXPECT_EQ(ended(first), 0);
    EXPECT_EQ(ended(second), 0);
    EXPECT_THAT(reported(), testing::AnyOf("old first" + in_work + "old second" + in_work,
                                           "old second" + in_work + "old first" + in_work));
    EXPECT_EQ(read_file(program_dir / "hold.bin"), "old hold");
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    EXPECT_THAT(app_log(), HasSubstr("The update under way has ended; the program now in place starts: " + program.string()));
}

namespace {

struct ClosedDescriptors {
    const char* name;
    std::vector<int> closed;
};

void PrintTo(const ClosedDescriptors& descriptors, std::ostream* out) { *out << descriptors.name; }

class StartWithClosedDescriptors : public StartAfterAnUpdateCutShort,
                                   public testing::WithParamInterface<ClosedDescriptors> {};

}  // namespace

// Some launchers start a program with its standard input closed: the lock is then the first file it
// opens, on descriptor 0, and the undo still finds it.
TEST_P(StartWithClosedDescriptors, TheUndoFindsTheLock) {
    save("zelvo_player", OLD_PROGRAM);
    write_file(program_dir / "added.txt", "added by the update");
    leave_update_cut_short({"./zelvo_player", "./added.txt"}, {"./added.txt"});

    EXPECT_EQ(start({"one"}, GetParam().closed), 0);

    EXPECT_EQ(reported(), "old one" + in_work);
    EXPECT_FALSE(fs::exists(program_dir / "added.txt"));
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
}

INSTANTIATE_TEST_SUITE_P(Start, StartWithClosedDescriptors,
                         testing::Values(ClosedDescriptors{"StandardInput", {0}},
                                         ClosedDescriptors{"AllStandardStreams", {0, 1, 2}}),
                         [](const testing::TestParamInfo<ClosedDescriptors>& info) { return info.param.name; });

// Nothing to undo: the start makes nothing, so a program folder it cannot write starts as before.
TEST_F(StartAfterAnUpdateCutShort, AReadOnlyProgramFolderWithoutARecordStartsAsBefore) {
    fs::permissions(program_dir, fs::perms(0555), fs::perm_options::replace);

    const int status = start({"one"});

    fs::permissions(program_dir, fs::perms(0755), fs::perm_options::replace);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reported(), "started one" + in_work);
    EXPECT_FALSE(fs::exists(state.dir()));
}
