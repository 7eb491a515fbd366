/*
 * Fills an image with one colour and encodes it into memory through a buffer, without touching the
 * disk.
 */
#include "support/pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace zelvo::test {

std::string encoded_picture(QSize size, QColor colour, const char* format) {
    // RGB32 stores no alpha, so a translucent colour comes out opaque.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

std::string png_picture(QSize size, QColor colour) {
    return encoded_picture(size, colour, "PNG");
}

}  // namespace zelvo::test
