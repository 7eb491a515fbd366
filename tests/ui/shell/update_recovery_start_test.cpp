// The start of the real program from a folder where an update was cut short: a copy of a program
// whose window closes at once, started as a user starts it.

#include "core/update/update_installer.h"
#include "core/update/update_lock.h"
#include "core/update/update_state.h"

#include "support/test_env.h"
#include "support/update_command_seams.h"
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

    // How a launcher starts the program, beyond its arguments.
    struct Launcher {
        std::vector<int> closed;  // descriptors it leaves closed
        std::vector<std::pair<QString, QString>> environment;  // variables it sets
        bool held_to_file_modes = false;  // root too cannot write what its modes forbid
    };

    // Starts the program as a user does, with the arguments, from the launcher given.
    void launch(QProcess& process, const QStringList& arguments, const Launcher& launcher) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELVO_RUNNER_REPORT"), QString::fromStdString(report.string()));
        for (const auto& [name, value] : launcher.environment) environment.insert(name, value);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(test_dirs().work.string()));
        process.setChildProcessModifier([closed = launcher.closed, held = launcher.held_to_file_modes] {
            for (const int fd : closed) ::close(fd);
            if (held) zelvo::test::hold_root_to_file_modes();
        });
        process.start(QString::fromStdString(program.string()), arguments);
    }
    void launch(QProcess& process, const QStringList& arguments, const std::vector<int>& closed = {}) const {
        launch(process, arguments, Launcher{closed});
    }

    // Waits for a program started so and whatever took its place.
    static int ended(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(120000));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    int start(const QStringList& arguments, const std::vector<int>& closed = {}) {
        return start(arguments, Launcher{closed});
    }
    int start(const QStringList& arguments, const Launcher& launcher) {
        QProcess process;
        launch(process, arguments, launcher);
        return ended(process);
    }

    std::string reported() const { return fs::exists(report) ? read_file(report) : std::string(); }
    // What the window of a start told once shown: that an update cut short could not be wholly undone,
    // in Turkish, the first language, with the program folder and why.
    std::string told_undo_unfinished(const std::string& why) const {
        return "told Hata: Yarıda kalan güncelleme tamamen geri alınamadı: geri yüklenen program çalışıyor, ancak "
               "güncellemenin bazı dosyaları hâlâ klasöründe olabilir.  Program klasörünü yazılabilir yapın; bir "
               "sonraki başlatma geri almayı tamamlar.  " + program_dir.string() + ": " + why + "\n";
    }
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

    // Each start's window says that the update could not be wholly undone, and why.
    const std::string told =
        told_undo_unfinished("mv: cannot overwrite directory '" + program_dir.string() + "/plugins' with non-directory");
    EXPECT_EQ(reported(), "started one" + in_work + told + "started one" + in_work + told);
    EXPECT_EQ(count_of(app_log(), "An update was cut short; it is undone"), 2) << app_log();
    EXPECT_EQ(count_of(app_log(), "could not be wholly undone (status 1); its record stays in " + state.dir().string()), 2);
    EXPECT_EQ(state_left(),
              (std::vector<std::string>{"added", "record", "saved", "undoing", "zelvo_player_update.lock"}));
    EXPECT_EQ(read_file(program_dir / "added.txt"), "added by the update");

    fs::remove_all(program_dir / "plugins");
    EXPECT_EQ(start({"one"}), 0);

    // The program in place, started again once the undo is done, finds nothing more, and says nothing.
    EXPECT_EQ(reported(), "started one" + in_work + told + "started one" + in_work + told + "started one" + in_work);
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

    // The program put back, started in this one's place, is told why the undo did not finish.
    EXPECT_EQ(reported(), "started one" + in_work +
                              told_undo_unfinished("mv: cannot overwrite directory '" + program_dir.string() +
                                                   "/plugins' with non-directory"));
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
    save("hold.bin", "old hold");
    write_file(program_dir / "hold.bin", "new hold");
    leave_update_cut_short({"./zelvo_player", "./hold.bin"}, {});
    // The first start's undo is held before it puts the program back, so that the second start runs
    // the same program as the first.
    zelvo::test::UpdateCommandSeams commands;
    commands.hold_put_back(1);
    const Launcher held{{}, {{QStringLiteral("PATH"), QString::fromStdString(commands.path())}}};

    QProcess first;
    launch(first, {"first"}, held);
    ASSERT_TRUE(wait_until([&] { return commands.held(); }, 60s));
    QProcess second;
    launch(second, {"second"}, held);
    EXPECT_TRUE(wait_until([&] { return app_log().find("the start waits for it to end") != std::string::npos; }, 60s));
    EXPECT_EQ(reported(), "");
    EXPECT_TRUE(fs::exists(state.record()));

    commands.release();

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

namespace {

// A launcher whose temporary folder is not the one the update ran with.
struct TemporaryFolderOfTheLauncher {
    const char* name;
    bool private_folder_usable;  // else a file stands where it would be
};

void PrintTo(const TemporaryFolderOfTheLauncher& launcher, std::ostream* out) { *out << launcher.name; }

class StartFromAnotherLauncher : public StartAfterAnUpdateCutShort,
                                 public testing::WithParamInterface<TemporaryFolderOfTheLauncher> {};

}  // namespace

// The new program had said it started in the update's private temporary folder, but the start comes
// from a launcher with another TMPDIR (or none it can use): it cannot see that confirmation, so the
// update counts as not confirmed, is undone whole, and the program put back runs.
TEST_P(StartFromAnotherLauncher, TheUpdateIsUndoneAndTheProgramPutBackRuns) {
    save("zelvo_player", OLD_PROGRAM);
    write_file(program_dir / "added.txt", "added by the update");
    write_file(start_confirmation(), "");
    leave_update_cut_short({"./zelvo_player", "./added.txt"}, {"./added.txt"});
    const fs::path other_tmp = test_dirs().root / "the launcher's tmp";
    fs::create_directories(other_tmp);
    if (!GetParam().private_folder_usable) write_file(other_tmp / ("zelvo_player-" + std::to_string(::getuid())), "");

    EXPECT_EQ(start({"one"}, Launcher{{}, {{QStringLiteral("TMPDIR"), QString::fromStdString(other_tmp.string())}}}), 0);

    EXPECT_EQ(reported(), "old one" + in_work);
    EXPECT_EQ(read_file(program), OLD_PROGRAM);
    EXPECT_FALSE(fs::exists(program_dir / "added.txt"));
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    EXPECT_THAT(app_log(), HasSubstr("so the update counts as not confirmed and is undone"));
    EXPECT_THAT(app_log(), testing::Not(HasSubstr("kept")));
    EXPECT_THAT(app_log(), testing::Not(HasSubstr("/dev/null")));
}

INSTANTIATE_TEST_SUITE_P(Start, StartFromAnotherLauncher,
                         testing::Values(TemporaryFolderOfTheLauncher{"AnotherTemporaryFolder", true},
                                         TemporaryFolderOfTheLauncher{"NoUsablePrivateFolder", false}),
                         [](const testing::TestParamInfo<TemporaryFolderOfTheLauncher>& info) {
                             return info.param.name;
                         });

// An undo that cannot finish, as a folder a saved file goes back to cannot be written: the program
// put back runs, its window says in the window's language that the update could not be wholly
// undone and why, and the next start from a folder that can be written finishes the undo.
TEST_F(StartAfterAnUpdateCutShort, AnUndoInAFolderThatCannotBeWrittenIsToldAndFinishedOnceItCanBe) {
    save("zelvo_player", OLD_PROGRAM);
    save("plugins/codec.so", "the old plugin");
    write_file(program_dir / "plugins" / "codec.so", "the new plugin");
    write_file(program_dir / "added.txt", "added by the update");
    leave_update_cut_short({"./zelvo_player", "./plugins/codec.so", "./added.txt"}, {"./added.txt"});
    // The program goes back first: it is the old one, put in place of this start, that is told.
    fs::remove(state.saved_dir() / "zelvo_player");
    fs::copy_file(program, state.saved_dir() / "zelvo_player");
    fs::permissions(program_dir / "plugins", fs::perms(0555), fs::perm_options::replace);

    EXPECT_EQ(start({"one"}, Launcher{{}, {}, true}), 0);

    fs::permissions(program_dir / "plugins", fs::perms(0755), fs::perm_options::replace);
    EXPECT_EQ(reported(), "started one" + in_work +
                              told_undo_unfinished("mv: cannot move './plugins/codec.so' to '" + program_dir.string() +
                                                   "/plugins/codec.so': Permission denied"));
    EXPECT_TRUE(fs::exists(state.record()));
    EXPECT_EQ(read_file(program_dir / "plugins" / "codec.so"), "the new plugin");

    fs::remove(report);
    EXPECT_EQ(start({"one"}), 0);

    EXPECT_EQ(reported(), "started one" + in_work);
    EXPECT_EQ(read_file(program_dir / "plugins" / "codec.so"), "the old plugin");
    EXPECT_FALSE(fs::exists(program_dir / "added.txt"));
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
}
