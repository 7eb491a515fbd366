/*
 * Makes an icon button as a child of the dialog, which therefore owns and deletes it.
 */
#include "ui/widgets/dialog_close_button.h"

#include "utils/resource.h"

#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QPushButton>

namespace zelvo {

QPushButton* make_dialog_close_button(QDialog* dialog, QPoint position) {
    auto* button = new QPushButton(dialog);
    button->setObjectName(QStringLiteral("close_btn"));
    button->setFixedSize(30, 30);
    button->setCursor(Qt::PointingHandCursor);
    const QString icon_path = resource_qpath("images/closed.png");
    // Without the picture the button has no icon, but it still takes clicks and shows its hover
    // circle.
    if (QFile::exists(icon_path)) {
        button->setIcon(QIcon(icon_path));
        button->setIconSize(QSize(30, 30));
    }
    // The radius is half the 30-pixel side, which makes the hover background a circle; change both
    // together.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: transparent; border: none; }"
                                         "QPushButton:hover { background-color: rgba(255, 0, 0, 0.3); "
                                         "border-radius: 15px; }"));
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::reject);
    button->move(position);
    return button;
}

}  // namespace zelvo
