#pragma once

#include <QLineEdit>
#include <QString>

class QPushButton;
class QResizeEvent;

namespace zelvo {

// The themed single-line field of the account dialogs. A password field carries an eye button inside
// its right end that shows or hides what was typed.
class StyledInput : public QLineEdit {
    Q_OBJECT
public:
    explicit StyledInput(const QString& placeholder, bool is_password = false,
                         const QString& theme = QStringLiteral("dark"), QWidget* parent = nullptr);

    bool is_password() const { return is_password_; }
    // The theme given at construction; apply_theme leaves it alone.
    const QString& theme() const { return theme_; }
    // The eye button; null unless this is a password field.
    QPushButton* toggle_btn() const { return toggle_btn_; }
    // True while a password field shows its text in clear; always false for other fields.
    bool password_visible() const { return password_visible_; }

    // "light" gives the light look, any other name the dark one.
    void apply_theme(const QString& theme);
    void toggle_password_visibility();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool is_password_;
    QString theme_;
    QPushButton* toggle_btn_ = nullptr;
    bool password_visible_ = false;
};

}  // namespace zelvo
