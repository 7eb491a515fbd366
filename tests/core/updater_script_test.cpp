// The updater script run for real with /bin/sh, on a stub program in temporary folders.

#include "core/update_installer.h"

#include "support/test_env.h"
#include "support/update_package.h"
#include "support/update_run.h"
#include "support/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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
using zelvo::version_dialog::UpdatePlaces;

namespace {

// A program that writes where it was started and which build it is, then ends as the ending says.
std::string stub(const std::string& build, const std::string& ending = "") {
    return "#!/bin/sh\npwd > \"$STUB_REPORT.tmp\"\necho " + build + " >> \"$STUB_REPORT.tmp\"\n"
           "mv \"$STUB_REPORT.tmp\" \"$STUB_REPORT\"\n" + ending;
}

unsigned mode_of(const fs::path& file) { return static_cast<unsigned>(fs::status(file).permissions()) & 0777; }

void set_mode(const fs::path& file, unsigned mode) {
    fs::permissions(file, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

void write_program(const fs::path& file, const std::string& build, unsigned mode = 0755) {
    write_file(file, stub(build));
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
        for (const fs::path& dir : {places.temp_dir, places.program_dir, places.work_dir}) fs::create_directories(dir);
        report = root / "report";
        hold = root / "hold";

        write_program(places.program, "old");
        write_file(places.program_dir / "favorites.json", "[]");
        write_file(places.program_dir / "images" / "logo.png", "old logo");
        write_file(places.package(), "package bytes");
        write_program(places.extract_dir() / "zelvo_player", "new");
        write_file(places.extract_dir() / "images" / "logo.png", "new logo");
        write_file(places.extract_dir() / "images" / "new $x.png", "added");
        write_file(places.script(), zelvo::version_dialog::updater_script_text());
    }

    // Starts the script as the dialog does.
    void start_script(QProcess& script) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("STUB_REPORT"), QString::fromStdString(report.string()));
        environment.insert(QStringLiteral("STUB_HOLD"), QString::fromStdString(hold.string()));
        script.setProcessEnvironment(environment);
        script.start(QStringLiteral("/bin/sh"),
                     zelvo::version_dialog::updater_arguments(places, QString::fromStdString(places.script().string())));
    }

    // Starts the script and waits until it has ended; what it watches in the background goes on.
    void run_script() {
        QProcess script;
        start_script(script);
        ASSERT_TRUE(script.waitForFinished(60000));
        script_output = script.readAllStandardOutput().toStdString() + script.readAllStandardError().toStdString();
    }

    // What the restarted program wrote: its working folder, then its build.
    std::string restarted() {
        EXPECT_TRUE(wait_until([&] { return fs::exists(report); }, 20s));
        return fs::exists(report) ? read_file(report) : std::string();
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

    // The saved files are dropped once the restarted program has ended.
    bool saved_files_dropped() const { return !fs::exists(places.backup_dir()); }

    UpdatePlaces places;
    fs::path report;
    fs::path hold;  // a held program waits until this pipe is opened and closed
    std::string script_output;
};

}  // namespace

TEST_F(UpdaterScriptTest, WaitsForTheProgramCopiesAndStartsTheNewOneInTheOldWorkingFolder) {
    QProcess program;
    program.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(program.waitForStarted());
    places.pid = program.processId();

    QProcess script;
    start_script(script);
    ASSERT_TRUE(script.waitForStarted());
    // While the program runs, its files stay as they are.
    EXPECT_FALSE(script.waitForFinished(500));
    EXPECT_EQ(read_file(places.program), stub("old"));

    program.kill();
    ASSERT_TRUE(program.waitForFinished());
    ASSERT_TRUE(script.waitForFinished(60000));
    EXPECT_EQ(script.exitCode(), 0) << log();

    EXPECT_EQ(restarted(), places.work_dir.string() + "\nnew\n");
    EXPECT_EQ(read_file(places.program), stub("new"));
    EXPECT_EQ(read_file(places.program_dir / "images" / "logo.png"), "new logo");
    EXPECT_EQ(read_file(places.program_dir / "images" / "new $x.png"), "added");
    // What the package lacks stays.
    EXPECT_EQ(read_file(places.program_dir / "favorites.json"), "[]");
    EXPECT_EQ(mode_of(places.program), 0755u);
    // Nothing is left behind, the script included, and the saved files go once the new program has
    // ended well, having been started.
    EXPECT_FALSE(fs::exists(places.extract_dir()));
    EXPECT_FALSE(fs::exists(places.package()));
    EXPECT_FALSE(fs::exists(places.script()));
    EXPECT_TRUE(wait_until([&] { return saved_files_dropped(); }, 20s));
    EXPECT_EQ(log(), "");
}

// The program is a long-running one: the saved files wait for its end, and then only they go, not
// those a later update has saved beside them.
TEST_F(UpdaterScriptTest, TheSavedFilesStayWhileTheNewProgramRunsAndThenOnlyTheyGo) {
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    write_file(places.extract_dir() / "zelvo_player", stub("new", "read -r line <\"$STUB_HOLD\" || :\n"));
    set_mode(places.extract_dir() / "zelvo_player", 0755);
    places.pid = 0x7ffffff0;  // no such process: the program has already ended

    run_script();
    ASSERT_EQ(restarted(), places.work_dir.string() + "\nnew\n");

    std::vector<fs::path> saved;
    for (const auto& entry : fs::recursive_directory_iterator(places.backup_dir())) {
        if (entry.path().filename() == "zelvo_player") saved.push_back(entry.path());
    }
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(read_file(saved[0]), stub("old"));
    const fs::path later = places.backup_dir() / "later" / "files" / "zelvo_player";
    write_file(later, "saved by a later update");

    // Lets the program end: its read of the pipe sees the end once the pipe has been opened.
    int pipe = -1;
    ASSERT_TRUE(wait_until([&] { return (pipe = ::open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
    ::close(pipe);

    const auto saved_folders = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(places.backup_dir())) names.push_back(entry.path().filename());
        return names;
    };
    EXPECT_TRUE(wait_until([&] { return saved_folders() == std::vector<std::string>{"later"}; }, 20s));
    EXPECT_EQ(read_file(later), "saved by a later update");
    EXPECT_EQ(log(), "");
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
    places.pid = 0x7ffffff0;  // no such process: the program has already ended
    const auto before = snapshot(places.program_dir);

    run_script();

    // Nothing the copy added stays: the program folder is as it was.
    EXPECT_EQ(snapshot(places.program_dir), before);

    EXPECT_EQ(restarted(), places.work_dir.string() + "\nold\n");
    EXPECT_EQ(read_file(places.program), stub("old"));
    EXPECT_EQ(read_file(places.program_dir / "images" / "logo.png"), "old logo");
    EXPECT_EQ(read_file(places.program_dir / "plugins"), "a file");
    EXPECT_THAT(log(), HasSubstr("Kopyalama hatası: "));
    EXPECT_THAT(log(), HasSubstr("put back"));
    // The package stays for a look; the next attempt clears it.
    EXPECT_TRUE(fs::exists(places.extract_dir()));
    EXPECT_FALSE(fs::exists(places.script()));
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
    set_mode(places.program_dir / "images", 0750);
    set_mode(places.program_dir / "images" / "logo.png", 0640);
    places.pid = 0x7ffffff0;  // no such process: the program has already ended

    const zelvo::test::UpdateOutcome installed = install_update(make_zip(entries), places);
    ASSERT_TRUE(installed.success) << installed.msg.toStdString();
    ASSERT_EQ(installed.msg.toStdString(), places.script().string());
    run_script();

    EXPECT_EQ(restarted(), places.work_dir.string() + "\nnew\n");
    EXPECT_EQ(read_file(places.program), stub("new"));
    EXPECT_EQ(mode_of(places.program), 0755u);
    EXPECT_EQ(read_file(places.program_dir / "images" / "logo.png"), "new logo");
    EXPECT_EQ(mode_of(places.program_dir / "images"), 0750u);
    EXPECT_EQ(mode_of(places.program_dir / "images" / "logo.png"), 0640u);
    EXPECT_EQ(mode_of(places.program_dir / "images" / "new $x.png"), GetParam().new_file);
    EXPECT_EQ(read_file(places.program_dir / "plugins" / "codec.so"), "added codec");
    EXPECT_EQ(mode_of(places.program_dir / "plugins"), GetParam().new_folder);
    EXPECT_EQ(mode_of(places.program_dir / "plugins" / "codec.so"), GetParam().new_file);
    EXPECT_FALSE(fs::exists(places.script()));
    EXPECT_TRUE(wait_until([&] { return saved_files_dropped(); }, 20s));
    EXPECT_EQ(log(), "");
}

INSTANTIATE_TEST_SUITE_P(Package, UpdaterScriptModesTest, testing::ValuesIn(PACKAGE_MODES),
                         [](const testing::TestParamInfo<PackageModes>& info) { return info.param.name; });

namespace {

// A new program that the copy leaves unable to start, and the status that tells so.
struct FailedStart {
    const char* name;
    std::function<void(const UpdatePlaces&)> prepare;
    const char* status;
    bool old_program_there = true;
};

void PrintTo(const FailedStart& start, std::ostream* out) { *out << start.name; }

class UpdaterScriptFailedStartTest : public UpdaterScriptTest, public testing::WithParamInterface<FailedStart> {};

const FailedStart FAILED_STARTS[] = {
    {"NotExecutable",
     [](const UpdatePlaces& places) { write_program(places.extract_dir() / "zelvo_player", "new", 0644); }, "126"},
    {"BadInterpreter",
     [](const UpdatePlaces& places) {
         write_file(places.extract_dir() / "zelvo_player", "#!/no/such/interpreter\n");
         set_mode(places.extract_dir() / "zelvo_player", 0755);
     },
     "127"},
    {"LibraryMissing",
     [](const UpdatePlaces& places) {
         fs::copy_file(ZELVO_BINARY_DIR "/bin/needs_absent_library", places.extract_dir() / "zelvo_player",
                       fs::copy_options::overwrite_existing);
     },
     "127"},
    // Neither the new program nor the old one: both starts fail, and both are logged.
    {"Missing",
     [](const UpdatePlaces& places) {
         fs::remove(places.program);
         fs::remove(places.extract_dir() / "zelvo_player");
     },
     "127", false},
};

}  // namespace

TEST_P(UpdaterScriptFailedStartTest, PutsTheOldFilesBackAndStartsTheOldProgram) {
    GetParam().prepare(places);
    places.pid = 0x7ffffff0;  // no such process: the program has already ended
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

    EXPECT_TRUE(wait_until(
        [&] { return log_lines().size() >= expected.size() && (!GetParam().old_program_there || fs::exists(report)); },
        20s))
        << log();
    EXPECT_EQ(log_lines(), expected);
    if (GetParam().old_program_there) {
        EXPECT_EQ(restarted(), places.work_dir.string() + "\nold\n");
    }
    // The program folder is as it was, modes and all: what the copy added is gone.
    EXPECT_EQ(snapshot(places.program_dir), before);
    EXPECT_TRUE(saved_files_dropped());
    EXPECT_FALSE(fs::exists(places.script()));
}

INSTANTIATE_TEST_SUITE_P(AfterTheCopy, UpdaterScriptFailedStartTest, testing::ValuesIn(FAILED_STARTS),
                         [](const testing::TestParamInfo<FailedStart>& info) { return info.param.name; });

namespace {

// A new program that starts and ends at once with a status other than 0.
struct FailedEnd {
    const char* name;
    std::string program;
    const char* status;
};

void PrintTo(const FailedEnd& end, std::ostream* out) { *out << end.name; }

class UpdaterScriptFailedEndTest : public UpdaterScriptTest, public testing::WithParamInterface<FailedEnd> {};

const FailedEnd FAILED_ENDS[] = {
    {"CrashesAtStart", stub("new", "exit 139\n"), "139"},
    // No interpreter line: it is handed to the shell, which cannot read it.
    {"ShellCannotRunIt", "this is ( not a program\n", "2"},
};

}  // namespace

TEST_P(UpdaterScriptFailedEndTest, IsLoggedWithItsStatusAndTheUpdateStays) {
    write_file(places.extract_dir() / "zelvo_player", GetParam().program);
    set_mode(places.extract_dir() / "zelvo_player", 0755);
    places.pid = 0x7ffffff0;  // no such process: the program has already ended

    run_script();

    EXPECT_TRUE(wait_until([&] { return saved_files_dropped(); }, 20s));
    EXPECT_EQ(log_lines(), std::vector<std::string>{std::string("The restarted program ended with status ") +
                                                    GetParam().status + ": " + places.program.string()});
    EXPECT_EQ(read_file(places.program), GetParam().program);
    EXPECT_EQ(read_file(places.program_dir / "images" / "logo.png"), "new logo");
    EXPECT_EQ(read_file(places.program_dir / "images" / "new $x.png"), "added");
    EXPECT_FALSE(fs::exists(places.script()));
}

INSTANTIATE_TEST_SUITE_P(AfterTheCopy, UpdaterScriptFailedEndTest, testing::ValuesIn(FAILED_ENDS),
                         [](const testing::TestParamInfo<FailedEnd>& info) { return info.param.name; });
