#pragma once

#include "core/update/update_lock.h"
#include "core/update/update_state.h"
#include "core/update/updater_script.h"
#include "utils/constants.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvo::version_dialog {

// The updater's log in the private temporary folder: on Linux no console would show what it did.
inline constexpr const char* UPDATE_LOG_NAME = "zelvo_player_update.log";

// The folder of the private temporary folder below which each update makes its own for the file by
// which its new program says it has started.
inline constexpr const char* CONFIRM_DIR_NAME = "zelvo_player_update_confirm";

// Where an update reads and writes, fixed before the worker starts.
struct UpdatePlaces {
    // The private temporary folder; empty when it could not be had, and the update then fails.
    std::filesystem::path temp_dir;
    // The folder the package's root is copied over.
    std::filesystem::path program_dir;
    // The executable the updater starts again.
    std::filesystem::path program;
    // The folder the program is started in again, so that it finds its favourites and history.
    std::filesystem::path work_dir;
    // The process the updater waits for.
    qint64 pid = 0;

    // The running program's: the folder and file of its executable, its working folder and process.
    static UpdatePlaces of_this_process();

    std::filesystem::path package() const { return temp_dir / "update_pkg.zip"; }
    std::filesystem::path extract_dir() const { return temp_dir / "zelvo_player_update_temp"; }
    // Holds a folder of each update's own, for the file by which the new program says it has started.
    std::filesystem::path confirm_dir() const { return temp_dir / CONFIRM_DIR_NAME; }
    std::filesystem::path script() const { return temp_dir / "zelvo_player_updater.sh"; }
    std::filesystem::path log_file() const { return temp_dir / UPDATE_LOG_NAME; }
    // What undoes the update, beside the program.
    UpdateState state() const { return UpdateState(program_dir); }
    // Held by one update at a time, from the installer's start to the updater's end, and by a start
    // that undoes an update cut short; every program started from the folder sees the same one.
    std::filesystem::path lock_file() const { return state().lock_file(); }
};

// How long the updater waits, in seconds: for the restarted program to say that it has started (or
// to end), for the old program to end, and before it logs that it is still waiting for the old one.
struct UpdaterBounds {
    int confirm_seconds = 120;
    int wait_seconds = 600;
    int wait_note_seconds = 30;
};

// The failure text of a package whose signature does not match.
inline constexpr const char* VERIFICATION_FAILED = "Güncelleme paketi doğrulanamadı.";

// The most a package may bring: generous for a program's files, and a bound, so that an endless
// answer cannot fill the private folder. A server that announces its length is held to that.
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = std::uint64_t{2} << 30;

// The failure text of an update started while another one is being applied.
inline constexpr const char* ANOTHER_UPDATE_RUNNING = "Başka bir güncelleme uygulanıyor.";

// The failure text of an update whose folder beside the program cannot be made; the path follows.
inline constexpr const char* STATE_FOLDER_FAILED = "Güncelleme klasörü oluşturulamıyor: ";

// What "/bin/sh" is started with: the script and its mode, then the pid, the paths it works on and
// its bounds.
QStringList updater_arguments(const UpdatePlaces& places, const QString& script, const UpdaterBounds& bounds = {});

// Says beside the program, flushed with its folder, that the update is being handed to its updater:
// from then on a start waits for that update, as for one whose record stands, so that no program
// runs on the folder while the updater changes it. Throws std::system_error when it cannot.
void mark_handed_over(const UpdatePlaces& places);
// Takes the mark back, for an updater that could not be started.
void unmark_handed_over(const UpdatePlaces& places);

// Downloads the update package and its signature, checks the signature while the package is
// written, unpacks it and writes the updater script. Runs once; reports once through finished. It
// changes nothing while another update holds the lock; after a success it keeps the lock for the
// one who starts the updater (take_lock), else lets it go.
class UpdateWorker : public QThread {
    Q_OBJECT
public:
    UpdateWorker(QString url, UpdatePlaces places, std::optional<UpdatePublicKey> public_key);
    // The running program's places and the maker's key.
    explicit UpdateWorker(QString url);
    // Waits for a run still under way; owners that must not wait start it with start_detached.
    ~UpdateWorker() override;

    const QString& url() const { return url_; }
    const UpdatePlaces& places() const { return places_; }
    std::uint64_t max_package_bytes() const { return max_package_bytes_; }
    // Set before the start; the run reads it on its own thread.
    void set_max_package_bytes(std::uint64_t bytes) { max_package_bytes_ = bytes; }
    // The lock of a run that ended well, once; null before, after a failure or when taken.
    std::unique_ptr<UpdateLock> take_lock();

Q_SIGNALS:
    void progress(const QString& text);
    // (true, the script's path) or (false, why). Not the thread's own argument-less finished().
    void finished(bool success, const QString& msg);

protected:
    void run() override;

private:
    const QString url_;
    const UpdatePlaces places_;
    const std::optional<UpdatePublicKey> public_key_;
    std::uint64_t max_package_bytes_ = MAX_PACKAGE_BYTES;
    std::mutex lock_mutex_;
    std::unique_ptr<UpdateLock> lock_;
};

}  // namespace zelvo::version_dialog
