#pragma once

#include <QImage>
#include <QString>

namespace zelvo::test {

// With ZELVO_SHOT_DIR set, saves the picture there as <name>.png for a person to look at.
void keep_shot(const QImage& image, const QString& name);

}  // namespace zelvo::test
