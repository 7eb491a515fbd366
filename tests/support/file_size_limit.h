#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace zelvo::test {

// While it lives, no file of this process may grow past `bytes`, as on a disk with that much room
// left: the write that would cross it writes what fits, and the next fails with "File too large".
// Root is held to it too. It is the whole process's, so a test keeps the files it still needs to
// write (the log) below it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_limit_{};
    struct sigaction old_action_ {};
};

}  // namespace zelvo::test
