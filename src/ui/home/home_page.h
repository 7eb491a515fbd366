#pragma once

#include "ui/shell/dialog_context.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page.h"
#include "ui/home/workers.h"
#include "ui/widgets/elided_label.h"

#include <boost/json/object.hpp>

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace zelvo {

class CategoryWidget;
class DataManager;
class LanguageManager;
class WaitingClick;

// The hub of a signed-in account: the logo, the clock, the ways to the announcements, the accounts,
// the account sheet and the settings, the three catalogue tiles with their refresh, and the account's
// expiry and name. The main window builds one at each successful sign-in.
class HomePage : public Page, public DialogContext {
    Q_OBJECT
public:
    // data_manager may be null: tiles then refresh nothing and are never stopped.
    explicit HomePage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager = nullptr);
    ~HomePage() override;

    // What dialogs opened from the page read: the window's texts, the page's theme and the window.
    std::optional<QString> current_theme() const override { return current_theme_; }
    const LanguageManager* lang() const override { return lang_; }
    const MainWindow* main_window() const override { return main_window_; }
    MainWindow* main_window() { return main_window_; }

    const std::shared_ptr<DataManager>& data_manager() const { return data_manager_; }
    QLabel* date_time_label() const { return date_time_label_; }
    QPushButton* announcements_btn() const { return announcements_btn_; }
    QPushButton* users_btn() const { return users_btn_; }
    QPushButton* account_btn() const { return account_btn_; }
    QPushButton* settings_btn() const { return settings_btn_; }
    CategoryWidget* live_widget() const { return live_widget_; }
    CategoryWidget* movies_widget() const { return movies_widget_; }
    CategoryWidget* series_widget() const { return series_widget_; }
    QLabel* expiration_label() const { return expiration_label_; }
    ElidedLabel* account_label() const { return account_label_; }
    QTimer* dt_timer() const { return dt_timer_; }
    // Null once its one sign-in has ended (it deletes itself).
    UserInfoWorker* worker() const { return worker_; }

    void apply_theme(const QString& theme_name) override;
    void update_date_time();
    // Asks the data manager to update the catalogue; the tile that asked starts its own spinner.
    void update_data(const QString& data_type, CategoryWidget* widget);
    void on_update_finished(const QString& data_type, bool success);
    // Signs in off the GUI thread, the account button disabled meanwhile, and opens the account sheet
    // with the answer; dropped when the page was replaced or the window closed meanwhile.
    void show_account_info();
    void show_announcements();
    void fetch_account_info();
    void update_account_info(const boost::json::object& user_info);

protected:
    void go_quiet() override;

private:
    QPushButton* make_icon_button(const char* name, const char* picture);
    CategoryWidget* make_tile(const QString& title, const char* picture, const QString& data_type);
    CategoryWidget* tile_for(const QString& data_type) const;

    MainWindow* main_window_;
    const LanguageManager* lang_;
    std::shared_ptr<DataManager> data_manager_;
    std::optional<QString> current_theme_;

    QLabel* date_time_label_ = nullptr;
    QPushButton* announcements_btn_ = nullptr;
    QPushButton* users_btn_ = nullptr;
    QPushButton* account_btn_ = nullptr;
    QPushButton* settings_btn_ = nullptr;
    CategoryWidget* live_widget_ = nullptr;
    CategoryWidget* movies_widget_ = nullptr;
    CategoryWidget* series_widget_ = nullptr;
    QLabel* expiration_label_ = nullptr;
    ElidedLabel* account_label_ = nullptr;
    QTimer* dt_timer_ = nullptr;
    QPointer<UserInfoWorker> worker_;
    std::weak_ptr<WaitingClick> account_wait_;
};

}  // namespace zelvo
