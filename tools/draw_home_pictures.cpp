// Draws the home page's pictures (the account picture and the logo serve the users page too): the logo, the three tile pictures, the refresh arrow and the four
// icon buttons. They sit on the black page and on the light one alike, so nothing is drawn in plain
// white or black on a transparent ground. Run once after changing a drawing and commit the files:
//     draw_home_pictures images/
#include "picture_drawing.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

const QColor WHITE(255, 255, 255);
const QColor ACCENT(0xE5, 0x09, 0x14);
const QColor GREY(0x8A, 0x8A, 0x8A);

QPen stroke(const QColor& colour, qreal width) { return zelvo::tools::round_pen(colour, width); }


// ---- tiles: a square picture, shown cut to a circle ----

constexpr int TILE = 600;

void tile_ground(QPainter& p, const QColor& inner, const QColor& outer) {
    QRadialGradient ground(QPointF(TILE * 0.35, TILE * 0.3), TILE * 0.9);
    ground.setColorAt(0, inner);
    ground.setColorAt(1, outer);
    p.fillRect(QRect(0, 0, TILE, TILE), ground);
}

void draw_live(QPainter& p) {
    tile_ground(p, QColor(0xFF, 0x5A, 0x4E), QColor(0x8E, 0x06, 0x10));
    // A screen on its stand, with antennas and a "live" dot.
    p.setPen(stroke(WHITE, 22));
    p.drawLine(QPointF(250, 190), QPointF(205, 120));
    p.drawLine(QPointF(350, 190), QPointF(395, 120));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(130, 195, 340, 230), 34, 34);
    p.drawLine(QPointF(245, 470), QPointF(355, 470));
    p.setPen(Qt::NoPen);
    p.setBrush(WHITE);
    QPainterPath play;
    play.moveTo(268, 255);
    play.lineTo(358, 310);
    play.lineTo(268, 365);
    play.closeSubpath();
    p.drawPath(play);
}

void draw_movies(QPainter& p) {
    tile_ground(p, QColor(0x8C, 0x5B, 0xFF), QColor(0x2A, 0x10, 0x6E));
    // A clapperboard.
    p.setPen(Qt::NoPen);
    p.setBrush(WHITE);
    p.drawRoundedRect(QRectF(140, 265, 320, 210), 26, 26);
    p.save();
    p.translate(150, 245);
    p.rotate(-14);
    p.drawRoundedRect(QRectF(-8, -55, 320, 58), 14, 14);
    p.restore();
    // Stripes of the clapper and of the board, in the ground's colour.
    p.setBrush(QColor(0x4A, 0x26, 0xA8));
    p.save();
    p.translate(150, 245);
    p.rotate(-14);
    for (int i = 0; i < 4; ++i) {
        QPainterPath stripe;
        const qreal x = 22 + i * 76;
        stripe.moveTo(x, -47);
        stripe.lineTo(x + 34, -47);
        stripe.lineTo(x + 10, -5);
        stripe.lineTo(x - 24, -5);
        stripe.closeSubpath();
        p.drawPath(stripe);
    }
    p.restore();
    for (int i = 0; i < 4; ++i) {
        QPainterPath stripe;
        const qreal x = 168 + i * 76;
        stripe.moveTo(x, 280);
        stripe.lineTo(x + 34, 280);
        stripe.lineTo(x + 10, 322);
        stripe.lineTo(x - 24, 322);
        stripe.closeSubpath();
        p.drawPath(stripe);
    }
    p.drawRect(QRectF(140, 322, 320, 8));
}

void draw_series(QPainter& p) {
    tile_ground(p, QColor(0x2E, 0xD3, 0xB0), QColor(0x05, 0x5A, 0x5E));
    // Three screens one behind the other: one story in episodes.
    p.setBrush(Qt::NoBrush);
    p.setPen(stroke(QColor(255, 255, 255, 110), 18));
    p.drawRoundedRect(QRectF(220, 150, 250, 170), 26, 26);
    p.setPen(stroke(QColor(255, 255, 255, 170), 18));
    p.drawRoundedRect(QRectF(175, 200, 250, 170), 26, 26);
    p.setPen(Qt::NoPen);
    p.setBrush(WHITE);
    p.drawRoundedRect(QRectF(130, 250, 250, 170), 26, 26);
    p.setBrush(QColor(0x0B, 0x7A, 0x74));
    QPainterPath play;
    play.moveTo(228, 292);
    play.lineTo(298, 335);
    play.lineTo(228, 378);
    play.closeSubpath();
    p.drawPath(play);
}

// ---- the refresh arrow: shown at 40 px on a dark or a light bar ----

void draw_refresh(QPainter& p) {
    const QPointF centre(48, 48);
    const qreal radius = 30;
    p.setPen(stroke(ACCENT, 10));
    p.setBrush(Qt::NoBrush);
    // Clockwise from the top right almost all the way round; the head sits at the end, pointing on.
    const qreal start = 60;
    const qreal span = -300;
    p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), int(start * 16),
              int(span * 16));
    const qreal end = (start + span + 360) * M_PI / 180;
    const QPointF at_end(centre.x() + radius * std::cos(end), centre.y() - radius * std::sin(end));
    const QPointF along(std::sin(end), std::cos(end));     // the way a clockwise turn goes on
    const QPointF outward(std::cos(end), -std::sin(end));
    QPainterPath head;
    head.moveTo(at_end + along * 16);
    head.lineTo(at_end - along * 4 + outward * 15);
    head.lineTo(at_end - along * 4 - outward * 15);
    head.closeSubpath();
    p.setPen(stroke(ACCENT, 3));
    p.setBrush(ACCENT);
    p.drawPath(head);
}

// ---- the icon buttons: a white glyph on a round red badge, shown at 40 px ----

constexpr int ICON = 96;

void badge(QPainter& p) {
    QLinearGradient fill(0, 0, 0, ICON);
    fill.setColorAt(0, QColor(0xF2, 0x2B, 0x35));
    fill.setColorAt(1, QColor(0xB8, 0x05, 0x0F));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(2, 2, ICON - 4, ICON - 4));
}

void draw_announcements(QPainter& p) {
    badge(p);
    // A megaphone.
    QPainterPath horn;
    horn.moveTo(28, 40);
    horn.lineTo(62, 24);
    horn.lineTo(62, 72);
    horn.lineTo(28, 56);
    horn.closeSubpath();
    p.setPen(stroke(WHITE, 4));
    p.setBrush(WHITE);
    p.drawPath(horn);
    p.drawRoundedRect(QRectF(20, 38, 12, 20), 3, 3);
    p.setPen(stroke(WHITE, 7));
    p.drawLine(QPointF(34, 58), QPointF(40, 74));
    p.setPen(stroke(WHITE, 5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(58, 34, 20, 28), -60 * 16, 120 * 16);
}

void person(QPainter& p, QPointF head, qreal scale, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(head, 11 * scale, 11 * scale);
    QPainterPath body;
    const qreal top = head.y() + 15 * scale;
    body.moveTo(head.x() - 20 * scale, top + 24 * scale);
    body.cubicTo(head.x() - 20 * scale, top - 2 * scale, head.x() + 20 * scale, top - 2 * scale,
                 head.x() + 20 * scale, top + 24 * scale);
    body.closeSubpath();
    p.drawPath(body);
}

void draw_users(QPainter& p) {
    badge(p);
    person(p, QPointF(61, 34), 0.85, QColor(255, 255, 255, 170));
    person(p, QPointF(41, 36), 1.0, WHITE);
}

void draw_account(QPainter& p) {
    badge(p);
    // A person: head and shoulders, cut off by the badge's circle. Also the avatar of the account cards.
    QPainterPath disc;
    disc.addEllipse(QRectF(2, 2, ICON - 4, ICON - 4));
    p.setClipPath(disc);
    p.setPen(Qt::NoPen);
    p.setBrush(WHITE);
    p.drawEllipse(QPointF(ICON / 2.0, ICON * 0.38), ICON * 0.17, ICON * 0.17);
    p.drawEllipse(QRectF(ICON * 0.17, ICON * 0.62, ICON * 0.66, ICON * 0.62));
}

void draw_settings(QPainter& p) {
    badge(p);
    // A gear: eight teeth round a ring.
    const QPointF centre(ICON / 2.0, ICON / 2.0);
    QPainterPath gear;
    const int teeth = 8;
    const auto at = [&](qreal angle, qreal r) {
        return QPointF(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
    };
    for (int k = 0; k < teeth; ++k) {
        const qreal base = k * 2 * M_PI / teeth;
        const QPointF first = at(base - 0.27, 24);
        if (k == 0)
            gear.moveTo(first);
        else
            gear.lineTo(first);
        gear.lineTo(at(base - 0.17, 33));
        gear.lineTo(at(base + 0.17, 33));
        gear.lineTo(at(base + 0.27, 24));
    }
    gear.closeSubpath();
    gear.addEllipse(centre, 10, 10);
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(stroke(WHITE, 3));
    p.setBrush(WHITE);
    p.drawPath(gear);
}

// ---- the logo: an emblem and the name, shown 75 px high ----

void draw_logo(QPainter& p) {
    // Emblem: a rounded red square holding a play triangle.
    QLinearGradient fill(0, 10, 0, 140);
    fill.setColorAt(0, QColor(0xF2, 0x2B, 0x35));
    fill.setColorAt(1, QColor(0xB8, 0x05, 0x0F));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(10, 15, 120, 120), 30, 30);
    QPainterPath play;
    play.moveTo(55, 45);
    play.lineTo(100, 75);
    play.lineTo(55, 105);
    play.closeSubpath();
    p.setBrush(WHITE);
    p.setPen(stroke(WHITE, 8));
    p.drawPath(play);

    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(64);
    name.setBold(true);
    p.setFont(name);
    p.setPen(ACCENT);
    p.drawText(QRectF(150, 10, 260, 90), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Zelvo"));
    QFont player(QStringLiteral("DejaVu Sans"));
    player.setPixelSize(34);
    player.setLetterSpacing(QFont::AbsoluteSpacing, 9);
    p.setFont(player);
    p.setPen(GREY);
    p.drawText(QRectF(153, 92, 260, 46), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("PLAYER"));
}

}  // namespace

int main(int argc, char** argv) {
    return zelvo::tools::run_drawing_program(argc, argv, [](const QDir& folder) {
        bool ok = true;
        ok &= zelvo::tools::save_picture(folder, "live.png", QSize(TILE, TILE), draw_live);
        ok &= zelvo::tools::save_picture(folder, "movies.png", QSize(TILE, TILE), draw_movies);
        ok &= zelvo::tools::save_picture(folder, "series.png", QSize(TILE, TILE), draw_series);
        ok &= zelvo::tools::save_picture(folder, "refresh.png", QSize(96, 96), draw_refresh);
        ok &= zelvo::tools::save_picture(folder, "announcements.png", QSize(ICON, ICON), draw_announcements);
        ok &= zelvo::tools::save_picture(folder, "users.png", QSize(ICON, ICON), draw_users);
        ok &= zelvo::tools::save_picture(folder, "acount.png", QSize(ICON, ICON), draw_account);
        ok &= zelvo::tools::save_picture(folder, "settings.png", QSize(ICON, ICON), draw_settings);
        ok &= zelvo::tools::save_picture(folder, "logo.png", QSize(440, 150), draw_logo);
        return ok;
    });
}
