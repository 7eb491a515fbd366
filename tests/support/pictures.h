#pragma once

#include <QColor>
#include <QSize>

#include <string>

namespace zelvo::test {

// A picture of one colour as a server sends it: encoded in `format` ("PNG", "JPG").
std::string encoded_picture(QSize size, QColor colour, const char* format);

// The bytes of a PNG picture of one colour, as a provider serves logos and posters.
std::string png_picture(QSize size, QColor colour = QColor(40, 120, 200));

}  // namespace zelvo::test
