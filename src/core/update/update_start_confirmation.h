#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelvo {

// How a program restarted by the updater says that it has started: the updater names a file of its
// update's own folder in the private temporary folder, and keeps the update only once the program
// has created it. No exit status can tell, as the shell runs what the kernel cannot.
class UpdateStartConfirmation {
public:
    // Takes the file's name out of the environment, so that no later pass of the restart loop and
    // no program started from here sees it. Call before any thread starts.
    static UpdateStartConfirmation take_from_environment();

    UpdateStartConfirmation() = default;
    explicit UpdateStartConfirmation(std::filesystem::path file) : file_(std::move(file)) {}

    bool pending() const { return file_.has_value(); }
    // The file to create, as the updater named it; none once confirm has run.
    const std::optional<std::filesystem::path>& file() const { return file_; }
    // Creates the file, once; later calls do nothing. False, with the reason, when there is none to
    // create or it is refused: a name outside the private folder, a link on the way, a file there.
    bool confirm(std::string* refusal = nullptr);

private:
    std::optional<std::filesystem::path> file_;
};

}  // namespace zelvo
