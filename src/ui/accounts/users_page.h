#pragma once

#include "ui/shell/dialog_context.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QGridLayout;
class QLabel;
class QPushButton;

namespace zelvo {

class Database;
class LanguageManager;

// The account selection page: a card per stored account, four to a row, then the add card. From it
// the user adds (after the agreement while no account exists), edits, deletes and signs in with an
// account. It is the parent of every dialog and message box it opens, which read their texts and
// theme through it. GUI thread only; database errors are not caught.
class UsersPage : public Page, public DialogContext {
    Q_OBJECT
public:
    // Ends the program with the given exit status.
    using ExitFunction = std::function<void(int status)>;

    // The window must outlive the page. Without an exit function, declining the agreement ends the
    // event loop with status 0, which ends the program.
    explicit UsersPage(MainWindow* main_window, ExitFunction exit_app = {});

    std::optional<QString> current_theme() const override { return current_theme_; }
    const LanguageManager* lang() const override { return lang_; }
    const MainWindow* main_window() const override { return main_window_; }
    MainWindow* main_window() { return main_window_; }
    Database& db() const { return *db_; }

    QLabel* title_label() const { return title_label_; }
    // Both null unless the window was signed in when the page was built.
    QPushButton* home_button() const { return home_button_; }
    QLabel* home_label() const { return home_label_; }
    QGridLayout* grid_layout() const { return grid_layout_; }

    // Rebuilds every card from the table. The old cards are deleted later: one of them may be the
    // card whose click led here.
    void load_users();
    // Restyles the page and every card; later cards take the theme too.
    void apply_theme(const QString& theme_name) override;

    // The card handlers.
    void add_user();
    void edit_user(std::int64_t user_id);
    void delete_user(std::int64_t user_id);
    // Signs in; on success the account becomes the one signed in at the next start, else the user
    // is told why, with the account's credentials masked.
    void switch_user(std::int64_t user_id);

private:
    // Stores an address typed on the M3U tab: as an Xtream account when its query carries both
    // credentials, else as a playlist account. Gives the kind stored.
    std::string store_m3u_account(const std::string& name, const std::string& url);

    MainWindow* main_window_;
    Database* db_;
    const LanguageManager* lang_;
    QString current_theme_;
    ExitFunction exit_app_;

    QLabel* title_label_ = nullptr;
    QPushButton* home_button_ = nullptr;
    QLabel* home_label_ = nullptr;
    QGridLayout* grid_layout_ = nullptr;
};

}  // namespace zelvo
