#pragma once

#include "utils/constants.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The signature check of an update package, fed with its bytes in order as they arrive.
//
// What is signed (Ed25519ph, the 64 raw bytes of libsodium's crypto_sign_final_create) is the
// package's digest list, not the package itself: the bytes are cut into pieces of CHUNK_BYTES
// (the last one shorter, none for an empty package) and the message is
//   "zelvo-update-package-v1" and a zero byte,
//   the package size as 8 bytes little-endian, CHUNK_BYTES as 4 bytes little-endian,
//   then the SHA-256 of each piece in order.
// The pieces are hashed on a few threads of their own while the download goes on: one SHA-512
// over the whole package (what Ed25519ph alone would hash) runs slower than a fast download
// arrives, and nothing may be unpacked before the check has passed. At most eight pieces wait.
class PackageSignature {
public:
    static constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 20;

    PackageSignature();
    // A check never finished (a failed download) is abandoned.
    ~PackageSignature();
    PackageSignature(const PackageSignature&) = delete;
    PackageSignature& operator=(const PackageSignature&) = delete;

    // Waits only when every piece buffer is still being hashed, so what is held stays bounded.
    void update(const unsigned char* bytes, std::size_t count);
    void update(std::string_view bytes) {
        update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    // The next count bytes were appended to the package's file: the hashing threads read them back
    // (from the page cache), so that the thread writing the file copies nothing more. A check is
    // fed either this way, from one file open for reading from its start, or with update().
    void update_written(int file, std::size_t count);

    // These end the feeding: nothing may be added afterwards.
    // True when the bytes fed match the signature under the key.
    bool verify(std::string_view signature, const UpdatePublicKey& key);
    // The signature of the bytes fed; for whoever publishes packages (the demo, tests).
    std::string sign(const std::array<unsigned char, 64>& secret_key);

private:
    // The signed message; none when a piece could not be hashed.
    std::optional<std::string> finish();

    struct Hashing;
    std::unique_ptr<Hashing> hashing_;
};

}  // namespace zelvo
