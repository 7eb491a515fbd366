#pragma once

#include "ui/shell/dialog_context.h"
#include "utils/language.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace zelvo::test {

// A parent widget with a dialog context that a test sets up field by field: its own theme, its
// language (none unless given) and a main window of its own.
class FakeDialogContext : public QWidget, public DialogContext {
public:
    explicit FakeDialogContext(std::optional<QString> theme = std::nullopt, QWidget* parent = nullptr)
        : QWidget(parent), theme_(std::move(theme)) {}

    std::optional<QString> current_theme() const override { return theme_; }
    const LanguageManager* lang() const override { return lang_.get(); }
    const DialogContext* main_window() const override { return main_window_; }

    void set_theme(std::optional<QString> theme) { theme_ = std::move(theme); }
    void set_language(const std::string& code) { lang_ = std::make_unique<LanguageManager>(code); }
    void set_main_window(const DialogContext* window) { main_window_ = window; }

private:
    std::optional<QString> theme_;
    std::unique_ptr<LanguageManager> lang_;
    const DialogContext* main_window_ = nullptr;
};

}  // namespace zelvo::test
