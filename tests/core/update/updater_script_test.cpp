// The updater script run for real with /bin/sh, on a stub program in temporary folders, and the
// start's own recovery of an update that a kill stopped.

#include "core/update/update_installer.h"
#include "core/update/update_recovery.h"
#include "core/update/updater_process.h"

#include "support/descriptor_report.h"
#include "support/test_env.h"
#include "support/update_command_seams.h"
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
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using zelvo::UpdateKeeping;
using zelvo::UpdateRecovery;
using zelvo::UpdateRecoveryPlaces;
using zelvo::UpdateRecoverySeams;
using zelvo::test::PackageEntry;
using zelvo::test::ScopedEnv;
using zelvo::test::install_update;
using zelvo::test::make_zip;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;
using zelvo::test::write_file;
using zelvo::version_dialog::UpdateLock;
using zelvo::version_dialog::UpdatePlaces;
using zelvo::version_dialog::UpdaterBounds;
using zelvo::version_dialog::UpdateState;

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

bool present(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

std::string nul_list(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += name + '\0';
    return out;
}

// The start confirmation that the update's record names, as the updater writes it: the second name.
fs::path recorded_confirmation(const UpdateState& state) {
    const std::string record = read_file(state.record());
    const std::size_t first = record.find('\0') + 1;
    return record.substr(first, record.find('\0', first) - first);
}

// Every path below the folder with its bytes ("/" for a folder) and its mode, sorted; the folder that
// holds what undoes an update is left to state_left.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry& entry = *it;
        if (entry.path() == folder / UpdateState::FOLDER_NAME) {
            it.disable_recursion_pending();
            continue;
        }
        const auto mode = static_cast<unsigned>(fs::symlink_status(entry.path()).permissions()) & 07777;
        // Large files by their size and a digest, so that a difference prints short.
        std::string bytes = entry.is_directory() ? "/" : read_file(entry.path());
        if (bytes.size() > 64) bytes = std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(bytes));
        out.emplace_back(fs::relative(entry.path(), folder).string(), bytes + " mode " + std::to_string(mode));
    }
    std::sort(out.begin(), out.end());
    return out;
}

class UpdaterScriptTest : public testing::Test {
public:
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

    // What an updater killed once its copy is done leaves: the new program in place with the file
    // the package added, the old program saved, and the record naming the start confirmation given.
    void leave_update_cut_short(const fs::path& started) const {
        const UpdateState state = places.state();
        write_program(state.saved_dir() / "zelvo_player", stub("old"));
        write_program(places.program, stub("new"));
        write_file(places.program_dir / "images" / "new $x.png", "added");
        write_file(state.added_list(), nul_list({"./images/new $x.png"}));
        write_file(state.record(), nul_list({"./zelvo_player", started.string(), "./zelvo_player", "./images/new $x.png"}));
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

    // What would undo the update is gone, its start confirmation too: only the lock stays.
    bool saved_files_dropped() const {
        const UpdateState state = places.state();
        return !present(state.record()) && !present(state.saved_dir()) && !present(state.added_list()) &&
               !present(places.confirm_dir());
    }

    // What is left in the temporary folder of the update but its log: nothing once a start has
    // recovered with no update running.
    std::vector<std::string> temp_left() const {
        std::vector<std::string> names;
        if (!fs::exists(places.temp_dir)) return names;
        for (const auto& entry : fs::directory_iterator(places.temp_dir)) {
            if (entry.path().filename() != zelvo::version_dialog::UPDATE_LOG_NAME) names.push_back(entry.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The names in the folder beside the program, sorted.
    std::vector<std::string> state_left() const {
        std::vector<std::string> names;
        if (!fs::exists(places.state().dir())) return names;
        for (const auto& entry : fs::directory_iterator(places.state().dir())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // What the start's recovery did: its outcome, how often it started the program put back and
    // what it logged.
    struct Recovered {
        UpdateRecovery outcome = UpdateRecovery::nothing_found;
        int restarts = 0;
        std::vector<std::string> lines;
    };

    // A start that runs the program at its path, whichever file is there by then.
    UpdateRecoveryPlaces recovery_places() const {
        UpdateRecoveryPlaces out{places.program, places.program_dir, places.log_file(), places.confirm_dir()};
        out.running = places.program;
        out.temp_dir = places.temp_dir;
        return out;
    }

    UpdateRecoverySeams recording_seams(Recovered& out) const {
        UpdateRecoverySeams seams;
        seams.log = [&out](spdlog::level::level_enum, const std::string& line) { out.lines.push_back(line); };
        seams.restart = [&out] {
            ++out.restarts;
            return std::string("recorded by the test");
        };
        return seams;
    }

    // The start's own recovery, as a program started by hand runs it.
    Recovered recover() const {
        Recovered out;
        out.outcome = zelvo::recover_cut_short_update(recovery_places(), recording_seams(out));
        return out;
    }

    // The same from a launcher whose TMPDIR is another than the update's: its private temporary
    // folder is another one, or none it can use, as a file stands where it would be.
    Recovered recover_from_another_launcher(bool private_folder_usable) const {
        const fs::path other_tmp = test_dirs().root / "another tmp";
        fs::remove_all(other_tmp);
        fs::create_directories(other_tmp);
        if (!private_folder_usable) write_file(other_tmp / ("zelvo_player-" + std::to_string(::getuid())), "");
        const ScopedEnv tmpdir("TMPDIR", other_tmp.c_str());
        UpdateRecoveryPlaces elsewhere = recovery_places();
        elsewhere.temp_dir.clear();
        elsewhere.log_file.clear();
        elsewhere.confirm_dir.clear();
        Recovered out;
        out.outcome = zelvo::recover_cut_short_update(elsewhere, recording_seams(out));
        return out;
    }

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

// The start's recovery on a thread of its own, as a start that waits or whose undo is killed runs
// it. Made before the lock that it may wait for, so that the lock goes first.
class RecoveryThread {
public:
    RecoveryThread() = default;
    RecoveryThread(const RecoveryThread&) = delete;
    RecoveryThread& operator=(const RecoveryThread&) = delete;
    ~RecoveryThread() {
        if (thread_.joinable()) thread_.join();
    }

    void start(const UpdateRecoveryPlaces& places, std::chrono::milliseconds undo_note_after = 10s) {
        thread_ = std::thread([this, places, undo_note_after] {
            UpdateRecoverySeams seams;
            seams.log = [this](spdlog::level::level_enum, const std::string& line) {
                const std::lock_guard guard(mutex_);
                result_.lines.push_back(line);
            };
            seams.restart = [this] {
                const std::lock_guard guard(mutex_);
                ++result_.restarts;
                return std::string("recorded by the test");
            };
            seams.undo_note_after = undo_note_after;
            const UpdateRecovery outcome = zelvo::recover_cut_short_update(places, seams);
            const std::lock_guard guard(mutex_);
            result_.outcome = outcome;
            done_ = true;
        });
    }

    bool logged(const std::string& part) const {
        const std::lock_guard guard(mutex_);
        return std::any_of(result_.lines.begin(), result_.lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
    bool done() const {
        const std::lock_guard guard(mutex_);
        return done_;
    }
    UpdaterScriptTest::Recovered join() {
        thread_.join();
        return result_;
    }

private:
    mutable std::mutex mutex_;
    UpdaterScriptTest::Recovered result_;
    bool done_ = false;
    std::thread thread_;
};

// The process group of the undo that a start runs on the program folder, while it runs.
std::optional<pid_t> undo_group_of(const fs::path& program_dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> arguments;
        for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
        const auto named = std::find(arguments.begin(), arguments.end(), "zelvo_player_updater");
        if (arguments.end() - named < 3 || named[1] != "undo" || named[2] != program_dir.string()) continue;
        const pid_t group = ::getpgid(std::stoi(name));
        if (group > 0) return group;
    }
    return std::nullopt;
}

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
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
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
    fs::create_directories(places.state().dir());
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

// A package of many files, some large, over a program folder that has most of them, and files in new
// folders of its own, nested, and an empty one.
struct ManyFiles {
    static constexpr int COUNT = 40;
    static constexpr int ADDED = 6;
    static std::string name(int i) { return "part " + std::to_string(i / 10) + "/file " + std::to_string(i) + ".bin"; }
    static bool in_old(int i) { return i % 8 != 7; }
    static std::string added_name(int i) {
        return "new part/sub " + std::to_string(i % 2) + "/added " + std::to_string(i) + ".bin";
    }
    static std::string bytes(const std::string& build, int i) {
        // Large enough that a copy in place would be caught half-written.
        return build + " " + std::to_string(i) + "\n" + std::string(i % 4 == 0 ? 256 << 10 : 16 << 10, build[0]);
    }
};

bool begins_with(const fs::path& file, const std::string& start) {
    std::ifstream in(file, std::ios::binary);
    std::string head(start.size(), '\0');
    return in.read(head.data(), static_cast<std::streamsize>(head.size())) && head == start;
}

// The number of regular files below the folder, none when it is not there.
int files_below(const fs::path& folder) {
    int count = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) ++count;
    }
    return count;
}

// A new program that writes its report, waits until the test lets it go, then names the file by
// which it says that it has started and says so.
std::string stub_held_before_saying_so(const std::string& build) {
    return silent_stub(build, std::string("printf %s \"$ZELVO_UPDATE_STARTED\" > \"$STUB_REPORT.started.tmp\"\n"
                                          "mv \"$STUB_REPORT.started.tmp\" \"$STUB_REPORT.started\"\n") +
                                  HELD + "touch \"$ZELVO_UPDATE_STARTED\"\n");
}

class UpdaterScriptKillTest : public UpdaterScriptTest {
public:
    // The old program folder, mode 0750 with a long program of mode 0750, and the package over it;
    // the new program is the one given.
    void prepare(const std::string& new_program) {
        fs::remove_all(places.program_dir);
        fs::remove_all(places.extract_dir());
        fs::remove_all(places.confirm_dir());
        fs::remove(report);
        fs::remove(report.string() + ".started");
        fs::create_directories(places.temp_dir);
        write_program(places.program, old_program, 0750);
        write_file(places.program_dir / "favorites.json", "[]");
        write_program(places.extract_dir() / "zelvo_player", new_program + "# " + std::string(1 << 20, 'n') + "\n", 0750);
        for (int i = 0; i < ManyFiles::COUNT; ++i) {
            if (ManyFiles::in_old(i)) write_file(places.program_dir / ManyFiles::name(i), ManyFiles::bytes("old", i));
            write_file(places.extract_dir() / ManyFiles::name(i), ManyFiles::bytes("new", i));
        }
        for (int i = 0; i < ManyFiles::ADDED; ++i)
            write_file(places.extract_dir() / ManyFiles::added_name(i), ManyFiles::bytes("new", i));
        fs::create_directories(places.extract_dir() / "new empty" / "inner");
        set_mode(places.program_dir, 0750);
        write_file(places.package(), "package bytes");
        write_file(places.script(), zelvo::version_dialog::updater_script_text());
        old_files = snapshot(places.program_dir);
    }

    // Starts the script, kills it with its process group as a power cut would once `reached` holds
    // (or the script has ended), and gives whether the update's record was there after the kill.
    bool run_and_kill(const std::function<bool()>& reached) {
        QProcess script;
        start_script(script);
        wait_until([&] { return reached() || script.state() == QProcess::NotRunning; }, 60s);
        const auto group = static_cast<pid_t>(script.processId());
        ::kill(-group, SIGKILL);
        EXPECT_TRUE(script.waitForFinished(60000));
        // A child that was flushing to disk ends only once the flush returns, and until then it
        // holds the lock like the updater it belonged to.
        EXPECT_TRUE(wait_until([&] { return ::kill(-group, 0) != 0; }, 60s));
        return present(places.state().record());
    }

    // An update whose new program is held before it says it started, killed with its updater once
    // the program runs; gives the name by which the program will say it, empty when it never ran.
    fs::path kill_updater_of_a_held_new_program() {
        prepare(stub_held_before_saying_so("new"));
        EXPECT_EQ(::mkfifo(hold.c_str(), 0600), 0);
        const fs::path said = report.string() + ".started";
        if (!run_and_kill([&] { return fs::exists(said); }) || !fs::exists(said)) return {};
        return read_file(said);
    }

    // Calls `visit` with every file of the program folder but those beside it in the update's folder.
    void for_each_program_file(const std::function<void(const fs::path&, bool temporary)>& visit) const {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(places.program_dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().filename() == UpdateState::FOLDER_NAME) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file(ec))
                visit(it->path(), it->path().filename().string().find("zelvo-update") != std::string::npos);
        }
    }

    // The files of the program folder that hold the old build, temporary names left out.
    int old_count() const {
        int count = 0;
        for_each_program_file([&](const fs::path& file, bool temporary) {
            if (!temporary && begins_with(file, "old")) ++count;
        });
        return count;
    }

    // The files of what the package adds in folders of its own, the copy's temporary names left out.
    int added_count() const {
        int count = 0;
        for_each_program_file([&](const fs::path& file, bool temporary) {
            const std::string relative = fs::relative(file, places.program_dir).string();
            if (!temporary && relative.rfind("new part/", 0) == 0) ++count;
        });
        return count;
    }

    bool program_is_old() const { return begins_with(places.program, stub("old").substr(0, 30)); }

    // The files written beside their targets so far, and twice those of the new build renamed over
    // them: it rises through the whole copy, up to twice the package's files.
    int copy_progress() const {
        int progress = 0;
        for_each_program_file([&](const fs::path& file, bool temporary) {
            if (temporary) ++progress;
            else if (begins_with(file, "new")) progress += 2;
        });
        return progress;
    }

    // The start after the kill, from the program folder alone (with the temporary folder gone, as
    // after a restart of the machine that keeps it in memory): the folder is the old one again, byte
    // for byte and mode for mode, nothing the update added and no temporary name is left, the record
    // is gone, and the program put back was started once when there was an update to undo.
    void expect_undone_by_the_start(bool recorded, bool temp_folder_gone) {
        if (temp_folder_gone) fs::remove_all(places.temp_dir);
        const Recovered recovered = recover();
        EXPECT_EQ(snapshot(places.program_dir), old_files);
        EXPECT_EQ(old_count(), replaced_files());
        EXPECT_THAT(state_left(), testing::IsSubsetOf({"zelvo_player_update.lock"}));
        EXPECT_EQ(recovered.restarts, recorded ? 1 : 0);
        if (recorded) {
            EXPECT_EQ(recovered.outcome, UpdateRecovery::undone);
        } else {
            EXPECT_THAT(recovered.outcome,
                        testing::AnyOf(UpdateRecovery::nothing_found, UpdateRecovery::leftovers_removed));
        }
        EXPECT_EQ(mode_of(places.program), 0750u);
        EXPECT_EQ(mode_of(places.program_dir), 0750u);
        // Nothing of the update is left in the temporary folder either: its script, package, unpacked
        // files and start confirmations.
        EXPECT_THAT(temp_left(), testing::IsEmpty());
        // Run again, it finds nothing more to do.
        EXPECT_EQ(recover().outcome, UpdateRecovery::nothing_found);
    }

    // The whole new build is in place, and nothing would undo it.
    void expect_new_build() const {
        EXPECT_TRUE(begins_with(places.program, "#!/bin/sh"));
        EXPECT_THAT(read_file(places.program), HasSubstr("echo new"));
        for (int i = 0; i < ManyFiles::COUNT; ++i)
            EXPECT_EQ(read_file(places.program_dir / ManyFiles::name(i)), ManyFiles::bytes("new", i)) << i;
        for (int i = 0; i < ManyFiles::ADDED; ++i)
            EXPECT_EQ(read_file(places.program_dir / ManyFiles::added_name(i)), ManyFiles::bytes("new", i)) << i;
        EXPECT_TRUE(fs::is_directory(places.program_dir / "new empty" / "inner"));
        EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    }

    // The updater killed while the new program it started waits, before that program says it has
    // started: the copy is done and the record there.
    void kill_while_the_new_program_waits(const std::string& new_program) {
        prepare(new_program);
        ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
        ASSERT_TRUE(run_and_kill([&] { return fs::exists(report); }));
    }

    // A second update, whose package brings its own program and the first of the many files, run over
    // what the first one left; it ends well and starts its new program.
    void run_a_second_update() {
        fs::remove_all(places.extract_dir());
        write_program(places.extract_dir() / "zelvo_player", stub("second"));
        write_file(places.extract_dir() / ManyFiles::name(0), "second 0");
        write_file(places.script(), zelvo::version_dialog::updater_script_text());
        fs::remove(report);

        run_script();

        EXPECT_EQ(script_status, 0) << log();
        EXPECT_EQ(restarted(), report_of("second", true));
        EXPECT_EQ(read_file(places.program_dir / ManyFiles::name(0)), "second 0");
    }

    // The second update's files over the old build, the first update wholly undone.
    void expect_second_over_the_old_build() const {
        EXPECT_EQ(read_file(places.program), stub("second"));
        for (int i = 1; i < ManyFiles::COUNT; ++i) {
            const fs::path file = places.program_dir / ManyFiles::name(i);
            if (ManyFiles::in_old(i))
                EXPECT_EQ(read_file(file), ManyFiles::bytes("old", i)) << file;
            else
                EXPECT_FALSE(fs::exists(file)) << file;
        }
        EXPECT_FALSE(fs::exists(places.program_dir / "new part"));
        EXPECT_FALSE(fs::exists(places.program_dir / "new empty"));
        EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    }

    static int replaced_files() {
        int count = 0;
        for (int i = 0; i < ManyFiles::COUNT; ++i) count += ManyFiles::in_old(i) ? 1 : 0;
        return count;
    }

    const std::string old_program = stub("old") + "# " + std::string(1 << 20, 'o') + "\n";
    std::vector<std::pair<std::string, std::string>> old_files;
};

}  // namespace

namespace {

// A step of the update, the points of it at which the updater is killed, and how the test sees that
// it has reached one.
struct KillStep {
    const char* name;
    std::function<std::string()> new_program;
    std::vector<int> points;
    std::function<bool(const UpdaterScriptKillTest&, int point)> reached;
    // Whether a kill came in the middle of the step, given whether the record was there.
    std::function<bool(const UpdaterScriptKillTest&, bool recorded)> midway;
    int at_least_midway;
    bool holds_new_program = false;
};

void PrintTo(const KillStep& step, std::ostream* out) { *out << step.name; }

class UpdaterScriptKillStepTest : public UpdaterScriptKillTest, public testing::WithParamInterface<KillStep> {};

std::vector<int> copy_points() {
    std::vector<int> points;
    for (int point = 5; point < 2 * (ManyFiles::COUNT + ManyFiles::ADDED + 1); point += 10) points.push_back(point);
    return points;
}

const KillStep KILL_STEPS[] = {
    {"Saving", [] { return stub("new"); }, {1, 12, 24, 36},
     [](const UpdaterScriptKillTest& test, int point) {
         return files_below(test.places.state().saved_dir()) >= point;
     },
     [](const UpdaterScriptKillTest& test, bool recorded) {
         return !recorded && present(test.places.state().saved_dir());
     },
     1},
    {"Copying", [] { return stub("new"); }, copy_points(),
     [](const UpdaterScriptKillTest& test, int point) { return test.copy_progress() >= point; },
     [](const UpdaterScriptKillTest& test, bool recorded) {
         return recorded && test.copy_progress() > 0 && test.old_count() > 0;
     },
     3},
    // The copy is done and the new program started, but it has not yet said so.
    {"WaitingForTheNewProgram", [] { return silent_stub("new", HELD); }, {0},
     [](const UpdaterScriptKillTest& test, int) { return fs::exists(test.report); },
     [](const UpdaterScriptKillTest&, bool recorded) { return recorded; }, 1, true},
    // The new program ends before it says it has started, and the updater undoes the update.
    {"Undoing", [] { return silent_stub("new", "exit 1\n"); }, {1, 12, 24, UpdaterScriptKillTest::replaced_files()},
     [](const UpdaterScriptKillTest& test, int point) { return fs::exists(test.report) && test.old_count() >= point; },
     [](const UpdaterScriptKillTest& test, bool recorded) {
         return recorded && test.old_count() < UpdaterScriptKillTest::replaced_files();
     },
     1},
};

}  // namespace

// A power cut, a logout or a SIGKILL can come at any moment of an update. Killed at many points of
// each of its steps, the updater leaves what the next start needs to put the old program back whole,
// with or without the temporary folder.
TEST_P(UpdaterScriptKillStepTest, KilledAnywhereTheUpdateIsUndoneByTheNextStart) {
    const KillStep& step = GetParam();
    if (step.holds_new_program) {
        ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    }
    int midway = 0;
    for (std::size_t i = 0; i < step.points.size(); ++i) {
        const int point = step.points[i];
        SCOPED_TRACE("killed at " + std::to_string(point));
        prepare(step.new_program());
        const bool recorded = run_and_kill([&] { return step.reached(*this, point); });
        if (step.midway(*this, recorded)) ++midway;
        if (!recorded && read_file(places.program).find("echo new") != std::string::npos) {
            // The kill came after the new program had said it started: the update is kept.
            EXPECT_EQ(recover().outcome, UpdateRecovery::nothing_found);
            expect_new_build();
        } else {
            expect_undone_by_the_start(recorded, i % 2 == 1);
        }
        if (step.holds_new_program) release_held_program();
    }
    // Kills that came in the middle of the step are what this shows.
    EXPECT_GE(midway, step.at_least_midway);
}

INSTANTIATE_TEST_SUITE_P(Update, UpdaterScriptKillStepTest, testing::ValuesIn(KILL_STEPS),
                         [](const testing::TestParamInfo<KillStep>& info) { return info.param.name; });

namespace {

// A point of the start's own undo, after the update's session was killed at a point of its copy,
// and how the test sees that the undo has reached it, given the replaced files that were old
// before it began; or the rename of a saved copy back into place at which the undo is held.
struct UndoKill {
    const char* name;
    int copy_point;
    std::function<bool(const UpdaterScriptKillTest&, int old_before)> reached;
    int held_at_put_back = 0;
};

std::function<bool(const UpdaterScriptKillTest&, int)> put_back(int files) {
    return [files](const UpdaterScriptKillTest& test, int old_before) {
        return test.old_count() >= std::min(old_before + files, UpdaterScriptKillTest::replaced_files());
    };
}

// Held before the n-th saved copy is renamed back, the program file being the first.
UndoKill held_at(const char* name, int copy_point, int put_back_number) { return {name, copy_point, {}, put_back_number}; }

// A stretch of the undo, the points of it at which it is killed, and how many kills must come in
// its middle.
struct UndoKillStep {
    const char* name;
    std::vector<UndoKill> points;
    int at_least_midway;
};

void PrintTo(const UndoKillStep& step, std::ostream* out) { *out << step.name; }

class UpdaterScriptUndoKillTest : public UpdaterScriptKillTest, public testing::WithParamInterface<UndoKillStep> {};

const UndoKillStep UNDO_KILL_STEPS[] = {
    {"Beginning",
     {{"AtOnce", 40, [](const UpdaterScriptKillTest&, int) { return true; }},
      held_at("BeforeTheProgram", 60, 1), held_at("ProgramPutBack", 92, 2)},
     1},
    {"PuttingBack",
     {held_at("PutBack3", 60, 3), held_at("PutBack12", 70, 12), held_at("PutBack24", 80, 24),
      held_at("PutBackAllButOne", 90, UpdaterScriptKillTest::replaced_files() + 1)},
     4},
    {"Finishing",
     {{"AllPutBack", 92, put_back(UpdaterScriptKillTest::replaced_files())},
      {"AddedRemoved", 85, [](const UpdaterScriptKillTest& test, int) { return test.added_count() == 0; }}},
     0},
};

}  // namespace

// The start's own undo can be killed too (its process group, as the OOM killer or a kill of the
// script does): whatever it had done, its record stays, and the next start finishes the undo from
// the copies still saved, with or without the temporary folder. The undo is marked before its first
// change: a confirmation after that point keeps nothing.
TEST_P(UpdaterScriptUndoKillTest, TheStartsOwnUndoKilledAnywhereIsFinishedByTheNextStart) {
    zelvo::test::UpdateCommandSeams commands;
    const ScopedEnv path("PATH", commands.path().c_str());
    int midway = 0;
    for (std::size_t i = 0; i < GetParam().points.size(); ++i) {
        const UndoKill& point = GetParam().points[i];
        SCOPED_TRACE(std::string("the undo killed ") + point.name + " after the copy was killed at " +
                     std::to_string(point.copy_point));
        prepare(stub("new"));
        ASSERT_TRUE(run_and_kill([&] { return copy_progress() >= point.copy_point; }));
        const auto cut_short = snapshot(places.program_dir);
        const int old_before = old_count();
        const int added_before = added_count();
        const int put_backs_before = commands.put_backs();
        if (point.held_at_put_back > 0) commands.hold_put_back(put_backs_before + point.held_at_put_back);

        RecoveryThread start;
        start.start(recovery_places(), 0ms);
        std::optional<pid_t> group;
        wait_until([&] { return (group = undo_group_of(places.program_dir)) || start.done(); }, 60s);
        // Killed only once the start waits for it: one killed before its first look would end unnoted.
        wait_until([&] { return start.logged("The undo has taken more than") || start.done(); }, 60s);
        if (point.held_at_put_back > 0) {
            ASSERT_TRUE(wait_until([&] { return commands.held() || start.done(); }, 60s));
            ASSERT_TRUE(commands.held());
            // Before the first file of the program folder changes, the undo is on disk.
            EXPECT_TRUE(present(places.state().undoing_mark()));
            EXPECT_EQ(commands.put_backs() - put_backs_before, point.held_at_put_back);
            if (point.held_at_put_back == 1) {
                EXPECT_EQ(old_count(), old_before);
            } else {
                EXPECT_TRUE(program_is_old());
            }
        } else {
            wait_until([&] { return point.reached(*this, old_before) || start.done(); }, 60s);
        }
        if (group) ::kill(-*group, SIGKILL);
        const Recovered killed = start.join();
        // A child that was flushing holds the lock until the flush returns.
        EXPECT_TRUE(wait_until([&] { return !group || ::kill(-*group, 0) != 0; }, 60s));

        const bool recorded = present(places.state().record());
        if (recorded) {
            EXPECT_EQ(killed.outcome, UpdateRecovery::undo_failed);
            EXPECT_EQ(killed.restarts, 0);
            EXPECT_THAT(killed.lines, testing::Contains(HasSubstr("The undo has taken more than 0 s")));
            EXPECT_THAT(killed.lines.back(), HasSubstr("could not be wholly undone (it was ended by signal 9)"));
            // The program goes back first, and what was added only once every replaced file is back.
            if (old_count() > old_before) {
                EXPECT_TRUE(program_is_old());
            }
            if (old_count() < replaced_files()) {
                EXPECT_EQ(added_count(), added_before);
            }
            const auto after = snapshot(places.program_dir);
            if (after != cut_short && after != old_files) ++midway;
        }
        expect_undone_by_the_start(recorded, i % 2 == 1);
    }
    EXPECT_GE(midway, GetParam().at_least_midway);
}

INSTANTIATE_TEST_SUITE_P(Start, UpdaterScriptUndoKillTest, testing::ValuesIn(UNDO_KILL_STEPS),
                         [](const testing::TestParamInfo<UndoKillStep>& info) { return info.param.name; });

// The updater's own undo, after a new program that crashed, fails: its record stays with all that
// undoes the update and what the update added, and the next start finishes it once the cause has gone.
TEST_F(UpdaterScriptTest, TheUpdatersOwnUndoThatFailsLeavesTheRecordForTheNextStart) {
    // It puts a folder where the old logo goes back, then crashes before it says it has started.
    write_program(places.extract_dir() / "zelvo_player",
                  silent_stub("new", "logo=\"${0%/*}/images/logo.png\"\n"
                                     "rm -f \"$logo\" && mkdir \"$logo\" && : > \"$logo/in the way\"\n"
                                     "kill -SEGV $$\n"));
    const auto before = snapshot(places.program_dir);

    run_script();

    EXPECT_EQ(script_status, 1);
    EXPECT_TRUE(wait_until([&] { return fs::exists(report) && read_file(report) == report_of("old", false); }, 20s));
    EXPECT_TRUE(wait_until([&] { return log().find("The old program is started again.") != std::string::npos; }, 20s));
    EXPECT_THAT(log(), HasSubstr("Restart failed: 139"));
    EXPECT_THAT(log(), HasSubstr("The update could not be wholly undone; its record stays in " +
                                 places.state().dir().string() + " for the next start to finish."));
    EXPECT_TRUE(present(places.state().record()));
    EXPECT_EQ(read_file(places.state().saved_dir() / "images" / "logo.png"), "old logo");
    EXPECT_EQ(read_file(places.program), stub("old"));
    EXPECT_EQ(read_file(places.program_dir / "images" / "new $x.png"), "added");

    EXPECT_EQ(recover().outcome, UpdateRecovery::undo_failed);
    fs::remove_all(places.program_dir / "images" / "logo.png");
    const Recovered recovered = recover();
    EXPECT_EQ(recovered.outcome, UpdateRecovery::undone);
    EXPECT_EQ(recovered.restarts, 1);
    EXPECT_EQ(snapshot(places.program_dir), before);
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
}

// The updater alone is killed (a logout that spares the new program's session), and the new program
// then says it has started: it keeps the update itself, so that no later start undoes what runs.
TEST_F(UpdaterScriptKillTest, ANewProgramThatSaysItStartedOnceItsUpdaterIsGoneKeepsTheUpdate) {
    prepare(stub_held_before_saying_so("new"));
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    QProcess script;
    start_script(script);
    ASSERT_TRUE(wait_until([&] { return fs::exists(report.string() + ".started"); }, 60s));
    const fs::path started = read_file(report.string() + ".started");
    Recovered recovered;
    // While its updater runs, the updater keeps the update; another start's record is not its own.
    EXPECT_EQ(zelvo::keep_confirmed_update(recovery_places(), started, recording_seams(recovered)),
              UpdateKeeping::updater_running);
    EXPECT_EQ(zelvo::keep_confirmed_update(recovery_places(), started.parent_path() / "other", recording_seams(recovered)),
              UpdateKeeping::nothing_to_keep);

    const auto group = static_cast<pid_t>(script.processId());
    ::kill(-group, SIGKILL);
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_TRUE(wait_until([&] { return ::kill(-group, 0) != 0; }, 60s));
    release_held_program();
    ASSERT_TRUE(wait_until([&] { return fs::exists(started); }, 20s));

    EXPECT_EQ(zelvo::keep_confirmed_update(recovery_places(), started, recording_seams(recovered)), UpdateKeeping::kept);
    // The killed updater's script goes with the keep; its package went before the new program started.
    EXPECT_THAT(recovered.lines, testing::ElementsAre("What earlier updates left was removed: " + places.script().string(),
                                                      HasSubstr("the update is kept")));
    EXPECT_THAT(temp_left(), testing::IsEmpty());
    expect_new_build();
    EXPECT_FALSE(present(places.confirm_dir()));
    EXPECT_EQ(recover().outcome, UpdateRecovery::nothing_found);
    expect_new_build();
}

// A start that finds a record while the lock is held (an updater copying or waiting for its new
// program, or another start undoing) waits for the lock and changes nothing meanwhile; then it
// looks again: a record left is undone, and with none left the program now in place starts.
TEST_F(UpdaterScriptKillTest, AStartThatMeetsAnUpdateAtWorkWaitsForItAndThenLooksAgain) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "the holder kept the update" : "the holder left the record");
        kill_while_the_new_program_waits(silent_stub("new", HELD));
        const auto cut_short = snapshot(places.program_dir);
        RecoveryThread start;
        std::unique_ptr<UpdateLock> holder = UpdateLock::try_take(places.lock_file());
        ASSERT_TRUE(holder);
        start.start(recovery_places());
        ASSERT_TRUE(wait_until([&] { return start.logged("the start waits for it to end"); }, 60s));
        EXPECT_FALSE(start.done());
        EXPECT_EQ(snapshot(places.program_dir), cut_short);
        EXPECT_TRUE(present(places.state().record()));
        if (kept) {
            write_file(recorded_confirmation(places.state()), "");
            const std::optional<pid_t> keep = zelvo::version_dialog::start_updater_process(
                "/bin/sh",
                {"-c", zelvo::version_dialog::updater_script_text(), "zelvo_player_updater", "keep",
                 places.program_dir.string(), places.state().dir().string(), places.log_file().string(),
                 places.confirm_dir().string()},
                holder->fd());
            ASSERT_TRUE(keep);
            EXPECT_EQ(zelvo::version_dialog::wait_for_updater_process(*keep, 60s), 0);
        }
        holder.reset();
        const Recovered recovered = start.join();

        const std::string waits = "An update is under way in " + places.program_dir.string() +
                                  " (its record and lock are in " + places.state().dir().string() +
                                  "); the start waits for it to end.";
        EXPECT_EQ(recovered.restarts, 1);
        if (kept) {
            EXPECT_EQ(recovered.outcome, UpdateRecovery::update_ended);
            EXPECT_THAT(recovered.lines,
                        testing::ElementsAre(waits, "What earlier updates left was removed: " + places.script().string(),
                                             "The update under way has ended; the program now in place starts: " +
                                                 places.program.string(),
                                             HasSubstr("could not be started (recorded by the test)")));
            expect_new_build();
        } else {
            EXPECT_EQ(recovered.outcome, UpdateRecovery::undone);
            EXPECT_THAT(recovered.lines,
                        testing::ElementsAre(waits, HasSubstr("The update under way has ended and left its record"),
                                             HasSubstr("An update was cut short; it is undone"),
                                             "What earlier updates left was removed: " + places.script().string(),
                                             HasSubstr("the program put back starts"),
                                             HasSubstr("could not be started (recorded by the test)")));
            EXPECT_EQ(snapshot(places.program_dir), old_files);
            EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
        }
        release_held_program();
        fs::remove(hold);
    }
}

// An undo that cannot finish leaves its record with all that undoes the update, and what the update
// added, is logged, and the program starts as it is. Every later start tries once more, and the
// first one after the cause has gone finishes it.
TEST_F(UpdaterScriptKillTest, AnUndoThatFailsLeavesItsRecordAndAStartAfterTheCauseHasGoneFinishesIt) {
    kill_while_the_new_program_waits(silent_stub("new", HELD));
    // A folder where a saved file goes back: the saved file cannot be put there.
    const fs::path blocked = places.program_dir / ManyFiles::name(0);
    fs::remove(blocked);
    write_file(blocked / "in the way", "");
    const int added = added_count();
    ASSERT_EQ(added, ManyFiles::ADDED);

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const Recovered recovered = recover();
        EXPECT_EQ(recovered.outcome, UpdateRecovery::undo_failed);
        EXPECT_EQ(recovered.restarts, 0);
        ASSERT_EQ(recovered.lines.size(), 2u);
        EXPECT_THAT(recovered.lines[1], HasSubstr("could not be wholly undone (status 1); its record stays in " +
                                                  places.state().dir().string() + " for the next start to finish, and " +
                                                  places.log_file().string() + " tells why"));
        EXPECT_EQ(state_left(),
                  (std::vector<std::string>{"added", "record", "saved", "undoing", "zelvo_player_update.lock"}));
        EXPECT_EQ(read_file(places.state().saved_dir() / ManyFiles::name(0)), ManyFiles::bytes("old", 0));
        // The program went back first; what the update added stays while a replaced file is not back.
        EXPECT_TRUE(program_is_old());
        EXPECT_EQ(added_count(), added);
        EXPECT_TRUE(fs::is_directory(places.program_dir / "new empty"));
        for_each_program_file([](const fs::path& file, bool temporary) { EXPECT_FALSE(temporary) << file; });
    }
    // Each start said that the undo did not finish, and why.
    const std::string stays = "The update could not be wholly undone; its record stays in " +
                              places.state().dir().string() + " for the next start to finish.";
    const std::vector<std::string> lines = log_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(stays) == 0; }), 2)
        << log();
    EXPECT_THAT(log(), HasSubstr(ManyFiles::name(0)));

    fs::remove_all(blocked);
    expect_undone_by_the_start(true, false);
    release_held_program();
}

// A new update finds an update cut short: it undoes it with that update's saved files before it
// saves anything of its own, so that what the earlier package replaced and this one does not comes
// back.
TEST_F(UpdaterScriptKillTest, ANewUpdateUndoesAnUpdateCutShortBeforeItsOwnCopy) {
    kill_while_the_new_program_waits(silent_stub("new", HELD));

    run_a_second_update();

    expect_second_over_the_old_build();
    EXPECT_THAT(log_lines(), testing::ElementsAre("An earlier update was cut short; it is undone first.",
                                                  "What the earlier update added was removed and the files it "
                                                  "replaced were put back."));
    release_held_program();
}

// A new update that cannot finish the undo of one cut short copies nothing of its own: the earlier
// record stays for the next try, and the program in place starts again.
TEST_F(UpdaterScriptKillTest, ANewUpdateThatCannotUndoAnUpdateCutShortCopiesNothing) {
    kill_while_the_new_program_waits(silent_stub("new", HELD));
    const fs::path blocked = places.program_dir / ManyFiles::name(0);
    fs::remove(blocked);
    write_file(blocked / "in the way", "");
    const std::string record = read_file(places.state().record());
    fs::remove_all(places.extract_dir());
    write_program(places.extract_dir() / "zelvo_player", stub("second"));
    write_file(places.extract_dir() / "second.txt", "second");
    write_file(places.script(), zelvo::version_dialog::updater_script_text());
    fs::remove(report);

    run_script();

    EXPECT_EQ(script_status, 1);
    EXPECT_EQ(restarted(), report_of("old", false));
    EXPECT_FALSE(fs::exists(places.program_dir / "second.txt"));
    EXPECT_EQ(read_file(places.state().record()), record);
    EXPECT_THAT(log(), HasSubstr("The earlier update could not be wholly undone; its record stays in " +
                                 places.state().dir().string() + " and nothing was copied."));
    fs::remove_all(blocked);
    expect_undone_by_the_start(true, false);
    release_held_program();
}

namespace {

// A new program that stops its updater (its parent) before it says it has started, and names that
// updater and the file by which it said so; then it waits until the test lets it go. The updater is
// held between the new program's confirmation and its keep.
std::string stub_holding_its_updater(const std::string& build) {
    return silent_stub(build, std::string("kill -STOP \"$PPID\"\n"
                                          "printf '%s\\n%s' \"$PPID\" \"$ZELVO_UPDATE_STARTED\" > \"$STUB_REPORT.started.tmp\"\n"
                                          "touch \"$ZELVO_UPDATE_STARTED\"\n"
                                          "mv \"$STUB_REPORT.started.tmp\" \"$STUB_REPORT.started\"\n") +
                                  HELD);
}

// Who comes to an update whose new program has said it started, once its updater is killed alone.
struct ConfirmedKeep {
    const char* name;
    bool start_waits;    // a start made while the updater is held, which waits for its lock
    bool program_first;  // the new program's own keep, before a start made after the kill
};

void PrintTo(const ConfirmedKeep& keep, std::ostream* out) { *out << keep.name; }

class UpdaterScriptConfirmedKeepTest : public UpdaterScriptKillTest,
                                       public testing::WithParamInterface<ConfirmedKeep> {};

const ConfirmedKeep CONFIRMED_KEEPS[] = {
    {"AStartThatWaits", true, false},
    {"AStartJustAfterTheKill", false, false},
    {"TheNewProgramsKeepFirst", false, true},
};

}  // namespace

// A record whose new program has said it started is an update to keep: whoever finds it once the
// updater is gone keeps it, and the folder stays the package's under the program that runs.
TEST_P(UpdaterScriptConfirmedKeepTest, AnUpdateWhoseNewProgramHasStartedIsKeptWhoeverFindsIt) {
    prepare(stub_holding_its_updater("new"));
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    // Before the updater, whose end lets a start that waits go.
    RecoveryThread start;
    QProcess script;
    start_script(script);
    const fs::path said = report.string() + ".started";
    ASSERT_TRUE(wait_until([&] { return fs::exists(said); }, 60s));
    std::istringstream lines(read_file(said));
    std::string updater;
    std::string started;
    std::getline(lines, updater);
    std::getline(lines, started);
    ASSERT_EQ(updater, std::to_string(script.processId()));
    ASSERT_TRUE(present(places.state().record()));

    if (GetParam().start_waits) {
        start.start(recovery_places());
        ASSERT_TRUE(wait_until([&] { return start.logged("the start waits for it to end"); }, 60s));
    }
    ::kill(static_cast<pid_t>(script.processId()), SIGKILL);
    ASSERT_TRUE(script.waitForFinished(60000));
    if (!GetParam().start_waits) {
        // What the updater had started last lets go of the lock as it ends.
        ASSERT_TRUE(wait_until([&] { return UpdateLock::try_take(places.lock_file()) != nullptr; }, 60s));
    }
    Recovered program;
    if (GetParam().program_first) {
        EXPECT_EQ(zelvo::keep_confirmed_update(recovery_places(), started, recording_seams(program)),
                  UpdateKeeping::kept);
    }
    if (!GetParam().start_waits) start.start(recovery_places());
    const Recovered recovered = start.join();

    expect_new_build();
    // Whoever kept it removed the update's confirmation folder.
    EXPECT_FALSE(present(fs::path(started).parent_path()));
    EXPECT_FALSE(present(places.confirm_dir()));
    const std::string kept = "The update was kept; the program in place starts: " + places.program.string();
    if (GetParam().program_first) {
        EXPECT_EQ(recovered.outcome, UpdateRecovery::nothing_found);
        EXPECT_EQ(recovered.restarts, 0);
    } else {
        EXPECT_EQ(recovered.outcome, UpdateRecovery::kept);
        EXPECT_EQ(recovered.restarts, 1);
        EXPECT_THAT(recovered.lines, testing::Contains(HasSubstr("An update whose new program had started was not yet "
                                                                 "kept; it is kept: " + places.program_dir.string())));
        EXPECT_THAT(recovered.lines, testing::Contains(kept));
    }
    EXPECT_THAT(recovered.lines, testing::Each(testing::Not(HasSubstr("undone"))));
    EXPECT_EQ(log(), "");
    release_held_program();
}

INSTANTIATE_TEST_SUITE_P(Killed, UpdaterScriptConfirmedKeepTest, testing::ValuesIn(CONFIRMED_KEEPS),
                         [](const testing::TestParamInfo<ConfirmedKeep>& info) { return info.param.name; });

namespace {

// What comes to an update whose undo a start began before its new program said it started.
enum class AfterTheLateConfirmation { undo_resumed, undo_killed_then_start, program_keeps_then_start, new_update };

struct LateConfirmation {
    const char* name;
    AfterTheLateConfirmation then;
};

void PrintTo(const LateConfirmation& late, std::ostream* out) { *out << late.name; }

class UpdaterScriptLateConfirmationTest : public UpdaterScriptKillTest,
                                          public testing::WithParamInterface<LateConfirmation> {};

const LateConfirmation LATE_CONFIRMATIONS[] = {
    {"TheUndoResumed", AfterTheLateConfirmation::undo_resumed},
    {"TheUndoKilledAndTheNextStart", AfterTheLateConfirmation::undo_killed_then_start},
    {"TheUndoKilledAndTheNewProgramsKeepFirst", AfterTheLateConfirmation::program_keeps_then_start},
    {"TheUndoKilledAndANewUpdate", AfterTheLateConfirmation::new_update},
};

}  // namespace

// The new program is slow to say it started, its updater is killed alone, and a start by hand
// begins the undo; once the program is back, the undo is held, and the new program then says it
// started. Whoever comes next finishes the undo, with the saved copies, and keeps nothing: a keep
// then would leave the old program over the new files, with nothing left to undo them.
TEST_P(UpdaterScriptLateConfirmationTest, AnUndoThatHasBegunIsFinishedHoweverLateTheConfirmation) {
    const fs::path started = kill_updater_of_a_held_new_program();
    ASSERT_FALSE(started.empty());
    // What the kernel holds for the new program that runs, once the undo has replaced its file.
    UpdateRecoveryPlaces new_program = recovery_places();
    new_program.running = test_dirs().root / "the new program that runs";
    fs::create_hard_link(places.program, new_program.running);

    // The undo is held before its second rename, with the program already put back.
    zelvo::test::UpdateCommandSeams commands;
    const ScopedEnv path("PATH", commands.path().c_str());
    commands.hold_put_back(2);
    RecoveryThread start;
    start.start(recovery_places());
    ASSERT_TRUE(wait_until([&] { return commands.held(); }, 60s));
    EXPECT_TRUE(program_is_old());
    EXPECT_TRUE(present(places.state().undoing_mark()));

    release_held_program();
    ASSERT_TRUE(wait_until([&] { return fs::exists(started); }, 20s));
    Recovered program;
    EXPECT_EQ(zelvo::keep_confirmed_update(new_program, started, recording_seams(program)), UpdateKeeping::being_undone);
    EXPECT_THAT(program.lines, testing::ElementsAre("This program's update is being undone, as its undo had begun "
                                                    "before the program said it started; nothing is kept."));

    Recovered finished;
    const AfterTheLateConfirmation then = GetParam().then;
    if (then == AfterTheLateConfirmation::undo_resumed) {
        commands.release();
        finished = start.join();
    } else {
        std::optional<pid_t> group;
        ASSERT_TRUE(wait_until([&] { return (group = undo_group_of(places.program_dir)).has_value(); }, 60s));
        ::kill(-*group, SIGKILL);
        const Recovered killed = start.join();
        EXPECT_TRUE(wait_until([&] { return ::kill(-*group, 0) != 0; }, 60s));
        EXPECT_EQ(killed.outcome, UpdateRecovery::undo_failed);
        ASSERT_TRUE(present(places.state().record()));
        const auto killed_at = snapshot(places.program_dir);
        const std::vector<std::string> state_killed_at = state_left();

        if (then == AfterTheLateConfirmation::program_keeps_then_start) {
            program.lines.clear();
            EXPECT_EQ(zelvo::keep_confirmed_update(new_program, started, recording_seams(program)),
                      UpdateKeeping::being_undone);
            EXPECT_THAT(program.lines, testing::ElementsAre(HasSubstr("nothing is kept")));
            EXPECT_EQ(snapshot(places.program_dir), killed_at);
            EXPECT_EQ(state_left(), state_killed_at);
        }
        if (then != AfterTheLateConfirmation::new_update) finished = recover();
    }

    if (then == AfterTheLateConfirmation::new_update) {
        run_a_second_update();

        expect_second_over_the_old_build();
        EXPECT_THAT(log_lines(), testing::IsSupersetOf({"The undo of an earlier update cut short had begun; it is "
                                                        "finished first.",
                                                        "What the earlier update added was removed and the files it "
                                                        "replaced were put back."}));
    } else {
        EXPECT_EQ(finished.outcome, UpdateRecovery::undone);
        EXPECT_EQ(finished.restarts, 1);
        EXPECT_THAT(finished.lines, testing::Each(testing::Not(HasSubstr("kept"))));
        if (then != AfterTheLateConfirmation::undo_resumed) {
            EXPECT_THAT(finished.lines, testing::Contains(HasSubstr("An update was cut short; it is undone, as its "
                                                                    "undo had begun: " + places.program_dir.string())));
        }
        EXPECT_EQ(snapshot(places.program_dir), old_files);
        EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    }
    const auto finished_at = snapshot(places.program_dir);
    // However late, its keep keeps nothing: the program in place is no longer the one that runs.
    program.lines.clear();
    EXPECT_EQ(zelvo::keep_confirmed_update(new_program, started, recording_seams(program)), UpdateKeeping::being_undone);
    EXPECT_THAT(program.lines, testing::ElementsAre(HasSubstr("This program's update was undone before it said it started")));
    EXPECT_EQ(snapshot(places.program_dir), finished_at);
    EXPECT_EQ(recover().outcome, UpdateRecovery::nothing_found);
}

INSTANTIATE_TEST_SUITE_P(Start, UpdaterScriptLateConfirmationTest, testing::ValuesIn(LATE_CONFIRMATIONS),
                         [](const testing::TestParamInfo<LateConfirmation>& info) { return info.param.name; });

// The updater's keep whose record cannot be renamed (a folder stands at the name it is renamed to)
// says why and ends with a failure, as does the new program's own keep; the record stays with the
// start confirmation, and the first start after the cause has gone keeps the update.
TEST_F(UpdaterScriptKillTest, AKeepThatCannotDropItsRecordFailsAndALaterStartKeepsTheUpdate) {
    const fs::path in_the_way = places.state().kept_mark();
    prepare(silent_stub("new", std::string("mkdir \"${0%/*}/.zelvo_player_update/kept\"\n"
                                           "printf %s \"$ZELVO_UPDATE_STARTED\" > \"$STUB_REPORT.started.tmp\"\n"
                                           "mv \"$STUB_REPORT.started.tmp\" \"$STUB_REPORT.started\"\n"
                                           "touch \"$ZELVO_UPDATE_STARTED\"\n") +
                                   HELD));
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);

    run_script();

    EXPECT_NE(script_status, 0);
    EXPECT_THAT(log(),
                HasSubstr("The update could not be kept; its record stays in " + places.state().dir().string() + "."));
    EXPECT_THAT(log(), HasSubstr(".zelvo_player_update/kept"));
    const fs::path started = read_file(report.string() + ".started");
    EXPECT_TRUE(fs::exists(started));
    EXPECT_EQ(state_left(), (std::vector<std::string>{"added", "kept", "record", "saved", "zelvo_player_update.lock"}));

    Recovered program;
    EXPECT_EQ(zelvo::keep_confirmed_update(recovery_places(), started, recording_seams(program)),
              UpdateKeeping::failed);
    EXPECT_THAT(program.lines, testing::ElementsAre("The update could not be kept (status 1); " +
                                                    places.log_file().string() + " tells why."));
    const Recovered failed = recover();
    EXPECT_EQ(failed.outcome, UpdateRecovery::keep_failed);
    EXPECT_EQ(failed.restarts, 0);
    EXPECT_THAT(failed.lines.back(), HasSubstr("The update could not be kept (status 1); its record stays in " +
                                               places.state().dir().string() + " for the next start to keep"));

    fs::remove(in_the_way);
    const Recovered recovered = recover();
    EXPECT_EQ(recovered.outcome, UpdateRecovery::kept);
    EXPECT_EQ(recovered.restarts, 1);
    expect_new_build();
    EXPECT_FALSE(present(places.confirm_dir()));
    release_held_program();
}

// An undo that cannot finish has put the program back first: a start that runs the new program's
// file, which the undo replaced, starts the program put back in its place, once.
TEST_F(UpdaterScriptKillTest, AnUndoThatCannotFinishStartsTheProgramPutBackWhenTheStartRunsTheFileItReplaced) {
    kill_while_the_new_program_waits(silent_stub("new", HELD));
    const fs::path blocked = places.program_dir / ManyFiles::name(0);
    fs::remove(blocked);
    write_file(blocked / "in the way", "");
    // What the kernel holds for a process that runs the new program's file.
    const fs::path running = test_dirs().root / "the new program that runs";
    fs::create_hard_link(places.program, running);
    UpdateRecoveryPlaces start_places = recovery_places();
    start_places.running = running;

    Recovered recovered;
    recovered.outcome = zelvo::recover_cut_short_update(start_places, recording_seams(recovered));

    EXPECT_EQ(recovered.outcome, UpdateRecovery::undo_failed);
    EXPECT_EQ(recovered.restarts, 1);
    EXPECT_TRUE(program_is_old());
    EXPECT_TRUE(present(places.state().record()));
    ASSERT_EQ(recovered.lines.size(), 4u);
    EXPECT_THAT(recovered.lines[1], HasSubstr("could not be wholly undone (status 1)"));
    EXPECT_THAT(recovered.lines[1], testing::Not(HasSubstr("The program starts as it is.")));
    EXPECT_EQ(recovered.lines[2], "The file this start runs is no longer the program in place; the program now in "
                                  "place starts: " + places.program.string());
    EXPECT_THAT(recovered.lines[3], HasSubstr("could not be started (recorded by the test)"));
    release_held_program();
}

// A new update that finds an earlier update whose new program had said it started keeps that update
// before its own copy: what this package does not replace stays the earlier package's.
TEST_F(UpdaterScriptKillTest, ANewUpdateKeepsAnEarlierUpdateWhoseNewProgramHadStarted) {
    const fs::path started = kill_updater_of_a_held_new_program();
    ASSERT_FALSE(started.empty());
    release_held_program();
    ASSERT_TRUE(wait_until([&] { return fs::exists(started); }, 20s));

    run_a_second_update();

    for (int i = 1; i < ManyFiles::COUNT; ++i)
        EXPECT_EQ(read_file(places.program_dir / ManyFiles::name(i)), ManyFiles::bytes("new", i)) << i;
    for (int i = 0; i < ManyFiles::ADDED; ++i)
        EXPECT_EQ(read_file(places.program_dir / ManyFiles::added_name(i)), ManyFiles::bytes("new", i)) << i;
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    // The earlier update's confirmation folder went with its keep, this one's with its own.
    EXPECT_FALSE(present(places.confirm_dir()));
    EXPECT_THAT(log_lines(), testing::ElementsAre("An earlier update whose new program had started was not yet kept; "
                                                  "it is kept first."));
}

// A start from a launcher whose TMPDIR is not the one the update ran with, or that has no private
// temporary folder it can use (a file in its place), looks for start confirmations where none is:
// an update cut short in the middle of its copy is still undone whole, nothing staged is left, and
// the record goes.
TEST_F(UpdaterScriptKillTest, AStartThatLooksForConfirmationsElsewhereUndoesAnUpdateCutShortWhole) {
    for (const bool private_folder : {true, false}) {
        SCOPED_TRACE(private_folder ? "another private temporary folder" : "no private temporary folder");
        prepare(stub("new"));
        ASSERT_TRUE(run_and_kill([&] { return copy_progress() >= ManyFiles::COUNT; }));
        ASSERT_GT(old_count(), 0);

        const Recovered recovered = recover_from_another_launcher(private_folder);

        EXPECT_EQ(recovered.outcome, UpdateRecovery::undone);
        EXPECT_EQ(recovered.restarts, 1);
        // Byte for byte and mode for mode, no temporary name among them.
        EXPECT_EQ(snapshot(places.program_dir), old_files);
        EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
        EXPECT_THAT(recovered.lines, testing::Contains(HasSubstr("so the update counts as not confirmed and is undone")));
    }
}

// The new program had said it started, in the private folder of its updater, which was then killed
// before its keep; a start with another TMPDIR cannot see that, and undoes the update whole: the
// folder is wholly old, never part old and part new.
TEST_F(UpdaterScriptKillTest, AConfirmedUpdateCutBeforeItsKeepIsWholeForAStartWithAnotherTemporaryFolder) {
    prepare(stub_holding_its_updater("new"));
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    QProcess script;
    start_script(script);
    const fs::path said = report.string() + ".started";
    ASSERT_TRUE(wait_until([&] { return fs::exists(said); }, 60s));
    ::kill(static_cast<pid_t>(script.processId()), SIGKILL);
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_TRUE(wait_until([&] { return UpdateLock::try_take(places.lock_file()) != nullptr; }, 60s));
    ASSERT_TRUE(fs::exists(recorded_confirmation(places.state())));

    const Recovered recovered = recover_from_another_launcher(true);

    EXPECT_EQ(recovered.outcome, UpdateRecovery::undone);
    EXPECT_EQ(snapshot(places.program_dir), old_files);
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    release_held_program();
}

// Putting the saved copies back needs no room on the disk: with every copy failing for want of room,
// the start's undo of an update cut short mid-copy still ends wholly old.
TEST_F(UpdaterScriptKillTest, AStartsUndoNeedsNoRoomOnTheDisk) {
    zelvo::test::UpdateCommandSeams commands;
    prepare(stub("new"));
    ASSERT_TRUE(run_and_kill([&] { return copy_progress() >= 2 * ManyFiles::COUNT; }));
    commands.run_out_of_room();
    const ScopedEnv path("PATH", commands.path().c_str());

    expect_undone_by_the_start(true, false);
}

// A copy that runs out of room (its first file beside its target cannot be written) is undone by the
// updater at once, with the room its own temporary names took given back first and nothing copied,
// and the old program starts again.
TEST_F(UpdaterScriptKillTest, ACopyThatRunsOutOfRoomIsUndoneWholeByItsUpdater) {
    zelvo::test::UpdateCommandSeams commands;
    prepare(stub("new"));
    commands.run_out_of_room();
    {
        const ScopedEnv path("PATH", commands.path().c_str());
        run_script();
    }

    EXPECT_EQ(script_status, 1);
    EXPECT_EQ(restarted(), report_of("old", false));
    EXPECT_THAT(log(), HasSubstr("No space left on device"));
    EXPECT_THAT(log(), HasSubstr("What the copy added was removed and the replaced files were put back; the program "
                                 "starts as it was."));
    EXPECT_EQ(snapshot(places.program_dir), old_files);
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
}

namespace {

// What undoes an update, left damaged: names that no update writes, or a link in place of a part.
struct DamagedState {
    const char* name;
    // Given the folder of the program's update, and a folder beside the program folder.
    std::function<void(const UpdateState&, const fs::path& outside)> damage;
    std::string why;  // in what the start or the update log says
    bool recorded = true;
    bool undo_begun = false;  // a start would undo it even when its new program had said it started
};

void PrintTo(const DamagedState& state, std::ostream* out) { *out << state.name; }

class UpdaterScriptDamagedStateTest : public UpdaterScriptTest, public testing::WithParamInterface<DamagedState> {};

fs::path outside_of(const UpdateState& state) { return state.dir().parent_path().parent_path() / "outside"; }

// The folder below which the updater makes each update's own for its start confirmation.
fs::path confirm_dir_of(const UpdateState& state) {
    return state.dir().parent_path().parent_path() / "tmp" / zelvo::version_dialog::CONFIRM_DIR_NAME;
}

// What the update cut short left, as the updater writes it: the record names the program, its start
// confirmation and the package's files, and the list what the package added.
std::vector<std::string> RECORD = {"./zelvo_player", "", "./zelvo_player", "./images/new.png"};
std::vector<std::string> ADDED = {"./images/new.png"};

std::function<void(const UpdateState&, const fs::path&)> names_in_added(const std::string& name) {
    return [name](const UpdateState& state, const fs::path&) {
        std::vector<std::string> added = ADDED;
        added.push_back(name);
        write_file(state.added_list(), nul_list(added));
    };
}

// The part moved beside the program folder, and a link to it in its place.
void link_in_place(const fs::path& part, const fs::path& outside) {
    fs::rename(part, outside / part.filename());
    fs::create_symlink(outside / part.filename(), part);
}

std::function<void(const UpdateState&, const fs::path&)> linked(fs::path (UpdateState::*part)() const) {
    return [part](const UpdateState& state, const fs::path& outside) { link_in_place((state.*part)(), outside); };
}

const DamagedState DAMAGED_STATES[] = {
    {"AddedNamesAFileAbove", names_in_added("./../outside/x"), "It names a path that no update writes: ./../outside/x"},
    {"AddedNamesAnAbsolutePath",
     [](const UpdateState& state, const fs::path& outside) { names_in_added((outside / "x").string())(state, outside); },
     "It names a path that no update writes: /"},
    {"AddedNamesTheUpdatesOwnFolder", names_in_added("./.zelvo_player_update"),
     "It names a path that no update writes: ./.zelvo_player_update"},
    {"RecordNamesAFileAbove",
     [](const UpdateState& state, const fs::path&) {
         std::string record = read_file(state.record());
         write_file(state.record(), record + nul_list({"./../outside/x"}));
     },
     "It names a path that no update writes: ./../outside/x"},
    {"ProgramNamedAbove",
     [](const UpdateState& state, const fs::path&) {
         const std::string record = read_file(state.record());
         write_file(state.record(), "./../outside/x" + record.substr(record.find('\0')));
         // The copy an undo would put there, named the same way below saved/.
         write_file(state.dir() / "outside" / "x", "saved bytes");
     },
     "It names a path that no update writes: ./../outside/x"},
    {"SavedIsALink", linked(&UpdateState::saved_dir), "saved is a symbolic link."},
    {"AddedListIsALink", linked(&UpdateState::added_list), "added is a symbolic link."},
    {"RecordIsALink", linked(&UpdateState::record), "record is a symbolic link."},
    {"StateFolderIsALink", [](const UpdateState& state, const fs::path& outside) { link_in_place(state.dir(), outside); },
     ".zelvo_player_update is a symbolic link"},
    {"UndoMarkIsALink",
     [](const UpdateState& state, const fs::path& outside) {
         write_file(state.undoing_mark(), "");
         link_in_place(state.undoing_mark(), outside);
     },
     "undoing is a symbolic link.", true, true},
    {"LeftoversWithSavedALink",
     [](const UpdateState& state, const fs::path& outside) {
         fs::remove(state.record());
         write_file(state.record_written(), "");
         linked(&UpdateState::saved_dir)(state, outside);
     },
     "saved is a symbolic link.", false},
};

// Every path below the folder, link or not, with its bytes and mode, sorted.
std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string what = entry.is_symlink()   ? "-> " + fs::read_symlink(entry.path()).string()
                           : entry.is_directory() ? std::string("/")
                                                  : read_file(entry.path());
        const auto mode = static_cast<unsigned>(fs::symlink_status(entry.path()).permissions()) & 07777;
        out.emplace_back(fs::relative(entry.path(), folder).string(), what + " mode " + std::to_string(mode));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// The undo, the keep and the removal of leftovers act only on names below the program folder: what
// names another place, or a link in place of a part of what undoes the update, is left as it is,
// nothing is changed anywhere, and the start says why and goes on; a new update copies nothing.
TEST_P(UpdaterScriptDamagedStateTest, NothingIsChangedAndTheRecordStays) {
    const UpdateState state = places.state();
    const fs::path outside = outside_of(state);
    const fs::path confirmation = confirm_dir_of(state) / "Ab12Cd" / "started";
    enum class Finder { start_undoing, start_keeping, new_update };
    const std::vector<Finder> finders = GetParam().recorded
                                            ? std::vector<Finder>{Finder::start_undoing, Finder::start_keeping, Finder::new_update}
                                            : std::vector<Finder>{Finder::start_undoing};
    for (const Finder finder : finders) {
        SCOPED_TRACE(finder == Finder::start_undoing   ? "a start that would undo it"
                     : finder == Finder::start_keeping ? "a start that would keep it"
                                                       : "a new update");
        fs::remove_all(state.dir());
        fs::remove_all(outside);
        fs::remove(places.log_file());
        fs::remove_all(confirm_dir_of(state));
        write_program(places.program, stub("new"));
        write_file(places.program_dir / "images" / "new.png", "added");
        write_program(state.saved_dir() / "zelvo_player", stub("old"));
        write_file(state.lock_file(), "");
        write_file(state.added_list(), nul_list(ADDED));
        std::vector<std::string> record = RECORD;
        record[1] = confirmation.string();
        if (finder == Finder::start_keeping) write_file(confirmation, "");
        write_file(state.record(), nul_list(record));
        write_file(outside / "x", "outside bytes");
        write_file(outside / ".x.zelvo-update", "outside bytes too");
        GetParam().damage(state, outside);
        const auto program_before = snapshot(places.program_dir);
        const auto state_before = tree_of(state.dir());
        const auto outside_before = tree_of(outside);

        std::string said;
        if (finder == Finder::new_update) {
            write_file(places.script(), zelvo::version_dialog::updater_script_text());
            run_script();
            EXPECT_EQ(script_status, 1);
            EXPECT_THAT(log(), HasSubstr("What undoes an earlier update in " + state.dir().string() +
                                         " looks damaged, so it was left as it is and nothing was copied."));
            // The program in place is started again, as after any update that copied nothing.
            EXPECT_EQ(restarted(), report_of("new", false));
            fs::remove(report);
        } else {
            const Recovered recovered = recover();
            EXPECT_EQ(recovered.outcome, UpdateRecovery::state_damaged);
            EXPECT_EQ(recovered.restarts, 0);
            ASSERT_FALSE(recovered.lines.empty());
            said = recovered.lines.back();
            const bool keeping = finder == Finder::start_keeping && !GetParam().undo_begun;
            EXPECT_THAT(said, HasSubstr(!GetParam().recorded ? "cannot be removed, as they look damaged"
                                        : keeping            ? "cannot be kept, as its record looks damaged"
                                                             : "cannot be undone, as its record looks damaged"));
            EXPECT_THAT(said, HasSubstr("Nothing was changed"));
        }
        EXPECT_THAT(said + log(), HasSubstr(GetParam().why));
        EXPECT_EQ(snapshot(places.program_dir), program_before);
        EXPECT_EQ(tree_of(state.dir()), state_before);
        EXPECT_EQ(tree_of(outside), outside_before);
        EXPECT_EQ(fs::exists(confirmation), finder == Finder::start_keeping);
    }
}

INSTANTIATE_TEST_SUITE_P(Record, UpdaterScriptDamagedStateTest, testing::ValuesIn(DAMAGED_STATES),
                         [](const testing::TestParamInfo<DamagedState>& info) { return info.param.name; });

namespace {

// A start confirmation that the record names where no start of this temporary folder looks for one;
// a file stands there, as if a new program had made it.
struct Unconfirmed {
    const char* name;
    std::function<fs::path(const fs::path& confirm_dir, const fs::path& outside)> named;
};

void PrintTo(const Unconfirmed& unconfirmed, std::ostream* out) { *out << unconfirmed.name; }

class UpdaterScriptUnconfirmedTest : public UpdaterScriptTest, public testing::WithParamInterface<Unconfirmed> {};

const Unconfirmed UNCONFIRMED[] = {
    {"AnotherFile", [](const fs::path&, const fs::path& outside) { return outside / "hostname"; }},
    {"AnotherTemporaryFolder",
     [](const fs::path&, const fs::path& outside) {
         return outside / "tmp" / zelvo::version_dialog::CONFIRM_DIR_NAME / "Ab12Cd" / "started";
     }},
    {"TheFolderOfAllUpdates", [](const fs::path& confirm_dir, const fs::path&) { return confirm_dir / "started"; }},
    {"BelowTheUpdatesFolder",
     [](const fs::path& confirm_dir, const fs::path&) { return confirm_dir / "Ab12Cd" / "in" / "started"; }},
    {"NotNamedStarted", [](const fs::path& confirm_dir, const fs::path&) { return confirm_dir / "Ab12Cd" / "hostname"; }},
    {"ThroughADotDotPart",
     [](const fs::path& confirm_dir, const fs::path&) { return confirm_dir / "Ab12Cd" / ".." / "Cd34Ef" / "started"; }},
    {"WithALineBreak", [](const fs::path&, const fs::path& outside) { return outside / "line\nbreak" / "started"; }},
};

}  // namespace

// Only a confirmation where this start looks for one counts. One named anywhere else (the private
// folder of a launcher with another TMPDIR, a file of the system) confirms nothing and is no damage
// either: the update counts as not confirmed and is undone, by a start or a new update, each log
// says so on one line, nothing says it is kept, and the file named is left alone.
TEST_P(UpdaterScriptUnconfirmedTest, TheUpdateIsUndone) {
    const fs::path outside = test_dirs().root / "outside";
    const fs::path named = GetParam().named(places.confirm_dir(), outside);
    for (const bool by_a_new_update : {false, true}) {
        SCOPED_TRACE(by_a_new_update ? "a new update" : "a start");
        fs::remove(places.log_file());
        write_file(named, "");
        const auto before = snapshot(places.program_dir);
        leave_update_cut_short(named);

        if (by_a_new_update) {
            // The start before removed what the update of the fixture had left in the temporary folder.
            write_program(places.extract_dir() / "zelvo_player", stub("new"));
            write_file(places.extract_dir() / "images" / "logo.png", "new logo");
            write_file(places.package(), "package bytes");
            write_file(places.script(), zelvo::version_dialog::updater_script_text());
            run_script();
            EXPECT_EQ(script_status, 0) << log();
            EXPECT_EQ(restarted(), report_of("new", true));
            EXPECT_THAT(log_lines(), testing::Contains("An earlier update was cut short; it is undone first."));
            EXPECT_FALSE(present(places.program_dir / "images" / "new $x.png.zelvo-update"));
            fs::remove(report);
        } else {
            const Recovered recovered = recover();
            EXPECT_EQ(recovered.outcome, UpdateRecovery::undone);
            EXPECT_EQ(recovered.restarts, 1);
            EXPECT_EQ(snapshot(places.program_dir), before);
            EXPECT_THAT(recovered.lines,
                        testing::Contains(HasSubstr("The update's start confirmation is not where this start looks for it "
                                                    "(it looks in " + places.confirm_dir().string() +
                                                    "), so the update counts as not confirmed and is undone.")));
            EXPECT_THAT(recovered.lines, testing::Each(testing::Not(HasSubstr("kept"))));
            EXPECT_THAT(recovered.lines, testing::Each(testing::Not(HasSubstr("\n"))));
        }
        EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
        EXPECT_THAT(log_lines(), testing::Contains(HasSubstr("so the update counts as not confirmed and is undone.")));
        // Every line of the update log begins with its time: a name never splits one.
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);) EXPECT_THAT(line, testing::MatchesRegex("20[0-9][0-9]-.*")) << log();
        EXPECT_THAT(log(), testing::Not(HasSubstr("kept")));
        // A file elsewhere is left alone; one in the folder of the start confirmations goes with what
        // the update left there, once a start finds that no update runs.
        const fs::path confirm_dir = places.confirm_dir();
        const fs::path normal = named.lexically_normal();
        const bool in_confirm_dir = std::mismatch(confirm_dir.begin(), confirm_dir.end(), normal.begin(), normal.end())
                                        .first == confirm_dir.end();
        EXPECT_EQ(fs::exists(named), by_a_new_update || !in_confirm_dir);
    }
}

INSTANTIATE_TEST_SUITE_P(Record, UpdaterScriptUnconfirmedTest, testing::ValuesIn(UNCONFIRMED),
                         [](const testing::TestParamInfo<Unconfirmed>& info) { return info.param.name; });

// A start that has no private temporary folder it can use (a file stands where it would be) cannot
// tell a start confirmation from any other file: the update counts as not confirmed and is undone,
// and the app log says why in plain words.
TEST_F(UpdaterScriptTest, AStartWithoutAPrivateTemporaryFolderUndoesTheUpdate) {
    const fs::path started = places.confirm_dir() / "Ab12Cd" / "started";
    write_file(started, "");
    leave_update_cut_short(started);

    const Recovered recovered = recover_from_another_launcher(false);

    EXPECT_EQ(recovered.outcome, UpdateRecovery::undone);
    EXPECT_EQ(read_file(places.program), stub("old"));
    EXPECT_FALSE(present(places.program_dir / "images" / "new $x.png"));
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    EXPECT_THAT(recovered.lines, testing::Contains(HasSubstr("is not where this start looks for it (the private "
                                                             "temporary folder cannot be used)")));
    EXPECT_THAT(recovered.lines, testing::Each(testing::Not(HasSubstr("kept"))));
    EXPECT_THAT(recovered.lines, testing::Each(testing::Not(HasSubstr("/dev/null"))));
    EXPECT_TRUE(fs::exists(started));
}

// An rm first on the path that refuses to remove saved copies once the record is renamed to the
// kept mark, as a disk error would.
namespace {

fs::path rm_failing_after_a_keep() {
    const fs::path folder = test_dirs().root / "rm failing after a keep";
    write_program(folder / "rm", "#!/bin/sh\n"
                                 "for name do\n"
                                 "    case $name in\n"
                                 "    */.zelvo_player_update/saved)\n"
                                 "        if [ -e \"${name%/saved}/kept\" ]; then\n"
                                 "            echo \"rm: cannot remove '$name': Input/output error\" >&2\n"
                                 "            exit 1\n"
                                 "        fi ;;\n"
                                 "    esac\n"
                                 "done\n"
                                 "exec /bin/rm \"$@\"\n");
    return folder;
}

}  // namespace

// A keep whose record is renamed to its mark has kept the update: when what would have undone it
// cannot all be removed, the updater's and the start's keep say what is left, not that the record
// stays, the program in place runs, and the next start removes the rest.
TEST_F(UpdaterScriptTest, AKeepThatCannotRemoveWhatWouldHaveUndoneItSaysWhatIsLeft) {
    const std::string path = rm_failing_after_a_keep().string() + ":" + std::getenv("PATH");
    const UpdateState state = places.state();
    {
        const ScopedEnv failing("PATH", path.c_str());
        run_script();
    }
    EXPECT_EQ(script_status, 1);
    EXPECT_EQ(restarted(), report_of("new", true));
    EXPECT_THAT(log(), HasSubstr("The update was kept, but what would have undone it is left: " +
                                 state.saved_dir().string() + " " + state.added_list().string() + " " +
                                 state.kept_mark().string() + ". rm: cannot remove"));
    EXPECT_THAT(log(), testing::Not(HasSubstr("record stays")));
    EXPECT_EQ(state_left(), (std::vector<std::string>{"added", "kept", "saved", "zelvo_player_update.lock"}));
    EXPECT_FALSE(present(places.confirm_dir()));
    Recovered recovered = recover();
    EXPECT_EQ(recovered.outcome, UpdateRecovery::leftovers_removed);
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});

    // An update whose new program has said it started, its updater killed.
    const fs::path started = places.confirm_dir() / "Ab12Cd" / "started";
    write_file(started, "");
    leave_update_cut_short(started);
    fs::remove(places.log_file());
    {
        const ScopedEnv failing("PATH", path.c_str());
        recovered = recover();
    }
    EXPECT_EQ(recovered.outcome, UpdateRecovery::kept);
    EXPECT_EQ(recovered.restarts, 1);
    EXPECT_THAT(recovered.lines, testing::Contains("The update was kept, but what would have undone it is left in " +
                                                   state.dir().string() + " (status 1); the next start removes it, and " +
                                                   places.log_file().string() + " tells why."));
    EXPECT_THAT(log(), HasSubstr("The update was kept, but what would have undone it is left: " +
                                 state.saved_dir().string()));
    EXPECT_FALSE(present(started.parent_path()));
    EXPECT_EQ(recover().outcome, UpdateRecovery::leftovers_removed);
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    EXPECT_EQ(read_file(places.program), stub("new"));
}

// The new program says it started only inside its update's own folder, never through a link: a
// file reached through one confirms nothing, neither for the start nor for the script's keep, and
// the update is undone; what the link leads to stays.
TEST_F(UpdaterScriptTest, AConfirmationReachedThroughALinkDoesNotCount) {
    const fs::path elsewhere = test_dirs().root / "elsewhere";
    write_file(elsewhere / "started", "");
    fs::create_directories(places.confirm_dir());
    fs::create_symlink(elsewhere, places.confirm_dir() / "Ab12Cd");
    leave_update_cut_short(places.confirm_dir() / "Ab12Cd" / "started");

    const Recovered recovered = recover();

    EXPECT_EQ(recovered.outcome, UpdateRecovery::undone);
    EXPECT_EQ(recovered.restarts, 1);
    EXPECT_THAT(recovered.lines, testing::Each(testing::Not(HasSubstr("kept"))));
    EXPECT_EQ(read_file(places.program), stub("old"));
    EXPECT_FALSE(present(places.program_dir / "images" / "new $x.png"));
    EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
    EXPECT_TRUE(fs::exists(elsewhere / "started"));

    // The script's keep refuses it too.
    leave_update_cut_short(places.confirm_dir() / "Ab12Cd" / "started");
    write_file(places.state().lock_file(), "");
    const std::unique_ptr<UpdateLock> lock = UpdateLock::try_take(places.lock_file());
    ASSERT_TRUE(lock);
    const std::optional<pid_t> keep = zelvo::version_dialog::start_updater_process(
        "/bin/sh",
        {"-c", zelvo::version_dialog::updater_script_text(), "zelvo_player_updater", "keep",
         places.program_dir.string(), places.state().dir().string(), places.log_file().string(),
         places.confirm_dir().string()},
        lock->fd());
    ASSERT_TRUE(keep);
    EXPECT_EQ(zelvo::version_dialog::wait_for_updater_process(*keep, 60s), zelvo::version_dialog::UPDATER_NOT_TO_KEEP);
    EXPECT_THAT(log(), HasSubstr("has not said that it started"));
    EXPECT_TRUE(present(places.state().record()));
}

// A link standing at a temporary name, left by an undo cut short or put there by anyone who can
// write the folder, is replaced: the copy never writes through it.
TEST_F(UpdaterScriptTest, ALinkAtATemporaryNameIsReplacedAndItsTargetLeftAlone) {
    const fs::path outside = test_dirs().root / "outside.png";
    write_file(outside, "outside bytes");
    fs::create_symlink(outside, places.program_dir / "images" / ".logo.png.zelvo-update");
    fs::create_symlink(outside, places.program_dir / "images" / ".new $x.png.zelvo-update");

    run_script();

    EXPECT_EQ(script_status, 0) << log();
    EXPECT_EQ(read_file(outside), "outside bytes");
    EXPECT_FALSE(fs::is_symlink(places.program_dir / "images" / "logo.png"));
    EXPECT_EQ(read_file(places.program_dir / "images" / "logo.png"), "new logo");
    EXPECT_EQ(read_file(places.program_dir / "images" / "new $x.png"), "added");
    for (const auto& entry : fs::recursive_directory_iterator(places.program_dir))
        EXPECT_THAT(entry.path().filename().string(), testing::Not(HasSubstr("zelvo-update"))) << entry.path();
}

// Started as the version dialog starts it, the updater hands the programs it starts their standard
// streams alone, and the signals of a program started from a desktop.
TEST_F(UpdaterScriptTest, TheRestartedProgramGetsItsStandardStreamsAloneAndDefaultSignals) {
    const fs::path descriptors = test_dirs().root / "descriptors";
    write_program(places.extract_dir() / "zelvo_player",
                  "#!/bin/sh\ntouch \"$ZELVO_UPDATE_STARTED\"\nexec \"$DESCRIPTOR_REPORT\" \"$DESCRIPTOR_FILE\"\n");
    const ScopedEnv program("DESCRIPTOR_REPORT", ZELVO_BINARY_DIR "/bin/descriptor_report");
    const ScopedEnv file("DESCRIPTOR_FILE", descriptors.c_str());
    fs::create_directories(places.state().dir());
    const std::unique_ptr<UpdateLock> lock = UpdateLock::try_take(places.lock_file());
    ASSERT_TRUE(lock);
    // This process's own: a descriptor without close-on-exec, and signals a shell's job would ignore.
    const int leaked = ::open("/dev/null", O_RDONLY);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_int {};
    struct sigaction old_quit {};
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);

    std::vector<std::string> arguments;
    for (const QString& argument : zelvo::version_dialog::updater_arguments(
             places, QString::fromStdString(places.script().string()), bounds))
        arguments.push_back(argument.toStdString());
    const std::optional<pid_t> updater = zelvo::version_dialog::start_updater_process("/bin/sh", arguments, lock->fd());
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    ::close(leaked);
    ASSERT_TRUE(updater);
    EXPECT_EQ(zelvo::version_dialog::wait_for_updater_process(*updater, 120s), 0) << log();

    ASSERT_TRUE(wait_until([&] { return fs::exists(descriptors); }, 20s));
    const zelvo::test::DescriptorReport restarted = zelvo::test::read_descriptor_report(descriptors);
    EXPECT_EQ(restarted.descriptors, "0 1 2");
    EXPECT_EQ(restarted.ignored & (1ULL << (SIGINT - 1)), 0u) << std::hex << restarted.ignored;
    EXPECT_EQ(restarted.ignored & (1ULL << (SIGQUIT - 1)), 0u) << std::hex << restarted.ignored;
    EXPECT_TRUE(saved_files_dropped());
}

// What an update leaves without a record is removed by the next start, which says what left it:
// copies saved for a copy that never began (the updater killed while it saved them), or the files of
// an update kept or undone whose clean-up was cut short. A start that finds nothing makes nothing,
// so a read-only program folder starts as before.
TEST_F(UpdaterScriptTest, TheStartRemovesWhatAnUpdateLeftWithoutARecordAndOtherwiseMakesNothing) {
    const auto before = snapshot(places.program_dir);
    Recovered recovered = recover();
    EXPECT_EQ(recovered.outcome, UpdateRecovery::nothing_found);
    EXPECT_FALSE(present(places.state().dir()));

    set_mode(places.program_dir, 0555);
    recovered = recover();
    set_mode(places.program_dir, 0750);
    EXPECT_EQ(recovered.outcome, UpdateRecovery::nothing_found);
    EXPECT_FALSE(present(places.state().dir()));

    const UpdateState state = places.state();
    const struct {
        fs::path mark;
        std::string said;
    } leftovers[] = {
        {state.record_written(), "Files saved for an update whose copy never began were removed from "},
        {state.kept_mark(), "Files left by an update that was kept, whose clean-up was cut short, were removed from "},
        {state.undone_mark(), "Files left by an update that was undone, whose clean-up was cut short, were removed from "},
    };
    for (const auto& left : leftovers) {
        SCOPED_TRACE(left.said);
        write_file(state.saved_dir() / "zelvo_player", "saved, never copied over");
        write_file(state.added_list(), "");
        write_file(left.mark, "");
        recovered = recover();
        EXPECT_EQ(recovered.outcome, UpdateRecovery::leftovers_removed);
        EXPECT_EQ(recovered.restarts, 0);
        ASSERT_FALSE(recovered.lines.empty());
        EXPECT_EQ(recovered.lines.front(), left.said + state.dir().string() + ".");
        EXPECT_EQ(state_left(), std::vector<std::string>{"zelvo_player_update.lock"});
        EXPECT_THAT(temp_left(), testing::IsEmpty());
        EXPECT_EQ(snapshot(places.program_dir), before);
    }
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
