#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zelvo::picture_formats {

// The formats providers send logos and posters in that Qt decodes only through a plugin packaged
// apart from its own libraries, missing from `supported` (the image reader's formats, lower case).
QStringList missing(const QList<QByteArray>& supported);

// False for a JPEG or PNG file that ends before its picture does (a JPEG without its end marker, a PNG
// without its last chunk), as a write cut short leaves it: Qt decodes such a file into a picture grey
// below the cut. Every other file counts as whole; whether it decodes at all is the decoder's to say.
bool whole(const QByteArray& bytes);

// One line for the log and the console that names the missing formats and the Debian packages that
// bring them; empty when none is missing.
QString warning(const QStringList& missing_formats);

}  // namespace zelvo::picture_formats
