#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zelvo::picture_formats {

// The formats providers send logos and posters in that Qt decodes only through a plugin packaged
// apart from its own libraries, missing from `supported` (the image reader's formats, lower case).
QStringList missing(const QList<QByteArray>& supported);

// One line for the log and the console that names the missing formats and the Debian packages that
// bring them; empty when none is missing.
QString warning(const QStringList& missing_formats);

}  // namespace zelvo::picture_formats
