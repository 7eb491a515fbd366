/*
 * Finds the theme and texts a dialog takes from its parent widget. The parent is cast to
 * DialogContext once, and the theme lookups then ask that context, its main window or both in the
 * order given. A step that finds nothing yields nullopt, which lets the next one try.
 */
#include "ui/shell/dialog_context.h"

#include <QWidget>

namespace zelvo {
namespace {

const QString& dark() {
    static const QString name = QStringLiteral("dark");
    return name;
}

std::optional<QString> own_theme(const DialogContext* context) {
    if (!context) return std::nullopt;
    return context->current_theme();
}

std::optional<QString> main_window_theme(const DialogContext* context) {
    // The main window itself answers null here, so main_window_only on it ends at "dark", while
    // main_window_first falls back to own_theme.
    const DialogContext* window = context ? context->main_window() : nullptr;
    if (!window) return std::nullopt;
    return window->current_theme();
}

}  // namespace

const DialogContext* dialog_context(const QWidget* parent) {
    return dynamic_cast<const DialogContext*>(parent);
}

QString dialog_theme(const QWidget* parent, ThemeOrder order) {
    const DialogContext* context = dialog_context(parent);
    std::optional<QString> theme;
    switch (order) {
    case ThemeOrder::own_first:
        theme = own_theme(context);
        if (!theme) theme = main_window_theme(context);
        break;
    case ThemeOrder::main_window_first:
        theme = main_window_theme(context);
        if (!theme) theme = own_theme(context);
        break;
    case ThemeOrder::own_only:
        theme = own_theme(context);
        break;
    case ThemeOrder::main_window_only:
        theme = main_window_theme(context);
        break;
    }
    // Only a missing theme becomes "dark"; an empty text passes through unchanged.
    return theme.value_or(dark());
}

const LanguageManager* dialog_lang(const QWidget* parent) {
    const DialogContext* context = dialog_context(parent);
    return context ? context->lang() : nullptr;
}

}  // namespace zelvo
