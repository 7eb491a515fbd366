#pragma once

#include <filesystem>
#include <memory>

namespace zelvo::version_dialog {

// The one lock that keeps two updates (two windows of the program, say) from wiping each other's
// files: an flock on a file beside the program, held by the installer from before its first change
// and handed to the updater script, which holds it until it is done, and held by a start while it
// undoes an update cut short; a start that finds an update's record while it is held waits for it.
class UpdateLock {
public:
    // The lock, or null when another update holds it. Throws std::system_error when the file cannot
    // be opened (a link in its place included).
    static std::unique_ptr<UpdateLock> try_take(const std::filesystem::path& file);
    // The lock, once whoever holds it lets go, however long that takes. Throws as try_take does.
    static std::unique_ptr<UpdateLock> take(const std::filesystem::path& file);
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    // Closed on exec, so that only a process it is handed to on purpose shares the lock.
    int fd() const { return fd_; }

private:
    explicit UpdateLock(int fd) : fd_(fd) {}
    // flock with the operation given.
    static std::unique_ptr<UpdateLock> lock(const std::filesystem::path& file, int operation);
    int fd_;
};

}  // namespace zelvo::version_dialog
