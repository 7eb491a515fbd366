#pragma once

#include <spdlog/common.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zelvo {

// Where a start looks for an update that a kill, a logout or a power cut stopped.
struct UpdateRecoveryPlaces {
    // The executable that starts again once the update is undone or has ended, by its path: the
    // file that runs may since have been replaced.
    std::filesystem::path program;
    // The folder that holds what undoes an update.
    std::filesystem::path program_dir;
    // The update log; empty for the one in the private temporary folder, looked up only when needed.
    std::filesystem::path log_file;
    // The folder below which each update has its own for its new program's start confirmation; empty
    // for the one in the private temporary folder. A confirmation named anywhere else confirms nothing.
    std::filesystem::path confirm_dir;
    // The file this process runs, as the kernel holds it: once an undo has replaced the program, it
    // is no longer the one in place.
    std::filesystem::path running = "/proc/self/exe";
    // The folder where updates leave their script, package and unpacked files; empty for the private
    // temporary folder.
    std::filesystem::path temp_dir;

    // This process's executable and its folder, read from the kernel, as no application object exists
    // yet; a file replaced since it started is named by the path it had.
    static UpdateRecoveryPlaces of_this_process();
};

struct UpdateRecoverySeams {
    // A line for the application log.
    std::function<void(spdlog::level::level_enum, const std::string&)> log;
    // Puts the program now in place in this process's place with the same arguments and working
    // folder, as a start that runs no recovery of its own; returns only when it could not, with why.
    std::function<std::string()> restart;
    // How long the start waits for its undo before it logs that it still waits; it never stops the
    // undo, which is finite work and which a kill would leave to be done again.
    std::chrono::milliseconds undo_note_after = std::chrono::seconds(10);
    // Told, before the program in place starts, that an update cut short could not be wholly undone,
    // with why in the system's words: the window says so, as the program that runs is not whole.
    std::function<void(const std::string& why)> undo_unfinished;
};

enum class UpdateRecovery {
    nothing_found,      // no update was cut short here: nothing was created or locked
    updater_running,    // the lock is held with neither a record nor a hand-over: an update is being
                        // downloaded, and no updater changes the folder yet
    leftovers_removed,  // what an update left without a record was removed
    undone,             // the update was undone and the restart failed; the start goes on
    update_ended,       // an update under way was waited for and left no record; the restart failed
    undo_failed,        // logged; the record stays for the next start to finish, and this one goes on
    kept,               // the update's new program had started: it was kept, and the restart failed
    keep_failed,        // logged; the record stays for the next start to keep, and this one goes on
    state_damaged,      // what undoes the update names paths no update writes, or is a link: logged,
                        // nothing changed, and the start goes on
};

// Run once at every start, before anything else, by a program that no updater started. When the
// program folder holds the record of an update cut short, the updater script's own undo puts the
// old program back and the program put back is started in this one's place; an update whose new
// program had said it started, where this start looks for that, is kept instead, and the program
// in place started, unless its undo had begun: an undo once begun is finished, however late a
// confirmation appears.
// While the lock is held by an updater at work (from the moment the program handed the update
// over), or by another start undoing, the start waits for it and looks again: with the record gone
// it starts the program now in place. An undo that does not finish leaves its record, and the next
// start tries again; this one is told why, and goes on as it is, or, when the undo replaced the file
// it runs, starts the program now in place, which recovers nothing, so it never loops. Once no
// update runs, what earlier updates left in the private temporary folder is removed.
UpdateRecovery recover_cut_short_update(const UpdateRecoveryPlaces& places, const UpdateRecoverySeams& seams);

// Set, to the process's own id, for a program that a start's recovery puts in its own place.
inline constexpr const char* RECOVERY_RESTART_VARIABLE = "ZELVO_UPDATE_RECOVERED";
// Set beside it, to the process's id, a colon and why, when that recovery's undo did not finish.
inline constexpr const char* UNDO_UNFINISHED_VARIABLE = "ZELVO_UPDATE_UNDO_UNFINISHED";

// Puts the program at `program` in this process's place with these arguments, marked as started by
// a recovery, so that it runs none of its own, and told why its undo did not finish, if it did not;
// returns only when it could not, with why.
std::string start_again_after_recovery(const std::filesystem::path& program, char** argv,
                                       const std::optional<std::string>& undo_unfinished = std::nullopt);

// What a start learns from the recovery that put it in its own place.
struct RecoveryRestartMark {
    bool started_by_recovery = false;
    // Why that recovery's undo did not finish, if it did not.
    std::optional<std::string> undo_unfinished;
};

// Whether this process was started so. The marks leave the environment, so that no program started
// from here sees them, and count only in the process they were set for. Call before any thread starts.
RecoveryRestartMark take_recovery_restart_mark();

enum class UpdateKeeping {
    nothing_to_keep,   // no record, or one of another update's start
    updater_running,   // the updater holds the lock and keeps the update itself
    kept,
    failed,            // logged; the record stays
    being_undone,      // its undo had begun before this program said it started: logged, nothing kept
};

// Run by a program started by the updater once it has said it started (its start confirmation is
// the file started): when the record names that file and no updater holds the lock any more (the
// updater alone was killed), the update is kept, its record, saved copies and start confirmation
// dropped, so that a later start does not undo the program that runs. An update whose undo had begun
// is not kept: this program then runs over what the undo puts back.
UpdateKeeping keep_confirmed_update(const UpdateRecoveryPlaces& places, const std::filesystem::path& started,
                                    const UpdateRecoverySeams& seams);

}  // namespace zelvo
