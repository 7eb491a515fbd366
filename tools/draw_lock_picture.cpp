// Draws the lock that the parental dialog shows on a hidden category's row. The row is dark grey in
// one theme and light grey in the other, so the lock is amber with a darker outline. Run once after
// changing the drawing and commit the file:
//     draw_lock_picture images/
#include "picture_drawing.h"

#include <QPainterPath>

namespace {

const QColor BODY(0xF2, 0xA9, 0x00);
const QColor EDGE(0x8A, 0x5A, 0x00);

void draw_lock(QPainter& p) {
    // The shackle, then the body over its feet, then the keyhole.
    p.setBrush(Qt::NoBrush);
    p.setPen(zelvo::tools::round_pen(EDGE, 22));
    QPainterPath shackle;
    shackle.moveTo(66, 118);
    shackle.lineTo(66, 80);
    shackle.arcTo(QRectF(66, 24, 124, 112), 180, -180);
    shackle.lineTo(190, 118);
    p.drawPath(shackle);
    p.setPen(zelvo::tools::round_pen(BODY, 12));
    p.drawPath(shackle);

    p.setPen(zelvo::tools::round_pen(EDGE, 8));
    p.setBrush(BODY);
    p.drawRoundedRect(QRectF(36, 112, 184, 130), 22, 22);

    p.setPen(Qt::NoPen);
    p.setBrush(EDGE);
    p.drawEllipse(QPointF(128, 162), 16, 16);
    QPainterPath slot;
    slot.moveTo(120, 168);
    slot.lineTo(136, 168);
    slot.lineTo(142, 212);
    slot.lineTo(114, 212);
    slot.closeSubpath();
    p.drawPath(slot);
}

}  // namespace

int main(int argc, char** argv) {
    return zelvo::tools::run_drawing_program(argc, argv, [](const QDir& folder) {
        return zelvo::tools::save_picture(folder, "lock.png", QSize(256, 256), draw_lock);
    });
}
