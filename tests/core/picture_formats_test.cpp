/*
 * Checks that Qt's image readers cover the needed formats, that a gap gives a warning naming the
 * format and its package, and that whole tells a JPEG or PNG cut short from a complete one. The
 * samples are encoded in memory by noisy and then cut at chosen places.
 */
#include "core/picture_formats.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace picture_formats = zelvo::picture_formats;

TEST(PictureFormats, TheImageReaderHereDecodesEveryFormatProvidersSend) {
    const QStringList missing = picture_formats::missing(QImageReader::supportedImageFormats());
    EXPECT_TRUE(missing.isEmpty()) << picture_formats::warning(missing).toStdString();
}

TEST(PictureFormats, AMissingFormatIsNamedWithThePackageThatBringsIt) {
    const QStringList missing = picture_formats::missing({"png", "jpeg", "gif"});
    EXPECT_EQ(missing, QStringList{QStringLiteral("svg")});
    const QString warning = picture_formats::warning(missing);
    EXPECT_TRUE(warning.contains(QLatin1String("svg"))) << warning.toStdString();
    EXPECT_TRUE(warning.contains(QLatin1String("libqt6svg6"))) << warning.toStdString();
    // Nothing missing gives an empty text, so the text alone tells whether there is something to
    // report.
    EXPECT_TRUE(picture_formats::warning({}).isEmpty());
}

namespace {

// A picture of noise, so that its compressed data is long and a cut lands inside it.
QByteArray noisy(const char* format, bool progressive = false) {
    QImage image(96, 64, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The generator relies on unsigned arithmetic wrapping, and the fixed seed gives the
            // same picture on each run. The shift below drops the low bits, which vary least in
            // such a generator.
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, seed >> 8);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

}  // namespace

// Qt decodes a JPEG cut short into a picture grey below the cut, so the cache must tell such a file
// from a whole one by its structure.
TEST(PictureFormats, AJpegOrPngThatEndsBeforeItsPictureIsNotWhole) {
    const QByteArray jpeg = noisy("jpeg");
    const QByteArray progressive = noisy("jpeg", true);
    const QByteArray png = noisy("png");
    struct Case {
        const char* name;
        QByteArray bytes;
        bool whole;
    };
    // The end marker of a JPEG takes 2 bytes, and the closing chunk of a PNG takes 12: length,
    // type and checksum of 4 bytes each, with no data. Bytes of another kind, or none, count as
    // whole, so a true result does not mean that the data is a picture.
    const Case cases[] = {
        {"a JPEG", jpeg, true},
        {"a JPEG cut to half", jpeg.left(jpeg.size() / 2), false},
        {"a JPEG without its end marker", jpeg.left(jpeg.size() - 2), false},
        {"a JPEG cut inside its headers", jpeg.left(40), false},
        {"a JPEG with bytes after its end", jpeg + QByteArray(16, '\0'), true},
        {"a progressive JPEG", progressive, true},
        {"a progressive JPEG cut to half", progressive.left(progressive.size() / 2), false},
        {"a PNG", png, true},
        {"a PNG without its last chunk", png.left(png.size() - 12), false},
        {"a PNG cut to half", png.left(png.size() / 2), false},
        {"not a picture", QByteArray("garbage"), true},
        {"empty", QByteArray(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(picture_formats::whole(c.bytes), c.whole) << c.name;
    }
    EXPECT_FALSE(QImage::fromData(jpeg.left(jpeg.size() / 2)).isNull()) << "the fault: a cut JPEG still decodes";
}
