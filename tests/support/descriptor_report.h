#pragma once

#include <filesystem>
#include <string>

namespace zelvo::test {

// What the descriptor_report program wrote: the descriptors it was started with ("0 1 2") and the
// mask of the signals it ignores (bit n - 1 for signal n).
struct DescriptorReport {
    std::string descriptors;
    unsigned long long ignored = 0;
};

DescriptorReport read_descriptor_report(const std::filesystem::path& file);

}  // namespace zelvo::test
