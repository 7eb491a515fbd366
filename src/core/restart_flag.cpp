/*
 * Keeps a marker file in the private temporary folder: write() puts it in place, exists() looks
 * for it and remove() clears it, each working out the location anew through path().
 */
#include "core/restart_flag.h"

#include "utils/app_paths.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

// errno must still hold the failure's code when this is called.
[[noreturn]] void throw_errno(const std::string& what, const fs::path& file) {
    throw std::system_error(errno, std::generic_category(), what + " " + file.string());
}

// lstat looks at the name itself, so a dangling link counts as present.
bool something_at(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0;
}

}  // namespace

std::optional<fs::path> RestartFlag::path() {
    const auto dir = private_temp_dir();
    if (!dir) return std::nullopt;
    return *dir / FILE_NAME;
}

fs::path RestartFlag::write() {
    const auto flag = path();
    if (!flag) throw std::runtime_error("The private temporary folder is not usable");

    // The temporary name extends the flag's own path, so both lie in one folder and the rename can
    // replace the flag in a single step.
    std::string tmp = flag->string() + ".XXXXXX";
    // mkstemp creates the file exclusively, so an existing link is never opened.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) throw_errno("Cannot create", tmp);
    const bool written = ::write(fd, "1", 1) == 1;
    // close and unlink may overwrite errno, so the reason of a failed write is kept for the
    // exception.
    const int saved = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(tmp.c_str());
        errno = written ? errno : saved;
        throw_errno("Cannot write", tmp);
    }
    if (::rename(tmp.c_str(), flag->c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(tmp.c_str());
        errno = rename_error;
        throw_errno("Cannot create", *flag);
    }
    return *flag;
}

bool RestartFlag::exists() {
    const auto flag = path();
    return flag && something_at(*flag);
}

RestartFlag::Removal RestartFlag::remove() {
    const auto flag = path();
    if (!flag || !something_at(*flag)) return Removal::absent;
    ::unlink(flag->c_str());
    // A second look decides, not unlink's result: a folder, which unlink cannot delete, gives
    // failed.
    return something_at(*flag) ? Removal::failed : Removal::removed;
}

}  // namespace zelvo
