/*
 * Shows the settings as a grid of cards and runs the dialog behind each one. Language, theme and
 * time format share run_choice, which reads the setting, offers the options, stores a changed
 * value and, where the choice asks for it, closes the main window with a restart requested. The
 * cleaning card hands its choices to perform_cleaning, which clears the stores, has
 * reload_cleaned_pages refresh the pages that show them, and reports in one box. A database
 * failure in run_choice or in the parental control dialog's first read is told to the user and
 * ends that action.
 */
#include "ui/settings/settings_page.h"

#include "core/database.h"
#include "core/database_failure.h"
#include "core/favorites_manager.h"
#include "core/save_failures.h"
#include "core/watch_history.h"
#include "ui/home/announcements_dialog.h"
#include "ui/settings/parental_control_dialog.h"
#include "ui/settings/selection_dialog.h"
#include "ui/settings/settings_card.h"
#include "ui/settings/version_dialog.h"
#include "ui/shell/browse_page.h"
#include "ui/widgets/custom_message_box.h"
#include "ui/widgets/failure_notice.h"
#include "utils/logger.h"
#include "utils/language.h"
#include "utils/resource.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <exception>
#include <functional>

namespace zelvo {

// Filled by position in the show_ methods. The two text keys are translated only when run_choice
// needs them, which lets the closing message appear in a language chosen a moment before.
// default_value should be the value of one of the options, or a first run would show none marked.
struct SettingsPage::Choice {
    const char* key;
    const char* default_value;
    const char* title_key;
    std::vector<SelectionDialog::Option> options;
    const char* message_key;
    bool restart;
};

// main_window is dereferenced in the initialiser list, so it must not be null. The page keeps
// plain pointers to it, its database and its language manager, and all three have to outlive the
// page.
SettingsPage::SettingsPage(MainWindow* main_window)
    : main_window_(main_window), db_(&main_window->db()), lang_(main_window->lang()) {
    setObjectName(QStringLiteral("settings_page"));
    // Qt paints no style sheet background on a custom QWidget subclass without this attribute, so
    // the page colour set in apply_theme would not show.
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(20);

    auto* top = new QHBoxLayout;
    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("logo_label"));
    const QPixmap logo_picture(resource_qpath("images/logo.png"));
    if (!logo_picture.isNull()) {
        logo->setPixmap(logo_picture.scaled(150, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    top->addWidget(logo);
    top->addStretch();
    title_label_ = new QLabel(lang_->get("settings"));
    title_label_->setObjectName(QStringLiteral("title_label"));
    title_label_->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold; color: white;"));
    top->addWidget(title_label_);
    top->addStretch();
    auto* home = new QPushButton;
    home->setObjectName(QStringLiteral("home_button"));
    home->setFixedSize(40, 40);
    home->setCursor(Qt::PointingHandCursor);
    // A backslash starts an escape in a style sheet, so the separators of a Windows path are
    // turned into forward slashes before the path goes into url().
    home->setStyleSheet(
        QStringLiteral("QPushButton { border-image: url(\"%1\"); background: transparent; }"
                       " QPushButton:hover { background: rgba(255, 255, 255, 0.1); border-radius: 20px; }")
            .arg(resource_qpath("images/home.png").replace(QLatin1Char('\\'), QLatin1Char('/'))));
    connect(home, &QPushButton::clicked, this, [this] { main_window_->switch_page(QStringLiteral("home")); });
    top->addWidget(home);
    home_label_ = new QLabel(lang_->get("main_menu"));
    home_label_->setObjectName(QStringLiteral("home_label"));
    home_label_->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 14px; margin-left: 5px;"));
    top->addWidget(home_label_);
    layout->addLayout(top);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto* container = new QWidget;
    container->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* grid = new QGridLayout(container);
    grid->setSpacing(20);
    grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(container);
    layout->addWidget(scroll);

    const QString version_title = lang_->get("version_info");
    struct CardSpec {
        QString title;
        const char* icon;
        void (SettingsPage::*handler)();
    };
    // The order here is the order on screen. A new card needs just an entry with its title, its
    // picture and the method to run.
    const CardSpec specs[] = {
        {lang_->get("interface_language"), "images/language.png", &SettingsPage::show_language_dialog},
        {lang_->get("theme_settings"), "images/themes.png", &SettingsPage::show_theme_dialog},
        {lang_->get("time_format"), "images/timeformat.png", &SettingsPage::show_time_format_dialog},
        {lang_->get("clean_cache"), "images/recycle.png", &SettingsPage::show_cache_cleaning_dialog},
        {lang_->get("parental_control"), "images/parentalcontrol.png", &SettingsPage::show_parental_control_dialog},
        {lang_->get("announcements"), "images/announcements.png", &SettingsPage::show_announcements_dialog},
        {version_title.isEmpty() ? QStringLiteral("Versiyon Bilgisi") : version_title, "images/info.png",
         &SettingsPage::show_version_dialog},
    };
    int index = 0;
    for (const CardSpec& spec : specs) {
        // The page is given as parent so that the card can find its theme through it while it is
        // built; adding it to the grid then moves it under container.
        auto* card = new SettingsCard(spec.title, QString::fromLatin1(spec.icon), this);
        connect(card, &SettingsCard::clicked, this, spec.handler);
        // Four cards to a row: index 5 lands in row 1, column 1, and the seven entries fill the
        // first row and three places of the second.
        grid->addWidget(card, index / 4, index % 4);
        cards_.push_back(card);
        ++index;
    }

    // Comes last, since apply_theme recolours the labels and goes through cards_, which must be
    // filled by then.
    current_theme_ = main_window_->current_theme().value_or(QStringLiteral("dark"));
    apply_theme(current_theme_);
}

void SettingsPage::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    const bool light = theme_name == QLatin1String("light");
    const QString colour = light ? QStringLiteral("#333333") : QStringLiteral("white");
    // Qt matches a class in a namespace by its meta-object name.
    setStyleSheet(QStringLiteral("zelvo--SettingsPage { background-color: %1; }")
                      .arg(light ? QStringLiteral("#F8F8F8") : QStringLiteral("#000000")));
    if (home_label_) {
        home_label_->setStyleSheet(
            QStringLiteral("color: %1; font-weight: bold; font-size: 14px; margin-left: 5px;").arg(colour));
    }
    if (title_label_) {
        title_label_->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold; color: %1;").arg(colour));
    }
    for (SettingsCard* card : cards_) card->apply_theme(theme_name);
}

// The steps depend on each other: the stored value marks the current option and later tells
// whether anything changed. A cancel, or picking the value already stored, ends without a write, a
// message or a restart.
void SettingsPage::run_choice(const Choice& choice) {
    QString stored;
    if (auto failure = try_database_read(*db_, "the setting " + std::string(choice.key), [&] {
            // The default covers a setting that was never stored, and value_or applies the same
            // default if the answer is still empty.
            stored = QString::fromStdString(
                db_->get_setting(choice.key, choice.default_value).value_or(choice.default_value));
        })) {
        tell_database_failure(this, DatabaseAccess::read, *failure);
        return;
    }
    auto* dialog = new SelectionDialog(lang_->get(choice.title_key), choice.options, stored, this);
    // The test of selected_value() protects the dereference below, in case the dialog was accepted
    // without a choice.
    if (dialog->exec() != QDialog::Accepted || !dialog->selected_value()) return;
    const QString chosen = *dialog->selected_value();
    if (chosen == stored) return;
    // A choice that cannot be stored changes nothing: the window would open again with the old one.
    if (auto failure = try_database_change(*db_, "the setting " + std::string(choice.key), [&] {
            db_->set_setting(choice.key, chosen.toStdString());
            return true;
        })) {
        tell_database_failure(this, DatabaseAccess::change, *failure);
        return;
    }
    // The language switches first, so that the message comes in the chosen one.
    if (std::string_view(choice.key) == "language") lang_->set_language(chosen.toStdString());
    CustomMessageBox::show_info(this, lang_->get("info"), lang_->get(choice.message_key));
    // The request is set before close(), so that whatever runs on closing can already see it.
    // Nothing here uses the page after close().
    if (choice.restart) {
        main_window_->set_restart_requested(true);
        main_window_->close();
    }
}

// The names are fixed texts, each in its own language, so they read the same whatever language is
// on; the codes are what is stored. With "tr" stored, picking Deutsch stores "de", switches the
// language, shows the message in it and closes the window for the restart.
void SettingsPage::show_language_dialog() {
    run_choice({"language", "tr", "select_language",
                {{QStringLiteral("Türkçe"), QStringLiteral("tr")},
                 {QStringLiteral("English"), QStringLiteral("en")},
                 {QStringLiteral("Deutsch"), QStringLiteral("de")},
                 {QStringLiteral("Nederlands"), QStringLiteral("nl")},
                 {QStringLiteral("Français"), QStringLiteral("fr")},
                 {QStringLiteral("Shqip"), QStringLiteral("sq")},
                 {QStringLiteral("Svenska"), QStringLiteral("sv")},
                 {QStringLiteral("Українська"), QStringLiteral("uk")},
                 {QStringLiteral("Русский"), QStringLiteral("ru")},
                 {QStringLiteral("العربية"), QStringLiteral("ar")}},
                "language_changed_restart", true});
}

// Only the labels are translated. The stored values stay "dark" and "light", the words the theme
// code compares with.
void SettingsPage::show_theme_dialog() {
    run_choice({"theme", "dark", "theme_selection_title",
                {{lang_->get("theme_dark"), QStringLiteral("dark")}, {lang_->get("theme_light"), QStringLiteral("light")}},
                "theme_changed_restart", true});
}

// Needs no restart, so the window stays open after the message. "time_format" serves both as the
// database key and as the text key of the title.
void SettingsPage::show_time_format_dialog() {
    run_choice({"time_format", "24", "time_format",
                {{lang_->get("12_hour_format"), QStringLiteral("12")},
                 {lang_->get("24_hour_format"), QStringLiteral("24")}},
                "time_format_updated", false});
}

void SettingsPage::show_cache_cleaning_dialog() {
    auto* dialog = new CacheCleaningDialog(this);
    if (dialog->exec() == QDialog::Accepted) perform_cleaning(dialog->get_selected_options());
}

void SettingsPage::show_parental_control_dialog() {
    auto* dialog = new ParentalControlDialog(this);
    // Without the stored choice the dialog would save over it what it never showed.
    if (const auto& failure = dialog->read_failure()) {
        // failure refers to a member of the dialog, so it is copied before the dialog is deleted
        // and told from the copy.
        const DatabaseFailure told = *failure;
        delete dialog;
        tell_database_failure(this, DatabaseAccess::read, told);
        return;
    }
    dialog->exec();
}

void SettingsPage::show_announcements_dialog() {
    auto* dialog = new AnnouncementsDialog(this);
    dialog->exec();
}

void SettingsPage::show_version_dialog() {
    auto* dialog = new version_dialog::VersionDialog(this);
    dialog->exec();
}

void SettingsPage::perform_cleaning(const CacheCleaningDialog::Choices& choices) {
    // The stores report a failed save with its file and reason; the cleaning's own box tells it in
    // the window's words, so the window's notice of the store would only repeat it.
    QStringList failures;
    // The connection is direct because the handler fills a local list by reference: it has to run
    // inside the clear calls below, before the list is read. A queued call would arrive too late.
    const QMetaObject::Connection told = connect(
        &SaveFailures::instance(), &SaveFailures::save_failed, this,
        [this, &failures](UserStore store, const QString& file, const QString& reason) {
            SaveFailures::instance().take_notice(store);
            failures << store_failure_text(*lang_, store, file, reason);
        },
        Qt::DirectConnection);
    QStringList cleaned_items;
    // A store the window does not have is skipped without a word. One that exists counts as
    // cleaned only if its clear call returns true.
    if (choices.history && main_window_->watch_history()) {
        if (main_window_->watch_history()->clear_history()) cleaned_items << lang_->get("recently_watched");
    }
    if (choices.favorites && main_window_->fav_manager()) {
        if (main_window_->fav_manager()->clear_favorites()) cleaned_items << lang_->get("favorites");
    }
    // Ends the connection while failures still exists; a save failing after this method returned
    // would otherwise write into a dead local.
    disconnect(told);
    // Reached with both lists empty when nothing was chosen, for example, and then no box appears.
    if (cleaned_items.isEmpty() && failures.isEmpty()) return;

    // Runs before the box opens, so the pages behind it no longer show the cleaned entries while
    // the user reads it.
    if (!cleaned_items.isEmpty()) reload_cleaned_pages(main_window_->pages(), choices);

    // Successes share one paragraph and each failure gets its own. With the history cleared and
    // the favourites failing, the box shows the success line, a blank line and then the failure
    // text.
    QStringList parts;
    if (!cleaned_items.isEmpty()) parts << cleaned_items.join(QStringLiteral(", ")) + u' ' + lang_->get("cleaned_successfully");
    parts << failures;
    CustomMessageBox::show_info(this, lang_->get("info"), parts.join(QStringLiteral("\n\n")));
}

// Reloads a page only if it is a browse page now showing the cleaned list. Pages of other kinds,
// and those showing another category or none, are left as they are.
void reload_cleaned_pages(const MainWindow::PageTable& pages, const CacheCleaningDialog::Choices& choices) {
    const CategoryId recent(std::string_view("recently_watched"));
    const CategoryId favourites(std::string_view("favorites"));
    for (const auto& [key, page] : pages) {
        auto* browse = dynamic_cast<BrowsePage*>(page);
        if (!browse) continue;
        // The try sits inside the loop, so a page that throws is logged under its key and the
        // pages after it are still reloaded.
        try {
            const std::optional<CategoryId> shown = browse->shown_category();
            if (!shown) continue;
            if (choices.history && *shown == recent) browse->reload_category(recent);
            else if (choices.favorites && *shown == favourites) browse->reload_category(favourites);
        } catch (const std::exception& error) {
            ZPRINT_LOGGED("ui.settings_page",
                          QStringLiteral("Error refreshing %1: %2").arg(key, QString::fromUtf8(error.what())));
        }
    }
}

}  // namespace zelvo
