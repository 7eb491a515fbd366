#pragma once

#include <QLabel>
#include <QString>

namespace zelvo {

// A one-line label for a text from a user or a provider (an account, channel, film or category
// name, an account value). It shows as much of the text as its width allows, cut at the end with
// "…", and asks its layout for little room, so that no such text widens its window. text() keeps the
// whole text, which a cut label also shows as its tool tip. Plain text only, never word-wrapped.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // A text up to about this many characters wide keeps its whole width as the label's minimum, so
    // that a short text beside a long one is not the one that gets cut.
    static constexpr int MINIMUM_CHARACTERS = 15;

    // What the label paints at its present width: text() itself when it fits.
    QString shown_text() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where QLabel puts its text: the contents less the margin and the indent.
    QRect text_rect() const;
    Qt::LayoutDirection text_direction() const;
};

}  // namespace zelvo
