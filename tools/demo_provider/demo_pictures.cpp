/*
 * Turns a PictureDescription into the bytes of an image and keeps them for the next request. get
 * is the way in: it looks the path up in drawn_ and, if it is new, draws, encodes and stores the
 * picture, all under mutex_. draw chooses a painter and a size by kind, while the SVG logo is
 * plain text and bypasses drawing and encoding. Colours and circles come from the description's
 * seed alone, so a picture looks the same whenever it is drawn again.
 */
#include "demo_pictures.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace zelvo::demo {
namespace {

QFont font(int pixel_size, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    // Sizes are in pixels, not points, so the text keeps its proportion to the image whatever the
    // screen resolution.
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    return f;
}

// Words the font has no glyphs for (CJK on a machine without CJK fonts) would show as boxes.
QString drawable(const QString& text, const QFont& f) {
    // Needs the font the text will really be drawn in, as glyphs are checked against it. One
    // missing character drops the whole word: without CJK glyphs "Show 東京 Live" becomes "Show
    // Live". The result can be empty.
    const QFontMetrics metrics(f);
    QStringList kept;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        bool ok = true;
        // UCS-4 gives one value per character, where UTF-16 would split those above 0xFFFF into
        // two halves. Those characters are refused without asking the font.
        for (const char32_t code : word.toUcs4()) {
            if (code > 0xFFFF || !metrics.inFontUcs4(code)) {
                ok = false;
                break;
            }
        }
        if (ok) kept << word;
    }
    return kept.join(u' ');
}

QColor hue_colour(std::uint32_t seed, int shift, int saturation, int value) {
    // The seed is reduced before the shift is added, so the sum cannot overflow, and the second
    // modulo brings it back to 0 to 359. Seed 350 with shift 50 gives 400 and so hue 40.
    return QColor::fromHsv(static_cast<int>((seed % 360 + static_cast<std::uint32_t>(shift)) % 360), saturation,
                           value);
}

// Covers the whole area, which the callers rely on to overwrite the undefined pixels of a new
// image. It leaves the painter without a pen and with a translucent brush, so whoever draws next
// has to set a pen.
void paint_ground(QPainter& painter, const QRectF& area, std::uint32_t seed, bool vertical) {
    QLinearGradient ground(area.topLeft(), vertical ? area.bottomLeft() : area.topRight());
    ground.setColorAt(0, hue_colour(seed, 0, 170, 170));
    ground.setColorAt(1, hue_colour(seed, 50, 210, 45));
    painter.fillRect(area, ground);
    // A few soft circles, so that neighbouring cards do not look alike.
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        // Each circle reads the seed from another bit on, so size and place vary per circle. Seed
        // 1000 on a 240 by 360 poster gives the first one a radius of 60 and its centre at (240,
        // 180), on the right edge. Circles may reach past the area; clipping them is up to the
        // caller.
        const std::uint32_t bits = seed >> (i * 9);
        const double r = area.width() * (0.25 + (bits % 5) * 0.08);
        const QPointF centre(area.left() + area.width() * ((bits >> 3) % 7) / 6.0,
                             area.top() + area.height() * ((bits >> 5) % 9) / 8.0);
        painter.setBrush(QColor(255, 255, 255, 18 + 10 * i));
        painter.drawEllipse(centre, r, r);
    }
}

void paint_text(QPainter& painter, const QRectF& box, const QString& text, const QFont& f, int flags,
                QColor colour = Qt::white) {
    painter.setFont(f);
    // A shadow keeps white text readable on the light end of the ground.
    painter.setPen(QColor(0, 0, 0, 110));
    painter.drawText(box.translated(1.5, 1.5), flags, text);
    painter.setPen(colour);
    painter.drawText(box, flags, text);
}

QImage draw_poster(const PictureDescription& description, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    paint_ground(painter, area, description.seed, true);
    const double w = size.width();
    const double h = size.height();

    const QFont mark = font(static_cast<int>(h * 0.03), true);
    paint_text(painter, QRectF(0, h * 0.04, w, h * 0.06), QStringLiteral("ZELVO DEMO"), mark, Qt::AlignCenter,
               QColor(255, 255, 255, 170));
    const QFont title_font = font(static_cast<int>(h * 0.075), true);
    // Filtered with the same font that draws it below. All measures are fractions of the size: the
    // title box ends at 74 % of the height, above the line at 80 % and the caption from 83 % on.
    const QString title = drawable(QString::fromStdString(description.title), title_font);
    paint_text(painter, QRectF(w * 0.08, h * 0.18, w * 0.84, h * 0.56), title, title_font,
               Qt::AlignCenter | Qt::TextWordWrap);
    painter.setPen(QPen(QColor(255, 255, 255, 120), 2));
    painter.drawLine(QPointF(w * 0.35, h * 0.80), QPointF(w * 0.65, h * 0.80));
    paint_text(painter, QRectF(0, h * 0.83, w, h * 0.1), QString::fromStdString(description.caption),
               font(static_cast<int>(h * 0.05), false), Qt::AlignCenter, QColor(255, 255, 255, 220));
    return image;
}

QImage draw_still(const PictureDescription& description, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double w = size.width();
    const double h = size.height();
    paint_ground(painter, QRectF(0, 0, w, h), description.seed, false);
    const bool episode = description.kind == PictureDescription::Kind::episode;
    const QFont big = font(static_cast<int>(h * (episode ? 0.2 : 0.12)), true);
    const QFont small = font(static_cast<int>(h * 0.08), false);
    // For an episode the season and number are the large text and the title the small one; a
    // backdrop has them the other way round. The title is therefore checked against a different
    // font in each case.
    const QString first = episode ? QString::fromStdString(description.caption)
                                  : drawable(QString::fromStdString(description.title), big);
    const QString second = episode ? drawable(QString::fromStdString(description.title), small)
                                   : QString::fromStdString(description.caption);
    paint_text(painter, QRectF(w * 0.06, h * 0.15, w * 0.88, h * 0.55), first, big,
               Qt::AlignCenter | Qt::TextWordWrap);
    paint_text(painter, QRectF(w * 0.06, h * 0.72, w * 0.88, h * 0.2), second, small, Qt::AlignCenter,
               QColor(255, 255, 255, 220));
    return image;
}

QImage draw_logo(const PictureDescription& description) {
    const int side = 160;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new image has undefined pixels, and the ground covers just the plate, so the margin and
    // the rounded corners have to be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF plate(8, 8, side - 16, side - 16);
    QPainterPath rounded;
    rounded.addRoundedRect(plate, 30, 30);
    // Keeps both the gradient and the circles inside the rounded plate. The clip is lifted again
    // before the text is drawn.
    painter.setClipPath(rounded);
    paint_ground(painter, plate, description.seed, true);
    painter.setClipping(false);

    paint_text(painter, QRectF(plate.left(), plate.top() + 10, plate.width(), 26),
               QString::fromStdString(description.caption), font(18, true), Qt::AlignCenter, QColor(255, 255, 255, 200));
    const QFont name = font(19, true);
    // The name's box runs from y 48 to 140, below the country's box, which ends at 44.
    paint_text(painter, plate.adjusted(10, 40, -10, -12), drawable(QString::fromStdString(description.title), name), name,
               Qt::AlignCenter | Qt::TextWordWrap);
    return image;
}

std::shared_ptr<const std::string> encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 88);
    // The length is passed explicitly because image data contains zero bytes, at which a plain C
    // string would end.
    return std::make_shared<const std::string>(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

QImage DemoPictures::draw(const PictureDescription& description) {
    switch (description.kind) {
    case PictureDescription::Kind::logo:
        return draw_logo(description);
    case PictureDescription::Kind::vector_logo:
        // There is nothing to paint for this kind, so the result is a null image; get handles it
        // before it would call draw.
        return {};
    case PictureDescription::Kind::poster:
        return draw_poster(description, QSize(240, 360));
    case PictureDescription::Kind::backdrop:
        return draw_still(description, QSize(640, 360));
    case PictureDescription::Kind::episode:
        return draw_still(description, QSize(320, 180));
    }
    return {};
}

std::string DemoPictures::vector_logo() {
    // The first piece has to be a std::string, as two literals cannot be joined with +. The two
    // halves meet at x = 60, and each colour constant goes unchanged into a fill attribute.
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120" viewBox="0 0 120 120">)") +
           R"(<rect x="0" y="0" width="60" height="120" fill=")" + VECTOR_LOGO_LEFT + R"("/>)" +
           R"(<rect x="60" y="0" width="60" height="120" fill=")" + VECTOR_LOGO_RIGHT + R"("/></svg>)";
}

DemoPictures::Picture DemoPictures::get(const std::string& path, const PictureDescription& description) {
    // Held while drawing too, so two requests for one path never draw it twice; the price is that
    // requests for other paths wait.
    std::lock_guard lock(mutex_);
    // Only the path is compared and the description is ignored on a hit, so a path must always
    // mean the same picture. Catalogues sharing one DemoPictures therefore need different ids.
    // Entries are not removed here.
    if (const auto it = drawn_.find(path); it != drawn_.end()) return it->second;
    if (description.kind == PictureDescription::Kind::vector_logo) {
        Picture picture{std::make_shared<const std::string>(vector_logo()), "image/svg+xml"};
        drawn_.emplace(path, picture);
        return picture;
    }
    // Format and content type are chosen by the same flag and have to change together. Logos need
    // PNG for their transparent corners, which JPEG cannot store.
    const bool logo = description.kind == PictureDescription::Kind::logo;
    Picture picture{encode(draw(description), logo ? "PNG" : "JPG"), logo ? "image/png" : "image/jpeg"};
    drawn_.emplace(path, picture);
    return picture;
}

}  // namespace zelvo::demo
