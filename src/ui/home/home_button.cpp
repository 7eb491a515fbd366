/*
 * Draws the picture button of a home tile by hand. Enter and leave events just flip the hover flag
 * and ask for a repaint; paintEvent then gets all positions from geometry_for, clips the picture
 * to a circle and writes the caption under it. Geometry is worked out anew at each paint, so a
 * resize needs no extra handling.
 */
#include "ui/home/home_button.h"

#include "utils/py_compat.h"
#include "utils/resource.h"

#include <QEnterEvent>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zelvo {

// pixmap_ is loaded from image_path_, the resolved path, so image_path_ has to stay declared
// before pixmap_ in the class.
HomeButton::HomeButton(const QString& title, const QString& image_path, QWidget* parent)
    : QPushButton(parent),
      title_(title),
      image_path_(resource_qpath(image_path.toStdString())),
      pixmap_(image_path_) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(280, 360);
    setCursor(Qt::PointingHandCursor);
}

// The square is centred in the space above the caption. At 280x360 the room is min(280, 320) =
// 280: at rest the square is 252 wide at (14, 34), hovered 280 wide at (0, 20), and the caption
// starts at y = 320.
HomeButton::Geometry HomeButton::geometry_for(const QSize& size, bool hovered) {
    const int width = size.width();
    const int height = size.height();
    const int available = std::min(width, height - CAPTION_HEIGHT);
    // Truncated, not rounded: 281 gives 252.
    const int drawn = hovered ? available : static_cast<int>(available * 0.9);
    const int x = static_cast<int>(py::floor_div(width - drawn, 2));
    const int y = static_cast<int>(py::floor_div(height - CAPTION_HEIGHT - drawn, 2));
    return {QRect(x, y, drawn, drawn), QRect(0, height - CAPTION_HEIGHT, width, CAPTION_HEIGHT), hovered ? 18 : 16};
}

void HomeButton::set_text_color(const QColor& color) {
    text_color_ = color;
    update();
}

void HomeButton::enterEvent(QEnterEvent* event) {
    is_hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void HomeButton::leaveEvent(QEvent* event) {
    is_hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void HomeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const Geometry geometry = geometry_for(rect().size(), is_hovered_);

    // A tile no taller than its caption strip leaves a square of zero or negative width, which
    // cannot hold a picture.
    if (!pixmap_.isNull() && geometry.image.width() > 0) {
        painter.save();
        QPainterPath circle;
        circle.addEllipse(QRectF(geometry.image));
        painter.setClipPath(circle);
        // Covers the circle; what sticks out is clipped.
        const QPixmap scaled = pixmap_.scaled(geometry.image.size(), Qt::KeepAspectRatioByExpanding,
                                              Qt::SmoothTransformation);
        // Centred on the square itself: QRect::center() lies half a pixel up and left of the middle
        // of an even square, which left a flat edge on the right and the bottom of the circle.
        const QRect& square = geometry.image;
        // The scaled picture is at least as large as the square, so the offsets are zero or
        // negative: a 400x300 picture in a 252 square becomes 336x252 and starts 42 pixels left of
        // it.
        painter.drawPixmap(square.x() + static_cast<int>(py::floor_div(square.width() - scaled.width(), 2)),
                           square.y() + static_cast<int>(py::floor_div(square.height() - scaled.height(), 2)), scaled);
        // Lifts the circular clip, which would otherwise cut away the caption below.
        painter.restore();
    }

    painter.setPen(text_color_);
    QFont font;
    font.setPointSize(geometry.caption_point_size);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(geometry.caption, Qt::AlignCenter, title_);
}

}  // namespace zelvo
