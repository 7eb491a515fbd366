#include "core/update/updater_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace zelvo::version_dialog {

std::optional<pid_t> start_updater_process(const std::string& program, const std::vector<std::string>& arguments,
                                           int lock_fd, std::string* error, int output_fd) {
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    // The lock is handed from above 3: at 0 to 2 (a start with its standard input closed opens it
    // there) the null device would replace it first, and dup2 onto itself would leave 3 closed on exec.
    const int handed = lock_fd >= 0 && lock_fd <= 3 ? ::fcntl(lock_fd, F_DUPFD_CLOEXEC, 4) : lock_fd;
    if (lock_fd >= 0 && handed < 0) {
        if (error) *error = std::string("the lock cannot be handed on: ") + std::strerror(errno);
        return std::nullopt;
    }
    // Likewise from above 3, so that neither the null device nor the lock replaces it first.
    const int output = output_fd >= 0 && output_fd <= 3 ? ::fcntl(output_fd, F_DUPFD_CLOEXEC, 4) : output_fd;
    if (output_fd >= 0 && output < 0) {
        if (error) *error = std::string("the output cannot be handed on: ") + std::strerror(errno);
        if (handed != lock_fd) ::close(handed);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (handed >= 0) posix_spawn_file_actions_adddup2(&actions, handed, 3);
    // Whatever else this process has open, close-on-exec or not (a library's file, say), stays here.
    posix_spawn_file_actions_addclosefrom_np(&actions, handed >= 0 ? 4 : 3);
    sigset_t none;
    sigset_t every;
    sigemptyset(&none);
    sigfillset(&every);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &every);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (handed != lock_fd) ::close(handed);
    if (output != output_fd) ::close(output);
    if (failed == 0) return pid;
    if (error) *error = std::strerror(failed);
    return std::nullopt;
}

namespace {

int status_of(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

// Waits up to the deadline: the status once the process has ended, or none, with `failed` set when
// it cannot be waited for at all.
std::optional<int> wait_up_to(pid_t process, std::chrono::steady_clock::time_point deadline, bool* failed) {
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(process, &status, WNOHANG);
        if (ended == process) return status_of(status);
        if (ended < 0 && errno != EINTR) {
            *failed = true;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::optional<int> wait_for_updater_process(pid_t process, std::chrono::milliseconds bound) {
    bool failed = false;
    if (const std::optional<int> status = wait_up_to(process, std::chrono::steady_clock::now() + bound, &failed))
        return status;
    if (failed) return std::nullopt;
    // Its session holds what it started too.
    ::kill(-process, SIGKILL);
    int status = 0;
    while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

std::optional<int> wait_for_updater_process_end(pid_t process, std::chrono::milliseconds note_after,
                                                const std::function<void()>& note) {
    bool failed = false;
    if (const std::optional<int> status = wait_up_to(process, std::chrono::steady_clock::now() + note_after, &failed))
        return status;
    if (failed) return std::nullopt;
    if (note) note();
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(process, &status, 0)) < 0 && errno == EINTR) {
    }
    if (ended != process) return std::nullopt;
    return status_of(status);
}

}  // namespace zelvo::version_dialog
