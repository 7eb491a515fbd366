/*
 * Makes paths read-only by clearing their write bits and, for root, the capabilities that would
 * ignore those bits. The constructor saves each mode before changing it, and the destructor undoes
 * both steps. Capabilities belong to a thread, so the object must go on the thread that made it.
 */
#include "support/read_only_files.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zelvo::test {
namespace {

// These capability numbers are all below 32, so their bits lie in data[0]; version 3 spreads the
// sets over two structs.
constexpr unsigned OVERRIDES =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// The thread's own effective set: capset through the system call changes this thread alone.
bool set_overrides(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    // capset refuses an effective capability that is not permitted, hence the mask.
    if (on) data[0].effective |= OVERRIDES & data[0].permitted;
    else data[0].effective &= ~OVERRIDES;
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

ReadOnlyFiles::ReadOnlyFiles(std::vector<std::filesystem::path> paths) {
    for (auto& path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            ADD_FAILURE() << "cannot make " << path << " read-only: it is not there";
            continue;
        }
        const mode_t mode = st.st_mode & 07777;
        EXPECT_EQ(::chmod(path.c_str(), mode & ~0222), 0) << path;
        modes_.emplace_back(std::move(path), mode);
    }
    // Dropped only after the chmod calls, which need CAP_FOWNER for files of another owner.
    if (::geteuid() == 0) {
        dropped_ = set_overrides(false);
        EXPECT_TRUE(dropped_) << "root could not give up overriding file modes on this thread";
    }
}

ReadOnlyFiles::~ReadOnlyFiles() {
    if (dropped_) set_overrides(true);
    for (const auto& [path, mode] : modes_) ::chmod(path.c_str(), mode);
}

}  // namespace zelvo::test
