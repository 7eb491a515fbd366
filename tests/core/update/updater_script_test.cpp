// The updater script run for real with /bin/sh, on a stub program in temporary folders.

#include "core/update/update_installer.h"

#include "support/test_env.h"
#include "support/update_package.h"
#include "support/update_run.h"
#include "support/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using zelvo::test::PackageEntry;
using zelvo::test::install_update;
using zelvo::test::make_zip;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;
using zelvo::test::write_file;
using zelvo::version_dialog::UpdateLock;
using zelvo::version_dialog::UpdatePlaces;
using zelvo::version_dialog::UpdaterBounds;

namespace {

// A program that writes where it was started, which build it is and whether it was asked to say
// that it has started, says so when asked, then ends as the ending says.
std::string stub(const std::string& build, const std::string& ending = "") {
    return "#!/bin/sh\n{ pwd; echo " + build + "; echo \"${ZELVO_UPDATE_STARTED:+asked}\"; } > \"$STUB_REPORT.tmp\"\n"
           "mv \"$STUB_REPORT.tmp\" \"$STUB_REPORT\"\n"
           "[ -z \"$ZELVO_UPDATE_STARTED\" ] || touch \"$ZELVO_UPDATE_STARTED\"\n" + ending;
}

// The same, but it never says that it has started.
std::string silent_stub(const std::string& build, const std::string& ending = "") {
    return "#!/bin/sh\n{ pwd; echo " + build + "; echo \"${ZELVO_UPDATE_STARTED:+asked}\"; } > \"$STUB_REPORT.tmp\"\n"
           "mv \"$STUB_REPORT.tmp\" \"$STUB_REPORT\"\n" + ending;
}

// Holds the program until the test opens and closes the pipe STUB_HOLD.
constexpr const char* HELD = "read -r line <\"$STUB_HOLD\" || :\n";

unsigned mode_of(const fs::path& file) { return static_cast<unsigned>(fs::status(file).permissions()) & 0777; }

void set_mode(const fs::path& file, unsigned mode) {
    fs::permissions(file, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

void write_program(const fs::path& file, const std::string& text, unsigned mode = 0755) {
    write_file(file, text);
    set_mode(file, mode);
}

// Every path below the folder with its bytes ("/" for a folder) and its mode, sorted.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto mode = static_cast<unsigned>(fs::symlink_status(entry.path()).permissions()) & 07777;
        const std::string bytes = entry.is_directory() ? "/" : read_file(entry.path());
        out.emplace_back(fs::relative(entry.path(), folder).string(), bytes + " mode " + std::to_string(mode));
    }
    std::sort(out.begin(), out.end());
    return out;
}

class UpdaterScriptTest : public testing::Test {
protected:
    void SetUp() override {
        // Names a careless script would split, expand or run.
        const fs::path root = test_dirs().root / "a b $HOME %PATH% 'q' \"d\" `id` $(id)";
        places.temp_dir = root / "tmp";
        places.program_dir = root / "Zelvo Player";
        places.program = places.program_dir / "zelvo_player";
        places.work_dir = root / "work ; echo";
        places.pid = 0x7ffffff0;  // no such process: the program has already ended
        for (const fs::path& dir : {places.temp_dir, places.program_dir, places.work_dir}) fs::create_directories(dir);
        report = root / "report";
        hold = root / "hold";

        write_program(places.program, stub("old"));
        write_file(places.program_dir / "favorites.json", "[]");
        write_file(places.program_dir / "images" / "logo.png", "old logo");
        // Folders of modes the umask would not give, which an undo must not change.
        set_mode(places.program_dir / "images", 0750);
        set_mode(places.program_dir, 0750);
        write_file(places.package(), "package bytes");
        write_program(places.extract_dir() / "zelvo_player", stub("new"));
        write_file(places.extract_dir() / "images" / "logo.png", "new logo");
        write_file(places.extract_dir() / "images" / "new $x.png", "added");
        write_file(places.script(), zelvo::version_dialog::updater_script_text());
    }

    // Starts the script as the dialog does, in a process group of its own.
    void start_script(QProcess& script) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("STUB_REPORT"), QString::fromStdString(report.string()));
        environment.insert(QStringLiteral("STUB_HOLD"), QString::fromStdString(hold.string()));
        script.setProcessEnvironment(environment);
        script.setChildProcessModifier([] { ::setpgid(0, 0); });
        script.start(QStringLiteral("/bin/sh"), zelvo::version_dialog::updater_arguments(
                                                    places, QString::fromStdString(places.script().string()), bounds));
        ASSERT_TRUE(script.waitForStarted());
    }

    // Starts the script and waits until it has ended; a program it started may go on.
    void run_script() {
        QProcess script;
        start_script(script);
        ASSERT_TRUE(script.waitForFinished(120000));
        script_status = script.exitCode();
    }

    // What the restarted program wrote: its working folder, its build and whether it was asked.
    std::string restarted() {
        EXPECT_TRUE(wait_until([&] { return fs::exists(report); }, 20s));
        return fs::exists(report) ? read_file(report) : std::string();
    }
    std::string report_of(const std::string& build, bool asked) const {
        return places.work_dir.string() + "\n" + build + "\n" + (asked ? "asked" : "") + "\n";
    }

    std::string log() const { return fs::exists(places.log_file()) ? read_file(places.log_file()) : std::string(); }

    // The log's lines without their times.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.substr(std::min<std::size_t>(20, line.size())));
        return lines;
    }

    bool saved_files_dropped() const { return !fs::exists(places.backup_dir()); }

    // An old program that is still running, and that the script waits for.
    void start_old_program(QProcess& program) {
        program.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(program.waitForStarted());
        places.pid = program.processId();
    }

    // Lets a held program end: its read of the pipe sees the end once the pipe has been opened.
    void release_held_program() {
        int pipe = -1;
        ASSERT_TRUE(wait_until([&] { return (pipe = ::open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
        ::close(pipe);
    }

    UpdatePlaces places;
    UpdaterBounds bounds;
    fs::path report;
    fs::path hold;  // a held program waits until this pipe is opened and closed
    int script_status = -1;
};

}  // namespace

TEST_F(UpdaterScriptTest, WaitsForTheProgramCopiesAndStartsTheNewOneInTheOldWorkingFolder) {
    QProcess program;
    start_old_program(program);

    QProcess script;
    start_script(script);
    // While the program runs, its files stay as they are.
    EXPECT_FALSE(script.waitForFinished(500));
    EXPECT_EQ(read_file(places.program), stub("old"));

    program.kill();
    ASSERT_TRUE(program.waitForFinished());
    ASSERT_TRUE(script.waitForFinished(60000));
    EXPECT_EQ(script.exitCode(), 0) << log();

    EXPECT_EQ(restarted(), report_of("new", true));
    EXPECT_EQ(read_file(places.program), stub("new"));
    EXPECT_EQ(read_file(places.program_dir / "images" / "logo.png"), "new logo");
    EXPECT_EQ(read_file(places.program_dir / "images" / "new $x.png"), "added");
    // What the package lacks stays, and so do the modes of what it replaces.
    EXPECT_EQ(read_file(places.program_dir / "favorites.json"), "[]");
    EXPECT_EQ(mode_of(places.program), 0755u);
    EXPECT_EQ(mode_of(places.program_dir), 0750u);
    EXPECT_EQ(mode_of(places.program_dir / "images"), 0750u);
    // Nothing is left behind, the script and the saved files included, and no temporary copy.
    EXPECT_FALSE(fs::exists(places.extract_dir()));
    EXPECT_FALSE(fs::exists(places.package()));
    EXPECT_FALSE(fs::exists(places.script()));
    EXPECT_TRUE(saved_files_dropped());
    for (const auto& entry : fs::recursive_directory_iterator(places.program_dir))
        EXPECT_THAT(entry.path().filename().string(), testing::Not(HasSubstr("zelvo-update"))) << entry.path();
    EXPECT_EQ(log(), "");
}

// The update is kept as soon as the new program says it has started, while it still runs.
TEST_F(UpdaterScriptTest, ANewProgramThatSaysItStartedKeepsTheUpdateAndTheSavedFilesGoWhileItRuns) {
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    write_program(places.extract_dir() / "zelvo_player", stub("new", HELD));

    run_script();

    EXPECT_EQ(script_status, 0);
    EXPECT_EQ(restarted(), report_of("new", true));
    EXPECT_TRUE(saved_files_dropped());
    EXPECT_EQ(read_file(places.program), stub("new", HELD));
    EXPECT_EQ(log(), "");
    // The program it started does not hold the lock: a later update can begin while it runs.
    EXPECT_TRUE(UpdateLock::try_take(places.lock_file()));
    release_held_program();
}

namespace {

// A new program that the copy leaves unable to start or that ends before it says it has started,
// and the status it ends with.
struct FailedStart {
    const char* name;
    std::function<void(const UpdatePlaces&)> prepare;
    const char* status;
    bool old_program_there = true;
};

void PrintTo(const FailedStart& start, std::ostream* out) { *out << start.name; }

class UpdaterScriptFailedStartTest : public UpdaterScriptTest, public testing::WithParamInterface<FailedStart> {};

// The new program of the package.
fs::path new_program(const UpdatePlaces& places) { return places.extract_dir() / "zelvo_player"; }

std::function<void(const UpdatePlaces&)> new_program_is(const std::string& text) {
    return [text](const UpdatePlaces& places) { write_program(new_program(places), text); };
}

const FailedStart FAILED_STARTS[] = {
    {"NotExecutable", [](const UpdatePlaces& places) {
         write_program(new_program(places), stub("new"), 0644);
     }, "126"},
    {"BadInterpreter", new_program_is("#!/no/such/interpreter\n"), "127"},
    {"LibraryMissing",
     [](const UpdatePlaces& places) {
         fs::copy_file(ZELVO_BINARY_DIR "/bin/needs_absent_library", new_program(places),
                       fs::copy_options::overwrite_existing);
     },
     "127"},
    // It runs, but ends before it says that it has started, however it ends.
    {"EndsWell", new_program_is(silent_stub("new", "exit 0\n")), "0"},
    {"EndsWithOne", new_program_is(silent_stub("new", "exit 1\n")), "1"},
    {"Crashes", new_program_is(silent_stub("new", "kill -SEGV $$\n")), "139"},
    // No interpreter line: the shell is handed what the kernel cannot run.
    {"ShellCannotParseIt", new_program_is("this is ( not a program\n"), "2"},
    {"EmptyFile", new_program_is(""), "0"},
    {"InterpreterIsNoProgram",
     [](const UpdatePlaces& places) {
         // Without blanks: the kernel ends the interpreter's name at the first.
         const fs::path text = test_dirs().root / "just_text";
         write_program(text, "just text\n");
         write_program(new_program(places), "#!" + text.string() + "\n");
     },
     "0"},
    // Neither the new program nor the old one: both starts fail, and both are logged.
    {"Missing",
     [](const UpdatePlaces& places) {
         fs::remove(places.program);
         fs::remove(new_program(places));
     },
     "127", false},
};

}  // namespace

TEST_P(UpdaterScriptFailedStartTest, PutsTheOldFilesBackAsTheyWereAndStartsTheOldProgram) {
    GetParam().prepare(places);
    const auto before = snapshot(places.program_dir);
    const std::string could_not = "The program could not be started: " + places.program.string();
    std::vector<std::string> expected = {
        std::string("Restart failed: ") + GetParam().status,
        could_not,
        "What the update added was removed and the replaced files were put back.",
        "The old program is started again.",
    };
    if (!GetParam().old_program_there) expected.insert(expected.end(), {"Restart failed: 127", could_not});

    run_script();

    EXPECT_EQ(script_status, 1);
    if (GetParam().old_program_there) {
        // The new program's report, if it wrote one, is replaced by the old one's.
        EXPECT_TRUE(wait_until([&] { return fs::exists(report) && read_file(report) == report_of("old", false); }, 20s))
            << (fs::exists(report) ? read_file(report) : "no report");
    }
    EXPECT_TRUE(wait_until([&] { return log_lines().size() >= expected.size(); }, 20s)) << log();
    EXPECT_EQ(log_lines(), expected);
    // The program folder is as it was, modes and all: what the copy added is gone.
    EXPECT_EQ(snapshot(places.program_dir), before);
    EXPECT_EQ(mode_of(places.program_dir), 0750u);
    EXPECT_TRUE(saved_files_dropped());
    EXPECT_FALSE(fs::exists(places.script()));
}

INSTANTIATE_TEST_SUITE_P(AfterTheCopy, UpdaterScriptFailedStartTest, testing::ValuesIn(FAILED_STARTS),
                         [](const testing::TestParamInfo<FailedStart>& info) { return info.param.name; });

TEST_F(UpdaterScriptTest, ANewProgramThatNeitherSaysItStartedNorEndsIsLeftRunningWithTheUpdateKept) {
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    write_program(places.extract_dir() / "zelvo_player", silent_stub("new", HELD));
    bounds.confirm_seconds = 1;

    run_script();

    EXPECT_EQ(script_status, 0);
    EXPECT_EQ(restarted(), report_of("new", true));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"The restarted program has neither said that it started nor "
                                                    "ended in 1 s; it is left running and the update is kept: " +
                                                    places.program.string()});
    EXPECT_EQ(read_file(places.program_dir / "images" / "logo.png"), "new logo");
    EXPECT_TRUE(saved_files_dropped());
    // Nothing killed it: it ends when it is let go.
    release_held_program();
}

TEST_F(UpdaterScriptTest, AFailedCopyPutsTheOldFilesBackLogsAndStartsTheOldProgram) {
    // The package brings a folder where the program folder has a file, and a file where it has a
    // folder: those copies cannot succeed, while the rest of the package is copied.
    write_file(places.program_dir / "plugins", "a file");
    write_file(places.extract_dir() / "plugins" / "codec.so", "new codec");
    write_file(places.program_dir / "data" / "channels.db", "old data");
    write_file(places.extract_dir() / "data", "a file for a folder");
    // What only the package has: a file beside the program, files in a folder the program has, and
    // folders of its own, nested, one of them empty.
    write_file(places.extract_dir() / "new tool", "added");
    write_file(places.extract_dir() / "lib" / "qt plugins" / "platforms" / "libqxcb.so", "added");
    write_file(places.extract_dir() / "lib" / "libnew.so", "added");
    fs::create_directories(places.extract_dir() / "translations" / "empty");
    const auto before = snapshot(places.program_dir);

    run_script();

    // Nothing the copy added stays, no temporary copy included: the program folder is as it was.
    EXPECT_EQ(snapshot(places.program_dir), before);
    EXPECT_EQ(mode_of(places.program_dir), 0750u);

    EXPECT_EQ(restarted(), report_of("old", false));
    EXPECT_THAT(log(), HasSubstr("Kopyalama hatası: "));
    EXPECT_THAT(log(), HasSubstr("put back"));
    // The package stays for a look; the next attempt clears it.
    EXPECT_TRUE(fs::exists(places.extract_dir()));
    EXPECT_FALSE(fs::exists(places.script()));
}

TEST_F(UpdaterScriptTest, WhileAnotherUpdateHoldsTheLockNothingIsTouched) {
    const std::unique_ptr<UpdateLock> lock = UpdateLock::try_take(places.lock_file());
    ASSERT_TRUE(lock);
    const auto program_before = snapshot(places.program_dir);
    const auto temp_before = snapshot(places.temp_dir);

    run_script();

    EXPECT_EQ(script_status, 1);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Another update is being applied; this one changed nothing."});
    EXPECT_EQ(snapshot(places.program_dir), program_before);
    auto temp_after = snapshot(places.temp_dir);
    temp_after.erase(std::remove_if(temp_after.begin(), temp_after.end(),
                                    [&](const auto& entry) { return entry.first == places.log_file().filename().string(); }),
                     temp_after.end());
    EXPECT_EQ(temp_after, temp_before);
    EXPECT_FALSE(fs::exists(report));
}

namespace {

// How long the old program keeps running against the bounds of the wait.
struct OldProgramWait {
    const char* name;
    int wait_seconds;
    bool ends_after_the_note;
    std::vector<std::string> log;  // after "process <pid> "
    bool updated;
};

void PrintTo(const OldProgramWait& wait, std::ostream* out) { *out << wait.name; }

class UpdaterScriptWaitTest : public UpdaterScriptTest, public testing::WithParamInterface<OldProgramWait> {};

const OldProgramWait OLD_PROGRAM_WAITS[] = {
    {"EndsLate", 600, true, {"is still running after 0 s; the update waits for it to end."}, true},
    {"NeverEnds",
     1,
     false,
     {"is still running after 0 s; the update waits for it to end.", "was still running after 1 s; nothing was copied."},
     false},
};

}  // namespace

TEST_P(UpdaterScriptWaitTest, AnOldProgramThatTakesLongIsWaitedForUpToTheBound) {
    QProcess program;
    start_old_program(program);
    bounds.wait_note_seconds = 0;
    bounds.wait_seconds = GetParam().wait_seconds;
    const auto before = snapshot(places.program_dir);

    QProcess script;
    start_script(script);
    if (GetParam().ends_after_the_note) {
        ASSERT_TRUE(wait_until([&] { return !log().empty(); }, 20s));
        // Not collected until the script has ended: a process that has ended is not waited for.
        program.kill();
    }
    ASSERT_TRUE(script.waitForFinished(60000));
    program.kill();
    program.waitForFinished();

    std::vector<std::string> expected;
    for (const std::string& line : GetParam().log) expected.push_back("The program (process " + std::to_string(places.pid) + ") " + line);
    EXPECT_EQ(log_lines(), expected);
    if (GetParam().updated) {
        EXPECT_EQ(restarted(), report_of("new", true));
    } else {
        EXPECT_EQ(snapshot(places.program_dir), before);
        EXPECT_TRUE(fs::exists(places.extract_dir()));
        EXPECT_FALSE(fs::exists(report));
    }
}

INSTANTIATE_TEST_SUITE_P(OldProgram, UpdaterScriptWaitTest, testing::ValuesIn(OLD_PROGRAM_WAITS),
                         [](const testing::TestParamInfo<OldProgramWait>& info) { return info.param.name; });

namespace {

// A package of many files, some large, over a program folder that has most of them.
struct ManyFiles {
    static constexpr int COUNT = 40;
    static std::string name(int i) { return "part " + std::to_string(i / 10) + "/file " + std::to_string(i) + ".bin"; }
    static std::string bytes(const std::string& build, int i) {
        // Large enough that a copy in place would be caught half-written.
        return build + " " + std::to_string(i) + "\n" + std::string(i % 4 == 0 ? 1 << 20 : 16 << 10, build[0]);
    }
};

bool begins_with(const fs::path& file, const std::string& start) {
    std::ifstream in(file, std::ios::binary);
    std::string head(start.size(), '\0');
    return in.read(head.data(), static_cast<std::streamsize>(head.size())) && head == start;
}

// Whether the file holds what one of the builds wrote, whole.
bool whole_of_either(const fs::path& file, const std::string& old_bytes, const std::string& new_bytes) {
    const std::string bytes = read_file(file);
    return bytes == old_bytes || bytes == new_bytes;
}

}  // namespace

// A power cut or a SIGKILL can come at any moment of a copy: killed at many points, the updater leaves
// every file of the program whole, old or new, with its mode, and the program runnable.
TEST_F(UpdaterScriptTest, KilledAtAnyPointOfTheCopyItLeavesEveryFileWholeAndTheProgramRunnable) {
    // A long program: its copy takes a while.
    const std::string old_program = stub("old") + "# " + std::string(4 << 20, 'o') + "\n";
    const std::string new_program = stub("new") + "# " + std::string(4 << 20, 'n') + "\n";
    const auto prepare = [&] {
        fs::remove_all(places.program_dir);
        fs::remove_all(places.extract_dir());
        fs::remove_all(places.backup_dir());
        fs::remove(report);
        write_program(places.program, old_program, 0750);
        write_program(places.extract_dir() / "zelvo_player", new_program, 0750);
        for (int i = 0; i < ManyFiles::COUNT; ++i) {
            if (i % 8 != 7) write_file(places.program_dir / ManyFiles::name(i), ManyFiles::bytes("old", i));
            write_file(places.extract_dir() / ManyFiles::name(i), ManyFiles::bytes("new", i));
        }
        write_file(places.script(), zelvo::version_dialog::updater_script_text());
    };
    // The files of the program folder written so far beside their targets, and those renamed over them.
    struct Progress {
        int beside = 0;
        int renamed = 0;
    };
    const auto progress = [&] {
        Progress out;
        if (!fs::exists(places.program_dir)) return out;
        for (const auto& entry : fs::recursive_directory_iterator(places.program_dir)) {
            const std::string name = entry.path().filename();
            if (name.find("zelvo-update") != std::string::npos) ++out.beside;
            else if (entry.is_regular_file() && begins_with(entry.path(), "new")) ++out.renamed;
        }
        return out;
    };

    const fs::path run_report = test_dirs().root / "run_report";
    int killed_midway = 0;
    for (int point = 0; point <= 2 * (ManyFiles::COUNT + 1); point += 4) {
        SCOPED_TRACE("killed after " + std::to_string(point) + " files");
        prepare();
        QProcess script;
        start_script(script);
        wait_until(
            [&] {
                const Progress now = progress();
                // Rising through the whole copy: first files are written beside, then renamed.
                return now.beside + 2 * now.renamed >= point || script.state() == QProcess::NotRunning;
            },
            60s);
        ::kill(-static_cast<pid_t>(script.processId()), SIGKILL);
        ASSERT_TRUE(script.waitForFinished(60000));
        if (progress().beside > 0) ++killed_midway;

        for (int i = 0; i < ManyFiles::COUNT; ++i) {
            const fs::path file = places.program_dir / ManyFiles::name(i);
            if (i % 8 == 7 && !fs::exists(file)) continue;  // added later, or never
            EXPECT_TRUE(whole_of_either(file, ManyFiles::bytes("old", i), ManyFiles::bytes("new", i))) << file;
            EXPECT_EQ(mode_of(file), 0644u) << file;
        }
        ASSERT_TRUE(whole_of_either(places.program, old_program, new_program));
        EXPECT_EQ(mode_of(places.program), 0750u);
        // The program runs, whichever it is. Its report is its own: a program the updater had
        // started before it was killed may still write to the other.
        fs::remove(run_report);
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("STUB_REPORT"), QString::fromStdString(run_report.string()));
        environment.remove(QStringLiteral("ZELVO_UPDATE_STARTED"));
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(QString::fromStdString(places.work_dir.string()));
        run.start(QString::fromStdString(places.program.string()), {});
        ASSERT_TRUE(run.waitForFinished(60000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0);
        EXPECT_THAT(read_file(run_report), testing::AnyOf(report_of("old", false), report_of("new", false)));
    }
    // Kills that came in the middle of the copy, some files written and some not, are what this shows.
    EXPECT_GE(killed_midway, 3);
}

namespace {

// How a package's entries carry modes, and what the files and folders the update adds end with.
struct PackageModes {
    const char* name;
    unsigned made_on;
    std::optional<std::uint32_t> attributes;  // none: a Unix tool's, the type and the mode below
    unsigned mode;
    unsigned new_folder;
    unsigned new_file;
};

void PrintTo(const PackageModes& modes, std::ostream* out) { *out << modes.name; }

class UpdaterScriptModesTest : public UpdaterScriptTest, public testing::WithParamInterface<PackageModes> {};

const PackageModes PACKAGE_MODES[] = {
    {"NoUnixModes", 0, 0, 0, 0755, 0644},  // as a tool that stores none, or marks them as DOS, writes them
    {"Unix0600", 3, std::nullopt, 0600, 0700, 0600},  // as Python's zipfile.writestr writes them
};

}  // namespace

// The whole update: the worker unpacks the package and writes the script, the script copies it over
// the program folder and starts the new program.
TEST_P(UpdaterScriptModesTest, WhatThePackageReplacesKeepsItsModeAndTheNewProgramStarts) {
    std::vector<PackageEntry> entries = {
        {"zelvo_player", stub("new")},
        {"images/", "", 0, PackageEntry::Kind::folder},
        {"images/logo.png", "new logo"},
        {"images/new $x.png", "added"},
        {"plugins/", "", 0, PackageEntry::Kind::folder},
        {"plugins/codec.so", "added codec"},
    };
    for (PackageEntry& entry : entries) {
        entry.made_on = GetParam().made_on;
        entry.attributes = GetParam().attributes;
        entry.mode = GetParam().mode;
    }
    set_mode(places.program_dir / "images" / "logo.png", 0640);

    const zelvo::test::UpdateOutcome installed = install_update(make_zip(entries), places);
    ASSERT_TRUE(installed.success) << installed.msg.toStdString();
    ASSERT_EQ(installed.msg.toStdString(), places.script().string());
    run_script();

    EXPECT_EQ(restarted(), report_of("new", true));
    EXPECT_EQ(read_file(places.program), stub("new"));
    EXPECT_EQ(mode_of(places.program), 0755u);
    EXPECT_EQ(read_file(places.program_dir / "images" / "logo.png"), "new logo");
    EXPECT_EQ(mode_of(places.program_dir), 0750u);
    EXPECT_EQ(mode_of(places.program_dir / "images"), 0750u);
    EXPECT_EQ(mode_of(places.program_dir / "images" / "logo.png"), 0640u);
    EXPECT_EQ(mode_of(places.program_dir / "images" / "new $x.png"), GetParam().new_file);
    EXPECT_EQ(read_file(places.program_dir / "plugins" / "codec.so"), "added codec");
    EXPECT_EQ(mode_of(places.program_dir / "plugins"), GetParam().new_folder);
    EXPECT_EQ(mode_of(places.program_dir / "plugins" / "codec.so"), GetParam().new_file);
    EXPECT_FALSE(fs::exists(places.script()));
    EXPECT_TRUE(saved_files_dropped());
    EXPECT_EQ(log(), "");
}

INSTANTIATE_TEST_SUITE_P(Package, UpdaterScriptModesTest, testing::ValuesIn(PACKAGE_MODES),
                         [](const testing::TestParamInfo<PackageModes>& info) { return info.param.name; });
