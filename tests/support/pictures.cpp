#include "support/pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace zelvo::test {

std::string png_picture(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

}  // namespace zelvo::test
