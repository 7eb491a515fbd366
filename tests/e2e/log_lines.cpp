/*
 * Helpers for checking a program's log as plain text: one reads the file, the others search the
 * text they are given, so a caller can run several checks on one snapshot.
 */
#include "log_lines.h"

#include "support/test_env.h"

#include <sstream>

namespace zelvo::test {

std::string read_if_there(const std::filesystem::path& file) {
    return std::filesystem::exists(file) ? read_file(file) : std::string();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Stepping one character past each hit counts overlaps: "aa" in "aaa" gives 2.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
}

}  // namespace zelvo::test
