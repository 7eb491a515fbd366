#pragma once

#include <QString>

namespace zelvo {

// The shared style-sheet texts of the two themes. Every getter gives its light text only for exactly
// "light" (case-sensitive) and its dark text for anything else, an empty or null text included.
class Styles {
public:
    Styles() = delete;

    // Whole-window sheets. The main window sets LIGHT_THEME for the light theme and no sheet for the
    // dark one; DARK_THEME is only set by the sign-in dialog.
    static const char* const DARK_THEME;
    static const char* const LIGHT_THEME;
    // A column of navigation buttons; no window applies it.
    static const char* const SIDEBAR_STYLE;

    // Bare declarations for the line edit the text is set on (search boxes).
    static QString get_input_style(const QString& theme = QStringLiteral("dark"));
    // Sort boxes: the combo box, its drop-down button and its open list.
    static QString get_combo_style(const QString& theme = QStringLiteral("dark"));
    // Category and item lists; only the dark text styles the vertical scroll bar.
    static QString get_list_style(const QString& theme = QStringLiteral("dark"));
    // Account and settings cards. `QFrame` also reaches the card's labels, which are frames too.
    static QString get_card_style(const QString& theme = QStringLiteral("dark"));
    // Dialogs and the message box: the dialog, its labels and its buttons.
    static QString get_dialog_style(const QString& theme = QStringLiteral("dark"));
    // Set on a scroll bar itself, so that no sheet of the widget around it reaches it: the dark
    // theme's bar with its arrow buttons; empty for the light theme, whose bars keep the window's look.
    static QString get_scroll_bar_style(const QString& theme = QStringLiteral("dark"));
    // Set on the frame around a sort box's open list: the list's own background.
    static QString get_combo_popup_style(const QString& theme = QStringLiteral("dark"));
};

}  // namespace zelvo
