// Draws the player's button pictures: white glyphs on a transparent ground (the light theme inverts
// them at run time). Run once after changing a drawing and commit the files:
//     draw_player_pictures images/
#include "picture_drawing.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Glyph coordinates below are absolute, laid out for a 72 by 72 canvas with its middle at 36.
// Changing this number resizes the canvas and the mirroring in draw_step, but leaves the glyphs at
// their old size and place.
constexpr int BUTTON = 72;  // shown at 36 px: twice that stays sharp on dense screens
const QColor WHITE(255, 255, 255);

// The round pen spreads half its width past the path on each side, so a glyph's real extent is
// larger than its coordinates say.
QPen stroke(qreal width) { return zelvo::tools::round_pen(WHITE, width); }


// A circular arrow around "10"; mirrored for the backward step.
void draw_step(QPainter& p, bool backward) {
    // The two calls together map x to 72 - x. The ring's centre at x 36 stays where it is, while
    // the arrow's tip moves from 45 to 27 and points left.
    if (backward) {
        p.translate(BUTTON, 0);
        p.scale(-1, 1);
    }
    const QPointF centre(36, 38);
    const qreal radius = 24;
    p.setPen(stroke(5));
    p.setBrush(Qt::NoBrush);
    // Clockwise from one o'clock round to the top, where the head points on into the gap.
    p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 50 * 16, -320 * 16);
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // therefore ends at 50 - 320 = -270 degrees, which is the top, (36, 14). The head's base
    // stands at x 33, just behind that point, and its tip reaches x 45.
    QPainterPath head;
    head.moveTo(centre.x() - 3, centre.y() - radius - 8);
    head.lineTo(centre.x() + 9, centre.y() - radius);
    head.lineTo(centre.x() - 3, centre.y() - radius + 8);
    head.closeSubpath();
    p.setPen(stroke(2));
    p.setBrush(WHITE);
    p.drawPath(head);
    // Undoes the mirroring in reverse order, which gives the identity again. With the two calls
    // swapped, the digits would land 144 px to the right, off the canvas.
    if (backward) {  // the digits read the right way round
        p.scale(-1, 1);
        p.translate(-BUTTON, 0);
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(19);
    font.setBold(true);
    p.setFont(font);
    p.setPen(WHITE);
    p.drawText(QRectF(centre.x() - radius, centre.y() - 12, 2 * radius, 24), Qt::AlignCenter, QStringLiteral("10"));
}

// Shared by the sound and mute pictures. The body ends at x 37, which leaves the right half for
// waves or a cross. It changes the painter's pen and brush, so callers set their own pen
// afterwards.
void draw_speaker(QPainter& p) {
    QPainterPath body;
    body.moveTo(12, 28);
    body.lineTo(23, 28);
    body.lineTo(37, 15);
    body.lineTo(37, 57);
    body.lineTo(23, 44);
    body.lineTo(12, 44);
    body.closeSubpath();
    p.setPen(stroke(3));
    p.setBrush(WHITE);
    p.drawPath(body);
}

}  // namespace

int main(int argc, char** argv) {
    return zelvo::tools::run_drawing_program(argc, argv, [](const QDir& folder) {
        // Each save stands on the right of &=, which doesn't short-circuit: after one failure the
        // remaining pictures are still written, and the result stays false.
        bool ok = true;

        ok &= zelvo::tools::save_picture(folder, "Player_button_play.png", QSize(BUTTON, BUTTON), [](QPainter& p) {
            QPainterPath triangle;
            // The corners average to x (24 + 24 + 58) / 3 = 35.3, so the triangle's weight sits
            // near the middle although its box is shifted right.
            triangle.moveTo(24, 15);
            triangle.lineTo(58, 36);
            triangle.lineTo(24, 57);
            triangle.closeSubpath();
            p.setPen(stroke(4));
            p.setBrush(WHITE);
            p.drawPath(triangle);
        });
        ok &= zelvo::tools::save_picture(folder, "Player_button_pause.png", QSize(BUTTON, BUTTON), [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(WHITE);
            p.drawRoundedRect(QRectF(20, 15, 11, 42), 3, 3);
            p.drawRoundedRect(QRectF(41, 15, 11, 42), 3, 3);
        });
        ok &= zelvo::tools::save_picture(folder, "Player_button_stop.png", QSize(BUTTON, BUTTON), [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(WHITE);
            p.drawRoundedRect(QRectF(18, 18, 36, 36), 4, 4);
        });
        // The picture named left_forward.png gets the mirrored arrow, the backward step.
        ok &= zelvo::tools::save_picture(folder, "left_forward.png", QSize(BUTTON, BUTTON), [](QPainter& p) { draw_step(p, true); });
        ok &= zelvo::tools::save_picture(folder, "right_forward.png", QSize(BUTTON, BUTTON), [](QPainter& p) { draw_step(p, false); });
        ok &= zelvo::tools::save_picture(folder, "Player_button_sound.png", QSize(BUTTON, BUTTON), [](QPainter& p) {
            draw_speaker(p);
            p.setPen(stroke(5));
            p.setBrush(Qt::NoBrush);
            // Both waves share the centre (38, 36), with radii 11 and 21, and run from 50 degrees
            // below to 50 above three o'clock. Change both boxes together to keep them concentric.
            p.drawArc(QRectF(27, 25, 22, 22), -50 * 16, 100 * 16);
            p.drawArc(QRectF(17, 15, 42, 42), -50 * 16, 100 * 16);
        });
        ok &= zelvo::tools::save_picture(folder, "Player_button_mute.png", QSize(BUTTON, BUTTON), [](QPainter& p) {
            draw_speaker(p);
            p.setPen(stroke(5));
            p.drawLine(QPointF(46, 28), QPointF(62, 44));
            p.drawLine(QPointF(62, 28), QPointF(46, 44));
        });
        ok &= zelvo::tools::save_picture(folder, "Player_button_subtitle.png", QSize(BUTTON, BUTTON), [](QPainter& p) {
            p.setPen(stroke(5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(9, 15, 54, 42), 7, 7);
            p.drawLine(QPointF(20, 33), QPointF(26, 33));
            p.drawLine(QPointF(33, 33), QPointF(52, 33));
            p.drawLine(QPointF(20, 44), QPointF(39, 44));
            p.drawLine(QPointF(46, 44), QPointF(52, 44));
        });
        ok &= zelvo::tools::save_picture(folder, "Player_button_language.png", QSize(BUTTON, BUTTON), [](QPainter& p) {
            const QRectF globe(12, 12, 48, 48);
            p.setPen(stroke(4.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(globe);
            p.drawEllipse(QRectF(26, 12, 20, 48));
            p.drawLine(QPointF(12, 36), QPointF(60, 36));
            QPainterPath inside;
            inside.addEllipse(globe);
            // At y 24 the globe spans only about x 15 to 57, while the parallels are drawn from 12
            // to 60, so the clip trims their ends. It's set after the outline, whose outer half it
            // would otherwise cut off.
            p.setClipPath(inside);
            p.drawLine(QPointF(12, 24), QPointF(60, 24));
            p.drawLine(QPointF(12, 48), QPointF(60, 48));
        });
        ok &= zelvo::tools::save_picture(folder, "Player_button_fullscreen1.png", QSize(BUTTON, BUTTON), [](QPainter& p) {
            p.setPen(stroke(6));
            p.setBrush(Qt::NoBrush);
            // The brackets mirror each other because lo + hi = 72. Each arm is 15 long, leaving a
            // gap from 30 to 42 along every side.
            const qreal lo = 15, hi = 57, arm = 15;
            p.drawPolyline(QPolygonF({{lo, lo + arm}, {lo, lo}, {lo + arm, lo}}));
            p.drawPolyline(QPolygonF({{hi - arm, lo}, {hi, lo}, {hi, lo + arm}}));
            p.drawPolyline(QPolygonF({{hi, hi - arm}, {hi, hi}, {hi - arm, hi}}));
            p.drawPolyline(QPolygonF({{lo + arm, hi}, {lo, hi}, {lo, hi - arm}}));
        });
        // The slider handle: a white disc with a faint rim, so it shows on the light groove too.
        ok &= zelvo::tools::save_picture(folder, "Player.png", QSize(36, 36), [](QPainter& p) {
            p.setPen(QPen(QColor(0, 0, 0, 70), 2));
            p.setBrush(WHITE);
            p.drawEllipse(QRectF(3, 3, 30, 30));
        });
        // The window's close button sits over the video: a dark disc keeps the cross readable on bright frames.
        ok &= zelvo::tools::save_picture(folder, "closed.png", QSize(60, 60), [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 110));
            p.drawEllipse(QRectF(4, 4, 52, 52));
            p.setPen(stroke(5));
            p.drawLine(QPointF(21, 21), QPointF(39, 39));
            p.drawLine(QPointF(39, 21), QPointF(21, 39));
        });
        return ok;
    });
}
