#include "ui/widgets/rich_text_label.h"

#include "ui/widgets/inert_text_document.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace zelvo {

RichTextLabel::RichTextLabel(QWidget* parent) : QWidget(parent), document_(new InertTextDocument(this)) {
    document_->setDocumentMargin(0);
    document_->setDefaultFont(font());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RichTextLabel::set_rich_text(const QString& text) {
    text_ = text;
    format_ = Qt::RichText;
    document_->setHtml(text);
    content_changed();
}

void RichTextLabel::set_plain_text(const QString& text) {
    text_ = text;
    format_ = Qt::PlainText;
    document_->setPlainText(text);
    content_changed();
}

void RichTextLabel::set_line_height(qreal factor) {
    line_height_ = factor;
    content_changed();
}

void RichTextLabel::apply_line_height() {
    QTextCursor cursor(document_);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(line_height_ * 100.0, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

void RichTextLabel::content_changed() {
    apply_line_height();
    updateGeometry();
    update();
}

int RichTextLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    document_->setTextWidth(std::max(0, width - margins.left() - margins.right()));
    return static_cast<int>(std::ceil(document_->size().height())) + margins.top() + margins.bottom();
}

QSize RichTextLabel::sizeHint() const {
    // As wide as the text wants up to a label's usual limit; the layout narrows it and asks for the height.
    document_->setTextWidth(-1);
    const int ideal = static_cast<int>(std::ceil(document_->idealWidth()));
    const int width = std::min(ideal, 400) + contentsMargins().left() + contentsMargins().right();
    return {width, heightForWidth(width)};
}

QSize RichTextLabel::minimumSizeHint() const {
    // Layouts get the real height through heightForWidth.
    return {0, fontMetrics().height()};
}

void RichTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    document_->setTextWidth(area.width());
    painter.translate(area.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    context.clip = QRectF(0, 0, area.width(), area.height());
    document_->documentLayout()->draw(&painter, context);
}

void RichTextLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        document_->setDefaultFont(font());
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void RichTextLabel::resizeEvent(QResizeEvent* event) {
    document_->setTextWidth(contentsRect().width());
    QWidget::resizeEvent(event);
}

}  // namespace zelvo

