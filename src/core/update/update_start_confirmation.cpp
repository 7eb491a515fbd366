#include "core/update/update_start_confirmation.h"

#include "utils/app_paths.h"
#include "utils/constants.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

// A descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// The file created, or why not.
std::string create_in_private_folder(const fs::path& given) {
    const std::optional<fs::path> found = private_temp_dir();
    if (!found) return "the private temporary folder cannot be used";
    const fs::path private_dir = normal_form(*found);
    // Nothing that leads elsewhere: no ".." part, which a link on the way would send anywhere.
    if (!given.is_absolute() || std::find(given.begin(), given.end(), "..") != given.end())
        return "not a plain absolute name: " + given.string();
    const fs::path file = normal_form(given);
    const auto [end, inside] = std::mismatch(private_dir.begin(), private_dir.end(), file.begin(), file.end());
    if (end != private_dir.end() || inside == file.end()) return "not inside the private temporary folder: " + given.string();

    // Each folder on the way is opened below the last without following a link.
    Fd folder(::open(private_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) return failure("cannot open " + private_dir.string());
    for (auto part = inside; std::next(part) != file.end(); ++part) {
        Fd next(::openat(folder.get(), part->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return failure("cannot open the folder " + part->string() + " of " + file.string());
        folder = std::move(next);
    }
    // Never over a file that is there, nor through a link in its place.
    const Fd created(::openat(folder.get(), file.filename().c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.get() < 0) return failure("cannot create " + file.string());
    return {};
}

}  // namespace

UpdateStartConfirmation UpdateStartConfirmation::take_from_environment() {
    const char* value = std::getenv(UPDATE_STARTED_VARIABLE);
    if (value == nullptr) return {};
    fs::path file(value);
    ::unsetenv(UPDATE_STARTED_VARIABLE);
    if (file.empty()) return {};
    return UpdateStartConfirmation(std::move(file));
}

bool UpdateStartConfirmation::confirm(std::string* refusal) {
    if (!file_) return false;
    const fs::path file = *std::exchange(file_, std::nullopt);
    std::string why = create_in_private_folder(file);
    if (why.empty()) return true;
    if (refusal) *refusal = std::move(why);
    return false;
}

}  // namespace zelvo
