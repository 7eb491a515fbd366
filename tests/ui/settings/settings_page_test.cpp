/*
 * Drives the settings page through its real dialogs and checks what is stored, what the user is
 * told and whether the window asks for a restart. Modal dialogs block the handler under test, so
 * watchers armed beforehand click inside them and record their texts. One fixture gives every
 * opened window a new database and no account; the other signs in through a fake provider and
 * fills the watch history and favourites that cleaning is to empty. Failure cases make the
 * database, the list files or the disk refuse a write and compare the message shown with the state
 * left behind.
 */
#include "ui/settings/settings_page.h"

#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/watch_history.h"
#include "support/fake_http_server.h"
#include "support/file_size_limit.h"
#include "support/modal.h"
#include "support/themed_box_catcher.h"
#include "support/test_env.h"
#include "ui/settings/cache_cleaning_dialog.h"
#include "ui/settings/selection_dialog.h"
#include "ui/settings/settings_card.h"
#include "ui/shell/browse_page.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using zelvo::AccountRecord;
using zelvo::BrowsePage;
using zelvo::CacheCleaningDialog;
using zelvo::CategoryId;
using zelvo::Database;
using zelvo::LanguageManager;
using zelvo::MainWindow;
using zelvo::SelectionDialog;
using zelvo::SettingsCard;
using zelvo::SettingsPage;
using zelvo::test::FakeHttpServer;
using zelvo::test::ModalWatcher;
using zelvo::test::Reply;
using zelvo::test::ThemedBoxCatcher;

namespace {

// Sign-in answer of an active account, registered with the fake provider by the tests that need a
// window with an account.
constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})";

// A missing label yields a text such as "<no title_label>", so the comparison fails with a
// readable value instead of dereferencing null.
QString child_text(QWidget* widget, const char* name) {
    auto* label = widget->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// What one run of a choice handler showed.
struct ChoiceRun {
    // The defaults describe a run in which nothing appeared: cases without a message box compare
    // against these empty strings.
    bool dialog_seen = false;
    QString dialog_title;
    std::vector<QString> marked;  // labels of the marked options
    bool box_seen = false;
    QString box_title;
    QString box_text;
};

// Runs a handler: in its choice dialog clicks the option with this label (none: the cancel button),
// then notes and closes the message box that may follow.
ChoiceRun run_handler(SettingsPage& page, void (SettingsPage::*handler)(), const std::optional<QString>& pick) {
    ChoiceRun run;
    // Declared outside the callback because the message box opens after the choice dialog has
    // closed. A watcher local to the callback would already be gone by then.
    std::optional<ModalWatcher> box_watcher;
    ModalWatcher dialog_watcher([&](QWidget* modal) {
        auto* dialog = qobject_cast<SelectionDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "not a choice dialog: " << modal->metaObject()->className();
            // The unexpected dialog still has to be closed, or the handler would never return and
            // the test would hang instead of failing.
            if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
            return;
        }
        run.dialog_seen = true;
        run.dialog_title = child_text(dialog, "title_label");
        for (QPushButton* button : dialog->option_buttons()) {
            if (button->property("marked").toBool()) run.marked.push_back(button->text());
        }
        // Armed only now, so that it cannot take the choice dialog for the message box, and before
        // the click below, because the handler may open the box as soon as the dialog closes.
        box_watcher.emplace([&](QWidget* box) {
            run.box_seen = true;
            run.box_title = child_text(box, "title_label");
            run.box_text = child_text(box, "message_label");
            zelvo::test::click_button(box, "ok_button");
        });
        QPushButton* target = dialog->cancel_button();
        if (pick) {
            target = nullptr;
            for (QPushButton* button : dialog->option_buttons()) {
                // There is no break, so the last button wins if two options share a label.
                if (button->text() == *pick) target = button;
            }
            if (!target) {
                ADD_FAILURE() << "no option " << pick->toStdString();
                // Falls back to cancelling: the failure is already recorded, and the click on a
                // real button lets the handler finish.
                target = dialog->cancel_button();
            }
        }
        QTest::mouseClick(target, Qt::LeftButton);
    });
    (page.*handler)();
    return run;
}

// Fixture for a window without an account. Nothing exists until open() is called, and each further
// call replaces the whole set, so pointers taken from an earlier window or page must not be kept.
class SettingsPageTest : public testing::Test {
protected:
    // The log has to be set up before the handlers run, as the test of refused choices reads
    // app.log.
    SettingsPageTest() { zelvo::setup_logging(); }

    // A window without account on a database of its own, and a page of its own on it.
    void open(const std::string& language, const std::optional<std::string>& key = std::nullopt,
              const std::optional<std::string>& stored = std::nullopt) {
        // Torn down from the user to the used: the page holds the window, and the window was built
        // on the database and the language manager. The old language manager is replaced only
        // after the window is gone.
        page.reset();
        window.reset();
        db.reset();
        // The counter gives each call its own file, settings1.db, then settings2.db, so a choice
        // stored by one case cannot be the starting state of the next.
        db = std::make_unique<Database>(zelvo::test::test_dirs().tmp / ("settings" + std::to_string(++opened) + ".db"));
        // Written before the window and page are built, so they start with the value in place.
        // Nothing is written unless both key and value are given.
        if (key && stored) db->set_setting(*key, *stored);
        // The language comes from the argument, not from the stored setting. That is why the case
        // with "de" stored still shows Turkish titles while "Deutsch" is the marked option.
        lang = std::make_unique<LanguageManager>(language);
        window = std::make_unique<MainWindow>(*db, *lang, std::nullopt);
        window->show();
        page = std::make_unique<SettingsPage>(window.get());
    }

    // An empty optional means the key has no stored value, which the cases tell apart from a
    // stored default.
    std::optional<std::string> setting(const std::string& key) { return db->get_setting(key); }

    int opened = 0;
    // Members are destroyed in reverse order, so page and window go before the language manager
    // and the database they use. Keep this order when adding members.
    std::unique_ptr<Database> db;
    std::unique_ptr<LanguageManager> lang;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SettingsPage> page;
};

TEST_F(SettingsPageTest, ChoiceHandlersStoreOnlyAChangedChoiceAndThenInformAndRestart) {
    struct Case {
        const char* name;
        void (SettingsPage::*handler)();
        const char* key;
        std::optional<std::string> stored;  // before the run
        std::optional<QString> pick;        // none: cancel
        const char* dialog_title;
        QString marked;
        // Stays empty when a default is picked without a stored value: choosing "Koyu" with no
        // theme stored writes no "dark", because the choice equals what was already in effect.
        std::optional<std::string> stored_after;
        // Title and text of the message box; empty: no box.
        QString box_title;
        QString box_text;
        bool restart;
        // Language in effect after the run. In the "english" case the choice dialog still has its
        // Turkish title but the box says "Info", so the switch happens before the message is
        // built.
        QString language_after;
    };
    // The first four rows change nothing and expect no box. The last three store a new value and
    // inform, but only language and theme ask for a restart; the clock format takes effect with
    // the window left open.
    const Case cases[] = {
        {"cancelled language", &SettingsPage::show_language_dialog, "language", std::nullopt, std::nullopt,
         "Dil Seçimi", QStringLiteral("Türkçe"), std::nullopt, {}, {}, false, QStringLiteral("tr")},
        {"language already stored", &SettingsPage::show_language_dialog, "language", "de", QStringLiteral("Deutsch"),
         "Dil Seçimi", QStringLiteral("Deutsch"), "de", {}, {}, false, QStringLiteral("tr")},
        {"default theme chosen", &SettingsPage::show_theme_dialog, "theme", std::nullopt, QStringLiteral("Koyu"),
         "Tema Seçimi", QStringLiteral("Koyu"), std::nullopt, {}, {}, false, QStringLiteral("tr")},
        {"default clock chosen", &SettingsPage::show_time_format_dialog, "time_format", std::nullopt,
         QStringLiteral("24 Saat Format"), "Zaman Formatı", QStringLiteral("24 Saat Format"), std::nullopt, {}, {},
         false, QStringLiteral("tr")},
        {"english", &SettingsPage::show_language_dialog, "language", std::nullopt, QStringLiteral("English"),
         "Dil Seçimi", QStringLiteral("Türkçe"), "en", QStringLiteral("Info"),
         QStringLiteral("Language changed. Application will restart."), true, QStringLiteral("en")},
        {"light theme", &SettingsPage::show_theme_dialog, "theme", "dark", QStringLiteral("Açık"), "Tema Seçimi",
         QStringLiteral("Koyu"), "light", QStringLiteral("Bilgi"),
         QStringLiteral("Tema değiştirildi. Uygulama yeniden başlatılacak."), true, QStringLiteral("tr")},
        {"12-hour clock", &SettingsPage::show_time_format_dialog, "time_format", std::nullopt,
         QStringLiteral("12 Saat Format"), "Zaman Formatı", QStringLiteral("24 Saat Format"), "12",
         QStringLiteral("Bilgi"), QStringLiteral("Zaman formatı güncellendi."), false, QStringLiteral("tr")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for every case, since a restart request hides the old one and would spoil
        // the visibility check of the next.
        open("tr", c.key, c.stored);

        const ChoiceRun run = run_handler(*page, c.handler, c.pick);

        EXPECT_TRUE(run.dialog_seen);
        EXPECT_EQ(run.dialog_title, QString::fromUtf8(c.dialog_title));
        // Demands exactly one marked option, so a second mark fails as well as a wrong one.
        EXPECT_THAT(run.marked, ElementsAre(c.marked));
        EXPECT_EQ(setting(c.key), c.stored_after);
        EXPECT_EQ(run.box_seen, !c.box_title.isEmpty());
        EXPECT_EQ(run.box_title, c.box_title);
        EXPECT_EQ(run.box_text, c.box_text);
        EXPECT_EQ(window->restart_requested(), c.restart);
        // A requested restart also takes the window off the screen; without one it must stay
        // visible.
        EXPECT_EQ(window->isVisible(), !c.restart);
        EXPECT_EQ(QString::fromStdString(lang->current_lang()), c.language_after);
    }
}

// A choice the database refuses changes nothing and confirms nothing: the window opened again would
// show the old choice. Every refusal is told, in the window's language, with the file and the reason.
TEST_F(SettingsPageTest, EveryChoiceTheStoreRefusesChangesNothingAndIsTold) {
    struct Case {
        const char* key;
        void (SettingsPage::*handler)();
        // Each pick differs from the default in effect. Picking the default would not attempt a
        // write, so the refusal would never happen.
        QString pick;
    };
    const Case cases[] = {
        {"language", &SettingsPage::show_language_dialog, QStringLiteral("English")},
        {"theme", &SettingsPage::show_theme_dialog, QStringLiteral("Açık")},
        {"time_format", &SettingsPage::show_time_format_dialog, QStringLiteral("12 Saat Format")},
    };
    // One window serves all three cases, because a refused choice must leave everything as it was
    // for the next one.
    open("tr");
    // A second connection to the same file. The trigger it creates becomes part of the database
    // itself, so it also acts on writes made through db and remains after this connection is
    // closed.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db->db_path().string().c_str(), &raw), SQLITE_OK);
    // RAISE(ABORT) makes the insert fail with the given text, which is how "disk full" gets to the
    // end of both the message and the log line.
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const ChoiceRun run = run_handler(*page, c.handler, c.pick);
        EXPECT_TRUE(run.dialog_seen);
        // Stops here if no box came, as the text comparisons below would only repeat the same
        // failure.
        ASSERT_TRUE(run.box_seen);
        EXPECT_EQ(run.box_title, QStringLiteral("Hata"));
        EXPECT_EQ(run.box_text, QStringLiteral("Hesap veya ayar değişikliği kaydedilemedi.\n\n") +
                                    QString::fromStdString(db->db_path().string()) + QStringLiteral(": disk full"));
        EXPECT_FALSE(window->restart_requested());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(lang->current_lang(), "tr");
        EXPECT_EQ(setting(c.key), std::nullopt);
        // Searches for a part of the log, which may hold other lines too; the key in the text ties
        // the entry to this case.
        EXPECT_THAT(zelvo::test::read_file(zelvo::test::test_dirs().appdata / "Zelvo_Player" / "app.log"),
                    HasSubstr("Could not save the setting " + std::string(c.key) + " in " + db->db_path().string() +
                              ": disk full"));
    }
}

TEST_F(SettingsPageTest, AnyMouseButtonPressedOnACardOpensItsDialog) {
    struct Case {
        int card;
        Qt::MouseButton button;
        // Class name as Qt's meta object reports it, including the namespace.
        const char* dialog_class;
    };
    const Case cases[] = {
        {0, Qt::LeftButton, "zelvo::SelectionDialog"},
        {1, Qt::RightButton, "zelvo::SelectionDialog"},
        {2, Qt::MiddleButton, "zelvo::SelectionDialog"},
        {3, Qt::RightButton, "zelvo::CacheCleaningDialog"},
    };
    open("tr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        // Hides the fixture's counter of the same name inside this loop; here it holds the class
        // name of the dialog that came up.
        QString opened;
        ModalWatcher watcher([&](QWidget* modal) {
            opened = QString::fromLatin1(modal->metaObject()->className());
            // Without this the dialog would keep running inside mousePress() below, and the call
            // would not return.
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
        // The press alone opens it; the dialog runs inside the press.
        QTest::mousePress(page->cards().at(c.card), c.button);
        EXPECT_TRUE(watcher.fired());
        EXPECT_EQ(opened, QString::fromLatin1(c.dialog_class));
        // A dismissed dialog must not lead to a restart, which would have hidden the window.
        EXPECT_TRUE(window->isVisible());
    }
}

TEST_F(SettingsPageTest, CardTitlesComeFromTheLanguageAndAMissingKeyShowsItself) {
    struct Case {
        const char* language;
        // Expected in the order in which cards() returns the tiles. The mouse button test above
        // addresses the first four by index, so a new tile placed among them changes both tests.
        std::vector<QString> titles;
    };
    const Case cases[] = {
        {"tr",
         {QStringLiteral("Arayüz Dil Ayarları"), QStringLiteral("Tema"), QStringLiteral("Zaman Formatı"),
          QStringLiteral("Önbellek Temizleme"), QStringLiteral("Ebeveyn Kontrolü"), QStringLiteral("Duyurular"),
          QStringLiteral("Versiyon Bilgisi")}},
        {"en",
         {QStringLiteral("Interface Language"), QStringLiteral("Theme"), QStringLiteral("Time Format"),
          QStringLiteral("Clear Cache"), QStringLiteral("Parental Control"), QStringLiteral("Announcements"),
          QStringLiteral("Version Information")}},
        // A code the table lacks: every key is missing and shows itself, the version card's too.
        {"xx",
         {QStringLiteral("interface_language"), QStringLiteral("theme_settings"), QStringLiteral("time_format"),
          QStringLiteral("clean_cache"), QStringLiteral("parental_control"), QStringLiteral("announcements"),
          QStringLiteral("version_info")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        open(c.language);
        std::vector<QString> titles;
        for (const SettingsCard* card : page->cards()) titles.push_back(card->title_label()->text());
        EXPECT_THAT(titles, ElementsAreArray(c.titles));
    }
}

// A browse page that shows what the test says and notes its reloads.
class ShowingPage : public BrowsePage {
public:
    ShowingPage(MainWindow* window, std::optional<CategoryId> shown, bool throws = false)
        : BrowsePage(QStringLiteral("movies"), window, nullptr, nullptr, nullptr),
          shown_(std::move(shown)),
          throws_(throws) {}

    // Throwing here imitates a page that cannot tell what it shows, so the failure strikes before
    // a reload is attempted.
    std::optional<CategoryId> shown_category() const override {
        if (throws_) throw std::runtime_error("no list here");
        return shown_;
    }
    // Only notes the call. An identifier without text is recorded as "?", which no expected list
    // contains.
    void reload_category(const CategoryId& id) override { reloads.push_back(id.text().value_or("?")); }

    std::vector<std::string> reloads;

private:
    std::optional<CategoryId> shown_;
    bool throws_;
};

TEST_F(SettingsPageTest, OnlyPagesShowingAChosenListReloadItAndAFailingPageIsReported) {
    open("tr");
    const CategoryId favourites(std::string_view("favorites"));
    const CategoryId recent(std::string_view("recently_watched"));
    const CategoryId all(std::string_view("all"));
    struct Case {
        const char* name;
        // History comes first and favourites second: {false, true} means favourites only, so the
        // page showing favourites reloads and the one showing recent items does not.
        CacheCleaningDialog::Choices choices;
        std::vector<std::string> films, series, live, other;
        std::string printed;
    };
    const Case cases[] = {
        {"both", {true, true}, {"favorites"}, {"recently_watched"}, {}, {}, ""},
        {"favourites only", {false, true}, {"favorites"}, {}, {}, {}, ""},
        {"history only", {true, false}, {}, {"recently_watched"}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowingPage films(window.get(), favourites);
        ShowingPage series(window.get(), recent);
        // An empty category matches no choice, and neither does "all" on the next page, so both
        // must stay without a reload even when both lists were cleaned.
        ShowingPage live(window.get(), std::nullopt);  // no current item
        ShowingPage other(window.get(), all);
        zelvo::reload_cleaned_pages(
            {{"movies", &films}, {"series", &series}, {"live", &live}, {"x", &other}}, c.choices);
        EXPECT_EQ(films.reloads, c.films);
        EXPECT_EQ(series.reloads, c.series);
        EXPECT_EQ(live.reloads, c.live);
        EXPECT_EQ(other.reloads, c.other);
    }

    // The failing page comes first on purpose of the check: the reload noted by the second one
    // shows that the loop goes on after an exception.
    ShowingPage broken(window.get(), favourites, true);
    ShowingPage after(window.get(), favourites);
    testing::internal::CaptureStdout();
    zelvo::reload_cleaned_pages({{"movies", &broken}, {"series", &after}}, {true, true});
    // Compares the whole output, so the successful page must print nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error refreshing movies: no list here\n");
    EXPECT_THAT(after.reloads, ElementsAre("favorites"));
}

TEST_F(SettingsPageTest, WithoutAccountCleaningDoesNothing) {
    open("en");
    ThemedBoxCatcher catcher;
    page->perform_cleaning({true, true});
    // Lets pending events run for a moment, so a box opened from a queued event would be caught
    // too.
    QTest::qWait(50);
    EXPECT_TRUE(catcher.boxes().empty());
}

// Fixture for a window with an account, whose watch history and favourites exist. The database and
// language manager are shared by all cases of a test while open() builds a new window for each,
// which is why the cases call window.reset() first.
class SignedInCleaningTest : public testing::Test {
protected:
    SignedInCleaningTest() {
        zelvo::setup_logging();
        provider.on_action("", Reply::json(ACCEPTED));
    }

    void open() {
        // Every call adds an account and opens the window with the identifier just returned, not
        // with one left from the case before.
        const auto id = db.add_user("Account", "demo user", "pass", provider.base_url());
        window = std::make_unique<MainWindow>(db, lang, db.get_user(id));
        ASSERT_NE(window->watch_history(), nullptr);
        // One entry in each list is enough: afterwards an empty list can only mean that it was
        // cleared.
        window->watch_history()->add_watch_entry("7", "movie", 1000, 0);
        window->fav_manager()->add_favorite(boost::json::object{{"stream_id", 7}, {"name", "Film"}});
        page = dynamic_cast<SettingsPage*>(window->page(QStringLiteral("settings")));
        // A fatal assertion leaves only open(), not the test that called it.
        ASSERT_NE(page, nullptr);
    }

    // Declared before the window, so the provider, the database and the language manager are still
    // there when the window is destroyed.
    FakeHttpServer provider;
    Database db;
    LanguageManager lang{std::string("en")};
    std::unique_ptr<MainWindow> window;
    // Obtained from the window, so it is usable only as long as that window lives; open() sets it
    // again after each reset.
    SettingsPage* page = nullptr;
};

TEST_F(SignedInCleaningTest, TheChosenListsAreEmptiedAndNamedInOneMessage) {
    struct Case {
        const char* name;
        CacheCleaningDialog::Choices choices;
        std::optional<QString> message;  // none: no box
        // What must remain, so each flag is the opposite of the matching choice: {false, true}
        // clears favourites and leaves the history.
        bool history_left, favourites_left;
    };
    const Case cases[] = {
        {"nothing ticked", {false, false}, std::nullopt, true, true},
        {"favourites", {false, true}, QStringLiteral("Favorites successfully cleared."), true, false},
        {"history", {true, false}, QStringLiteral("Recently Watched successfully cleared."), false, true},
        {"both", {true, true}, QStringLiteral("Recently Watched, Favorites successfully cleared."), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old window has to go first. The assignment in open() would otherwise build the new
        // one while the old still exists on the same database and list files.
        window.reset();
        open();
        // The program's own box, its button in the window's language.
        ThemedBoxCatcher catcher;
        page->perform_cleaning(c.choices);
        QTest::qWait(50);
        // Clearing both lists must still give a single box, with both names joined in its text.
        ASSERT_EQ(catcher.boxes().size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(catcher.boxes()[0].title, QStringLiteral("Info"));
            EXPECT_EQ(catcher.boxes()[0].message, *c.message);
            EXPECT_EQ(catcher.boxes()[0].button, QStringLiteral("OK"));
        }
        EXPECT_EQ(window->watch_history()->history().empty(), !c.history_left);
        EXPECT_EQ(window->fav_manager()->get_favorites().empty(), !c.favourites_left);
    }
}

TEST_F(SignedInCleaningTest, AListThatCannotBeSavedIsReportedNotCountedAsCleared) {
    struct Case {
        const char* name;
        std::vector<const char*> blocked;  // store files that became folders
        QString cleared_line;              // empty: nothing counts as cleared
    };
    const Case cases[] = {
        {"history", {"watch_history.json"}, QStringLiteral("Favorites successfully cleared.")},
        {"favourites", {"favorites.json"}, QStringLiteral("Recently Watched successfully cleared.")},
        {"both", {"watch_history.json", "favorites.json"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        // An earlier case may have left a folder with a file in it under these names, which
        // remove_all() can delete and a plain remove() cannot.
        for (const char* file : {"watch_history.json", "favorites.json"}) fs::remove_all(file);
        open();
        // The store's file became a folder that is not empty: nothing can be written in its place.
        for (const char* file : c.blocked) {
            // Done after open(), which has just saved both lists. The file is swapped for a
            // folder, and the lists in memory are intact when the cleaning tries to write.
            fs::remove(file);
            fs::create_directory(file);
            zelvo::test::write_file(fs::path(file) / "kept", "x");
        }
        ThemedBoxCatcher catcher;
        page->perform_cleaning({true, true});
        ASSERT_EQ(catcher.boxes().size(), 1u);
        // Rebuilds the expected text in the order shown to the user: what was cleared, then the
        // history failure, then the favourites failure, separated by blank lines. The "both" case
        // therefore has to name the history file first.
        QStringList parts;
        if (!c.cleared_line.isEmpty()) parts << c.cleared_line;
        for (const char* file : c.blocked) {
            const bool favourites = std::string(file) == "favorites.json";
            // Read after the cleaning, so it holds the reason for the write that just failed.
            const std::string error =
                favourites ? window->fav_manager()->last_error() : window->watch_history()->last_error();
            const std::string prefix = favourites ? "Error saving favorites: " : "Error saving watch history: ";
            // Searching backwards from position 0 can match only at the start. This must hold
            // before substr() cuts the prefix off, since the box shows the bare reason without the
            // English log wording.
            ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
            parts << (favourites ? QStringLiteral("The change to your favourites could not be saved.\n\n")
                                 : QStringLiteral("Your watch history could not be saved.\n\n")) +
                         QString::fromStdString(error.substr(prefix.size())) +
                         QStringLiteral("\n\nThe change stays until the program closes; the next change tries to "
                                        "save it again.");
        }
        EXPECT_EQ(catcher.boxes()[0].message, parts.join(QStringLiteral("\n\n")));
        // Told once, by the cleaning: the window adds no notice of its own.
        QCoreApplication::processEvents();
        EXPECT_EQ(catcher.boxes().size(), 1u);
    }
    // The last case leaves both names as folders; later tests in the same working directory need
    // to create files there.
    for (const char* file : {"watch_history.json", "favorites.json"}) fs::remove_all(file);
}

// Cleared on a full disk: both lists stay on disk as they were, and the one box says why in the
// window's language.
TEST(ClearingOnAFullDisk, KeepsTheFilesAndTellsInTheWindowsLanguage) {
    // No file log here: the size limit holds every file of the process, and the emptied lists are tiny.
    FakeHttpServer provider;
    provider.on_action("", Reply::json(ACCEPTED));
    Database db;
    LanguageManager lang{std::string("de")};
    const auto id = db.add_user("Account", "demo user", "pass", provider.base_url());
    MainWindow window(db, lang, db.get_user(id));
    ASSERT_NE(window.watch_history(), nullptr);
    window.watch_history()->add_watch_entry("7", "movie", 1000, 0);
    window.fav_manager()->add_favorite(boost::json::object{{"stream_id", 7}, {"name", "Film"}});
    // Taken after both entries are saved and before the limit applies, so these are the contents
    // that the failed clearing has to preserve.
    const std::string history = zelvo::test::read_file("watch_history.json");
    const std::string favourites = zelvo::test::read_file("favorites.json");
    auto* page = dynamic_cast<SettingsPage*>(window.page(QStringLiteral("settings")));
    ASSERT_NE(page, nullptr);

    ThemedBoxCatcher catcher;
    {
        // Limits file sizes only within this block, so the checks after it run without the limit.
        // The object needs a name: an unnamed one would be destroyed before the cleaning starts.
        const zelvo::test::FileSizeLimit full(1);
        page->perform_cleaning({true, true});
    }
    ASSERT_EQ(catcher.boxes().size(), 1u);
    // The lists are opened by relative name here, but the message gives the full path.
    const auto file = [](const char* name) { return QString::fromStdString(fs::absolute(name).string()); };
    const QString kept = QStringLiteral(
        "\n\nDie Änderung bleibt bis zum Schließen des Programms erhalten; bei der nächsten Änderung wird erneut "
        "versucht, sie zu speichern.");
    EXPECT_EQ(catcher.boxes()[0].title, QStringLiteral("Info"));
    // History first, then favourites, each with its own file, reason and closing sentence. No line
    // about cleared lists may appear, as neither was saved.
    EXPECT_EQ(catcher.boxes()[0].message,
              QStringLiteral("Ihr Wiedergabeverlauf konnte nicht gespeichert werden.\n\n") + file("watch_history.json") +
                  QStringLiteral(": File too large") + kept + QStringLiteral("\n\n") +
                  QStringLiteral("Die Änderung an Ihren Favoriten konnte nicht gespeichert werden.\n\n") +
                  file("favorites.json") + QStringLiteral(": File too large") + kept);
    EXPECT_TRUE(zelvo::test::read_file("watch_history.json") == history);
    EXPECT_TRUE(zelvo::test::read_file("favorites.json") == favourites);
}

TEST_F(SignedInCleaningTest, OnlyAnAcceptedCleaningDialogCleansWhatIsTicked) {
    struct Case {
        const char* name;
        bool history, favourites;
        // How the callback closes the dialog; only "clean" accepts it.
        enum { clean, cancel, escape } close;
        std::optional<QString> message;  // none: no box
    };
    const Case cases[] = {
        {"favourites accepted", false, true, Case::clean, QStringLiteral("Favorites successfully cleared.")},
        {"both, cancelled", true, true, Case::cancel, std::nullopt},
        {"both, Escape", true, true, Case::escape, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        open();
        ThemedBoxCatcher catcher;
        ModalWatcher watcher([&](QWidget* modal) {
            auto* dialog = qobject_cast<CacheCleaningDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(child_text(dialog, "title_label"), QStringLiteral("Select data to clear:"));
            // Both boxes are set explicitly, so the result does not depend on how the dialog ticks
            // them at the start.
            dialog->chk_history()->setChecked(c.history);
            dialog->chk_favorites()->setChecked(c.favourites);
            if (c.close == Case::clean) QTest::mouseClick(dialog->btn_clean(), Qt::LeftButton);
            else if (c.close == Case::cancel) QTest::mouseClick(dialog->btn_cancel(), Qt::LeftButton);
            else QTest::keyClick(dialog, Qt::Key_Escape);
        });
        // Returns only after the callback has closed the dialog, so the outcome can be checked
        // directly below.
        page->show_cache_cleaning_dialog();
        ASSERT_TRUE(watcher.fired());
        QTest::qWait(50);
        ASSERT_EQ(catcher.boxes().size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(catcher.boxes()[0].message, *c.message);
        }
        // Empty only if the dialog was accepted and the list was ticked. For "favourites accepted"
        // this gives true && false for the history, so its entry must still be there.
        EXPECT_EQ(window->watch_history()->history().empty(), c.close == Case::clean && c.history);
        EXPECT_EQ(window->fav_manager()->get_favorites().empty(), c.close == Case::clean && c.favourites);
    }
}

}  // namespace

// A theme or language chosen from a tile restarts the window, which may delete the tile while its
// press is still being handled: nothing may touch it after its signal (caught by AddressSanitizer).
TEST(SettingsCardTest, AHandlerMayDeleteTheTileItWasPressedOn) {
    // Presses once on the tile itself and once on its title label: a press on the child has to
    // reach the tile and raise the same signal.
    for (const bool on_title : {false, true}) {
        QWidget page;
        // Has a parent but is deleted by the handler. Qt takes a deleted child off its parent's
        // list, so the page does not delete it a second time.
        auto* card = new SettingsCard(QStringLiteral("Tema"), QString(), &page);
        page.show();
        QCoreApplication::processEvents();
        // Becomes null when the tile is destroyed, which the raw pointer cannot show; after the
        // press only this one may be used.
        QPointer<SettingsCard> alive(card);
        // Sender and receiver live in the same thread, so the handler runs inside the emit and the
        // tile disappears while its own press handling is still on the call stack.
        QObject::connect(card, &SettingsCard::clicked, card, [card] { delete card; });
        QTest::mousePress(on_title ? static_cast<QWidget*>(card->title_label()) : card, Qt::LeftButton);
        EXPECT_TRUE(alive.isNull());
    }
}
