#include "ui/settings/lock_row.h"

#include "utils/resource.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

namespace zelvo {

LockRow::LockRow(std::string cat_id, std::string tab_name, bool is_hidden, const QString& name, QPixmap lock,
                 QWidget* parent)
    : QFrame(parent), cat_id_(std::move(cat_id)), tab_name_(std::move(tab_name)), is_hidden_(is_hidden),
      lock_(std::move(lock)) {
    setFixedHeight(40);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(10);
    lock_icon_ = new QLabel;
    lock_icon_->setFixedSize(24, 24);
    lock_icon_->setObjectName(QStringLiteral("lock_icon"));
    name_label_ = new QLabel(name);
    layout->addWidget(lock_icon_);
    layout->addWidget(name_label_);
    layout->addStretch();
    if (is_hidden_) show_lock();
}

void LockRow::set_hidden(bool hidden) {
    is_hidden_ = hidden;
    if (hidden) {
        show_lock();
    } else {
        lock_icon_->clear();
    }
}

QPixmap LockRow::lock_picture() {
    const QPixmap picture(resource_qpath("images/lock.png"));
    if (picture.isNull()) return picture;
    return picture.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void LockRow::show_lock() {
    if (!lock_.isNull()) {
        lock_icon_->setPixmap(lock_);
        return;
    }
    lock_icon_->setText(QStringLiteral("🔒"));
    if (lock_icon_->styleSheet().isEmpty()) lock_icon_->setStyleSheet(QStringLiteral("font-size: 16px;"));
}

void LockRow::mousePressEvent(QMouseEvent* event) {
    event->accept();
    Q_EMIT pressed(this);
}

}  // namespace zelvo
