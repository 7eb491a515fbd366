/*
 * Fills a widget with one centred label; the label is made without a parent, and addWidget gives
 * it to the widget, which deletes it.
 */
#include "ui/shell/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zelvo {

PlaceholderPage::PlaceholderPage(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(text);
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet(QStringLiteral("font-size: 24px; color: #555;"));
    layout->addWidget(label_);
}

}  // namespace zelvo
