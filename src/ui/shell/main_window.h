#pragma once

#include "core/account_record.h"
#include "core/database_failure.h"
#include "core/save_failures.h"
#include "ui/shell/dialog_context.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCloseEvent;
class QHBoxLayout;
class QStackedWidget;

namespace zelvo {

class Database;
class DataManager;
class FavoritesManager;
class LanguageManager;
class Page;
class RestartFlagWatcher;
class WatchHistory;
class XtreamAPI;

// What on_user_login gives back.
struct LoginResult {
    bool success = false;
    // None on success; "User not found" for an unknown id; else the client's last_error after the
    // failed sign-in (masked), itself none when the provider merely refused the account.
    std::optional<std::string> error;
    // Set when the account could not be read (nothing was tried and the window is as it was) and for
    // an unknown id (problem gone: another copy may have removed the account).
    std::optional<DatabaseFailure> database_failure;
};

// The program's one main window and its application context. Pages and dialogs receive it as
// `main_window` and read the database, the translations, the theme, the provider client, the
// managers and the page table from it; they navigate with switch_page, sign in to another account
// with on_user_login and ask for a restart with set_restart_requested(true) followed by close().
//
// At construction it signs in with the account given (blocking, before the window is shown) and
// builds the users page and, when the sign-in was accepted, the home, live, movies, series and
// settings pages. A later sign-in waits for the provider off the GUI thread. GUI thread only.
class MainWindow : public QMainWindow, public DialogContext {
    Q_OBJECT
public:
    // Page key and page, in the order of insertion; a later sign-in replaces entries in place.
    using PageTable = std::vector<std::pair<QString, Page*>>;
    // What on_user_login calls, on the GUI thread, once the sign-in has ended.
    using LoginDone = std::function<void(const LoginResult&)>;

    // db and lang_manager belong to the restart loop and must outlive the window. It reads every
    // setting first. Errors from the database (but for the settings, which fall back to those last
    // known) or from building a page are not caught: they reach the caller.
    MainWindow(Database& db, LanguageManager& lang_manager, std::optional<AccountRecord> user_data);
    ~MainWindow() override;

    Database& db() const { return *db_; }
    const LanguageManager* lang() const override { return lang_; }
    LanguageManager* lang() { return lang_; }
    // The setting "theme" as read at construction ("dark" when missing), or the latest apply_theme.
    std::optional<QString> current_theme() const override { return current_theme_; }
    const DialogContext* main_window() const override { return nullptr; }

    // The account of the last sign-in attempt that was answered, also of a failed on_user_login; none
    // without an account, after a refused start-up sign-in and after an unknown id.
    const std::optional<AccountRecord>& user_data() const { return user_data_; }
    // The client of the last answered sign-in attempt; null before any and after a refused start-up
    // sign-in.
    const std::shared_ptr<XtreamAPI>& api() const { return api_; }
    // These three are null until a sign-in succeeds; each success makes new ones.
    const std::shared_ptr<DataManager>& data_manager() const { return data_manager_; }
    const std::shared_ptr<WatchHistory>& watch_history() const { return watch_history_; }
    const std::shared_ptr<FavoritesManager>& fav_manager() const { return fav_manager_; }

    const PageTable& pages() const { return pages_; }
    // The page under the key, or null.
    Page* page(const QString& page_key) const;
    QStackedWidget* content_stack() const { return content_stack_; }
    // The restart-flag poll of the first half minute.
    RestartFlagWatcher* playlist_check_timer() const { return playlist_check_timer_; }

    bool restart_requested() const { return restart_requested_; }
    // Whether the window was closed: what arrives later for it is let go.
    bool closed() const { return closed_; }
    void set_restart_requested(bool requested) { restart_requested_ = requested; }

    // Shows the page under the key; an unknown key only logs a warning.
    void switch_page(const QString& page_key);
    // Signs in to the stored account with this id. The request runs off the GUI thread, up to the
    // client's sign-in time-out; with its answer, on the GUI thread, a success builds new services and
    // five new pages, replaces the old ones in the table (they stay in the stack, quiet), schedules
    // the catalogue loads and shows home, and then done gets the result. An unknown id, or one
    // that cannot be read, gives its result at once. The caller marks the account active. An answer that arrives once the window
    // was closed (a restart) or a later sign-in was asked for is dropped, and done with it, uncalled.
    void on_user_login(std::int64_t user_id, LoginDone done);
    // Sets current_theme and hands the name to every page; a page that fails is logged and skipped.
    void apply_theme(const QString& theme_name);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void init_pages();
    void create_account_services();
    // Builds the five pages of the signed-in account, puts each into the table and the stack and
    // schedules the catalogue loads when asked.
    void build_account_pages(bool schedule_loads);
    void add_page(const QString& page_key, Page* page);
    void on_playlist_imported();
    // The steps after the sign-in's answer.
    LoginResult finish_user_login(bool accepted);
    // A save of the user's own data failed: the user hears of it once per session and store.
    void tell_save_failure(UserStore store, const QString& file, const QString& reason);

    Database* db_;
    LanguageManager* lang_;
    std::optional<AccountRecord> user_data_;
    bool restart_requested_ = false;
    bool closed_ = false;
    // Counts on_user_login calls: only the answer of the latest one is taken.
    int login_attempts_ = 0;
    QString current_theme_;

    std::shared_ptr<XtreamAPI> api_;
    std::shared_ptr<DataManager> data_manager_;
    std::shared_ptr<WatchHistory> watch_history_;
    std::shared_ptr<FavoritesManager> fav_manager_;

    QHBoxLayout* main_layout_ = nullptr;
    QStackedWidget* content_stack_ = nullptr;
    PageTable pages_;
    RestartFlagWatcher* playlist_check_timer_ = nullptr;
};

}  // namespace zelvo
