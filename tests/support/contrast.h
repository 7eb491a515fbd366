#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

namespace zelvo::test {

// The contrast ratio of two colours (1 to 21), from their relative luminance.
double contrast_ratio(const QColor& a, const QColor& b);

// How well the text of part reads as drawn inside window: the ratio between the most common colour of
// the part's inner area (its background) and the colour that stands out most from it (the text).
double rendered_text_contrast(QWidget* window, const QWidget* part);
// The same for an area of the window in its own coordinates, such as one row of a list.
double rendered_text_contrast(QWidget* window, const QRect& area);

}  // namespace zelvo::test
