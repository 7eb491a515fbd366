#pragma once

#include "ui/shell/dialog_context.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page.h"

#include <QString>

#include <optional>

class QLabel;

namespace zelvo {

class Database;
class LanguageManager;

// The settings of the program. It is the parent of the message boxes it opens.
class SettingsPage : public Page, public DialogContext {
    Q_OBJECT
public:
    explicit SettingsPage(MainWindow* main_window);

    std::optional<QString> current_theme() const override { return current_theme_; }
    const LanguageManager* lang() const override { return lang_; }
    const MainWindow* main_window() const override { return main_window_; }
    MainWindow* main_window() { return main_window_; }
    Database& db() const { return *db_; }

    void apply_theme(const QString& theme_name) override;

private:
    MainWindow* main_window_;
    Database* db_;
    const LanguageManager* lang_;
    QString current_theme_;

    QLabel* title_label_ = nullptr;
};

}  // namespace zelvo
