#include "core/picture_formats.h"

#include <gtest/gtest.h>

#include <QImageReader>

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
    EXPECT_TRUE(picture_formats::warning({}).isEmpty());
}
