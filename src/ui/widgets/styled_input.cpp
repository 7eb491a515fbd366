/*
 * Builds a line edit and, for password fields only, a child button laid over its right end. The
 * constructor decides once whether that button exists, and the click handler and the resize
 * handler both depend on that choice. A click flips the echo mode and the icon together, and each
 * resize puts the button back at the right edge, since no layout manages it.
 */
#include "ui/widgets/styled_input.h"

#include "utils/py_compat.h"
#include "utils/resource.h"

#include <QIcon>
#include <QPushButton>
#include <QResizeEvent>

namespace zelvo {
namespace {

constexpr int BUTTON_SIZE = 30;
// The button sits this far from the right edge; the right padding keeps typed text clear of it.
constexpr int BUTTON_RIGHT = 35;

QIcon eye_icon(bool text_shown) {
    // The picture shows what the next click does.
    return QIcon(resource_qpath(text_shown ? "images/hide.png" : "images/show.png"));
}

}  // namespace

StyledInput::StyledInput(const QString& placeholder, bool is_password, const QString& theme, QWidget* parent)
    : QLineEdit(parent), is_password_(is_password), theme_(theme) {
    setPlaceholderText(placeholder);
    if (is_password_) {
        setEchoMode(QLineEdit::Password);
        // The field is the button's parent, so Qt deletes the two together. In other fields the
        // pointer stays null, which resizeEvent tests for.
        toggle_btn_ = new QPushButton(this);
        toggle_btn_->setObjectName(QStringLiteral("toggle_btn"));
        toggle_btn_->setFixedSize(BUTTON_SIZE, BUTTON_SIZE);
        toggle_btn_->setCursor(Qt::PointingHandCursor);
        toggle_btn_->setIcon(eye_icon(false));
        toggle_btn_->setIconSize(QSize(20, 20));
        toggle_btn_->setStyleSheet(QStringLiteral(
            "QPushButton { background: transparent; border: none; }"
            " QPushButton:hover { background: rgba(255, 255, 255, 0.1); border-radius: 15px; }"));
        connect(toggle_btn_, &QPushButton::clicked, this, &StyledInput::toggle_password_visibility);
    }
    apply_theme(theme_);
}

void StyledInput::apply_theme(const QString& theme) {
    // The comparison is case-sensitive: "Light" gives the dark look.
    const bool light = theme == QLatin1String("light");
    const QString sheet = QStringLiteral(
                              "QLineEdit { background-color: %1; color: %2; border: 1px solid %3;"
                              " border-radius: 5px; padding: 10px; padding-right: 35px; font-size: 14px; }"
                              " QLineEdit:focus { border: 1px solid %4; }")
                              .arg(light ? QStringLiteral("#FFFFFF") : QStringLiteral("#2B2B2B"),
                                   light ? QStringLiteral("#333333") : QStringLiteral("white"),
                                   light ? QStringLiteral("#CCCCCC") : QStringLiteral("#3E3E3E"),
                                   light ? QStringLiteral("#007BFF") : QStringLiteral("#555"));
    // Replaces the previous theme's sheet as a whole. Its selectors name QLineEdit, so the child
    // button keeps the sheet set on it in the constructor.
    setStyleSheet(sheet);
}

void StyledInput::toggle_password_visibility() {
    // The method is public, and without this check a call on a plain field would reach the null
    // button below.
    if (!is_password_) return;
    password_visible_ = !password_visible_;
    setEchoMode(password_visible_ ? QLineEdit::Normal : QLineEdit::Password);
    toggle_btn_->setIcon(eye_icon(password_visible_));
}

void StyledInput::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    // In a field 300 wide and 40 high the button goes to x 265, y 5; being 30 wide, it ends 5
    // pixels before the right edge.
    if (toggle_btn_) toggle_btn_->move(width() - BUTTON_RIGHT, static_cast<int>(py::floor_div(height() - BUTTON_SIZE, 2)));
}

}  // namespace zelvo
