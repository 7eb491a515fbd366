#pragma once

#include <QColor>
#include <QImage>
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

// Pixels of the image's area that are white or nearly so (every channel 0xF0 or more).
int near_white_pixels(const QImage& image, const QRect& area);
// The same in the first and last rows of the image, such as the frame of a combo box's open list.
int near_white_edge_pixels(const QImage& image, int rows);
// The same in every scroll bar of window that is on show, as drawn in image (window's own picture);
// bars_seen counts the scroll bars looked at.
int near_white_scroll_bar_pixels(QWidget& window, const QImage& image, int* bars_seen = nullptr);

}  // namespace zelvo::test
