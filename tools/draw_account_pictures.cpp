// Draws the pictures of the account selection page: the edit and delete buttons of an account card
// and the home button (the avatar and the logo come from draw_home_pictures). Each must read on the
// dark and on the light page, so none is plain white. Run once after changing a drawing and commit the files:
//     draw_account_pictures images/
#include "picture_drawing.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

const QColor EDIT_BLUE(0x4A, 0x9B, 0xE8);
const QColor DELETE_RED(0xE0, 0x4F, 0x4F);

QPen stroke(const QColor& colour, qreal width) { return zelvo::tools::round_pen(colour, width); }


// A pencil at 45 degrees over a short line (shown at 32 px).
void draw_edit(QPainter& p) {
    p.translate(32, 32);
    p.rotate(45);
    QPainterPath body;
    body.addRoundedRect(QRectF(-6, -22, 12, 30), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(EDIT_BLUE);
    p.drawPath(body);
    QPainterPath tip;
    tip.moveTo(-6, 10);
    tip.lineTo(6, 10);
    tip.lineTo(0, 21);
    tip.closeSubpath();
    p.drawPath(tip);
    p.setBrush(EDIT_BLUE.lighter(130));
    p.drawRoundedRect(QRectF(-6, -27, 12, 4), 1.5, 1.5);
    p.resetTransform();
    p.setPen(stroke(EDIT_BLUE, 3.5));
    p.drawLine(QPointF(12, 56), QPointF(30, 56));
}

// A bin with its lid and three grooves (shown at 32 px).
void draw_delete(QPainter& p) {
    p.setPen(stroke(DELETE_RED, 4.5));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(12, 16), QPointF(52, 16));
    p.drawLine(QPointF(25, 9), QPointF(39, 9));
    QPainterPath bin;
    bin.moveTo(17, 22);
    bin.lineTo(20, 55);
    bin.lineTo(44, 55);
    bin.lineTo(47, 22);
    p.drawPath(bin);
    p.setPen(stroke(DELETE_RED, 3.5));
    for (qreal x : {26.0, 32.0, 38.0}) p.drawLine(QPointF(x, 29), QPointF(x, 47));
}

// A white house on a grey disc (shown at 40 px as the button's border image).
void draw_home(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x55, 0x58, 0x5E));
    p.drawEllipse(QRectF(2, 2, 76, 76));
    QPainterPath house;
    house.moveTo(40, 18);
    house.lineTo(62, 38);
    house.lineTo(56, 38);
    house.lineTo(56, 60);
    house.lineTo(46, 60);
    house.lineTo(46, 47);
    house.lineTo(34, 47);
    house.lineTo(34, 60);
    house.lineTo(24, 60);
    house.lineTo(24, 38);
    house.lineTo(18, 38);
    house.closeSubpath();
    p.setPen(stroke(Qt::white, 2));
    p.setBrush(Qt::white);
    p.drawPath(house);
}

}  // namespace

int main(int argc, char** argv) {
    return zelvo::tools::run_drawing_program(argc, argv, [](const QDir& folder) {
        bool ok = true;
        ok &= zelvo::tools::save_picture(folder, "edit.png", QSize(64, 64), draw_edit);
        ok &= zelvo::tools::save_picture(folder, "delete.png", QSize(64, 64), draw_delete);
        ok &= zelvo::tools::save_picture(folder, "home.png", QSize(80, 80), draw_home);
        return ok;
    });
}
