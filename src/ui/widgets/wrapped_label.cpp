#include "ui/widgets/wrapped_label.h"

#include <QMargins>
#include <QSizePolicy>

namespace zelvo {

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    // Ignored: neither the longest word nor the text's one-line width counts towards the layout.
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    setSizePolicy(policy);
}

QSize WrappedLabel::sizeHint() const { return minimumSizeHint(); }

QSize WrappedLabel::minimumSizeHint() const {
    ensurePolished();
    const QMargins margins = contentsMargins();
    const int frame = 2 * margin();
    return {margins.left() + margins.right() + frame, fontMetrics().height() + margins.top() + margins.bottom() + frame};
}

}  // namespace zelvo
