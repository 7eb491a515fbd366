#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace zelvo::test {

// Forks a child that calls write_once(0), write_once(1), ... for ever, lets it finish `writes` calls,
// then kills it with SIGKILL at a random moment of a later call (the wait is a random part of the last
// call's length, so over several rounds the kill lands in every phase of a write). Gives whether the
// child died of that signal (false when it stopped on its own first).
inline bool kill_writer_mid_loop(const std::function<void(int)>& write_once, int writes, std::mt19937& random) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(fds[0]);
        for (int i = 0;; ++i) {
            write_once(i);
            const char done = 1;
            if (::write(fds[1], &done, 1) != 1) ::_exit(2);
        }
    }
    ::close(fds[1]);
    char done = 0;
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration call_length{};
    for (int n = 0; n < writes; ++n) {
        if (::read(fds[0], &done, 1) != 1) break;
        const auto now = std::chrono::steady_clock::now();
        call_length = now - last;
        last = now;
    }
    std::uniform_int_distribution<long long> fraction(0, 999);
    std::this_thread::sleep_for(call_length * fraction(random) / 1000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace zelvo::test
