#pragma once

#include <filesystem>

namespace zelvo::version_dialog {

// What an update keeps in a hidden folder of the program folder, on the same disk as the program's
// files and kept across a restart of the machine: the lock that keeps two updates apart, the saved
// copies of what the package replaces (with their modes), the list of what it adds, and the record
// that its copy is under way. The updater script names the same files below the folder it is given.
class UpdateState {
public:
    static constexpr const char* FOLDER_NAME = ".zelvo_player_update";

    explicit UpdateState(const std::filesystem::path& program_dir) : dir_(program_dir / FOLDER_NAME) {}

    const std::filesystem::path& dir() const { return dir_; }
    // Never removed, as a lock file that goes can be taken twice.
    std::filesystem::path lock_file() const { return dir_ / "zelvo_player_update.lock"; }
    // There from before the first write into the program folder until the update is kept or undone;
    // it names the program file, the new program's start confirmation and every file of the package,
    // each ended by NUL.
    std::filesystem::path record() const { return dir_ / "record"; }
    std::filesystem::path saved_dir() const { return dir_ / "saved"; }
    std::filesystem::path added_list() const { return dir_ / "added"; }
    // There from before an undo's first change until its record is dropped: the undo has begun, and
    // from then on no start confirmation makes the update one to keep.
    std::filesystem::path undoing_mark() const { return dir_ / "undoing"; }
    // The record while it is written, before it is renamed into place.
    std::filesystem::path record_written() const { return dir_ / "record.new"; }
    // The record renamed once its update is kept or undone, until the files that would have undone
    // it are removed: it tells a start that finds those files what left them.
    std::filesystem::path kept_mark() const { return dir_ / "kept"; }
    std::filesystem::path undone_mark() const { return dir_ / "undone"; }
    // There from the moment the program hands its update to the updater until the updater ends: a
    // start that finds it while the lock is held waits for that update, even before its record stands.
    std::filesystem::path handed_over_mark() const { return dir_ / "handed_over"; }

private:
    std::filesystem::path dir_;
};

}  // namespace zelvo::version_dialog
