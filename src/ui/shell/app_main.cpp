#include "ui/shell/app_main.h"

#include "core/database.h"
#include "core/database_failure.h"
#include "core/picture_formats.h"
#include "core/playlist_provisioning.h"
#include "core/update/update_start_confirmation.h"
#include "ui/shell/application.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/custom_message_box.h"
#include "ui/widgets/failure_notice.h"
#include "utils/app_paths.h"
#include "utils/console.h"
#include "utils/constants.h"
#include "utils/language.h"
#include "utils/log_text.h"
#include "utils/logger.h"
#include "utils/resource.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace zelvo {
namespace {

// A launcher may start the program with some of its standard streams closed. The next file or socket
// opened would take that number: the log, the update's lock or the display's connection would then
// receive what is written to standard output or error, or be read as standard input.
void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, as those below it are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// The application log, set up on first use: an update is recovered before the start's own set-up.
void log_to_app_log(spdlog::level::level_enum level, const std::string& text) {
    try {
        const std::shared_ptr<spdlog::logger> log = setup_logging();
        ZLOG(log, level, "{}", text);
        log->flush();
    } catch (const std::exception&) {
        // The start's own set-up reports it.
    }
}

// Why the undo of an update cut short did not finish, if it did not; the program it puts in this
// one's place is told too.
std::optional<std::string> recover_update_of_this_process(int /*argc*/, char** argv) {
    const UpdateRecoveryPlaces places = UpdateRecoveryPlaces::of_this_process();
    std::optional<std::string> undo_unfinished;
    UpdateRecoverySeams recovery;
    recovery.log = &log_to_app_log;
    recovery.undo_unfinished = [&undo_unfinished](const std::string& why) { undo_unfinished = why; };
    recovery.restart = [&undo_unfinished, program = places.program, argv] {
        return start_again_after_recovery(program, argv, undo_unfinished);
    };
    recover_cut_short_update(places, recovery);
    return undo_unfinished;
}

void fill_defaults(StartupSeams& seams) {
    if (!seams.recover_update) seams.recover_update = &recover_update_of_this_process;
    if (!seams.keep_update) {
        seams.keep_update = [](const std::filesystem::path& started) {
            UpdateRecoverySeams recovery;
            recovery.log = &log_to_app_log;
            return keep_confirmed_update(UpdateRecoveryPlaces::of_this_process(), started, recovery);
        };
    }
    if (!seams.make_application) {
        seams.make_application = [](int& argc, char** argv) -> std::unique_ptr<QApplication> {
            return std::make_unique<Application>(argc, argv);
        };
    }
    if (!seams.make_database) seams.make_database = [] { return std::make_shared<Database>(); };
    if (!seams.start_provisioning) {
        seams.start_provisioning = [](std::shared_ptr<Database> db) { PlaylistProvisioning::start(std::move(db)); };
    }
    if (!seams.make_window) {
        seams.make_window = [](Database& db, LanguageManager& lang, std::optional<AccountRecord> account) {
            return std::make_unique<MainWindow>(db, lang, std::move(account));
        };
    }
    if (!seams.show_notice) {
        seams.show_notice = [](QWidget* window, const QString& title, const QString& text,
                               const LanguageManager& lang) {
            CustomMessageBox::show_info(window, title, text, &lang);
        };
    }
    if (!seams.show_critical_error) {
        seams.show_critical_error = [](const QString& title, const QString& text) {
            QMessageBox::critical(nullptr, title, text);
        };
    }
}

// Groups the windows of the process under the program's id in the desktop's task bar.
void set_taskbar_identity(spdlog::logger& log) {
    try {
        QGuiApplication::setDesktopFileName(QString::fromLatin1(APP_USER_MODEL_ID));
    } catch (const std::exception& e) {
        ZLOG_WARNING(&log, "Failed to set AppUserModelID: {}", e.what());
    }
}

// Logos and posters arrive in whatever format the provider keeps; one that Qt cannot decode here
// would only show as a missing picture.
void check_picture_formats(spdlog::logger& log) {
    const QString warning = picture_formats::warning(picture_formats::missing(QImageReader::supportedImageFormats()));
    if (warning.isEmpty()) return;
    ZLOG_WARNING(&log, "{}", warning.toStdString());
    print_line(warning);
}

// The updater keeps the update as soon as it sees the confirmation. Should it be killed first, this
// program keeps it once the lock is free, so that a later start does not undo what runs; one whose
// undo a start has begun meanwhile is not kept, and says so.
void keep_once_updater_gone(const std::function<UpdateKeeping(const std::filesystem::path&)>& keep,
                            const std::filesystem::path& started, int tries_left) {
    if (keep(started) != UpdateKeeping::updater_running || tries_left == 0) return;
    QTimer::singleShot(1000, QCoreApplication::instance(),
                       [keep, started, tries_left] { keep_once_updater_gone(keep, started, tries_left - 1); });
}

// Once the window shows and the loop has turned, the program has started: the updater that started
// it may keep the update.
void confirm_start_once_shown(MainWindow& window, UpdateStartConfirmation& confirmation, StartupSeams& seams,
                              spdlog::logger& log) {
    if (!confirmation.pending()) return;
    QTimer::singleShot(0, &window, [&window, &confirmation, &seams, &log] {
        if (!window.isVisible()) return;
        const std::filesystem::path started = confirmation.file().value_or(std::filesystem::path());
        std::string refusal;
        if (!confirmation.confirm(&refusal)) {
            ZLOG_WARNING(&log, "Could not confirm the start after the update: {}", refusal);
            return;
        }
        keep_once_updater_gone(seams.keep_update, started, 120);
    });
}

// The program put back runs over a folder that the undo of an update cut short did not finish: the
// user is told once the first window shows, in its language, as nothing else would show it.
void tell_undo_unfinished_once_shown(MainWindow& window, const LanguageManager& lang, std::optional<std::string>& why,
                                     StartupSeams& seams) {
    if (!why) return;
    const QString text = update_undo_unfinished_text(lang, QCoreApplication::applicationDirPath().toStdString(),
                                                     QString::fromStdString(*std::exchange(why, std::nullopt)));
    QTimer::singleShot(0, &window, [&window, &lang, &seams, text] {
        if (window.isVisible()) seams.show_notice(&window, lang.get("error"), text, lang);
    });
}

// The start cannot use its data folder or its database: the user is told in the language last stored
// there, if it can still be read, else in the system's, and the start ends.
int end_start(const std::exception& error, StartupSeams& seams, spdlog::logger& log) {
    const std::filesystem::path folder = data_dir_path();
    const std::filesystem::path file = folder / Database::FILE_NAME;
    ZLOG_CRITICAL(&log, "Could not open the database in {}: {}", folder.string(), error.what());
    const DatabaseFailure failure = database_failure(error, file);
    std::optional<std::string> language = Database::stored_setting(file, "language");
    if (!language) language = system_language();
    const LanguageManager lang(language.value_or("tr"));
    seams.show_notice(nullptr, lang.get("error"), start_failure_text(lang, folder, failure), lang);
    return 1;
}

// One pass of the restart loop; true when the closed window asked for a restart. A pass whose reads
// fail goes on with what the program last knew: the language last read or written, the account of
// the pass before.
bool run_pass(Database& db, StartupSeams& seams, spdlog::logger& log, UpdateStartConfirmation& confirmation,
              std::optional<AccountRecord>& last_account, std::optional<std::string>& undo_unfinished) {
    LanguageManager lang(db.setting_or_last_known("language", "tr"));

    ZLOG_DEBUG(&log, "Checking user status...");
    std::optional<AccountRecord> active;
    std::vector<AccountRecord> users;
    if (try_database_read(db, "the accounts", [&] {
            active = db.get_active_user();
            users = db.get_users();
        })) {
        active = last_account;
    }
    if (active) {
        ZLOG_INFO(&log, "Active user found: {}", log_text(active->account_name));
    } else {
        ZLOG_INFO(&log, "{}", users.empty() ? "No users found." : "Users exist but none active.");
    }

    ZLOG_DEBUG(&log, "Creating MainWindow...");
    std::unique_ptr<MainWindow> window = seams.make_window(db, lang, std::move(active));
    window->show();
    confirm_start_once_shown(*window, confirmation, seams, log);
    tell_undo_unfinished_once_shown(*window, lang, undo_unfinished, seams);

    ZLOG_INFO(&log, "Entering application loop.");
    QApplication::exec();

    // The window and its pages go before the pass's translations; their destructors stop what runs.
    const bool restart = window->restart_requested();
    last_account = window->user_data();
    window.reset();
    return restart;
}

}  // namespace

int run_application(int& argc, char** argv, StartupSeams seams) {
    open_closed_standard_streams();
    // Before any thread starts: the environment is changed.
    UpdateStartConfirmation confirmation = UpdateStartConfirmation::take_from_environment();
    const RecoveryRestartMark restart_mark = take_recovery_restart_mark();
    fill_defaults(seams);
    // A program that an updater started belongs to that update, which its updater finishes; one that
    // a start's recovery put in its place is that start, which tried once. Any other start first
    // undoes an update cut short, or keeps one whose new program had started.
    std::optional<std::string> undo_unfinished = restart_mark.undo_unfinished;
    if (!confirmation.pending() && !restart_mark.started_by_recovery) undo_unfinished = seams.recover_update(argc, argv);

    std::shared_ptr<spdlog::logger> log;
    // A data folder that cannot be made is told once the application can show it.
    std::exception_ptr folder_error;
    try {
        log = setup_logging();
    } catch (const std::exception& e) {
        // No log yet: the terminal is all there is.
        std::fprintf(stderr, "Could not set up logging: %s\n", e.what());
        folder_error = std::current_exception();
        log = get_logger();
    }

    ZLOG_INFO(log, "Application starting...");
    set_taskbar_identity(*log);

    std::unique_ptr<QApplication> own_app;
    try {
        own_app = seams.make_application(argc, argv);
        if (!own_app && !QApplication::instance()) throw std::runtime_error("No application object");
        QApplication::setWindowIcon(QIcon(resource_qpath("images/favicon.ico")));
        check_picture_formats(*log);

        ZLOG_DEBUG(log, "Initializing Database...");
        std::shared_ptr<Database> db;
        try {
            if (folder_error) std::rethrow_exception(folder_error);
            db = seams.make_database();
        } catch (const std::exception& e) {
            return end_start(e, seams, *log);
        }
        seams.start_provisioning(db);

        std::optional<AccountRecord> last_account;
        while (run_pass(*db, seams, *log, confirmation, last_account, undo_unfinished))
            ZLOG_INFO(log, "Application restart requested.");
        ZLOG_INFO(log, "Application closing normally.");
        return 0;
    } catch (...) {
        const std::string trace = describe_exception(std::current_exception());
        ZLOG_CRITICAL(log, "Fatal error in main loop\n{}", trace);
        std::string message = trace;
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        if (QApplication::instance()) {
            seams.show_critical_error(QStringLiteral("Critical Error"),
                                      QStringLiteral("An unexpected error occurred:\n") + QString::fromStdString(message));
        }
        return 1;
    }
}

}  // namespace zelvo
