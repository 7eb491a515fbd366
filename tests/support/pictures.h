#pragma once

#include <QColor>
#include <QSize>

#include <string>

namespace zelvo::test {

// A picture of one colour as a server sends it: encoded in `format` ("PNG", "JPG").
std::string encoded_picture(QSize size, QColor colour, const char* format);

}  // namespace zelvo::test
