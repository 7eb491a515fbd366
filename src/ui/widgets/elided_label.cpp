/*
 * Measures, cuts and paints a plain text for the label's present width. text_rect finds the room,
 * shown_text cuts the text to it, and both the painting and the tool tip compare shown_text() with
 * text() to learn whether anything was cut. No result is kept, so a new text, font or size counts
 * from the next call.
 */
#include "ui/widgets/elided_label.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

#include <algorithm>

namespace zelvo {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Left to detect the format, QLabel could take a name with tags in it for rich text.
    setTextFormat(Qt::PlainText);
}

Qt::LayoutDirection ElidedLabel::text_direction() const {
    return text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

QRect ElidedLabel::text_rect() const {
    QRect area = contentsRect();
    const int m = margin();
    area.adjust(m, m, -m, -m);
    int inset = indent();
    // A negative indent asks for the automatic one, which applies only to a framed label: with an
    // "x" 8 pixels wide and a margin of 1 the inset is 8 / 2 - 1 = 3. Without a frame it stays
    // negative and is skipped below.
    if (inset < 0 && frameWidth() > 0) inset = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - m;
    if (inset > 0) {
        // The inset goes to the edge the text is aligned to, after leading and trailing are
        // resolved for its direction; a centred text gets none.
        const Qt::Alignment align = QStyle::visualAlignment(text_direction(), alignment());
        if (align & Qt::AlignLeft) area.setLeft(area.left() + inset);
        if (align & Qt::AlignRight) area.setRight(area.right() - inset);
        if (align & Qt::AlignTop) area.setTop(area.top() + inset);
        if (align & Qt::AlignBottom) area.setBottom(area.bottom() - inset);
    }
    return area;
}

QString ElidedLabel::shown_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, text_rect().width()));
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize whole = QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    // With characters averaging 7 pixels and no margins the room is 105: a text 60 wide keeps 60,
    // one 300 wide asks for 105.
    const int room = margins.left() + margins.right() + 2 * margin() +
                     MINIMUM_CHARACTERS * fontMetrics().averageCharWidth();
    return {std::min(whole.width(), room), whole.height()};
}

bool ElidedLabel::event(QEvent* event) {
    // A tool tip set on the label wins over the whole text.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shown_text() != text()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    const QString shown = shown_text();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    // Drawn as QLabel draws a plain text, only with the cut one.
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    const Qt::LayoutDirection direction = text_direction();
    // The direction is taken from the whole text and forced, so the cut one cannot be laid out
    // differently.
    const int flags = int(QStyle::visualAlignment(direction, alignment())) |
                      (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    style()->drawItemText(&painter, text_rect(), flags, option.palette, isEnabled(), shown, foregroundRole());
}

}  // namespace zelvo
