#include "ui/shell/app_main.h"

#include "core/database.h"
#include "support/database_hold.h"
#include "support/fake_http_server.h"
#include "support/fake_player_engine.h"
#include "support/file_size_limit.h"
#include "support/message_box_catcher.h"
#include "support/read_only_files.h"
#include "support/test_env.h"
#include "support/themed_box_catcher.h"
#include "ui/live/live_page.h"
#include "ui/shell/main_window.h"
#include "utils/constants.h"
#include "utils/language.h"
#include "utils/app_paths.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using testing::HasSubstr;
using testing::StartsWith;
using zelvo::AccountRecord;
using zelvo::Database;
using zelvo::LanguageManager;
using zelvo::LivePage;
using zelvo::MainWindow;
using zelvo::run_application;
using zelvo::StartupSeams;
using zelvo::test::FakeHttpServer;
using zelvo::test::MessageBoxCatcher;
using zelvo::test::Reply;
using zelvo::test::read_file;
using zelvo::test::TempDir;
using zelvo::test::test_dirs;
using zelvo::test::write_file;

namespace {

constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1}})";

std::filesystem::path app_log_file() { return test_dirs().appdata / "Zelvo_Player" / "app.log"; }
std::string app_log() { return read_file(app_log_file()); }

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// What one pass of the loop was given and what its window became.
struct Pass {
    Database* db = nullptr;
    std::string language;
    std::optional<AccountRecord> account;
    bool signed_in = false;
};

struct Box {
    QString title;
    QString text;
};

// Runs the entry routine on this test program's application object, with no provisioning thread
// (it would ask the maker's real service) and every "Critical Error" box recorded instead of shown.
class EntryRoutine {
public:
    EntryRoutine() {
        seams.make_application = [](int&, char**) { return std::unique_ptr<QApplication>(); };
        seams.start_provisioning = [this](std::shared_ptr<Database> db) { provisioned.push_back(db.get()); };
        seams.show_critical_error = [this](const QString& title, const QString& text) { boxes.push_back({title, text}); };
        seams.recover_update = [this](int argc, char** argv) {
            recoveries.push_back(std::string(argv[0]) + " and " + std::to_string(argc - 1) + " more");
            log_at_recovery = std::filesystem::exists(app_log_file()) ? app_log() : std::string();
            started_before_recovery = !provisioned.empty() || !passes.empty();
            return undo_unfinished;
        };
        // A start that cannot use its database tells before any window: among the boxes.
        seams.show_notice = [this](QWidget* window, const QString& title, const QString& text, const LanguageManager&) {
            if (window) notices.push_back({window, title, text});
            else boxes.push_back({title, text});
        };
        seams.keep_update = [this](const std::filesystem::path& started) {
            kept.push_back(started);
            return kept.size() <= keep_answers.size() ? keep_answers[kept.size() - 1] : zelvo::UpdateKeeping::nothing_to_keep;
        };
        // Each window closes as soon as the loop runs; `on_shown` may ask for a restart first.
        seams.make_window = [this](Database& db, LanguageManager& lang, std::optional<AccountRecord> account) {
            passes.push_back({&db, lang.current_lang(), account});
            if (before_window) before_window(db, passes.size());
            auto window = std::make_unique<MainWindow>(db, lang, std::move(account));
            passes.back().signed_in = window->data_manager() != nullptr;
            MainWindow* shown = window.get();
            const std::size_t pass = passes.size();
            QTimer::singleShot(0, shown, [this, shown, pass, &db] {
                if (on_shown) on_shown(*shown, db, pass);
                shown->close();
                if (after_close) after_close(pass);
            });
            return window;
        };
    }

    int run() {
        int argc = 1;
        char name[] = "zelvo_player";
        char* argv[] = {name, nullptr};
        return run_application(argc, argv, seams);
    }

    // The system's language is none of the program's unless a test sets one.
    zelvo::test::ScopedEnv language{"LANGUAGE", nullptr};
    zelvo::test::ScopedEnv all{"LC_ALL", nullptr};
    zelvo::test::ScopedEnv messages{"LC_MESSAGES", nullptr};
    zelvo::test::ScopedEnv lang{"LANG", nullptr};
    StartupSeams seams;
    std::function<void(Database&, std::size_t pass)> before_window;
    std::function<void(MainWindow&, Database&, std::size_t pass)> on_shown;
    // Right after the window's close, still inside the loop.
    std::function<void(std::size_t pass)> after_close;
    std::vector<Pass> passes;
    std::vector<Database*> provisioned;
    std::vector<Box> boxes;
    // The recovery of an update cut short: how it was called and what had happened before.
    std::vector<std::string> recoveries;
    // What the recovery gives as why its undo did not finish, and what the window then told.
    std::optional<std::string> undo_unfinished;
    struct Notice {
        QWidget* window;
        QString title;
        QString text;
    };
    std::vector<Notice> notices;
    std::string log_at_recovery;
    bool started_before_recovery = false;
    // The files with which the update was kept, and the answers given in turn.
    std::vector<std::filesystem::path> kept;
    std::vector<zelvo::UpdateKeeping> keep_answers;
};

}  // namespace

TEST(EntryRoutine, RestartReusesTheDatabaseAndReadsLanguageAndActiveAccountAgain) {
    FakeHttpServer provider;
    provider.on_action("", Reply::json(ACCEPTED));
    std::int64_t account_id = 0;
    {
        Database setup;
        account_id = setup.add_user("Den", "demo", "pw", provider.base_url());
    }

    EntryRoutine routine;
    // The first window picks a language and an account and asks for a restart, as the settings
    // and users pages do.
    routine.on_shown = [&](MainWindow& window, Database& db, std::size_t pass) {
        if (pass != 1) return;
        db.set_setting("language", "de");
        db.set_active_user(account_id);
        window.set_restart_requested(true);
    };

    EXPECT_EQ(routine.run(), 0);

    ASSERT_EQ(routine.passes.size(), 2u);
    EXPECT_EQ(routine.passes[0].db, routine.passes[1].db);
    EXPECT_EQ(routine.provisioned, std::vector<Database*>{routine.passes[0].db});
    EXPECT_EQ(routine.passes[0].language, "tr");
    EXPECT_FALSE(routine.passes[0].account);
    EXPECT_FALSE(routine.passes[0].signed_in);
    EXPECT_EQ(routine.passes[1].language, "de");
    ASSERT_TRUE(routine.passes[1].account);
    EXPECT_EQ(routine.passes[1].account->id, account_id);
    EXPECT_TRUE(routine.passes[1].signed_in);
    EXPECT_TRUE(routine.boxes.empty());
    EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1(zelvo::APP_USER_MODEL_ID));
    EXPECT_FALSE(QApplication::windowIcon().pixmap(32, 32).isNull());

    const std::string log = app_log();
    const std::vector<std::string> milestones = {
        "Application starting...", "Users exist but none active.", "Entering application loop.",
        "Application restart requested.", "Active user found: Den", "Entering application loop.",
        "Application closing normally."};
    std::size_t at = 0;
    for (const auto& line : milestones) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    }
}

TEST(EntryRoutine, EachPassLogsWhichAccountItOpensWith) {
    struct Case {
        const char* name;
        std::vector<std::string> accounts;  // display names; "*" marks the active one
        std::string line;
    };
    const Case cases[] = {
        {"empty table", {}, " - No users found.\n"},
        {"none active", {"A", "B"}, " - Users exist but none active.\n"},
        {"active without name", {"A", "*"}, " - Active user found: \n"},
    };
    zelvo::setup_logging();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        EntryRoutine routine;
        routine.seams.make_database = [&] {
            auto db = std::make_shared<Database>(folder.path() / "zelvo_player.db", folder.path());
            for (const auto& name : c.accounts) {
                const auto id = db->add_user(name == "*" ? "" : name, "u", "p", "http://127.0.0.1:1");
                if (name == "*") db->set_active_user(id);
            }
            return db;
        };
        // The active account's sign-in is not what this shows.
        routine.seams.make_window = [](Database& db, LanguageManager& lang, std::optional<AccountRecord>) {
            auto window = std::make_unique<MainWindow>(db, lang, std::nullopt);
            QTimer::singleShot(0, window.get(), &QWidget::close);
            return window;
        };
        const int before = count_of(app_log(), c.line);

        EXPECT_EQ(routine.run(), 0);
        EXPECT_EQ(count_of(app_log(), c.line), before + 1);
    }
}

// A start that cannot use its data folder or its database says so in the language last stored there,
// when it can still be read, else in the system's, names the folder, the reason and what to do,
// changes nothing in the folder, and ends with status 1 before any window.
TEST(EntryRoutine, AStartThatCannotUseItsDatabaseSaysWhyInTheLastLanguageAndEndsWithStatusOne) {
    const std::filesystem::path folder = test_dirs().appdata / "Zelvo_Player";
    const std::filesystem::path file = folder / "zelvo_player.db";
    // One made before accounts had a display name: the start has to change it.
    const auto older = [&] {
        std::filesystem::create_directories(folder);
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT, password TEXT,"
                               " url TEXT); CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
                               " INSERT INTO settings VALUES ('language', 'de');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        // Holds what keeps the file from being used while the start runs.
        std::function<std::shared_ptr<void>()> hold;
        QString title, start, problem, reason;
        const char* system_language = nullptr;  // LANG
    };
    const QString de_start = QStringLiteral(
        "Das Programm kann nicht starten: Die Konten und Einstellungen in diesem Ordner können nicht verwendet werden:");
    const QString tr_start =
        QStringLiteral("Program başlatılamıyor: bu klasördeki hesaplar ve ayarlar kullanılamıyor:");
    const Case cases[] = {
        {"damaged", [&] { write_file(file, std::string(4096, 'x')); }, [] { return std::shared_ptr<void>(); },
         QStringLiteral("Hata"), tr_start,
         QStringLiteral("Veritabanı bozuk. Boş bir veritabanıyla başlamak için onu klasörden çıkarın veya bir yedekten "
                        "geri yükleyin."),
         QStringLiteral("file is not a database")},
        {"read-only", older,
         [&] {
             return std::make_shared<zelvo::test::ReadOnlyFiles>(std::vector<std::filesystem::path>{file, folder});
         },
         QStringLiteral("Fehler"), de_start,
         QStringLiteral("In die Datenbank oder ihren Ordner kann nicht geschrieben werden. Machen Sie sie beschreibbar "
                        "und versuchen Sie es erneut."),
         {}},
        {"held by another program", older, [&] { return std::make_shared<zelvo::test::DatabaseHold>(file); },
         // The language cannot be read either, and the system's is none of the program's: the first.
         QStringLiteral("Hata"), tr_start,
         QStringLiteral("Veritabanını başka bir program kullanıyor. O programı kapatın ve yeniden deneyin."),
         QStringLiteral("database is locked"), "C.UTF-8"},
        {"held by another program, on a system in French", older,
         [&] { return std::make_shared<zelvo::test::DatabaseHold>(file); }, QStringLiteral("Erreur"),
         QStringLiteral("Le programme ne peut pas démarrer : les comptes et paramètres de ce dossier ne peuvent pas "
                        "être utilisés :"),
         QStringLiteral("Un autre programme utilise la base de données. Fermez-le, puis réessayez."),
         QStringLiteral("database is locked"), "fr_CA.UTF-8"},
        {"a folder in place of the file", [&] { std::filesystem::create_directories(file); },
         [] { return std::shared_ptr<void>(); }, QStringLiteral("Hata"), tr_start,
         QStringLiteral("Veritabanı dosyasının olması gereken yerde bir klasör var. O klasörü taşıyın veya yeniden "
                        "adlandırın ve yeniden deneyin."),
         QStringLiteral("unable to open database file")},
        // Last: the size limit holds the log too.
        {"on a full disk", older, [] { return std::make_shared<zelvo::test::FileSizeLimit>(1); },
         QStringLiteral("Fehler"), de_start,
         QStringLiteral("Der Datenträger ist voll. Schaffen Sie etwas Platz und versuchen Sie es erneut."), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        c.prepare();
        const std::string before = std::filesystem::is_regular_file(file) ? read_file(file) : std::string();
        EntryRoutine routine;
        const zelvo::test::ScopedEnv system_language("LANG", c.system_language);
        int status = 0;
        {
            const std::shared_ptr<void> held = c.hold();
            status = routine.run();
        }
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(routine.passes.empty());
        EXPECT_TRUE(routine.provisioned.empty());
        ASSERT_EQ(routine.boxes.size(), 1u);
        EXPECT_EQ(routine.boxes[0].title, c.title);
        const QString expected = c.start + QStringLiteral("\n") + QString::fromStdString(folder.string()) +
                                 QStringLiteral("\n\n") + c.problem + QStringLiteral("\n\n") +
                                 QString::fromStdString(file.string()) + QStringLiteral(": ");
        EXPECT_THAT(routine.boxes[0].text.toStdString(), StartsWith(expected.toStdString()));
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(routine.boxes[0].text, expected + c.reason);
        }
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_TRUE(read_file(file) == before) << "the file keeps every byte";
        }
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal"));
        if (!c.reason.isEmpty()) {
            EXPECT_THAT(app_log(), HasSubstr("Could not open the database in " + folder.string() + ": " +
                                             c.reason.toStdString()));
        }
    }
}

// The start's box is the program's own themed box, in the system's language when the stored one
// cannot be read, its button too.
TEST(EntryRoutine, TheStartsBoxIsTheProgramsOwnInTheSystemsLanguage) {
    const std::filesystem::path file = Database().db_path();
    Database(file).set_setting("language", "en");
    EntryRoutine routine;
    routine.seams.show_notice = nullptr;
    const zelvo::test::ScopedEnv messages("LC_MESSAGES", "ar_EG.UTF-8");
    zelvo::test::ThemedBoxCatcher catcher;
    int status = 0;
    {
        const zelvo::test::DatabaseHold other(file);
        status = routine.run();
    }
    EXPECT_EQ(status, 1);
    ASSERT_EQ(catcher.boxes().size(), 1u);
    const LanguageManager arabic(std::string("ar"));
    EXPECT_EQ(catcher.boxes()[0].title, arabic.get("error"));
    EXPECT_TRUE(catcher.boxes()[0].message.startsWith(arabic.get("db_start_failed")));
    EXPECT_EQ(catcher.boxes()[0].button, arabic.get("ok"));
}

// A data folder that cannot be made is said the same way, naming the folder, though no log could
// be set up.
TEST(EntryRoutine, ADataFolderThatCannotBeMadeIsToldAndEndsWithStatusOne) {
    const std::filesystem::path blocker = test_dirs().work / "not_a_folder";
    write_file(blocker, "x");
    const zelvo::test::ScopedEnv appdata("APPDATA", blocker.c_str());
    EntryRoutine routine;
    testing::internal::CaptureStderr();
    EXPECT_EQ(routine.run(), 1);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Could not set up logging: "));
    EXPECT_TRUE(routine.passes.empty());
    ASSERT_EQ(routine.boxes.size(), 1u);
    EXPECT_EQ(routine.boxes[0].title, QStringLiteral("Hata"));
    const std::string folder = (blocker / "Zelvo_Player").string();
    EXPECT_EQ(routine.boxes[0].text.toStdString(),
              "Program başlatılamıyor: bu klasördeki hesaplar ve ayarlar kullanılamıyor:\n" + folder +
                  "\n\nVeritabanı veya klasörü açılamıyor. İkisinin de okunabilir ve yazılabilir olduğundan emin olun "
                  "ve yeniden deneyin.\n\n" + folder + ": Not a directory");
    EXPECT_TRUE(std::filesystem::is_regular_file(blocker));
}

TEST(EntryRoutine, WindowThatFailsToBuildInALaterPassEndsWithStatusOne) {
    EntryRoutine routine;
    routine.on_shown = [](MainWindow& window, Database&, std::size_t pass) {
        if (pass == 1) window.set_restart_requested(true);
    };
    routine.before_window = [](Database&, std::size_t pass) {
        if (pass == 2) throw std::runtime_error("a page could not be built");
    };

    EXPECT_EQ(routine.run(), 1);

    EXPECT_EQ(routine.passes.size(), 2u);
    ASSERT_EQ(routine.boxes.size(), 1u);
    EXPECT_EQ(routine.boxes[0].title, QStringLiteral("Critical Error"));
    EXPECT_EQ(routine.boxes[0].text, QStringLiteral("An unexpected error occurred:\na page could not be built"));
    EXPECT_THAT(app_log(), HasSubstr("Fatal error in main loop\nstd::runtime_error: a page could not be built"));
}

TEST(EntryRoutine, ClosingTheWindowWhileTheLivePaneIsInFullScreenEndsTheLoopAndThePane) {
    FakeHttpServer provider;
    provider.on_action("", Reply::json(ACCEPTED));
    {
        Database setup;
        setup.set_active_user(setup.add_user("Den", "demo", "pw", provider.base_url()));
    }

    struct Pane {
        QPointer<QWidget> container;
        // Set by the engine's stop: the pane still existed.
        std::shared_ptr<std::atomic<bool>> stopped_while_there = std::make_shared<std::atomic<bool>>(false);
    };
    std::vector<Pane> panes;
    bool loop_ending = false;
    const QMetaObject::Connection watch =
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { loop_ending = true; });

    EntryRoutine routine;
    // Each window plays a channel in the live pane and detaches it; the first then asks for a restart,
    // as a theme or language change does.
    routine.on_shown = [&](MainWindow& window, Database&, std::size_t pass) {
        loop_ending = false;
        auto* live = qobject_cast<LivePage*>(window.page(QStringLiteral("live")));
        ASSERT_NE(live, nullptr);
        Pane pane{live->player_container()};
        live->set_engine_factory([pane] {
            auto engine = std::make_unique<zelvo::test::FakePlayerEngine>();
            // Runs on the page's worker while the GUI thread waits for it.
            engine->set_stop_hook([pane] { *pane.stopped_while_there = !pane.container.isNull(); });
            return engine;
        });
        panes.push_back(pane);
        window.switch_page(QStringLiteral("live"));
        live->play_stream(QStringLiteral("http://127.0.0.1:9/live/demo/pw/11.ts"), {});
        live->toggle_fullscreen();
        ASSERT_TRUE(live->player_container()->isWindow());
        if (pass == 1) window.set_restart_requested(true);
    };
    // A loop that the pane keeps alive would never end: the test ends it and fails instead.
    std::vector<std::size_t> kept_alive;
    routine.after_close = [&](std::size_t pass) {
        if (loop_ending) return;
        kept_alive.push_back(pass);
        QCoreApplication::quit();
    };

    EXPECT_EQ(routine.run(), 0);
    QObject::disconnect(watch);

    EXPECT_EQ(routine.passes.size(), 2u);
    EXPECT_TRUE(kept_alive.empty()) << "the full-screen pane kept the loop running";
    ASSERT_EQ(panes.size(), 2u);
    for (const Pane& pane : panes) {
        EXPECT_TRUE(pane.container.isNull()) << "the pane outlived its window";
        EXPECT_TRUE(pane.stopped_while_there->load()) << "playback was not stopped before the pane went";
    }
}

namespace {

// The file that an updater names in the private temporary folder for the program it restarts.
std::filesystem::path start_confirmation() {
    return *zelvo::private_temp_dir() / "zelvo_player_update_confirm" / "Ab12Cd" / "started";
}

}  // namespace

TEST(EntryRoutine, AProgramRestartedByTheUpdaterSaysItStartedOnceItsWindowShows) {
    std::filesystem::create_directories(start_confirmation().parent_path());
    const zelvo::test::ScopedEnv variable("ZELVO_UPDATE_STARTED", start_confirmation().c_str());
    EntryRoutine routine;
    bool there_before_the_window = true;
    bool variable_seen_by_the_pass = true;
    routine.seams.make_window = [&](Database& db, LanguageManager& lang, std::optional<AccountRecord> account) {
        there_before_the_window = std::filesystem::exists(start_confirmation());
        variable_seen_by_the_pass = qEnvironmentVariableIsSet("ZELVO_UPDATE_STARTED");
        auto window = std::make_unique<MainWindow>(db, lang, std::move(account));
        MainWindow* shown = window.get();
        // Closes the window once the file is there; the deadline only guards against a hang.
        auto* poll = new QTimer(shown);
        QObject::connect(poll, &QTimer::timeout, shown, [shown, deadline = QDeadlineTimer(20000)] {
            if (std::filesystem::exists(start_confirmation()) || deadline.hasExpired()) shown->close();
        });
        poll->start(5);
        return window;
    };

    EXPECT_EQ(routine.run(), 0);

    EXPECT_FALSE(there_before_the_window);
    EXPECT_FALSE(variable_seen_by_the_pass);
    EXPECT_TRUE(std::filesystem::exists(start_confirmation()));
    EXPECT_FALSE(qEnvironmentVariableIsSet("ZELVO_UPDATE_STARTED"));
    // Its updater finishes the update: this start undoes nothing, and keeps it should the updater be gone.
    EXPECT_TRUE(routine.recoveries.empty());
    EXPECT_EQ(routine.kept, std::vector<std::filesystem::path>{start_confirmation()});
}

// While the updater holds the lock it keeps the update itself; should it be killed before, the
// program keeps it once the lock is free.
TEST(EntryRoutine, ARestartedProgramKeepsTheUpdateOnceItsUpdaterIsGone) {
    std::filesystem::create_directories(start_confirmation().parent_path());
    const zelvo::test::ScopedEnv variable("ZELVO_UPDATE_STARTED", start_confirmation().c_str());
    EntryRoutine routine;
    routine.keep_answers = {zelvo::UpdateKeeping::updater_running, zelvo::UpdateKeeping::updater_running,
                            zelvo::UpdateKeeping::kept};
    routine.seams.make_window = [&](Database& db, LanguageManager& lang, std::optional<AccountRecord> account) {
        auto window = std::make_unique<MainWindow>(db, lang, std::move(account));
        MainWindow* shown = window.get();
        auto* poll = new QTimer(shown);
        QObject::connect(poll, &QTimer::timeout, shown, [&routine, shown, deadline = QDeadlineTimer(60000)] {
            if (routine.kept.size() >= 3 || deadline.hasExpired()) shown->close();
        });
        poll->start(5);
        return window;
    };

    EXPECT_EQ(routine.run(), 0);

    EXPECT_EQ(routine.kept, std::vector<std::filesystem::path>(3, start_confirmation()));
}

// A start by hand undoes an update cut short first of all, before logging, the database and the
// window, and then goes on as ever.
TEST(EntryRoutine, AStartByHandLooksForAnUpdateCutShortBeforeAnythingElse) {
    EntryRoutine routine;

    EXPECT_EQ(routine.run(), 0);

    EXPECT_EQ(routine.recoveries, std::vector<std::string>{"zelvo_player and 0 more"});
    EXPECT_THAT(routine.log_at_recovery, testing::Not(HasSubstr("Application starting...")));
    EXPECT_FALSE(routine.started_before_recovery);
    EXPECT_EQ(routine.passes.size(), 1u);
    EXPECT_TRUE(routine.kept.empty());
}

// A start that a recovery put in its own place (the same process, by exec) is that start, which has
// tried once: it looks for nothing. The mark leaves the environment at once, and one that a program
// inherited from another process counts for nothing.
TEST(EntryRoutine, AStartThatARecoveryMadeLooksForNoUpdateAndHandsTheMarkOnToNoOne) {
    const struct {
        const char* name;
        std::string mark;
        bool recovers;
    } cases[] = {
        {"made by this process's recovery", std::to_string(::getpid()), false},
        {"inherited from another process", std::to_string(::getpid() + 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zelvo::test::ScopedEnv mark(zelvo::RECOVERY_RESTART_VARIABLE, c.mark.c_str());
        EntryRoutine routine;
        bool seen_by_the_pass = true;
        routine.before_window = [&](Database&, std::size_t) {
            seen_by_the_pass = qEnvironmentVariableIsSet(zelvo::RECOVERY_RESTART_VARIABLE);
        };

        EXPECT_EQ(routine.run(), 0);

        EXPECT_EQ(routine.recoveries.size(), c.recovers ? 1u : 0u);
        EXPECT_EQ(routine.passes.size(), 1u);
        EXPECT_FALSE(seen_by_the_pass);
    }
}

// An undo of an update cut short that did not finish, by this start's recovery or by the one that
// put this start in its place, is told once the first window shows, over it, in its language, with
// the program folder and why; a later pass and a mark another process set say nothing.
TEST(EntryRoutine, TheFirstWindowTellsOnceThatAnUpdateCouldNotBeWhollyUndone) {
    const std::string pid = std::to_string(::getpid());
    const struct {
        const char* name;
        std::optional<std::string> recovery_gives;
        const char* restart_mark;
        const char* unfinished_mark;
        bool told;
    } cases[] = {
        {"by its own recovery", "mv: cannot move 'a': Permission denied", nullptr, nullptr, true},
        {"by the recovery that put it in place", std::nullopt, pid.c_str(), "mv: cannot move 'a': Permission denied", true},
        {"a mark another process set", std::nullopt, pid.c_str(), "mv: cannot move 'a': Permission denied", false},
        {"an undo that finished", std::nullopt, nullptr, nullptr, false},
    };
    {
        Database setup;
        setup.set_setting("language", "en");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string unfinished =
            c.unfinished_mark ? (c.told ? pid : std::to_string(::getpid() + 1)) + ":" + c.unfinished_mark : std::string();
        const zelvo::test::ScopedEnv restart(zelvo::RECOVERY_RESTART_VARIABLE, c.restart_mark);
        const zelvo::test::ScopedEnv undo(zelvo::UNDO_UNFINISHED_VARIABLE, c.unfinished_mark ? unfinished.c_str() : nullptr);
        EntryRoutine routine;
        routine.undo_unfinished = c.recovery_gives;
        std::vector<QWidget*> windows;
        // Each window closes once the loop has turned twice, the first asking for a restart.
        routine.seams.make_window = [&](Database& db, LanguageManager& lang, std::optional<AccountRecord> account) {
            auto window = std::make_unique<MainWindow>(db, lang, std::move(account));
            MainWindow* shown = window.get();
            windows.push_back(shown);
            QTimer::singleShot(0, shown, [shown, first = windows.size() == 1] {
                QTimer::singleShot(0, shown, [shown, first] {
                    shown->set_restart_requested(first);
                    shown->close();
                });
            });
            return window;
        };

        EXPECT_EQ(routine.run(), 0);

        ASSERT_EQ(windows.size(), 2u);
        EXPECT_FALSE(qEnvironmentVariableIsSet(zelvo::UNDO_UNFINISHED_VARIABLE));
        if (!c.told) {
            EXPECT_TRUE(routine.notices.empty());
            continue;
        }
        ASSERT_EQ(routine.notices.size(), 1u);
        EXPECT_EQ(routine.notices[0].window, windows[0]);
        EXPECT_EQ(routine.notices[0].title, QStringLiteral("Error"));
        const LanguageManager english("en");
        EXPECT_EQ(routine.notices[0].text,
                  english.get("update_undo_unfinished") + "\n\n" + english.get("update_undo_next_start") + "\n\n" +
                      QCoreApplication::applicationDirPath() + ": mv: cannot move 'a': Permission denied");
    }
}

TEST(EntryRoutine, AStartThatEndsInTheCriticalErrorBoxNeverSaysItStarted) {
    std::filesystem::create_directories(start_confirmation().parent_path());
    const zelvo::test::ScopedEnv variable("ZELVO_UPDATE_STARTED", start_confirmation().c_str());
    EntryRoutine routine;
    routine.seams.make_window = [](Database&, LanguageManager&, std::optional<AccountRecord>) -> std::unique_ptr<MainWindow> {
        throw std::runtime_error("a page could not be built");
    };

    EXPECT_EQ(routine.run(), 1);

    ASSERT_EQ(routine.boxes.size(), 1u);
    EXPECT_EQ(routine.boxes[0].title, QStringLiteral("Critical Error"));
    // What the loop had queued has run out before the box: nothing confirms later either.
    QCoreApplication::processEvents();
    EXPECT_FALSE(std::filesystem::exists(start_confirmation()));
}
