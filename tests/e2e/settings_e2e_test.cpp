// The settings page of a window signed in to the demo provider: a theme chosen on the page restarts
// the window through the program's own entry routine, and the new window is light; and the page
// with its dialogs as they look in both themes.

#include "demo_provider/demo_catalogue.h"
#include "demo_provider_process.h"
#include "log_lines.h"

#include "core/database.h"
#include "support/modal.h"
#include "support/shots.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/settings/cache_cleaning_dialog.h"
#include "ui/settings/selection_dialog.h"
#include "ui/settings/settings_card.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/app_main.h"
#include "ui/shell/main_window.h"
#include "ui/shell/styles.h"
#include "utils/language.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::StartsWith;
using zelvo::Database;
using zelvo::LanguageManager;
using zelvo::MainWindow;
using zelvo::SelectionDialog;
using zelvo::SettingsPage;
using zelvo::demo::DEMO_ACCOUNT_NAME;
using zelvo::demo::DEMO_PASSWORD;
using zelvo::demo::DEMO_USERNAME;
using zelvo::test::DemoProviderProcess;
using zelvo::test::ModalWatcher;
using zelvo::test::occurrences;
using zelvo::test::read_file;
using zelvo::test::test_dirs;

namespace {

// Compared exactly with the pixel at 5, 5 of the page's picture, so a theme that changes its page
// background needs a new value here too.
const QColor DARK_PAGE(0x00, 0x00, 0x00);
const QColor LIGHT_PAGE(0xF8, 0xF8, 0xF8);

// With ZELVO_SHOT_DIR set, the picture is saved there for a person to look at.
QImage shot(QWidget& widget, const std::string& name) {
    const QImage image = widget.grab().toImage();
    zelvo::test::keep_shot(image, QString::fromStdString(name));
    // Handed back so that a caller can check pixels of the same picture that was offered for
    // keeping.
    return image;
}

// A missing label gives a text such as "<no message_label>", so a comparison fails with the reason
// in its message instead of the test crashing on a null label.
QString child_text(QWidget* widget, const char* name) {
    auto* label = widget->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// What the first window's theme card showed on its way to the restart.
struct ThemeRun {
    // Button texts in the order the dialog hands them out; the test checks that order too.
    std::vector<QString> offered;
    std::vector<QString> marked;
    QString box_text;
    // True when the window was already hidden by the time the press on the card returned.
    bool closed_by_press = false;
};

// What the restarted window looked like.
struct Restarted {
    bool first_window_gone = false;
    // Stays empty if the second window never ran its part, which then fails the comparison with
    // "light".
    std::optional<QString> theme;
    bool light_sheet = false;
    bool signed_in = false;
    QColor page_background;
    QString settings_theme;
};

// Presses the theme card of the window's settings page and picks "light" in its dialog, then
// confirms the message, as a user does.
void choose_light_theme(MainWindow& window, ThemeRun& run) {
    window.switch_page(QStringLiteral("settings"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* page = dynamic_cast<SettingsPage*>(window.page(QStringLiteral("settings")));
    // A failed assertion leaves only this function. The timer callback that called it then closes
    // the window, so the event loop still ends.
    ASSERT_NE(page, nullptr) << "the demo account signs in";

    // Declared outside the dialog's handler so that the watcher lives on after the handler
    // returns, until the whole press is over.
    std::optional<ModalWatcher> box_watcher;
    ModalWatcher dialog_watcher([&](QWidget* modal) {
        auto* dialog = qobject_cast<SelectionDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "not a choice dialog: " << modal->metaObject()->className();
            // An unexpected dialog has to be dismissed as well, or the press on the card that
            // opened it would not return.
            if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
            return;
        }
        QPushButton* light = nullptr;
        for (QPushButton* button : dialog->option_buttons()) {
            run.offered.push_back(button->text());
            if (button->property("marked").toBool()) run.marked.push_back(button->text());
            // The button is found by its Turkish text, so this run depends on the program starting
            // in Turkish. With no match, light stays null and the dialog is rejected below.
            if (button->text() == QStringLiteral("Açık")) light = button;
        }
        // Set up before the press on the option, since that press may lead straight to the
        // message.
        box_watcher.emplace([&](QWidget* box) {
            run.box_text = child_text(box, "message_label");
            zelvo::test::click_button(box, "ok_button");
        });
        if (light) QTest::mouseClick(light, Qt::LeftButton);
        else dialog->reject();
    });
    // The card answers the press; the dialog and the message run inside it, and so does the close.
    QTest::mousePress(page->cards().at(1), Qt::LeftButton);
    run.closed_by_press = !window.isVisible();
}

}  // namespace

// Control passes to run_application, which calls make_window for each window it starts. Each
// window gets a zero timer that does its share of the test from inside the event loop: the first
// chooses the light theme, the second records what it looks like. Most checks wait until
// run_application has returned and the records are complete.
TEST(SettingsRun, AThemeChosenOnTheSettingsPageRestartsTheWindowLight) {
    DemoProviderProcess provider(test_dirs().root / "provider");
    ASSERT_THAT(provider.base_url(), StartsWith("http://127.0.0.1:"));
    {
        // The program's own database, as a user left it: the demo account active, the dark theme.
        Database setup;
        // The new account is made active at once, so that start-up finds someone to sign in. The
        // enclosing block destroys this Database before the program runs on its own.
        setup.set_active_user(setup.add_user(DEMO_ACCOUNT_NAME, DEMO_USERNAME, DEMO_PASSWORD, provider.base_url()));
        setup.set_setting("theme", "dark");
    }

    ThemeRun run;
    Restarted restarted;
    std::vector<std::optional<QString>> themes_at_start;
    QPointer<MainWindow> first;
    zelvo::StartupSeams seams;
    // No application is made, because Qt allows one QApplication per process and the test's
    // widgets already run under one.
    seams.make_application = [](int&, char**) { return std::unique_ptr<QApplication>(); };
    seams.start_provisioning = [](std::shared_ptr<Database>) {};  // it would ask the maker's service
    // Errors and notices become test failures instead of message boxes, which would wait for a
    // press nobody makes.
    seams.show_critical_error = [](const QString& title, const QString& text) {
        ADD_FAILURE() << title.toStdString() << ": " << text.toStdString();
    };
    seams.show_notice = [](QWidget*, const QString& title, const QString& text, const LanguageManager&) {
        ADD_FAILURE() << title.toStdString() << ": " << text.toStdString();
    };
    seams.make_window = [&](Database& db, LanguageManager& lang, std::optional<zelvo::AccountRecord> account) {
        auto window = std::make_unique<MainWindow>(db, lang, std::move(account));
        MainWindow* made = window.get();
        themes_at_start.push_back(made->current_theme());
        // Counted after the push, so the first window is pass 1 and the restarted one pass 2.
        const std::size_t pass = themes_at_start.size();
        // The QPointer turns null when the window is destroyed, which is how the second pass tells
        // that the first window is gone and not merely hidden.
        if (pass == 1) first = made;
        // Runs once the event loop turns, after this function has handed the window over. With the
        // window as context object, the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, made, [&, made, pass] {
            if (pass == 1) {
                choose_light_theme(*made, run);
            } else {
                restarted.first_window_gone = first.isNull();
                restarted.theme = made->current_theme();
                // The whole sheet is compared, so the window must carry the light sheet itself and
                // not just report the theme's name.
                restarted.light_sheet = made->styleSheet() == QString::fromUtf8(zelvo::Styles::LIGHT_THEME);
                restarted.signed_in = made->data_manager() != nullptr;
                made->switch_page(QStringLiteral("settings"));
                zelvo::test::spin_for(100ms);
                // Without the page, the theme text and the colour keep their defaults and the
                // checks after the run fail.
                if (auto* page = dynamic_cast<SettingsPage*>(made->page(QStringLiteral("settings")))) {
                    restarted.settings_theme = page->current_theme().value_or(QString());
                    restarted.page_background = shot(*page, "restarted_settings").pixelColor(5, 5);
                }
                // Read through the second window's database, to show that the choice was stored
                // and not only handed on in memory.
                EXPECT_EQ(db.get_setting("theme"), std::optional<std::string>("light"));
            }
            // Whatever went wrong, the loop must end: a window the test could not drive closes
            // without a restart.
            if (made->isVisible()) made->close();
        });
        return window;
    };

    int argc = 1;
    // A writable array, because argv holds char* and a string literal is const; the null entry
    // ends the list as it does for main.
    char name[] = "zelvo_player";
    char* argv[] = {name, nullptr};
    // Returns only when the second window has closed too, so a window left open would hang the
    // test here.
    EXPECT_EQ(zelvo::run_application(argc, argv, seams), 0);

    EXPECT_THAT(run.offered, ElementsAre(QStringLiteral("Koyu"), QStringLiteral("Açık")));
    // The stored theme is dark, so "Koyu" alone may carry the mark when the dialog opens.
    EXPECT_THAT(run.marked, ElementsAre(QStringLiteral("Koyu")));
    EXPECT_EQ(run.box_text, QStringLiteral("Tema değiştirildi. Uygulama yeniden başlatılacak."));
    EXPECT_TRUE(run.closed_by_press);

    // Each window adds one entry: 1 would mean that no restart came, 3 that the second window
    // restarted again. It is an assertion because the next line reads the first entry.
    ASSERT_EQ(themes_at_start.size(), 2u) << "one restart, then the second window closed normally";
    EXPECT_EQ(themes_at_start[0], QStringLiteral("dark"));
    EXPECT_TRUE(restarted.first_window_gone);
    EXPECT_EQ(restarted.theme, QStringLiteral("light"));
    EXPECT_TRUE(restarted.light_sheet);
    EXPECT_TRUE(restarted.signed_in);
    EXPECT_EQ(restarted.settings_theme, QStringLiteral("light"));
    EXPECT_EQ(restarted.page_background, LIGHT_PAGE);

    const std::string log = read_file(test_dirs().appdata / "Zelvo_Player" / "app.log");
    EXPECT_EQ(occurrences(log, "Application restart requested."), 1u) << log;
    // Start-up looks the account up once per window, hence two lines for one restart.
    EXPECT_EQ(occurrences(log, "Active user found: " + std::string(DEMO_ACCOUNT_NAME)), 2u) << log;
    EXPECT_NE(log.find("Application closing normally."), std::string::npos);
}

// The page, the language choice and the cleaning dialog in both themes, in Turkish and in German
// (long words): the page takes the theme's background, and the cleaning dialog's heading shows whole.
TEST(SettingsLook, ThePageAndItsDialogsInBothThemes) {
    DemoProviderProcess provider(test_dirs().root / "provider");
    ASSERT_THAT(provider.base_url(), StartsWith("http://127.0.0.1:"));
    for (const char* theme : {"dark", "light"}) {
        for (const char* language : {"tr", "de"}) {
            const std::string look = std::string(theme) + "_" + language;
            SCOPED_TRACE(look);
            // Each look has a database file of its own, such as dark_tr.db, so no account or
            // setting carries over from the look before.
            Database db(test_dirs().tmp / (look + ".db"));
            const auto id = db.add_user(DEMO_ACCOUNT_NAME, DEMO_USERNAME, DEMO_PASSWORD, provider.base_url());
            // Stored before the window is built, since nothing later in the loop tells the window
            // its theme.
            db.set_setting("theme", theme);
            LanguageManager lang(language);
            MainWindow window(db, lang, db.get_user(id));
            auto* page = dynamic_cast<SettingsPage*>(window.page(QStringLiteral("settings")));
            ASSERT_NE(page, nullptr) << "the demo account signs in";
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            window.switch_page(QStringLiteral("settings"));
            zelvo::test::spin_for(100ms);
            const bool light = std::string(theme) == "light";
            EXPECT_EQ(shot(*page, "settings_page_" + look).pixelColor(5, 5), light ? LIGHT_PAGE : DARK_PAGE);

            // In place before the dialog is opened, because fired() is checked as soon as the
            // opening call returns: the dialog has to be seen, pictured and rejected within that
            // call.
            ModalWatcher language_watcher([&](QWidget* modal) {
                shot(*modal, "language_choice_" + look);
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            });
            page->show_language_dialog();
            EXPECT_TRUE(language_watcher.fired());

            ModalWatcher cleaning_watcher([&](QWidget* modal) {
                auto* dialog = qobject_cast<zelvo::CacheCleaningDialog*>(modal);
                if (!dialog) {
                    ADD_FAILURE() << "not the cleaning dialog";
                    if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
                    return;
                }
                // Lets pending layout and paint events run, so that the picture and the heading's
                // size below are the settled ones.
                QApplication::processEvents();
                shot(*dialog, "cleaning_" + look);
                auto* heading = dialog->findChild<QLabel*>(QStringLiteral("title_label"));
                if (heading) {
                    const QRect room = heading->contentsRect();
                    // Wraps the text at the label's width with a height of 10000 that sets no real
                    // limit, so the result is the room the text needs. In a label of 300 x 20, a
                    // heading that breaks into two lines of 18 needs a height of 36 and fails. The
                    // width check catches a single word too long for the line, which wrapping
                    // cannot break.
                    const QRect needed = QFontMetrics(heading->font())
                                             .boundingRect(room.x(), room.y(), room.width(), 10000,
                                                           int(heading->alignment()) | Qt::TextWordWrap, heading->text());
                    EXPECT_LE(needed.width(), room.width());
                    EXPECT_LE(needed.height(), room.height());
                } else {
                    ADD_FAILURE() << "no heading";
                }
                dialog->reject();
            });
            page->show_cache_cleaning_dialog();
            EXPECT_TRUE(cleaning_watcher.fired());
        }
    }
}
