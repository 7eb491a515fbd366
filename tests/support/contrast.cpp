/*
 * Judges how widgets look from their drawn pixels. The text measurement grabs the window, takes
 * the commonest colour of an area as its background and returns the highest contrast found against
 * it. The near-white counters work on a picture the caller has already taken.
 */
#include "support/contrast.h"

#include <QImage>
#include <QPixmap>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <map>

namespace zelvo::test {
namespace {

// Turns an sRGB channel of 0 to 255 into linear light from 0 to 1.
double channel(double value) {
    value /= 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

}  // namespace

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double rendered_text_contrast(QWidget* window, const QWidget* part) {
    return rendered_text_contrast(window, QRect(part->mapTo(window, QPoint(0, 0)), part->size()));
}

double rendered_text_contrast(QWidget* window, const QRect& area) {
    const QImage image = window->grab().toImage();
    // The inner area only: rounded corners and borders are not the text.
    const QRect inner = area.adjusted(6, 4, -6, -4).intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    }
    // Without inner pixels the answer is 1.0, the ratio of a colour to itself.
    if (counts.empty()) return 1.0;
    const QColor background(
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first);
    double best = 1.0;
    for (const auto& [rgb, count] : counts) best = std::max(best, contrast_ratio(background, QColor(rgb)));
    return best;
}

int near_white_pixels(const QImage& image, const QRect& area) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) >= 0xF0 && qGreen(pixel) >= 0xF0 && qBlue(pixel) >= 0xF0) ++count;
        }
    }
    return count;
}

int near_white_edge_pixels(const QImage& image, int rows) {
    // The two bands overlap once rows exceeds half the height, and shared pixels then count twice.
    return near_white_pixels(image, QRect(0, 0, image.width(), rows)) +
           near_white_pixels(image, QRect(0, image.height() - rows, image.width(), rows));
}

int near_white_scroll_bar_pixels(QWidget& window, const QImage& image, int* bars_seen) {
    int count = 0;
    for (const QScrollBar* bar : window.findChildren<QScrollBar*>()) {
        if (!bar->isVisible()) continue;
        // Added to, not reset, so the caller sets the starting value.
        if (bars_seen) ++*bars_seen;
        count += near_white_pixels(image, QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size()));
    }
    return count;
}

}  // namespace zelvo::test
