#pragma once

#include "ui/dialog_context.h"
#include "ui/main_window.h"
#include "ui/page.h"

#include <QString>

#include <cstdint>
#include <optional>

class QGridLayout;
class QLabel;

namespace zelvo {

class Database;
class LanguageManager;

// The account selection page: one button per stored account, which signs in with it. It is the
// parent of the dialogs and message boxes it opens.
class UsersPage : public Page, public DialogContext {
    Q_OBJECT
public:
    explicit UsersPage(MainWindow* main_window);

    std::optional<QString> current_theme() const override { return current_theme_; }
    const LanguageManager* lang() const override { return lang_; }
    const MainWindow* main_window() const override { return main_window_; }
    MainWindow* main_window() { return main_window_; }
    Database& db() const { return *db_; }

    // Rebuilds the account grid from the database, four to a row.
    void load_users();
    // Signs in with the account; on success it becomes the active one, else the user is told.
    void switch_user(std::int64_t user_id);
    void apply_theme(const QString& theme_name) override;

private:
    MainWindow* main_window_;
    Database* db_;
    const LanguageManager* lang_;
    QString current_theme_;

    QLabel* title_label_ = nullptr;
    QLabel* home_label_ = nullptr;
    QGridLayout* grid_layout_ = nullptr;
};

}  // namespace zelvo
