#include "ui/shell/main_window.h"

#include "core/background_request.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/save_failures.h"
#include "core/watch_history.h"
#include "core/xtream_api.h"
#include "ui/home/home_page.h"
#include "ui/live/live_page.h"
#include "ui/films/movies_page.h"
#include "ui/shell/restart_flag_watcher.h"
#include "ui/series/series_page.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/styles.h"
#include "ui/accounts/users_page.h"
#include "ui/widgets/custom_message_box.h"
#include "ui/widgets/failure_notice.h"
#include "utils/console.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>

#include <exception>

namespace zelvo {
namespace {

std::shared_ptr<spdlog::logger> window_log() { return get_logger("ui.main_window"); }

std::shared_ptr<XtreamAPI> client_for(const AccountRecord& account) {
    // The account's type is not looked at: an M3U account is tried as an Xtream one.
    return std::make_shared<XtreamAPI>(account.url, account.username, account.password);
}

}  // namespace

MainWindow::MainWindow(Database& db, LanguageManager& lang_manager, std::optional<AccountRecord> user_data)
    : db_(&db), lang_(&lang_manager), user_data_(std::move(user_data)) {
    const auto log = window_log();
    ZLOG_INFO(log, "Initializing MainWindow. User data present: {}", user_data_ ? "True" : "False");

    setWindowTitle(lang_->get("app_name"));
    resize(1280, 720);

    // Queued: a store reports from inside the click or the close that saved, which a modal box must
    // not interrupt.
    connect(&SaveFailures::instance(), &SaveFailures::save_failed, this, &MainWindow::tell_save_failure,
            Qt::QueuedConnection);

    // Every setting the window's pages read is known from here on, also should the file be held
    // later: parental control's hidden lists above all, which must never count as none hidden.
    try_database_read(*db_, "the settings", [this] { db_->read_settings(); });
    current_theme_ = QString::fromStdString(db_->setting_or_last_known("theme", "dark").value_or(""));
    if (current_theme_ == QLatin1String("light")) setStyleSheet(QString::fromUtf8(Styles::LIGHT_THEME));

    if (user_data_) {
        api_ = client_for(*user_data_);
        if (api_->authenticate()) {
            ZLOG_INFO(log, "Startup authentication successful.");
            create_account_services();
        } else {
            ZLOG_ERROR(log, "Startup authentication failed.");
            print_line(std::string_view("Startup authentication failed."));
            user_data_.reset();
            api_.reset();
        }
    }

    auto* central = new QWidget(this);
    setCentralWidget(central);
    main_layout_ = new QHBoxLayout(central);
    main_layout_->setContentsMargins(0, 0, 0, 0);
    main_layout_->setSpacing(0);
    content_stack_ = new QStackedWidget(central);
    main_layout_->addWidget(content_stack_);

    init_pages();

    if (user_data_) {
        switch_page(QStringLiteral("home"));
    } else {
        switch_page(QStringLiteral("users"));
        // Accounts that the provisioning thread adds meanwhile appear without a restart.
        auto* users = static_cast<UsersPage*>(page(QStringLiteral("users")));
        // A timer never waits for a file that another program holds: the cards stay until the next.
        QTimer::singleShot(2000, users, [users] { users->load_users(Database::Wait::none); });
        QTimer::singleShot(5000, users, [users] { users->load_users(Database::Wait::none); });
    }

    playlist_check_timer_ = new RestartFlagWatcher(this);
    connect(playlist_check_timer_, &RestartFlagWatcher::playlist_imported, this, &MainWindow::on_playlist_imported);
    playlist_check_timer_->start();
}

MainWindow::~MainWindow() {
    // Pages go first, while the window they refer to is still whole.
    delete content_stack_;
    content_stack_ = nullptr;
    pages_.clear();
}

Page* MainWindow::page(const QString& page_key) const {
    for (const auto& [key, page] : pages_) {
        if (key == page_key) return page;
    }
    return nullptr;
}

void MainWindow::init_pages() {
    pages_.clear();
    add_page(QStringLiteral("users"), new UsersPage(this));
    if (user_data_) build_account_pages(false);
}

void MainWindow::create_account_services() {
    data_manager_ = std::make_shared<DataManager>(api_);
    watch_history_ = std::make_shared<WatchHistory>();
    fav_manager_ = std::make_shared<FavoritesManager>();
}

void MainWindow::build_account_pages(bool schedule_loads) {
    add_page(QStringLiteral("home"), new HomePage(this, data_manager_));
    auto* live = new LivePage(this, data_manager_, watch_history_, fav_manager_);
    add_page(QStringLiteral("live"), live);
    auto* movies = new MoviesPage(this, data_manager_, watch_history_, fav_manager_);
    add_page(QStringLiteral("movies"), movies);
    auto* series = new SeriesPage(this, data_manager_, watch_history_, fav_manager_);
    add_page(QStringLiteral("series"), series);
    add_page(QStringLiteral("settings"), new SettingsPage(this));

    if (schedule_loads) {
        // Bound to these pages: a page replaced meanwhile is quiet and ignores its load.
        QTimer::singleShot(100, live, [live] { live->load_data(); });
        QTimer::singleShot(200, movies, [movies] { movies->load_data(); });
        QTimer::singleShot(300, series, [series] { series->load_data(); });
    }
}

void MainWindow::add_page(const QString& page_key, Page* page) {
    // Into the stack at once, so that a page built before a later one fails is still owned.
    content_stack_->addWidget(page);
    for (auto& entry : pages_) {
        if (entry.first == page_key) {
            Page* replaced = entry.second;
            entry.second = page;
            replaced->deactivate();
            return;
        }
    }
    pages_.emplace_back(page_key, page);
}

void MainWindow::switch_page(const QString& page_key) {
    const auto log = window_log();
    if (Page* target = page(page_key)) {
        ZLOG_DEBUG(log, "Switching to page: {}", page_key);
        content_stack_->setCurrentWidget(target);
    } else {
        ZLOG_WARNING(log, "Attempted to switch to invalid page: {}", page_key);
    }
}

void MainWindow::on_user_login(std::int64_t user_id, LoginDone done) {
    const int attempt = ++login_attempts_;
    std::optional<AccountRecord> account;
    if (auto failure = try_database_read(*db_, "the account to sign in with", [&] { account = db_->get_user(user_id); })) {
        // The window stays as it was; the caller tells why.
        LoginResult result{false, failure->reason};
        result.database_failure = std::move(failure);
        done(result);
        return;
    }
    if (!account) {
        user_data_.reset();
        LoginResult result{false, std::string("User not found")};
        result.database_failure = account_gone(*db_, "the account to sign in with");
        done(result);
        return;
    }

    std::shared_ptr<XtreamAPI> api = client_for(*account);
    background_request::run(
        this, [api] { return api->authenticate().has_value(); },
        [this, api, attempt, account = std::move(*account), done = std::move(done)](bool accepted) {
            // A window closed for a restart builds nothing more, and a later attempt owns the window.
            if (closed_ || attempt != login_attempts_) return;
            // Taken only now: until the answer, the window still holds what its pages were built with.
            user_data_ = account;
            api_ = api;
            done(finish_user_login(accepted));
        });
}

LoginResult MainWindow::finish_user_login(bool accepted) {
    const auto log = window_log();
    if (!accepted) {
        std::optional<std::string> error = api_->last_error();
        ZLOG_WARNING(log, "Login authentication failed: {}", error.value_or("None"));
        return {false, std::move(error)};
    }

    ZLOG_INFO(log, "User login successful.");
    create_account_services();
    build_account_pages(true);
    switch_page(QStringLiteral("home"));
    return {true, std::nullopt};
}

void MainWindow::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    for (const auto& [key, page] : pages_) {
        try {
            page->apply_theme(theme_name);
        } catch (const std::exception& e) {
            ZLOG_ERROR(window_log(), "Error applying theme to {}: {}", key, e.what());
        }
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (playlist_check_timer_) playlist_check_timer_->stop();
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) closed_ = true;
}

void MainWindow::on_playlist_imported() {
    restart_requested_ = true;
    close();
}

void MainWindow::tell_save_failure(UserStore store, const QString& file, const QString& reason) {
    // Once per session and store: a full disk fails every later save too, and each is in the log.
    if (closed_ || !SaveFailures::instance().take_notice(store)) return;
    CustomMessageBox::show_info(this, lang_->get("error"), store_failure_text(*lang_, store, file, reason));
}

}  // namespace zelvo
