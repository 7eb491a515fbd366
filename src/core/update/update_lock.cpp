/*
 * Opens the lock file, creating it if needed, takes an flock on it and hands the descriptor to an
 * object that closes it when destroyed.
 */
#include "core/update/update_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zelvo::version_dialog {

std::unique_ptr<UpdateLock> UpdateLock::lock(const std::filesystem::path& file, int operation) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    int taken = 0;
    // A signal can interrupt a blocking wait; that is no failure, so the wait resumes.
    while ((taken = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    if (taken != 0) {
        // Saved first, as close may overwrite errno.
        const int error = errno;
        ::close(fd);
        // Arises only with LOCK_NB, so take never returns null.
        if (error == EWOULDBLOCK) return nullptr;
        throw std::system_error(error, std::generic_category(), "cannot lock " + file.string());
    }
    return std::unique_ptr<UpdateLock>(new UpdateLock(fd));
}

std::unique_ptr<UpdateLock> UpdateLock::try_take(const std::filesystem::path& file) {
    return lock(file, LOCK_EX | LOCK_NB);
}

std::unique_ptr<UpdateLock> UpdateLock::take(const std::filesystem::path& file) { return lock(file, LOCK_EX); }

// The lock outlasts this close while a process that was handed the descriptor keeps it open.
UpdateLock::~UpdateLock() { ::close(fd_); }

}  // namespace zelvo::version_dialog
