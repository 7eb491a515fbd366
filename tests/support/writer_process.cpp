/*
 * Runs this same program a second time as a writer and kills it in the middle of its work. The
 * parent passes the writer's name in an environment variable; the child looks it up among the
 * registered factories, builds its step and sends one byte through a pipe after each step. The
 * parent counts those bytes, and so knows when to kill.
 */
#include "support/writer_process.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>

namespace zelvo::test {
namespace {

constexpr const char* WRITER_VARIABLE = "ZELVO_TEST_WRITER";
// The writer reports each finished step with one byte on this descriptor.
constexpr int PROGRESS_FD = 3;

// WriterProgram objects in other source files are built before main in no fixed order, so the map
// is created at its first use.
std::map<std::string, WriterFactory>& writers() {
    static std::map<std::string, WriterFactory> registered;
    return registered;
}

}  // namespace

WriterProgram::WriterProgram(const std::string& name, WriterFactory factory) {
    // With a name used twice, emplace keeps the first factory.
    writers().emplace(name, std::move(factory));
}

void run_writer_if_asked(int argc, char** argv) {
    const char* name = std::getenv(WRITER_VARIABLE);
    if (!name) return;
    const auto found = writers().find(name);
    if (found == writers().end()) {
        std::fprintf(stderr, "no writer named %s\n", name);
        ::_exit(3);
    }
    QCoreApplication app(argc, argv);
    const WriteStep step = found->second(std::vector<std::string>(argv + 1, argv + argc));
    for (int i = 0;; ++i) {
        step(i);
        const char done = 1;
        if (::write(PROGRESS_FD, &done, 1) != 1) ::_exit(2);
    }
}

bool kill_writer_mid_loop(const std::string& name, const std::vector<std::string>& arguments, int writes,
                          std::mt19937& random) {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    // The texts must be complete before pointers into them are taken: a growing vector moves its
    // strings, and the pointers would dangle.
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::string variable = std::string(WRITER_VARIABLE) + "=" + name;
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        // An inherited value is left out, as getenv could find it before the new one. The test is
        // by prefix, so longer names that start the same go too.
        if (std::strncmp(*entry, WRITER_VARIABLE, std::strlen(WRITER_VARIABLE)) != 0) envp.push_back(*entry);
    }
    envp.push_back(variable.data());
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto the descriptor clears its close-on-exec flag, even when the pipe already has that number.
    posix_spawn_file_actions_adddup2(&actions, fds[1], PROGRESS_FD);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return false;
    }

    char done = 0;
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration step_length{};
    for (int n = 0; n < writes; ++n) {
        // Gives 0 once the writer has ended, but only because the parent closed its own write end;
        // otherwise this would block for ever.
        if (::read(fds[0], &done, 1) != 1) break;
        const auto now = std::chrono::steady_clock::now();
        // Only the last interval is kept. The first one also holds the start of the process, so
        // with a single write the length includes that.
        step_length = now - last;
        last = now;
    }
    std::uniform_int_distribution<long long> fraction(0, 999);
    // A last step of 8 ms and a fraction of 250 give a sleep of 2 ms.
    std::this_thread::sleep_for(step_length * fraction(random) / 1000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    // A writer that had already exited keeps its own exit status in spite of the kill, which gives
    // false here.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace zelvo::test
