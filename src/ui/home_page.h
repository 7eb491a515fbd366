#pragma once

#include "ui/page.h"

#include <QString>

#include <memory>

class QLabel;
class QTimer;

namespace zelvo {

class DataManager;
class LanguageManager;
class MainWindow;

// The hub of the signed-in account: its name, the clock and the ways to the other pages.
class HomePage : public Page {
    Q_OBJECT
public:
    explicit HomePage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager = nullptr);

    MainWindow* main_window() const { return main_window_; }
    const std::shared_ptr<DataManager>& data_manager() const { return data_manager_; }
    const QString& current_theme() const { return current_theme_; }

    void apply_theme(const QString& theme_name) override;

protected:
    void go_quiet() override;

private:
    void update_time();

    MainWindow* main_window_;
    const LanguageManager* lang_;
    std::shared_ptr<DataManager> data_manager_;
    QString current_theme_ = QStringLiteral("dark");

    QLabel* account_label_ = nullptr;
    QLabel* clock_label_ = nullptr;
    QTimer* clock_timer_ = nullptr;
};

}  // namespace zelvo
