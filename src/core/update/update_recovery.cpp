#include "core/update/update_recovery.h"

#include "core/update/update_installer.h"
#include "core/update/update_lock.h"
#include "core/update/update_state.h"
#include "core/update/updater_process.h"
#include "core/update/updater_script.h"
#include "utils/app_paths.h"

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

using version_dialog::UpdateLock;
using version_dialog::UpdateState;

// How long keeping a confirmed update may take: it only removes files.
constexpr auto KEEP_BOUND = std::chrono::minutes(1);

bool present(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

fs::path log_file_of(const UpdateRecoveryPlaces& places) {
    if (!places.log_file.empty()) return places.log_file;
    const std::optional<fs::path> temp = private_temp_dir();
    return temp ? *temp / version_dialog::UPDATE_LOG_NAME : fs::path("/dev/null");
}

void log(const UpdateRecoverySeams& seams, spdlog::level::level_enum level, const std::string& text) {
    if (seams.log) seams.log(level, text);
}

// The updater script's mode run on the program folder with the lock handed over, waited for up to
// the bound: its exit status, or none (with why) when it could not start or took too long.
std::optional<int> run_mode(const char* mode, const UpdateRecoveryPlaces& places, const fs::path& log_file,
                            const UpdateLock& lock, std::chrono::milliseconds bound, std::string* why) {
    const UpdateState state(places.program_dir);
    std::string error;
    const std::optional<pid_t> process = version_dialog::start_updater_process(
        "/bin/sh",
        {"-c", version_dialog::updater_script_text(), "zelvo_player_updater", mode, places.program_dir.string(),
         state.dir().string(), log_file.string()},
        lock.fd(), &error);
    if (!process) {
        *why = "the updater could not be started: " + error;
        return std::nullopt;
    }
    const std::optional<int> status = version_dialog::wait_for_updater_process(*process, bound);
    if (!status) *why = fmt::format("it was stopped after {} s", std::chrono::duration_cast<std::chrono::seconds>(bound).count());
    return status;
}

// The update's lock, taken; null while an updater holds it, and none (logged) when its file cannot
// be opened.
std::optional<std::unique_ptr<UpdateLock>> take_lock(const UpdateState& state, const UpdateRecoverySeams& seams,
                                                     const char* failure) {
    try {
        return UpdateLock::try_take(state.lock_file());
    } catch (const std::exception& error) {
        log(seams, spdlog::level::err, fmt::format("{}, as its lock cannot be taken: {}", failure, error.what()));
        return std::nullopt;
    }
}

// The start confirmation that the record names, if it can be read.
std::optional<std::string> recorded_confirmation(const fs::path& record) {
    std::ifstream in(record, std::ios::binary);
    std::string program;
    std::string started;
    if (!std::getline(in, program, '\0') || !std::getline(in, started, '\0')) return std::nullopt;
    return started;
}

}  // namespace

UpdateRecoveryPlaces UpdateRecoveryPlaces::of_this_process() {
    UpdateRecoveryPlaces places;
    std::error_code ec;
    places.program = fs::read_symlink("/proc/self/exe", ec);
    places.program_dir = places.program.parent_path();
    return places;
}

UpdateRecovery recover_cut_short_update(const UpdateRecoveryPlaces& places, const UpdateRecoverySeams& seams) {
    if (places.program_dir.empty()) return UpdateRecovery::nothing_found;
    const UpdateState state(places.program_dir);
    // Only an update makes this folder: a start that finds nothing there creates and locks nothing,
    // so a read-only program folder starts as before.
    const bool recorded = present(state.record());
    if (!recorded && !present(state.saved_dir()) && !present(state.added_list())) return UpdateRecovery::nothing_found;

    std::optional<std::unique_ptr<UpdateLock>> taken = take_lock(state, seams, "An update cut short cannot be undone");
    if (!taken) return UpdateRecovery::undo_failed;
    std::unique_ptr<UpdateLock> lock = std::move(*taken);
    if (!lock) return UpdateRecovery::updater_running;

    if (recorded) {
        log(seams, spdlog::level::warn,
            "An update was cut short; it is undone: " + places.program_dir.string());
    }
    const fs::path log_file = log_file_of(places);
    std::string why;
    const std::optional<int> status = run_mode("undo", places, log_file, *lock, seams.undo_bound, &why);
    if (!recorded) {
        if (status == 0) {
            log(seams, spdlog::level::info, "Files saved for an update whose copy never began were removed.");
            return UpdateRecovery::leftovers_removed;
        }
        log(seams, spdlog::level::err, "Files saved for an update whose copy never began could not be removed: " +
                                           (status ? "status " + std::to_string(*status) : why));
        return UpdateRecovery::undo_failed;
    }
    if (status == 0 && !present(state.record())) {
        log(seams, spdlog::level::info, "The update was undone; the program put back starts: " + places.program.string());
        lock.reset();
        const std::string failure = seams.restart ? seams.restart() : "no way to start it";
        log(seams, spdlog::level::err, "The program put back could not be started (" + failure + "); this one goes on.");
        return UpdateRecovery::undone;
    }
    // Tried once: what would undo it goes aside, so that no later start tries again and again.
    if (present(state.record())) run_mode("aside", places, log_file, *lock, KEEP_BOUND, &why);
    log(seams, spdlog::level::err,
        fmt::format("The update that was cut short could not be undone ({}); what would undo it is {} in {}, and {} "
                    "tells more. The program starts as it is.",
                    status ? "status " + std::to_string(*status) : why,
                    present(state.record()) ? "still" : "kept aside", state.dir().string(), log_file.string()));
    return UpdateRecovery::undo_failed;
}

UpdateKeeping keep_confirmed_update(const UpdateRecoveryPlaces& places, const fs::path& started,
                                    const UpdateRecoverySeams& seams) {
    if (places.program_dir.empty()) return UpdateKeeping::nothing_to_keep;
    const UpdateState state(places.program_dir);
    const auto ours = [&] { return recorded_confirmation(state.record()) == started.string(); };
    if (!ours()) return UpdateKeeping::nothing_to_keep;
    std::optional<std::unique_ptr<UpdateLock>> taken = take_lock(state, seams, "The update cannot be kept");
    if (!taken) return UpdateKeeping::failed;
    const std::unique_ptr<UpdateLock> lock = std::move(*taken);
    if (!lock) return UpdateKeeping::updater_running;
    // The updater may have kept it just before it let go of the lock.
    if (!ours()) return UpdateKeeping::nothing_to_keep;
    std::string why;
    const std::optional<int> status = run_mode("keep", places, log_file_of(places), *lock, KEEP_BOUND, &why);
    if (status == 0 && !present(state.record())) {
        log(seams, spdlog::level::info, "The updater was gone when the new program had started; the update is kept.");
        return UpdateKeeping::kept;
    }
    log(seams, spdlog::level::err, "The update could not be kept: " + (status ? "status " + std::to_string(*status) : why));
    return UpdateKeeping::failed;
}

}  // namespace zelvo
