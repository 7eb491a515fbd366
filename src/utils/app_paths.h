#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zelvo {

// The program's data folder: "Zelvo_Player" under APPDATA when it is set and not empty, else under the
// XDG data home; the working folder itself when neither is known. Created (mode 0700) on demand, an
// existing one made private; a
// folder that cannot be created throws std::filesystem::filesystem_error.
std::filesystem::path data_dir();
// The same folder's path, without creating anything (for callers that report a failed creation).
std::filesystem::path data_dir_path();
// A file directly in the data folder (the folder is created).
std::filesystem::path data_file(std::string_view name);
// "cache" below the data folder, and its "images" sub-folder (not created here).
std::filesystem::path cache_dir();
std::filesystem::path image_cache_dir();

// Takes the group's and others' permissions off a folder or file of this user's that has any, as one
// made by an older version may; the owner's stay as they are. Links and other users' files are left
// alone; failures are ignored (the file still works, only less private).
void make_private(const std::filesystem::path& path);

// The per-user private temporary folder "<tmp>/zelvo_player-<uid>", mode 0700. Refused (nullopt) when
// the path is a link, not a folder or not owned by this user, so another user cannot plant files there.
std::optional<std::filesystem::path> private_temp_dir();

// The path without "." parts and doubled or trailing slashes: the one form in which a folder named
// with them (a TMPDIR of "/tmp/." say) and the names below it compare.
std::filesystem::path normal_form(const std::filesystem::path& path);

}  // namespace zelvo
