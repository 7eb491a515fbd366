#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace zelvo {

class LanguageManager;

// What a dialog reads of the widget that opens it: the main window and the pages that open dialogs
// (users, settings, ...) implement it. Dialogs find it on their parent with dynamic_cast; a parent
// without it counts as one that offers nothing.
class DialogContext {
public:
    virtual ~DialogContext() = default;

    // The context's own theme name; nullopt when it keeps none, so that dialogs may look at its main
    // window instead. A context that keeps a theme which is not set answers an empty text: it still
    // counts as its own theme and gives the dark look.
    virtual std::optional<QString> current_theme() const = 0;
    // The interface texts; null when the context has none, and dialogs use their fixed texts.
    virtual const LanguageManager* lang() const = 0;
    // The application context the context belongs to; null for the main window itself and for a
    // context that has none.
    virtual const DialogContext* main_window() const = 0;
};

// Where a dialog looks for its theme.
enum class ThemeOrder {
    own_first,          // the parent's own theme, else its main window's
    main_window_first,  // the main window's theme, else the parent's own
    own_only,
    main_window_only,
};

// The parent's context, or null when the parent is null or offers none.
const DialogContext* dialog_context(const QWidget* parent);

// The theme a dialog built on `parent` takes: found in the given order, "dark" when none is found. A
// theme found is given as it is; an empty one gives the dark look like every name but "light".
QString dialog_theme(const QWidget* parent, ThemeOrder order = ThemeOrder::own_first);

// The parent's interface texts, or null.
const LanguageManager* dialog_lang(const QWidget* parent);

}  // namespace zelvo
