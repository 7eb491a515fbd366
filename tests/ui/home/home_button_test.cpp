#include "ui/home/home_button.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>

#include <string>

using zelvo::HomeButton;

namespace {

std::string rect_text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// A picture twice as wide as high in three upright bands: blue, green, red.
QString banded_picture() {
    QImage picture(300, 150, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 100, 150, Qt::blue);
    painter.fillRect(100, 0, 100, 150, Qt::green);
    painter.fillRect(200, 0, 100, 150, Qt::red);
    painter.end();
    const QString path = QString::fromStdString((zelvo::test::test_dirs().work / "banded.png").string());
    picture.save(path);
    return path;
}

QImage render(HomeButton& button) {
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void hover(HomeButton& button, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
    }
}

}  // namespace

TEST(HomeButtonGeometry, PictureSquareAndCaptionFollowTheTileSize) {
    struct Case {
        QSize size;
        bool hovered;
        QRect image;
        QRect caption;
        int point_size;
    };
    const Case cases[] = {
        {{280, 360}, false, {14, 34, 252, 252}, {0, 320, 280, 40}, 16},
        {{280, 360}, true, {0, 20, 280, 280}, {0, 320, 280, 40}, 18},
        // The height less the caption limits a wide tile.
        {{600, 360}, false, {156, 16, 288, 288}, {0, 320, 600, 40}, 16},
        // 281 * 0.9 = 252.9 is truncated, and odd halves are rounded down.
        {{281, 400}, false, {14, 54, 252, 252}, {0, 360, 281, 40}, 16},
        {{281, 321}, true, {0, 0, 281, 281}, {0, 281, 281, 40}, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rect_text(QRect(QPoint(), c.size)) + (c.hovered ? " hovered" : ""));
        const HomeButton::Geometry geometry = HomeButton::geometry_for(c.size, c.hovered);
        EXPECT_EQ(rect_text(geometry.image), rect_text(c.image));
        EXPECT_EQ(rect_text(geometry.caption), rect_text(c.caption));
        EXPECT_EQ(geometry.caption_point_size, c.point_size);
    }
}

TEST(HomeButtonPaint, AWidePictureCoversTheCircleCentredAndGrowsUnderTheMouse) {
    HomeButton button(QStringLiteral("LIVE"), banded_picture());
    ASSERT_FALSE(button.pixmap().isNull());
    button.resize(280, 360);
    EXPECT_EQ(button.minimumSize(), QSize(280, 360));

    // Circle of 252 px centred at (139, 159): the picture is scaled to 252 high, 504 wide, so the
    // middle band sits in the centre and the outer bands are cut at the sides.
    QImage image = render(button);
    EXPECT_EQ(image.pixelColor(139, 159), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(25, 159), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(253, 159), QColor(Qt::red));
    // Outside the circle nothing is painted: neither the corners of its square nor beyond it.
    EXPECT_EQ(image.pixelColor(18, 38).alpha(), 0);
    EXPECT_EQ(image.pixelColor(5, 159).alpha(), 0);
    // The caption is painted in the strip below, in the text colour.
    bool caption_painted = false;
    for (int x = 0; x < 280 && !caption_painted; ++x)
        for (int y = 320; y < 360 && !caption_painted; ++y) caption_painted = image.pixelColor(x, y).alpha() > 200;
    EXPECT_TRUE(caption_painted);

    hover(button, true);
    EXPECT_TRUE(button.is_hovered());
    image = render(button);
    EXPECT_EQ(image.pixelColor(5, 159), QColor(Qt::blue));
    hover(button, false);
    EXPECT_FALSE(button.is_hovered());
    EXPECT_EQ(render(button).pixelColor(5, 159).alpha(), 0);
}

TEST(HomeButtonPaint, AMissingPictureLeavesTheCircleEmptyButDrawsTheCaption) {
    HomeButton button(QStringLiteral("SERIES"), QStringLiteral("images/no_such_picture.png"));
    EXPECT_TRUE(button.pixmap().isNull());
    button.resize(280, 360);
    button.set_text_color(QColor(QStringLiteral("#333")));
    const QImage image = render(button);
    for (int y = 40; y < 280; y += 20) EXPECT_EQ(image.pixelColor(139, y).alpha(), 0) << y;
    bool caption_painted = false;
    for (int x = 0; x < 280 && !caption_painted; ++x)
        for (int y = 320; y < 360 && !caption_painted; ++y)
            caption_painted = image.pixelColor(x, y).alpha() > 200 && image.pixelColor(x, y).red() < 0x40;
    EXPECT_TRUE(caption_painted);
}
