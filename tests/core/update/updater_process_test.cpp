// How the updater is started and waited for: through the real spawn, on small programs.

#include "core/update/update_lock.h"
#include "core/update/updater_process.h"

#include "support/descriptor_report.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zelvo::test::DescriptorReport;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::version_dialog::start_updater_process;
using zelvo::version_dialog::UpdateLock;
using zelvo::version_dialog::wait_for_updater_process;
using zelvo::version_dialog::wait_for_updater_process_end;

namespace {

std::optional<int> run(const std::vector<std::string>& arguments, int lock_fd = -1,
                       std::chrono::milliseconds bound = 60s) {
    const std::optional<pid_t> process = start_updater_process("/bin/sh", arguments, lock_fd);
    EXPECT_TRUE(process);
    return process ? wait_for_updater_process(*process, bound) : std::nullopt;
}

}  // namespace

// The updater gets its standard streams, the lock on descriptor 3 and nothing else of this process,
// with every signal at its default, however this process has them.
TEST(UpdaterProcess, TheUpdaterGetsItsStandardStreamsAndTheLockAloneWithDefaultSignals) {
    const fs::path report = test_dirs().root / "descriptors";
    const std::unique_ptr<UpdateLock> lock = UpdateLock::try_take(test_dirs().root / "lock");
    ASSERT_TRUE(lock);
    const int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_int {};
    struct sigaction old_quit {};
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);

    const std::optional<int> status =
        run({"-c", "exec \"$0\" \"$1\"", ZELVO_BINARY_DIR "/bin/descriptor_report", report.string()}, lock->fd());

    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    ::close(leaked);
    EXPECT_EQ(status, 0);
    const DescriptorReport started = zelvo::test::read_descriptor_report(report);
    EXPECT_EQ(started.descriptors, "0 1 2 3");
    // Signals 1 to 31; the C library keeps its own two above them to itself.
    EXPECT_EQ(started.ignored & 0x7fffffffULL, 0u) << std::hex << started.ignored;
}

// A start with its standard input closed opens the lock on 0; wherever it is, the updater finds it
// on 3, with the null device on its standard streams.
TEST(UpdaterProcess, TheLockReachesDescriptorThreeFromAnyDescriptor) {
    const fs::path file = test_dirs().root / "lock";
    const std::unique_ptr<UpdateLock> lock = UpdateLock::try_take(file);
    ASSERT_TRUE(lock);
    for (const int at : {0, 1, 2}) {
        // This process's own descriptor there is put back after; nothing is printed meanwhile.
        const int kept = ::fcntl(at, F_DUPFD_CLOEXEC, 10);
        ASSERT_EQ(::dup2(lock->fd(), at), at);
        const std::optional<pid_t> process = start_updater_process(
            "/bin/sh",
            {"-c", "[ /dev/fd/3 -ef \"$0\" ] && for fd in 0 1 2; do [ /dev/fd/$fd -ef /dev/null ] || exit 2; done",
             file.string()},
            at);
        if (kept >= 0) {
            ::dup2(kept, at);
            ::close(kept);
        } else {
            ::close(at);
        }
        ASSERT_TRUE(process) << at;
        EXPECT_EQ(wait_for_updater_process(*process, 60s), 0) << "the lock at " << at;
    }
}

TEST(UpdaterProcess, ItsEndIsReported) {
    EXPECT_EQ(run({"-c", "exit 0"}), 0);
    EXPECT_EQ(run({"-c", "exit 3"}), 3);
    EXPECT_EQ(run({"-c", "kill -KILL $$"}), 128 + SIGKILL);
}

// One that outlives its bound is stopped, and what it started in its session goes with it.
TEST(UpdaterProcess, OneThatOutlivesTheBoundIsStoppedWithItsSession) {
    const fs::path started = test_dirs().root / "started";
    const std::optional<pid_t> process =
        start_updater_process("/bin/sh", {"-c", "sleep 600 & echo $! > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; wait", started.string()}, -1);
    ASSERT_TRUE(process);
    ASSERT_TRUE(zelvo::test::wait_until([&] { return fs::exists(started); }, 60s));

    EXPECT_EQ(wait_for_updater_process(*process, 0ms), std::nullopt);

    const std::string sleeper = "/proc/" + std::to_string(std::stoi(read_file(started)));
    // Gone, or ended and not yet collected by whoever inherited it.
    EXPECT_TRUE(zelvo::test::wait_until([&] {
        std::ifstream stat(sleeper + "/stat");
        std::string line;
        return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    }, 60s));
}

// The undo at a start is waited for however long it takes: past the note's time it is noted once
// and goes on to its own end, never stopped.
TEST(UpdaterProcess, AWaitWithoutABoundNotesOnceAndNeverStopsTheProcess) {
    const fs::path go_on = test_dirs().root / "go on";
    const std::optional<pid_t> process =
        start_updater_process("/bin/sh", {"-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; exit 7", go_on.string()}, -1);
    ASSERT_TRUE(process);
    int notes = 0;
    // The note lets it end: only a wait that goes on past the note sees that end.
    EXPECT_EQ(wait_for_updater_process_end(*process, 0ms,
                                           [&] {
                                               ++notes;
                                               std::ofstream(go_on).put('\n');
                                           }),
              7);
    EXPECT_EQ(notes, 1);

    const std::optional<pid_t> quick = start_updater_process("/bin/sh", {"-c", "exit 3"}, -1);
    ASSERT_TRUE(quick);
    EXPECT_EQ(wait_for_updater_process_end(*quick, 600s, [&] { ++notes; }), 3);
    EXPECT_EQ(notes, 1);
}
