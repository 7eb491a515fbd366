#pragma once

#include "ui/settings/cache_cleaning_dialog.h"
#include "ui/shell/dialog_context.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page.h"

#include <QString>

#include <optional>
#include <vector>

class QLabel;

namespace zelvo {

class Database;
class LanguageManager;
class SettingsCard;

// The settings of the program: seven cards, each opening a modal dialog. The page is the parent and
// the owner of every dialog it opens, and their context for texts and theme.
class SettingsPage : public Page, public DialogContext {
    Q_OBJECT
public:
    explicit SettingsPage(MainWindow* main_window);

    std::optional<QString> current_theme() const override { return current_theme_; }
    const LanguageManager* lang() const override { return lang_; }
    const MainWindow* main_window() const override { return main_window_; }
    MainWindow* main_window() { return main_window_; }
    Database& db() const { return *db_; }
    const std::vector<SettingsCard*>& cards() const { return cards_; }

    void apply_theme(const QString& theme_name) override;

    void show_language_dialog();
    void show_theme_dialog();
    void show_time_format_dialog();
    void show_cache_cleaning_dialog();
    void show_parental_control_dialog();
    void show_announcements_dialog();
    void show_version_dialog();

    // Empties the chosen lists, reloads the browse pages that show one of them and reports it.
    void perform_cleaning(const CacheCleaningDialog::Choices& choices);

private:
    struct Choice;
    void run_choice(const Choice& choice);

    MainWindow* main_window_;
    Database* db_;
    LanguageManager* lang_;
    QString current_theme_;
    std::vector<SettingsCard*> cards_;

    QLabel* title_label_ = nullptr;
    QLabel* home_label_ = nullptr;
};

}  // namespace zelvo
