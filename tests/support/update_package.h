#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::test {

// One entry of a generated update archive.
struct PackageEntry {
    enum class Kind { file, folder, link };
    std::string name;     // stored as written: backslashes, "..", drives and all
    std::string content;  // a file's bytes, or a link's target
    unsigned mode = 0644;
    Kind kind = Kind::file;
    int compression_level = -1;  // a file's own; -1: the archive's
    // The system the entry says it was made on, the high byte of "version made by": 3 is Unix.
    unsigned made_on = 3;
    // The external attributes as stored; none: a Unix tool's, the type and mode in the upper half.
    std::optional<std::uint32_t> attributes;
};

// A ZIP archive, in memory. Its entries are made on a Unix system (permission bits and link types
// in them) unless they say otherwise.
std::string make_zip(const std::vector<PackageEntry>& entries, int compression_level = 6);

// An Ed25519 key pair for signing packages in tests and the demo.
struct SigningKey {
    std::array<unsigned char, 32> public_key{};
    std::array<unsigned char, 64> secret_key{};
    static SigningKey generate();
    std::string public_hex() const;
    // The 64 raw bytes of the package signature of the bytes, as the installer checks it.
    std::string sign(const std::string& bytes) const;
};

}  // namespace zelvo::test
