// Draws the settings page's pictures: the six card icons it draws itself (the announcements icon is
// the home page's) and the check mark of the cleaning dialog's boxes. The cards are dark grey in the
// dark theme and light grey in the light one, so each icon is a coloured badge with a white sign.
// Run once after changing a drawing and commit the files:
//     draw_settings_pictures images/
#include "picture_drawing.h"

#include <QDir>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int ICON = 96;
const QColor WHITE(255, 255, 255);

QPen stroke(const QColor& colour, qreal width) { return zelvo::tools::round_pen(colour, width); }

// A round badge in a top-to-bottom gradient of the colour, a little lighter at the top.
void badge(QPainter& p, const QColor& colour) {
    QLinearGradient fill(0, 4, 0, ICON - 4);
    fill.setColorAt(0, colour.lighter(125));
    fill.setColorAt(1, colour.darker(115));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(4, 4, ICON - 8, ICON - 8));
}

void draw_language(QPainter& p) {
    badge(p, QColor(0x1E, 0x88, 0xE5));
    // A globe: its outline, the equator, two parallels and a meridian ellipse.
    p.setPen(stroke(WHITE, 5));
    p.setBrush(Qt::NoBrush);
    const QRectF globe(24, 24, 48, 48);
    p.drawEllipse(globe);
    p.drawEllipse(QRectF(37, 24, 22, 48));
    p.drawLine(QPointF(24, 48), QPointF(72, 48));
    p.setPen(stroke(WHITE, 3.5));
    p.drawLine(QPointF(29, 36), QPointF(67, 36));
    p.drawLine(QPointF(29, 60), QPointF(67, 60));
}

void draw_themes(QPainter& p) {
    badge(p, QColor(0x8E, 0x44, 0xAD));
    // A half-filled disc: the dark and the light look side by side.
    const QRectF disc(24, 24, 48, 48);
    p.setPen(Qt::NoPen);
    p.setBrush(WHITE);
    p.drawPie(disc, 90 * 16, 180 * 16);
    p.setPen(stroke(WHITE, 5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(disc);
}

void draw_timeformat(QPainter& p) {
    badge(p, QColor(0x00, 0x96, 0x88));
    // A clock face with ticks and hands at ten past ten.
    p.setPen(stroke(WHITE, 5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(22, 22, 52, 52));
    const QPointF centre(48, 48);
    p.setPen(stroke(WHITE, 3));
    for (int i = 0; i < 12; i += 3) {
        const double angle = i * M_PI / 6;
        p.drawLine(centre + QPointF(19 * std::sin(angle), -19 * std::cos(angle)),
                   centre + QPointF(22 * std::sin(angle), -22 * std::cos(angle)));
    }
    p.setPen(stroke(WHITE, 5));
    p.drawLine(centre, centre + QPointF(-11, -9));
    p.drawLine(centre, centre + QPointF(14, -12));
    p.setPen(Qt::NoPen);
    p.setBrush(WHITE);
    p.drawEllipse(centre, 4, 4);
}

void draw_recycle(QPainter& p) {
    badge(p, QColor(0x43, 0xA0, 0x47));
    // Three arrows chasing each other round a triangle.
    const QPointF centre(48, 51);
    const qreal radius = 22;
    for (int i = 0; i < 3; ++i) {
        const double start = -M_PI / 2 + i * 2 * M_PI / 3 + 0.35;
        const double end = start + 2 * M_PI / 3 - 0.75;
        const QPointF a = centre + QPointF(radius * std::cos(start), radius * std::sin(start));
        const QPointF b = centre + QPointF(radius * std::cos(end), radius * std::sin(end));
        p.setPen(stroke(WHITE, 6));
        p.drawLine(a, b);
        // The head, pointing along the side.
        const QPointF along = (b - a) / std::hypot(b.x() - a.x(), b.y() - a.y());
        const QPointF across(-along.y(), along.x());
        QPainterPath head;
        head.moveTo(b + along * 9);
        head.lineTo(b + across * 8 - along * 2);
        head.lineTo(b - across * 8 - along * 2);
        head.closeSubpath();
        p.setPen(stroke(WHITE, 2));
        p.setBrush(WHITE);
        p.drawPath(head);
    }
}

void draw_parentalcontrol(QPainter& p) {
    badge(p, QColor(0xE5, 0x39, 0x35));
    // A shield with a padlock keyhole.
    QPainterPath shield;
    shield.moveTo(48, 20);
    shield.lineTo(71, 29);
    shield.cubicTo(71, 52, 63, 67, 48, 77);
    shield.cubicTo(33, 67, 25, 52, 25, 29);
    shield.closeSubpath();
    p.setPen(stroke(WHITE, 5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shield);
    p.setPen(Qt::NoPen);
    p.setBrush(WHITE);
    p.drawEllipse(QPointF(48, 44), 6.5, 6.5);
    p.drawRoundedRect(QRectF(45, 46, 6, 16), 2, 2);
}

void draw_info(QPainter& p) {
    badge(p, QColor(0xFB, 0x8C, 0x00));
    // The letter i: a dot above a stem.
    p.setPen(Qt::NoPen);
    p.setBrush(WHITE);
    p.drawEllipse(QPointF(48, 29), 6, 6);
    p.drawRoundedRect(QRectF(42.5, 40, 11, 32), 4, 4);
}

// The check mark drawn inside the boxes, on their light or dark grey.
void draw_check(QPainter& p) {
    p.setPen(stroke(QColor(0x4C, 0xAF, 0x50), 9));
    QPainterPath mark;
    mark.moveTo(12, 34);
    mark.lineTo(26, 48);
    mark.lineTo(52, 16);
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
}

}  // namespace

int main(int argc, char** argv) {
    return zelvo::tools::run_drawing_program(argc, argv, [](const QDir& folder) {
        bool ok = true;
        ok &= zelvo::tools::save_picture(folder, "language.png", QSize(ICON, ICON), draw_language);
        ok &= zelvo::tools::save_picture(folder, "themes.png", QSize(ICON, ICON), draw_themes);
        ok &= zelvo::tools::save_picture(folder, "timeformat.png", QSize(ICON, ICON), draw_timeformat);
        ok &= zelvo::tools::save_picture(folder, "recycle.png", QSize(ICON, ICON), draw_recycle);
        ok &= zelvo::tools::save_picture(folder, "parentalcontrol.png", QSize(ICON, ICON), draw_parentalcontrol);
        ok &= zelvo::tools::save_picture(folder, "info.png", QSize(ICON, ICON), draw_info);
        ok &= zelvo::tools::save_picture(folder, "check.png", QSize(64, 64), draw_check);
        return ok;
    });
}
