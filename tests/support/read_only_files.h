#pragma once

#include <sys/types.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace zelvo::test {

// While it lives, the given files and folders cannot be written: their write permissions are taken
// off, and the calling thread is held to file modes as any user is, root included (whose capabilities
// to override them it drops from the thread's effective set, keeping them to take back). What the
// program does on this thread then meets a read-only file or folder; the modes come back after.
class ReadOnlyFiles {
public:
    explicit ReadOnlyFiles(std::vector<std::filesystem::path> paths);
    ~ReadOnlyFiles();
    ReadOnlyFiles(const ReadOnlyFiles&) = delete;
    ReadOnlyFiles& operator=(const ReadOnlyFiles&) = delete;

private:
    std::vector<std::pair<std::filesystem::path, mode_t>> modes_;
    bool dropped_ = false;
};

}  // namespace zelvo::test
