#pragma once

#include "core/database.h"
#include "ui/accounts/users_page_add_dialog.h"
#include "ui/shell/dialog_context.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QGridLayout;
class QLabel;
class QPushButton;

namespace zelvo {

struct AgreementText;
class Database;
class LanguageManager;
class WaitingClick;

// The account selection page: a card per stored account, four to a row, then the add card. From it
// the user adds (after the agreement while no account exists), edits, deletes and signs in with an
// account. It is the parent of every dialog and message box it opens, which read their texts and
// theme through it. The agreement text and a sign-in wait for the network off the GUI thread; while
// one waits the cards are disabled and no other card click starts anything. GUI thread only; a
// database that cannot be read or written is told of by the click that met it, and the cards stay.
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
    // card whose click led here. When the table cannot be read the cards stay as they are (a page
    // without any gets the add card) and it gives false; a timer's reload asks for no wait.
    bool load_users(Database::Wait wait = Database::Wait::busy_time);
    // Restyles the page and every card; later cards take the theme too.
    void apply_theme(const QString& theme_name) override;

    // The card handlers. add_user asks for the agreement first while no account exists, and goes on
    // with its answer.
    void add_user();
    void edit_user(std::int64_t user_id);
    void delete_user(std::int64_t user_id);
    // Signs in; once the provider has answered, on success the account becomes the one signed in at
    // the next start, else the user is told why, with the account's credentials masked.
    void switch_user(std::int64_t user_id);
    // Whether a card click waits for the network now.
    bool waiting() const { return !waiting_.expired(); }

private:
    // Starts what a card click waits for: the cards are disabled until the continuation lets go.
    std::shared_ptr<WaitingClick> start_waiting();
    // The rest of add_user, once the agreement (when one was asked for) was accepted.
    void show_agreement(const AgreementText& agreement);
    void open_add_dialog();
    // Runs the add and edit dialog, whose Save calls saver; whether it ended stored.
    bool run_account_dialog(std::optional<AccountRecord> record, const users_page::AddUserDialog::Saver& saver);
    void add_card(int position);
    void on_login_finished(std::int64_t user_id, const LoginResult& result);
    // Stores the entries of the add dialog; an address typed on the M3U tab as an Xtream account
    // when its query carries both credentials, else as a playlist account. Gives the kind stored;
    // none when it could not be saved, after telling the user why.
    std::optional<std::string> store_account(const users_page::AddUserData& data);
    // Tells a change that failed; the card of an account removed meanwhile goes first.
    void tell_change_failure(const DatabaseFailure& failure);

    MainWindow* main_window_;
    Database* db_;
    const LanguageManager* lang_;
    QString current_theme_;
    ExitFunction exit_app_;

    QLabel* title_label_ = nullptr;
    QPushButton* home_button_ = nullptr;
    QLabel* home_label_ = nullptr;
    QGridLayout* grid_layout_ = nullptr;
    // Holds every card, also those a rebuild makes while a click waits.
    QWidget* cards_ = nullptr;
    std::weak_ptr<WaitingClick> waiting_;
};

}  // namespace zelvo
