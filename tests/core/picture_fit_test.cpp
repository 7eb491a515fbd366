/*
 * Checks how a picture is sized and resampled for the place that shows it: PictureSize turns a
 * box, a screen ratio and a fit into a pixel size, and fitted and resampled make the image. Sizes
 * are compared with fixed numbers and with QIcon, pixels with Qt's smooth scaling and with shares
 * worked out from the geometry. The last test occupies the global thread pool to show that the
 * work gets by without it.
 */
#include "core/picture_fit.h"

#include "support/pool_hold.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QThreadPool>

#include <future>
#include <string>

using zelvo::PictureSize;
namespace picture_fit = zelvo::picture_fit;

namespace {

constexpr auto inside = PictureSize::Fit::inside;
constexpr auto fill = PictureSize::Fit::fill;

// Soft colours and large shapes, some of them see-through: what posters and logos look like.
QImage picture(QSize size, QImage::Format format = QImage::Format_RGB32) {
    // The cleared corner needs an alpha channel, and QPainter cannot paint on a palette image, so
    // the drawing is made in ARGB32 and converted at the end.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(20, 40, 160));
    gradient.setColorAt(1, QColor(230, 150, 30));
    painter.fillRect(QRect(QPoint(0, 0), size), gradient);
    painter.setBrush(QColor(250, 250, 250, 160));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(size.width() * 0.2, size.height() * 0.3, size.width() * 0.5, size.height() * 0.4));
    // A one-pixel image tells whether the format has an alpha channel. Without one the cleared
    // corner would only turn black, so it is left out.
    if (QImage(1, 1, format).hasAlphaChannel()) {
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.drawRect(QRectF(0, 0, size.width() * 0.3, size.height() * 0.2));
    }
    painter.end();
    return image.convertToFormat(format);
}

// Gives the largest gap in one channel, from 0 to 255. The premultiplied form makes a fully
// transparent pixel zero, so a colour hidden under it does not count as a difference. The loops
// follow the size of made, so expected must be at least as large.
int largest_difference(const QImage& made, const QImage& expected) {
    const QImage a = made.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)}) {
                largest = std::max(largest, std::abs(d));
            }
        }
    }
    return largest;
}

}  // namespace

TEST(PictureFit, ShownSizeFollowsTheIconRuleTheBoxAndTheScreensRatio) {
    struct Case {
        QSize picture;
        PictureSize size;
        QSize pixels;
    };
    // Sizes inside a box are expected in the box's units first, rounded down, and multiplied by
    // the ratio last: 205 * 300 / 450 gives 136, so ratio 2 expects 272, where fitting into the
    // doubled box would give 410 * 300 / 450 = 273.
    const Case cases[] = {
        // A poster card's area: shrunk to its height, never enlarged; twice the pixels on a screen of ratio 2.
        {{300, 450}, {{160, 205}, 1.0, inside}, {136, 205}},
        {{300, 450}, {{160, 205}, 2.0, inside}, {272, 410}},
        {{320, 100}, {{160, 205}, 1.0, inside}, {160, 50}},
        {{100, 150}, {{160, 205}, 1.0, inside}, {100, 150}},
        {{100, 150}, {{160, 205}, 2.0, inside}, {200, 300}},
        // A label with scaled contents and a logo's square: the whole box, whatever the picture's shape.
        {{300, 450}, {{298, 448}, 1.0, fill}, {298, 448}},
        {{60, 30}, {{30, 30}, 1.0, fill}, {30, 30}},
        {{10, 10}, {{30, 30}, 1.5, fill}, {45, 45}},
        // No box: as stored, whatever else is given.
        {{300, 450}, {}, {300, 450}},
        {{300, 450}, {{0, 0}, 2.0, fill}, {300, 450}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width()) + "x" + std::to_string(c.picture.height()) + " in " +
                     std::to_string(c.size.box.width()) + "x" + std::to_string(c.size.box.height()) + " at " +
                     std::to_string(c.size.pixel_ratio));
        EXPECT_EQ(c.size.pixels_for(c.picture), c.pixels);
        QImage source(c.picture, QImage::Format_RGB32);
        source.fill(Qt::red);
        const QImage shown = picture_fit::fitted(source, c.size);
        EXPECT_EQ(shown.size(), c.pixels);
        // A picture left as stored keeps ratio 1, even in the last case, which asks for 2 with an
        // empty box.
        EXPECT_EQ(shown.devicePixelRatio(), c.size.as_stored() ? 1.0 : c.size.pixel_ratio);
    }

    // Inside a box the size is the one an icon of the picture paints itself at, so the icon draws
    // the picture as it is.
    for (const QSize picture : {QSize(300, 450), QSize(301, 451), QSize(333, 500), QSize(500, 333), QSize(161, 206),
                                QSize(160, 206), QSize(120, 90), QSize(10, 900)}) {
        QPixmap pixmap(picture);
        pixmap.fill(Qt::red);
        // Sizes close to the box's own show the rounding: 160x206 is one pixel too high, and 205 *
        // 160 / 206 brings its width down to 159.
        EXPECT_EQ(PictureSize({{160, 205}, 1.0, inside}).pixels_for(picture), QIcon(pixmap).actualSize(QSize(160, 205)))
            << picture.width() << "x" << picture.height();
    }
}

TEST(PictureFit, ResampledLooksLikeQtsSmoothScalingInTheFormAPixmapKeeps) {
    struct Case {
        const char* what;
        QSize from;
        QSize to;
        QImage::Format format;
        QImage::Format made;
    };
    // The expected form follows the pixels and not the declared format: RGBA8888 with no
    // transparent pixel becomes RGB32, the same as grey and palette images.
    const Case cases[] = {
        {"a poster shrunk for its card", {600, 900}, {136, 205}, QImage::Format_RGB32, QImage::Format_RGB32},
        {"a stored poster", {600, 900}, {300, 450}, QImage::Format_RGB32, QImage::Format_RGB32},
        {"one axis only", {300, 450}, {300, 150}, QImage::Format_RGB32, QImage::Format_RGB32},
        {"a small logo grown", {20, 10}, {30, 30}, QImage::Format_RGB32, QImage::Format_RGB32},
        {"shrunk across, grown down", {90, 12}, {30, 30}, QImage::Format_RGB32, QImage::Format_RGB32},
        {"a line one pixel wide grown", {1, 40}, {30, 30}, QImage::Format_RGB32, QImage::Format_RGB32},
        {"a see-through logo", {600, 300}, {30, 30}, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied},
        {"see-through, only converted", {400, 400}, {400, 400}, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied},
        {"an alpha channel without transparency", {400, 400}, {200, 200}, QImage::Format_RGBA8888, QImage::Format_RGB32},
        {"grey", {600, 900}, {136, 205}, QImage::Format_Grayscale8, QImage::Format_RGB32},
        {"a palette", {500, 500}, {100, 100}, QImage::Format_Indexed8, QImage::Format_RGB32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The helper would cut a transparent corner into RGBA8888. Drawing in RGB32 first and
        // converting afterwards gives an alpha channel that is opaque everywhere.
        QImage source = picture(c.from, c.format == QImage::Format_RGBA8888 ? QImage::Format_RGB32 : c.format);
        if (c.format == QImage::Format_RGBA8888) source = source.convertToFormat(c.format);
        const QImage made = picture_fit::resampled(source, c.to);
        ASSERT_EQ(made.size(), c.to);
        EXPECT_EQ(made.format(), c.made);
        const QImage pixels = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                               : QImage::Format_RGB32);
        EXPECT_LE(largest_difference(made, pixels.scaled(c.to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 8);
    }
    // Far smaller in one go, every source pixel still counts: left half black, right half coloured,
    // each target pixel has the colour by the share of it that it covers.
    QImage halves(1200, 900, QImage::Format_RGB32);
    halves.fill(Qt::black);
    QPainter(&halves).fillRect(600, 0, 600, 900, QColor(200, 100, 50));
    for (const QSize to : {QSize(1, 1), QSize(3, 2)}) {
        QImage expected(to, QImage::Format_RGB32);
        for (int x = 0; x < to.width(); ++x) {
            const double begin = x * 1200.0 / to.width();
            const double end = (x + 1) * 1200.0 / to.width();
            // The part of the target pixel's span that lies right of 600. At width 3 the spans are
            // 0 to 400, 400 to 800 and 800 to 1200 with shares 0, 0.5 and 1, so the middle pixel
            // expects 100, 50, 25. The clamp turns the first span's -200 into 0.
            const double share = std::clamp(end - std::max(begin, 600.0), 0.0, end - begin) / (end - begin);
            for (int y = 0; y < to.height(); ++y)
                expected.setPixel(x, y, qRgb(qRound(200 * share), qRound(100 * share), qRound(50 * share)));
        }
        EXPECT_LE(largest_difference(picture_fit::resampled(halves, to), expected), 1) << to.width() << "x" << to.height();
    }
    EXPECT_TRUE(picture_fit::resampled(QImage(), {10, 10}).isNull());
    EXPECT_TRUE(picture_fit::fitted(QImage(), {{160, 205}, 1.0, inside}).isNull());
}

// Qt's own smooth scaling and its conversions of large pictures run on the global pool, and so
// does the GUI thread's: fitting a picture must not wait for that pool.
TEST(PictureFit, FittingNeverWaitsForTheGlobalPool) {
    QImage jpeg_poster;
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture({600, 900}).save(&buffer, "JPG");
        jpeg_poster.loadFromData(bytes);
    }
    // Both sources are finished before the pool is held, since drawing, encoding or converting
    // them could itself need the pool.
    const QImage see_through = picture({900, 900}, QImage::Format_ARGB32);
    zelvo::test::PoolHold held(*QThreadPool::globalInstance());
    // Without the async policy the work could be deferred until get, and the wait below would
    // never see it ready.
    auto fitting = std::async(std::launch::async, [&] {
        return picture_fit::fitted(jpeg_poster, {{160, 205}, 2.0, inside}).size() == QSize(272, 410) &&
               picture_fit::resampled(jpeg_poster, {300, 450}).size() == QSize(300, 450) &&
               picture_fit::fitted(see_through, {}).size() == QSize(900, 900) &&
               picture_fit::fitted(see_through, {{298, 448}, 1.0, fill}).size() == QSize(298, 448);
    });
    // An ASSERT here would return early: the future's destructor waits for the thread and runs
    // before held is destroyed, so work stuck on the pool would hang the test. Going on to release
    // lets such work finish, and get then reports whether the sizes were right.
    EXPECT_TRUE(zelvo::test::wait_until(
        [&] { return fitting.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    held.release();
    EXPECT_TRUE(fitting.get());
}
