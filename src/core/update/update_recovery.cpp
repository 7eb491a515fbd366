#include "core/update/update_recovery.h"

#include "core/update/update_installer.h"
#include "core/update/update_lock.h"
#include "core/update/update_state.h"
#include "core/update/updater_process.h"
#include "core/update/updater_script.h"
#include "utils/app_paths.h"
#include "utils/log_text.h"

#include <fmt/format.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

using version_dialog::UpdateLock;
using version_dialog::UpdateState;

// How long keeping a confirmed update may take: it only removes files, and stopped, it leaves them
// for the next start.
constexpr auto KEEP_BOUND = std::chrono::minutes(1);

bool present(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

bool is_link(const fs::path& path) {
    std::error_code ignored;
    return fs::is_symlink(fs::symlink_status(path, ignored));
}

// None when the private temporary folder cannot be used.
fs::path temp_dir_of(const UpdateRecoveryPlaces& places) {
    if (!places.temp_dir.empty()) return places.temp_dir;
    return private_temp_dir().value_or(fs::path());
}

// The null device when the private temporary folder cannot be used.
fs::path log_file_of(const UpdateRecoveryPlaces& places) {
    if (!places.log_file.empty()) return places.log_file;
    const fs::path temp = temp_dir_of(places);
    return temp.empty() ? fs::path("/dev/null") : temp / version_dialog::UPDATE_LOG_NAME;
}

// None when the private temporary folder cannot be used: then no start confirmation is where this
// start looks for one, and every update cut short counts as not confirmed.
fs::path confirm_dir_of(const UpdateRecoveryPlaces& places) {
    if (!places.confirm_dir.empty()) return places.confirm_dir;
    const fs::path temp = temp_dir_of(places);
    return temp.empty() ? fs::path() : temp / version_dialog::CONFIRM_DIR_NAME;
}

bool no_update_log(const fs::path& log_file) { return log_file == "/dev/null"; }

// Where a line of the app log sends the reader for more.
std::string tells_why_of(const fs::path& log_file) {
    if (no_update_log(log_file)) return "no update log tells more, as the private temporary folder cannot be used";
    return log_file.string() + " tells why";
}

std::string update_log_of(const fs::path& log_file) {
    return no_update_log(log_file) ? "none, as the private temporary folder cannot be used" : log_file.string();
}

// One line whatever the names in it hold.
void log(const UpdateRecoverySeams& seams, spdlog::level::level_enum level, const std::string& text) {
    if (seams.log) seams.log(level, log_text(text, std::numeric_limits<std::size_t>::max()));
}

// How a mode's wait ended, for the log: its status, or why there is none.
std::string ending_of(const std::optional<int>& status, const std::string& why) {
    if (!status) return why;
    if (*status > 128) return fmt::format("it was ended by signal {}", *status - 128);
    return fmt::format("status {}", *status);
}

// How a mode is waited for: its exit status, or none with why.
using ModeWait = std::function<std::optional<int>(pid_t, std::string* why)>;

// A file of no name for what a mode says on its standard output: it never fills, as a pipe would
// while the start waits for the mode's end.
class ModeOutput {
public:
    ModeOutput() : fd_(::memfd_create("zelvo_player_updater_output", MFD_CLOEXEC)) {}
    ~ModeOutput() {
        if (fd_ >= 0) ::close(fd_);
    }
    ModeOutput(const ModeOutput&) = delete;
    ModeOutput& operator=(const ModeOutput&) = delete;

    int fd() const { return fd_; }
    // Its first line that holds anything, cut to what one line of a box shows.
    std::string first_line() const {
        std::string text(4096, '\0');
        const ssize_t got = fd_ < 0 ? -1 : ::pread(fd_, text.data(), text.size(), 0);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        std::size_t start = text.find_first_not_of(" \n");
        if (start == std::string::npos) return {};
        const std::size_t end = text.find('\n', start);
        return log_text(text.substr(start, end == std::string::npos ? std::string::npos : end - start), 400);
    }

private:
    int fd_;
};

// The updater script's mode run on the program folder with the lock handed over and waited for as
// `wait` does: its exit status, or none (with why) when it could not start or was not waited for.
// What it says on its standard output goes to `output`, when given.
std::optional<int> run_mode(const char* mode, const UpdateRecoveryPlaces& places, const fs::path& log_file,
                            const UpdateLock& lock, const ModeWait& wait, std::string* why,
                            const ModeOutput* output = nullptr) {
    const UpdateState state(places.program_dir);
    std::string error;
    const std::optional<pid_t> process = version_dialog::start_updater_process(
        "/bin/sh",
        {"-c", version_dialog::updater_script_text(), "zelvo_player_updater", mode, places.program_dir.string(),
         state.dir().string(), log_file.string(), confirm_dir_of(places).string()},
        lock.fd(), &error, output ? output->fd() : -1);
    if (!process) {
        *why = "the updater could not be started: " + error;
        return std::nullopt;
    }
    return wait(*process, why);
}

// The update's lock, taken by `take`; null while an updater holds it, and none (logged, with why
// left in `why` when given) when its file cannot be opened.
std::optional<std::unique_ptr<UpdateLock>> take_lock(const UpdateState& state, const UpdateRecoverySeams& seams,
                                                     std::unique_ptr<UpdateLock> (*take)(const fs::path&),
                                                     const char* failure, std::string* why = nullptr) {
    try {
        return take(state.lock_file());
    } catch (const std::exception& error) {
        log(seams, spdlog::level::err, fmt::format("{}, as its lock cannot be taken: {}", failure, error.what()));
        if (why) *why = error.what();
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

// Whether `started` is where this start looks for a start confirmation, as the updater names one:
// "started" in an update's own folder right below the confirmation folder, by an absolute name
// without a .. part, compared in the normal form.
bool where_this_start_looks(const std::string& started, const fs::path& confirm_dir) {
    const fs::path name(started);
    if (confirm_dir.empty() || !name.is_absolute() || std::find(name.begin(), name.end(), "..") != name.end())
        return false;
    const fs::path normal = normal_form(name);
    const fs::path run = normal.parent_path();
    return normal.filename() == "started" && !run.filename().empty() && run.parent_path() == normal_form(confirm_dir);
}

bool is_file_reached_without_links(const std::string& started, const fs::path& confirm_dir) {
    struct stat st {};
    const fs::path normal = normal_form(fs::path(started));
    return ::lstat(normal.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !is_link(normal.parent_path()) &&
           !is_link(normal_form(confirm_dir));
}

// Whether the new program of the recorded update has said that it started where this start looks
// for that, as the script's keep judges it.
bool confirmed(const UpdateState& state, const fs::path& confirm_dir) {
    const std::optional<std::string> started = recorded_confirmation(state.record());
    return started && where_this_start_looks(*started, confirm_dir) &&
           is_file_reached_without_links(*started, confirm_dir);
}

// Whether the file this process runs is the program now in place. Only two files that can both be
// looked at and differ count as another: a start that cannot tell goes on as it is.
bool runs_program_in_place(const UpdateRecoveryPlaces& places) {
    struct stat running {};
    struct stat in_place {};
    if (places.running.empty() || ::stat(places.running.c_str(), &running) != 0 ||
        ::stat(places.program.c_str(), &in_place) != 0)
        return true;
    return running.st_dev == in_place.st_dev && running.st_ino == in_place.st_ino;
}

// What an update leaves without a record, and what left it.
bool leftovers_present(const UpdateState& state) {
    return present(state.saved_dir()) || present(state.added_list()) || present(state.record_written()) ||
           present(state.undoing_mark()) || present(state.kept_mark()) || present(state.undone_mark()) ||
           present(state.handed_over_mark());
}

std::string leftovers_origin(const UpdateState& state) {
    if (present(state.kept_mark())) return "Files left by an update that was kept, whose clean-up was cut short,";
    if (present(state.undone_mark()) || present(state.undoing_mark()))
        return "Files left by an update that was undone, whose clean-up was cut short,";
    if (!present(state.saved_dir()) && !present(state.added_list()) && !present(state.record_written()))
        return "Files left by an update whose updater ended before its copy began";
    return "Files saved for an update whose copy never began";
}

// What earlier updates leave in the private temporary folder: the start confirmations, the
// updater's script, the downloaded package and what was unpacked from it.
std::vector<fs::path> temp_leftovers(const UpdateRecoveryPlaces& places) {
    const fs::path temp = temp_dir_of(places);
    std::vector<fs::path> found;
    if (temp.empty()) return found;
    version_dialog::UpdatePlaces update;
    update.temp_dir = temp;
    for (const fs::path& path : {confirm_dir_of(places), update.script(), update.package(), update.extract_dir()}) {
        if (!path.empty() && present(path)) found.push_back(path);
    }
    return found;
}

// Removes what earlier updates left in the private temporary folder. Only a start that holds the
// lock with no record standing calls it: then no update of this folder runs that needs them.
void tidy_private_temp(const UpdateRecoveryPlaces& places, const UpdateRecoverySeams& seams) {
    std::string removed;
    for (const fs::path& path : temp_leftovers(places)) {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (ec) {
            log(seams, spdlog::level::warn,
                fmt::format("What an earlier update left cannot be removed: {}: {}", path.string(), ec.message()));
            continue;
        }
        removed += (removed.empty() ? "" : ", ") + path.string();
    }
    if (!removed.empty()) log(seams, spdlog::level::info, "What earlier updates left was removed: " + removed);
}

// This process's executable. One replaced while it runs reads as "<path> (deleted)", unless a file
// of that very name is the one that runs.
fs::path running_program() {
    std::error_code ec;
    const fs::path read = fs::read_symlink("/proc/self/exe", ec);
    const std::string text = read.string();
    constexpr std::string_view DELETED = " (deleted)";
    if (!text.ends_with(DELETED)) return read;
    struct stat running {};
    struct stat named {};
    if (::stat("/proc/self/exe", &running) == 0 && ::stat(text.c_str(), &named) == 0 &&
        running.st_dev == named.st_dev && running.st_ino == named.st_ino)
        return read;
    return text.substr(0, text.size() - DELETED.size());
}

// Starts the program in place in this process's place; returns only when it could not.
void start_in_place(const UpdateRecoverySeams& seams, const char* which) {
    const std::string failure = seams.restart ? seams.restart() : "no way to start it";
    log(seams, spdlog::level::err, fmt::format("The program {} could not be started ({}); this one goes on.", which, failure));
}

// Keeping only removes files, and stopped at its bound, it leaves them for the next start.
std::optional<int> wait_for_keep(pid_t process, std::string* why) {
    const std::optional<int> status = version_dialog::wait_for_updater_process(process, KEEP_BOUND);
    if (!status)
        *why = fmt::format("it was stopped after {} s",
                           std::chrono::duration_cast<std::chrono::seconds>(KEEP_BOUND).count());
    return status;
}

// The end of an undo or a keep that did not finish: this start goes on as it is, unless the undo
// replaced the file it runs, and then the program now in place starts in its place, once, as the
// start it makes recovers nothing.
void go_on_after_unfinished(const UpdateRecoveryPlaces& places, const UpdateRecoverySeams& seams) {
    if (runs_program_in_place(places)) return;
    log(seams, spdlog::level::warn,
        "The file this start runs is no longer the program in place; the program now in place starts: " +
            places.program.string());
    start_in_place(seams, "now in place");
}

// Once renamed to its mark, the record has made the update a kept one, whatever is left of it: the
// line that says what is left, when the keep ended with `status`.
void log_kept_with_leftovers(const UpdateRecoverySeams& seams, const std::optional<int>& status,
                             const std::string& why, const UpdateState& state, const std::string& tells_why) {
    if (status == 0) return;
    log(seams, spdlog::level::warn,
        fmt::format("The update was kept, but what would have undone it is left in {} ({}); the next start removes "
                    "it, and {}.",
                    state.dir().string(), ending_of(status, why), tells_why));
}

// The line for what undoes an update that names paths no update writes, or is a link: `done` is
// what the start would have done with it.
std::string damaged(const UpdateState& state, const char* done, const std::string& why) {
    return fmt::format("The update in {} cannot be {}, as its record looks damaged ({}). Nothing was changed; the "
                       "program starts as it is.",
                       state.dir().parent_path().string(), done, why);
}

// How a start's keep of an update whose new program had started ended with `status`, the lock let
// go of before the program in place starts.
UpdateRecovery kept_or_not(const UpdateRecoveryPlaces& places, const UpdateRecoverySeams& seams,
                           const UpdateState& state, std::unique_ptr<UpdateLock> lock, const std::optional<int>& status,
                           const std::string& why, const std::string& tells_why) {
    if (!present(state.record())) {
        log_kept_with_leftovers(seams, status, why, state, tells_why);
        tidy_private_temp(places, seams);
        log(seams, spdlog::level::info, "The update was kept; the program in place starts: " + places.program.string());
        lock.reset();
        start_in_place(seams, "in place");
        return UpdateRecovery::kept;
    }
    if (status == version_dialog::UPDATER_STATE_DAMAGED) {
        log(seams, spdlog::level::err, damaged(state, "kept", tells_why));
        return UpdateRecovery::state_damaged;
    }
    log(seams, spdlog::level::err,
        fmt::format("The update could not be kept ({}); its record stays in {} for the next start to keep, and {}.",
                    status == 0 ? "its record is still there" : ending_of(status, why), state.dir().string(),
                    tells_why));
    lock.reset();
    go_on_after_unfinished(places, seams);
    return UpdateRecovery::keep_failed;
}

// The start is told that the update cut short could not be wholly undone, and why.
void tell_undo_unfinished(const UpdateRecoverySeams& seams, const std::string& why) {
    if (seams.undo_unfinished) seams.undo_unfinished(why);
}

// Waits for a mode as long as it takes: stopped, it would have to be done again.
ModeWait waiting_as_long_as_it_takes(const UpdateRecoverySeams& seams) {
    return [&seams](pid_t process, std::string* why) {
        const std::optional<int> status = version_dialog::wait_for_updater_process_end(process, seams.undo_note_after, [&] {
            log(seams, spdlog::level::warn,
                fmt::format("The undo has taken more than {} s; the start waits for it to end.",
                            std::chrono::duration_cast<std::chrono::seconds>(seams.undo_note_after).count()));
        });
        if (!status) *why = "its end could not be waited for";
        return status;
    };
}

// Removes what an update left without a record, with the lock held.
UpdateRecovery remove_leftovers(const UpdateRecoveryPlaces& places, const UpdateRecoverySeams& seams,
                                const UpdateState& state, const UpdateLock& lock) {
    const fs::path log_file = log_file_of(places);
    const std::string origin = leftovers_origin(state);
    std::string why;
    const std::optional<int> status = run_mode("undo", places, log_file, lock, waiting_as_long_as_it_takes(seams), &why);
    if (status == 0) {
        log(seams, spdlog::level::info, fmt::format("{} were removed from {}.", origin, state.dir().string()));
        tidy_private_temp(places, seams);
        return UpdateRecovery::leftovers_removed;
    }
    if (status == version_dialog::UPDATER_STATE_DAMAGED) {
        log(seams, spdlog::level::err,
            fmt::format("{} in {} cannot be removed, as they look damaged ({}). Nothing was changed.", origin,
                        state.dir().string(), tells_why_of(log_file)));
        return UpdateRecovery::state_damaged;
    }
    log(seams, spdlog::level::err,
        fmt::format("{} could not be removed from {} ({}).", origin, state.dir().string(), ending_of(status, why)));
    return UpdateRecovery::undo_failed;
}

// A start that finds nothing of an update beside the program still removes what earlier updates
// left in the private temporary folder, once it knows that none runs: the lock is free. A folder
// that no update ever made means that none ran from here, and nothing is made to find out.
void tidy_when_no_update_runs(const UpdateRecoveryPlaces& places, const UpdateRecoverySeams& seams,
                              const UpdateState& state) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(state.dir(), ec)) || temp_leftovers(places).empty()) return;
    std::unique_ptr<UpdateLock> lock;
    try {
        lock = UpdateLock::try_take(state.lock_file());
    } catch (const std::exception&) {
        return;
    }
    if (lock && !present(state.record()) && !present(state.handed_over_mark())) tidy_private_temp(places, seams);
}

}  // namespace

UpdateRecoveryPlaces UpdateRecoveryPlaces::of_this_process() {
    UpdateRecoveryPlaces places;
    places.program = running_program();
    places.program_dir = places.program.parent_path();
    return places;
}

UpdateRecovery recover_cut_short_update(const UpdateRecoveryPlaces& places, const UpdateRecoverySeams& seams) {
    if (places.program_dir.empty()) return UpdateRecovery::nothing_found;
    const UpdateState state(places.program_dir);
    // Only an update makes this folder: a start that finds nothing there creates and locks nothing,
    // so a read-only program folder starts as before.
    if (!present(state.record()) && !leftovers_present(state)) {
        tidy_when_no_update_runs(places, seams, state);
        return UpdateRecovery::nothing_found;
    }
    const fs::path confirm_dir = confirm_dir_of(places);
    // Its lock and record would be another folder's.
    if (is_link(state.dir())) {
        log(seams, spdlog::level::err,
            damaged(state, present(state.record()) && confirmed(state, confirm_dir) ? "kept" : "undone",
                    state.dir().string() + " is a symbolic link"));
        return UpdateRecovery::state_damaged;
    }

    const char* const failure = "An update cut short cannot be undone";
    std::string why;
    const auto lock_failed = [&] {
        if (present(state.record())) tell_undo_unfinished(seams, why);
        return UpdateRecovery::undo_failed;
    };
    std::optional<std::unique_ptr<UpdateLock>> taken = take_lock(state, seams, &UpdateLock::try_take, failure, &why);
    if (!taken) return lock_failed();
    std::unique_ptr<UpdateLock> lock = std::move(*taken);
    if (!lock) {
        // The lock alone is an update being downloaded, which changes nothing here yet. From the
        // moment the program hands its update over, and while a record stands, no program runs on a
        // folder that is being changed: an updater copying or waiting for its new program, or another
        // start undoing.
        if (!present(state.record()) && !present(state.handed_over_mark())) return UpdateRecovery::updater_running;
        log(seams, spdlog::level::warn,
            fmt::format("An update is under way in {} (its record and lock are in {}); the start waits for it to end.",
                        places.program_dir.string(), state.dir().string()));
        taken = take_lock(state, seams, &UpdateLock::take, failure, &why);
        if (!taken) return lock_failed();
        lock = std::move(*taken);
        if (!present(state.record())) {
            // An updater killed before it wrote its record leaves its hand-over behind.
            if (leftovers_present(state))
                remove_leftovers(places, seams, state, *lock);
            else
                tidy_private_temp(places, seams);
            lock.reset();
            log(seams, spdlog::level::info,
                "The update under way has ended; the program now in place starts: " + places.program.string());
            start_in_place(seams, "now in place");
            return UpdateRecovery::update_ended;
        }
        log(seams, spdlog::level::warn, "The update under way has ended and left its record: " + state.record().string());
    }

    if (!present(state.record())) {
        if (!leftovers_present(state)) return UpdateRecovery::nothing_found;
        return remove_leftovers(places, seams, state, *lock);
    }

    const fs::path log_file = log_file_of(places);
    const std::string tells_why = tells_why_of(log_file);
    const ModeWait wait = waiting_as_long_as_it_takes(seams);
    // An undo once begun is finished: a confirmation that came since would keep a folder half put
    // back. Before it began, a new program that has shown its window may be running, and what runs
    // is never undone. Only a confirmation where this start looks counts: one in the private folder
    // of another start (another TMPDIR), or with no private folder at all, cannot be told from any
    // other file, and the update counts as not confirmed.
    const bool undo_begun = present(state.undoing_mark());
    if (!undo_begun && confirmed(state, confirm_dir)) {
        log(seams, spdlog::level::warn,
            fmt::format("An update whose new program had started was not yet kept; it is kept: {} (its record is in "
                        "{}; the update log is {})",
                        places.program_dir.string(), state.dir().string(), update_log_of(log_file)));
        const std::optional<int> status = run_mode("keep", places, log_file, *lock, &wait_for_keep, &why);
        if (status != version_dialog::UPDATER_NOT_TO_KEEP)
            return kept_or_not(places, seams, state, std::move(lock), status, why, tells_why);
        // The script's word on what confirms.
        log(seams, spdlog::level::warn,
            fmt::format("The update's start confirmation does not count ({}); the update is undone instead.", tells_why));
    } else if (!undo_begun) {
        const std::string started = recorded_confirmation(state.record()).value_or(std::string());
        if (!where_this_start_looks(started, confirm_dir)) {
            log(seams, spdlog::level::warn,
                fmt::format("The update's start confirmation is not where this start looks for it ({}), so the update "
                            "counts as not confirmed and is undone. The record names: {}",
                            confirm_dir.empty() ? std::string("the private temporary folder cannot be used")
                                                : "it looks in " + confirm_dir.string(),
                            started.empty() ? std::string("nothing") : started));
        }
    }

    log(seams, spdlog::level::warn,
        fmt::format("An update was cut short; it is undone{}: {} (what undoes it is in {}; the update log is {})",
                    undo_begun ? ", as its undo had begun" : "", places.program_dir.string(), state.dir().string(),
                    update_log_of(log_file)));
    const ModeOutput output;
    const std::optional<int> status = run_mode("undo", places, log_file, *lock, wait, &why, &output);
    if (status == 0 && !present(state.record())) {
        tidy_private_temp(places, seams);
        log(seams, spdlog::level::info, "The update was undone; the program put back starts: " + places.program.string());
        lock.reset();
        start_in_place(seams, "put back");
        return UpdateRecovery::undone;
    }
    if (status == version_dialog::UPDATER_STATE_DAMAGED) {
        log(seams, spdlog::level::err, damaged(state, "undone", tells_why));
        return UpdateRecovery::state_damaged;
    }
    log(seams, spdlog::level::err,
        fmt::format("The update that was cut short could not be wholly undone ({}); its record stays in {} for the "
                    "next start to finish, and {}.{}",
                    status == 0 ? "its record is still there" : ending_of(status, why), state.dir().string(), tells_why,
                    runs_program_in_place(places) ? " The program starts as it is." : ""));
    const std::string said = output.first_line();
    tell_undo_unfinished(seams, !said.empty() ? said : status == 0 ? "its record is still there" : ending_of(status, why));
    lock.reset();
    go_on_after_unfinished(places, seams);
    return UpdateRecovery::undo_failed;
}

UpdateKeeping keep_confirmed_update(const UpdateRecoveryPlaces& places, const fs::path& started,
                                    const UpdateRecoverySeams& seams) {
    if (places.program_dir.empty()) return UpdateKeeping::nothing_to_keep;
    const UpdateState state(places.program_dir);
    // Its record gone or another's (kept by the updater or a start just before), or its undo begun,
    // which is finished however late this program said it started; an undo that has ended has put
    // another program in place of the file this one runs.
    const auto being_undone = [&] {
        log(seams, spdlog::level::warn,
            "This program's update is being undone, as its undo had begun before the program said it started; nothing "
            "is kept.");
        return UpdateKeeping::being_undone;
    };
    const auto not_to_keep = [&]() -> std::optional<UpdateKeeping> {
        if (recorded_confirmation(state.record()) != started.string()) {
            if (runs_program_in_place(places)) return UpdateKeeping::nothing_to_keep;
            log(seams, spdlog::level::warn,
                "This program's update was undone before it said it started (the program in place is no longer this "
                "one); nothing is kept: " + places.program.string());
            return UpdateKeeping::being_undone;
        }
        if (present(state.undoing_mark())) return being_undone();
        return std::nullopt;
    };
    if (const std::optional<UpdateKeeping> outcome = not_to_keep()) return *outcome;
    if (is_link(state.dir())) {
        log(seams, spdlog::level::err,
            "The update cannot be kept, as its record looks damaged: " + state.dir().string() + " is a symbolic link.");
        return UpdateKeeping::failed;
    }
    std::optional<std::unique_ptr<UpdateLock>> taken =
        take_lock(state, seams, &UpdateLock::try_take, "The update cannot be kept");
    if (!taken) return UpdateKeeping::failed;
    const std::unique_ptr<UpdateLock> lock = std::move(*taken);
    if (!lock) return UpdateKeeping::updater_running;
    // The updater, or a start that found the update, may have kept or undone it just before it let go
    // of the lock.
    if (const std::optional<UpdateKeeping> outcome = not_to_keep()) return *outcome;
    const fs::path log_file = log_file_of(places);
    std::string why;
    const std::optional<int> status = run_mode("keep", places, log_file, *lock, &wait_for_keep, &why);
    if (status == version_dialog::UPDATER_NOT_TO_KEEP && present(state.undoing_mark())) return being_undone();
    if (!present(state.record())) {
        log_kept_with_leftovers(seams, status, why, state, tells_why_of(log_file));
        tidy_private_temp(places, seams);
        log(seams, spdlog::level::info, "The updater was gone when the new program had started; the update is kept.");
        return UpdateKeeping::kept;
    }
    const std::string ending = status == version_dialog::UPDATER_STATE_DAMAGED
                                   ? std::string("its record looks damaged, and nothing was changed")
                                   : status == 0 ? std::string("its record is still there") : ending_of(status, why);
    log(seams, spdlog::level::err, fmt::format("The update could not be kept ({}); {}.", ending, tells_why_of(log_file)));
    return UpdateKeeping::failed;
}

std::string start_again_after_recovery(const fs::path& program, char** argv,
                                       const std::optional<std::string>& undo_unfinished) {
    std::fflush(nullptr);
    const std::string pid = std::to_string(::getpid());
    ::setenv(RECOVERY_RESTART_VARIABLE, pid.c_str(), 1);
    if (undo_unfinished) ::setenv(UNDO_UNFINISHED_VARIABLE, (pid + ":" + *undo_unfinished).c_str(), 1);
    ::execv(program.c_str(), argv);
    const int error = errno;
    ::unsetenv(RECOVERY_RESTART_VARIABLE);
    ::unsetenv(UNDO_UNFINISHED_VARIABLE);
    return std::strerror(error);
}

RecoveryRestartMark take_recovery_restart_mark() {
    // An exec keeps the process's id: a mark with another one was inherited, and counts for nothing.
    const std::string pid = std::to_string(::getpid());
    RecoveryRestartMark mark;
    if (const char* value = std::getenv(RECOVERY_RESTART_VARIABLE)) {
        mark.started_by_recovery = value == pid;
        ::unsetenv(RECOVERY_RESTART_VARIABLE);
    }
    if (const char* value = std::getenv(UNDO_UNFINISHED_VARIABLE)) {
        const std::string text = value;
        if (mark.started_by_recovery && text.starts_with(pid + ":")) mark.undo_unfinished = text.substr(pid.size() + 1);
        ::unsetenv(UNDO_UNFINISHED_VARIABLE);
    }
    return mark;
}

}  // namespace zelvo
