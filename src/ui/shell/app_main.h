#pragma once

#include "core/account_record.h"
#include "core/update/update_recovery.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QApplication;
class QWidget;

namespace zelvo {

class Database;
class LanguageManager;
class MainWindow;

// What the entry routine talks to outside itself. Every empty member takes the program's own.
struct StartupSeams {
    // Builds the one application object (an Application). A program that already has one may give
    // back null, and the routine uses the existing one.
    std::function<std::unique_ptr<QApplication>(int& argc, char** argv)> make_application;
    // Opens the process's one database at its default place.
    std::function<std::shared_ptr<Database>()> make_database;
    // Starts the playlist provisioning thread, once per process.
    std::function<void(std::shared_ptr<Database>)> start_provisioning;
    // Builds the window of one pass.
    std::function<std::unique_ptr<MainWindow>(Database&, LanguageManager&, std::optional<AccountRecord>)>
        make_window;
    // Shows the modal "Critical Error" box and returns when it is dismissed.
    std::function<void(const QString& title, const QString& text)> show_critical_error;
    // Undoes an update cut short, or keeps one whose new program had started, before anything else
    // of a start that neither an updater nor a recovery made; may put the program now in place in
    // this process's place. Gives why, when the undo did not finish.
    std::function<std::optional<std::string>(int argc, char** argv)> recover_update;
    // Shows the program's themed box, its button in lang, over the window that has just shown (none
    // for a start that cannot use its data folder or database), and returns once it is closed.
    std::function<void(QWidget* window, const QString& title, const QString& text, const LanguageManager& lang)>
        show_notice;
    // Keeps the update once a program that the updater started has said so (the file started), when
    // its updater is gone.
    std::function<UpdateKeeping(const std::filesystem::path& started)> keep_update;
};

// The program: closed standard streams opened on the null device, an update cut short undone,
// logging, the application object with its unhandled-error hook, the taskbar identity, the
// database, the provisioning thread, then one window per pass for as long as a closed window asks
// for a restart; the first window says so when an update cut short could not be wholly undone.
// Gives the exit status: 0 when the last window closed normally, 1 after a fatal
// error during start-up or in the loop (shown in the "Critical Error" box first), and 1 when the
// data folder or the database cannot be used (shown first in a box in the language last stored, else
// the system's, naming the folder, the reason and what to do).
int run_application(int& argc, char** argv, StartupSeams seams = {});

}  // namespace zelvo
