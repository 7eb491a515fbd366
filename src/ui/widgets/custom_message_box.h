#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLayout;
class QScrollArea;

namespace zelvo {

class LanguageManager;

// The frameless themed message box of the program. Theme and button captions come from the parent's
// dialog context; without one the box is dark with Turkish captions, unless the captions' language
// is given.
//
// The box is 400 × 200; a message that needs more room makes it taller, up to the screen's height,
// and scrolls beyond that.
//
// Child object names, for tests and style rules: "title_label", "icon_label", "message_label" (in the
// scroll area "message_scroll") and
// the buttons "yes_button" and "no_button" (kind "question") or "ok_button" (any other kind).
class CustomMessageBox : public QDialog {
    Q_OBJECT
public:
    // `icon_type` "question" gives the question sign and yes/no buttons; anything else the
    // information sign and one OK button.
    // `captions`, when given, is the language of the buttons in place of the parent's.
    CustomMessageBox(const QString& title, const QString& message, const QString& icon_type = QStringLiteral("info"),
                     QWidget* parent = nullptr, const LanguageManager* captions = nullptr);

    // Run a box modally; they return once it is closed.
    static void show_info(QWidget* parent, const QString& title, const QString& message,
                          const LanguageManager* captions = nullptr);
    // True exactly when the box ended accepted (its yes button); Escape and the no button give false.
    static bool show_question(QWidget* parent, const QString& title, const QString& message);

private:
    void fit_message(QLayout* layout, QScrollArea* scroll, QLabel* label);
};

}  // namespace zelvo
