/*
 * Reads the folder from the environment at each call, makes it with its parents, and overwrites an
 * earlier picture of the same name.
 */
#include "support/shots.h"

#include <QDir>

#include <cstdlib>

namespace zelvo::test {

void keep_shot(const QImage& image, const QString& name) {
    const char* folder = std::getenv("ZELVO_SHOT_DIR");
    if (!folder) return;
    QDir().mkpath(QString::fromUtf8(folder));
    image.save(QDir(QString::fromUtf8(folder)).filePath(name + QStringLiteral(".png")));
}

}  // namespace zelvo::test
