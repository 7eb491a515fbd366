#pragma once

#include <filesystem>
#include <optional>

namespace zelvo {

// The file that tells the main window that accounts were imported in the background and that it
// should restart to show them. It lives in the private temporary folder; nothing is ever read from
// it, only whether it is there counts. Links are never followed.
class RestartFlag {
public:
    RestartFlag() = delete;

    static constexpr const char* FILE_NAME = "zuruvevizud_playlist_imported.flag";

    // Its full path; nullopt when the private temporary folder is refused or cannot be made.
    static std::optional<std::filesystem::path> path();

    // Creates or replaces the flag with the content "1" and gives its path. Written to a fresh file
    // and renamed over the flag, so a reader never sees half a file and a link planted under its
    // name is replaced, not followed. Throws std::system_error (or std::runtime_error when the
    // folder is refused).
    static std::filesystem::path write();

    // Whether anything (a file, a link, a folder) is there under the flag's name.
    static bool exists();

    enum class Removal {
        absent,   // nothing was there
        removed,  // it was there and is gone now
        failed,   // it is still there
    };
    // Deletes whatever lies under the flag's name (a link itself, never its target).
    static Removal remove();
};

}  // namespace zelvo
