/*
 * Joins relative resource paths onto one base folder, which is worked out at the first relative
 * request and kept for the rest of the run, so a later change of working directory has no effect.
 */
#include "utils/resource.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

std::string base_folder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) return exe.parent_path().string();
    // Reached when the executable's link cannot be read, as where /proc is not mounted.
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : fs::absolute(cwd, ec).string();
}

}  // namespace

std::string resource_path(std::string_view relative_path) {
    if (!relative_path.empty() && relative_path.front() == '/') return std::string(relative_path);
    static const std::string base = base_folder();
    return base + "/" + std::string(relative_path);
}

QString resource_qpath(std::string_view relative_path) {
    return QString::fromStdString(resource_path(relative_path));
}

}  // namespace zelvo
