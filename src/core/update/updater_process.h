#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::version_dialog {

// Starts the updater (or a mode of its script) as a program started from a desktop would be: its
// standard streams on the null device (its output on output_fd instead, when that is not -1), the
// update's lock (when lock_fd is not -1), whatever descriptor it has here, on descriptor 3 and no
// other descriptor of this process, every signal at its default and none blocked, in a session of
// its own, so that the program's end and its terminal leave it alone. Gives its process, or none
// with the reason in error.
std::optional<pid_t> start_updater_process(const std::string& program, const std::vector<std::string>& arguments,
                                           int lock_fd, std::string* error = nullptr, int output_fd = -1);

// Waits for a process started so, up to the bound. One that outlives it is killed with its session
// and collected. Gives its exit status (128 plus the signal for one that a signal ended), or none
// when the bound ran out.
std::optional<int> wait_for_updater_process(pid_t process, std::chrono::milliseconds bound);

// Waits for a process started so as long as it takes, never stopping it; `note` is called once
// should it outlast note_after. Gives its exit status as above, or none when it cannot be waited for.
std::optional<int> wait_for_updater_process_end(pid_t process, std::chrono::milliseconds note_after,
                                                const std::function<void()>& note);

}  // namespace zelvo::version_dialog
