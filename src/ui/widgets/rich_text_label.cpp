#include "ui/widgets/rich_text_label.h"

#include "core/dialog_text.h"
#include "ui/widgets/inert_text_document.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zelvo {
namespace {

// The width a label asks for before its layout gives it one: a label's usual limit.
constexpr int HINT_WIDTH = 400;

}  // namespace

RichTextLabel::RichTextLabel(QWidget* parent)
    : QWidget(parent), document_(new InertTextDocument(this)), whole_layout_timer_(new QTimer(this)) {
    whole_layout_timer_->setSingleShot(true);
    whole_layout_timer_->setInterval(0);
    connect(whole_layout_timer_, &QTimer::timeout, this, &RichTextLabel::lay_out_whole);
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
    // One edit, not one for each paragraph: a text of 100,000 characters spent 30 ms here.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(line_height_ * 100.0, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
    cursor.endEditBlock();
}

void RichTextLabel::content_changed() {
    QTextOption option = document_->defaultTextOption();
    if (const QTextOption::WrapMode wrap = dialog_text::wrap_mode(text_); wrap != option.wrapMode()) {
        option.setWrapMode(wrap);
        document_->setDefaultTextOption(option);
    }
    apply_line_height();
    laid_out_height_ = -1;
    updateGeometry();
    update();
}

void RichTextLabel::set_text_width(int width) const {
    if (document_->textWidth() != width) document_->setTextWidth(width);
}

int RichTextLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int text_width = std::max(0, width - margins.left() - margins.right());
    const int vertical = margins.top() + margins.bottom();
    if (laid_out_height_ >= 0 && laid_out_width_ == text_width) return laid_out_height_ + vertical;

    const int limit = std::max(window()->height(), fontMetrics().height());
    if (laid_out_height_ > limit) {
        // A long text laid out for the label's own width keeps that layout: another width gets the
        // height in proportion, and the label lays its text out anew once it has that width.
        const qint64 scaled = qint64(laid_out_height_) * laid_out_width_ / std::max(text_width, 1);
        return static_cast<int>(std::clamp<qint64>(scaled, fontMetrics().height(), QWIDGETSIZE_MAX)) + vertical;
    }
    // Only as far as the window is tall: a layout that only tries this width learns that the text
    // will not fit, which is all it needs.
    set_text_width(text_width);
    const QAbstractTextDocumentLayout* layout = document_->documentLayout();
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        if (layout->blockBoundingRect(block).bottom() > limit) {
            schedule_whole_layout();
            return limit + 1 + vertical;
        }
    }
    return static_cast<int>(std::ceil(document_->size().height())) + vertical;
}

void RichTextLabel::schedule_whole_layout() const {
    // A timer, not a queued call: it fires after what the layouts posted meanwhile (a scroll area
    // shows its scroll bar from a queued call), once they have settled on a width for this label.
    if (!whole_layout_timer_->isActive()) whole_layout_timer_->start();
}

void RichTextLabel::lay_out_whole() {
    const QRect area = contentsRect();
    if (laid_out_height_ >= 0 && laid_out_width_ == area.width()) return;
    set_text_width(area.width());
    ++whole_layouts_;
    laid_out_width_ = area.width();
    laid_out_height_ = static_cast<int>(std::ceil(document_->size().height()));
    if (laid_out_height_ != area.height()) updateGeometry();
}

QSize RichTextLabel::sizeHint() const {
    // Up to a label's usual width; layouts give it its width and ask for the height at that width.
    const QMargins margins = contentsMargins();
    const int height = laid_out_height_ >= 0 ? laid_out_height_ : fontMetrics().height();
    return {HINT_WIDTH + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize RichTextLabel::minimumSizeHint() const {
    // Layouts get the real height through heightForWidth.
    return {0, fontMetrics().height()};
}

void RichTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    // Draws only what is in view; the whole text is laid out on its own schedule.
    set_text_width(area.width());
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
        laid_out_height_ = -1;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void RichTextLabel::resizeEvent(QResizeEvent* event) {
    if (laid_out_height_ < 0 || laid_out_width_ != contentsRect().width()) schedule_whole_layout();
    QWidget::resizeEvent(event);
}

}  // namespace zelvo
