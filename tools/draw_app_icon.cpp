// Draws the program's window icon, images/favicon.ico: a play sign on a rounded tile. Run once after
// changing the drawing and commit the file:
//     draw_app_icon images/
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

// Paints the icon in memory on a transparent 64 by 64 image, then writes it as favicon.ico into
// the folder given as the one argument. The tile is inset 2 px from each edge, and the white
// triangle is painted after it so that it lies on top. The painter lives in its own block so that
// it has finished with the image before the save. Exit status is 2 for a wrong argument count, 1
// when the save fails, 0 once the path is printed.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    constexpr int SIZE = 64;
    QImage image(SIZE, SIZE, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient ground(0, 0, SIZE, SIZE);
        ground.setColorAt(0, QColor(0xE5, 0x39, 0x35));
        ground.setColorAt(1, QColor(0x8E, 0x24, 0xAA));
        p.setPen(Qt::NoPen);
        p.setBrush(ground);
        p.drawRoundedRect(QRectF(2, 2, SIZE - 4, SIZE - 4), 14, 14);
        QPainterPath play;
        play.moveTo(25, 18);
        play.lineTo(47, 32);
        play.lineTo(25, 46);
        play.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(play);
    }
    const QString path = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("favicon.ico"));
    if (!image.save(path, "ICO")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s\n", qPrintable(path));
    return 0;
}
