#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::test {

// The file's text, "" while it does not exist (a log the program has not written yet).
std::string read_if_there(const std::filesystem::path& file);
// How often `part` stands in `text`, overlapping ones counted.
std::size_t occurrences(const std::string& text, const std::string& part);
// The lines of `text` that hold `part`, in order.
std::vector<std::string> lines_with(const std::string& text, const std::string& part);

}  // namespace zelvo::test
