/*
 * Lays out a tile of fixed size and turns a mouse press on it into the clicked signal. The theme
 * is looked up through the parent once, at construction; after that it changes when apply_theme is
 * called.
 */
#include "ui/settings/settings_card.h"

#include "ui/shell/dialog_context.h"
#include "ui/shell/styles.h"
#include "utils/resource.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

namespace zelvo {

SettingsCard::SettingsCard(const QString& title, const QString& icon_path, QWidget* parent) : QFrame(parent) {
    setFixedSize(220, 160);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(10, 20, 10, 20);

    icon_label_ = new QLabel;
    icon_label_->setAlignment(Qt::AlignCenter);
    icon_label_->setStyleSheet(QStringLiteral("border: none; background-color: transparent;"));
    const QPixmap icon(resource_qpath(icon_path.toStdString()));
    // A picture that cannot be loaded gives a null pixmap, and the gear character takes its place.
    // Otherwise the icon is fitted into 48 by 48 with its proportions kept: 96 by 64 becomes 48 by
    // 32.
    if (!icon.isNull()) {
        icon_label_->setPixmap(icon.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        icon_label_->setText(QStringLiteral("⚙️"));
        icon_label_->setStyleSheet(QStringLiteral("font-size: 40px;"));
    }
    layout->addWidget(icon_label_);

    title_label_ = new QLabel(title);
    title_label_->setTextFormat(Qt::PlainText);
    title_label_->setAlignment(Qt::AlignCenter);
    title_label_->setWordWrap(true);
    title_label_->setStyleSheet(
        QStringLiteral("font-size: 14px; font-weight: bold; border: none; background-color: transparent;"));
    layout->addWidget(title_label_);

    const DialogContext* context = dialog_context(parent);
    // Dark is the fallback both for a parent without a context and for a context that has no theme
    // set.
    current_theme_ = context ? context->current_theme().value_or(QStringLiteral("dark")) : QStringLiteral("dark");
    apply_theme(current_theme_);
}

void SettingsCard::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    setStyleSheet(Styles::get_card_style(theme_name));
}

void SettingsCard::mousePressEvent(QMouseEvent* event) {
    // Accepted, so that the press goes no further, and the signal comes last: its handler may delete
    // this card (a window restart during the dialog it opens), and nothing may touch it after that.
    event->accept();
    Q_EMIT clicked();
}

}  // namespace zelvo
