/*
 * Works out the program's folders and keeps other users out of them. The data file and cache paths
 * are built on data_dir, so merely asking for one can create the data folder or tighten its
 * permissions, while data_dir_path picks the same root without changing the disk. The temporary
 * folder is handled separately, with stricter checks, because its parent may be shared between
 * users.
 */
#include "utils/app_paths.h"

#include "utils/constants.h"

#include <QStandardPaths>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

std::optional<fs::path> user_data_root() {
    if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata) return fs::path(appdata);
    const QString xdg = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!xdg.isEmpty()) return fs::path(xdg.toStdString());
    return std::nullopt;
}

}  // namespace

fs::path data_dir_path() {
    const auto root = user_data_root();
    if (!root) return fs::current_path();
    return *root / DATA_FOLDER_NAME;
}

fs::path data_dir() {
    const auto root = user_data_root();
    if (!root) return fs::current_path();
    fs::path dir = *root / DATA_FOLDER_NAME;
    if (!fs::is_directory(dir)) {
        fs::create_directories(dir);
        // create_directories leaves the mode to the umask, so the new folder is narrowed to its
        // owner straight afterwards.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    } else {
        make_private(dir);
    }
    return dir;
}

void make_private(const fs::path& path) {
    struct stat st {};
    // lstat describes a link itself, not its target. chmod would follow the link, so the type test
    // below has to keep links out.
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::getuid()) return;
    // Mode 0644 has group and other bits and becomes 0600; 0400 has none and is left untouched.
    if ((st.st_mode & 077) == 0) return;
    // Only takes away: a file its owner made read-only stays read-only.
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) ::chmod(path.c_str(), st.st_mode & 0700);
}

fs::path data_file(std::string_view name) { return data_dir() / fs::path(name); }

fs::path cache_dir() { return data_dir() / "cache"; }

fs::path image_cache_dir() { return cache_dir() / "images"; }

std::optional<fs::path> private_temp_dir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    const fs::path dir = base / ("zelvo_player-" + std::to_string(::getuid()));
    const std::string native = dir.string();
    // A folder left by an earlier run is acceptable here, but only the checks below decide whether
    // it is used.
    if (::mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
    // Unlike in make_private, a failed chmod counts: the folder is refused rather than used with
    // open permissions.
    if ((st.st_mode & 077) != 0 && ::chmod(native.c_str(), 0700) != 0) return std::nullopt;
    return dir;
}

fs::path normal_form(const fs::path& path) {
    fs::path out = path.root_path();
    for (const fs::path& part : path.relative_path()) {
        // A trailing slash shows up as an empty part. "/tmp/.//a/" becomes "/tmp/a", while ".."
        // parts are kept.
        if (!part.empty() && part != ".") out /= part;
    }
    return out;
}

}  // namespace zelvo
