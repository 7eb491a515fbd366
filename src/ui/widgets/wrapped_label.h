#pragma once

#include <QLabel>
#include <QSize>
#include <QString>

namespace zelvo {

// A word-wrapped label for an outside text (a title, a cast list). It takes the width its layout
// gives it, so a word longer than the line is cut at the label's edge instead of widening the
// window, and its height at that width comes from heightForWidth alone: the hints QLabel works out
// for a wrapped text lay it out at up to five widths, which held the window some 40 ms for a cast
// of 100,000 characters.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // One line high, as narrow as the margins: the layout asks heightForWidth for the rest.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

}  // namespace zelvo
