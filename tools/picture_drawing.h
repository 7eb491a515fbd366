#pragma once

// What the picture-drawing programs share: a round-capped pen, saving one drawing as a transparent
// PNG, and the program's frame (offscreen, one argument: the folder to write into).

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace zelvo::tools {

inline QPen round_pen(const QColor& colour, qreal width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

inline bool save_picture(const QDir& folder, const char* name, QSize size,
                         const std::function<void(QPainter&)>& draw) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
    }
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Runs draw_all(folder) for "PROGRAM FOLDER"; its result (all written) becomes the exit status.
inline int run_drawing_program(int argc, char** argv, const std::function<bool(const QDir&)>& draw_all) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    return draw_all(QDir(QString::fromLocal8Bit(argv[1]))) ? 0 : 1;
}

}  // namespace zelvo::tools
