#pragma once

#include <QString>

#include <string_view>

namespace zelvo {

// One whole line on standard output, flushed; lines from several threads never mix.
void print_line(std::string_view text);
void print_line(const QString& text);

}  // namespace zelvo
