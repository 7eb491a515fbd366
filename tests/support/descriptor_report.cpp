/*
 * Reads back the two lines of a descriptor report, taking what follows the colon in each.
 */
#include "support/descriptor_report.h"

#include "support/test_env.h"

#include <sstream>

namespace zelvo::test {

DescriptorReport read_descriptor_report(const std::filesystem::path& file) {
    std::istringstream lines(read_file(file));
    std::string open;
    std::string ignored;
    std::getline(lines, open);
    std::getline(lines, ignored);
    DescriptorReport out;
    out.descriptors = open.substr(open.find(':') + 1);
    if (!out.descriptors.empty() && out.descriptors[0] == ' ') out.descriptors.erase(0, 1);
    // The mask is hexadecimal. With the second line missing, stoull throws instead of reporting an
    // empty mask.
    out.ignored = std::stoull(ignored.substr(ignored.find(':') + 1), nullptr, 16);
    return out;
}

}  // namespace zelvo::test
