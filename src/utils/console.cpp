#include "utils/console.h"

#include <cstdio>
#include <string>

namespace zelvo {

void print_line(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    // One fwrite per line: stdio locks the stream for the call.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void print_line(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    print_line(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace zelvo
