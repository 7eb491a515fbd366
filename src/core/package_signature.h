#pragma once

#include "utils/constants.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace zelvo {

// The Ed25519ph check of bytes fed in order, matching what libsodium's crypto_sign_final_create
// signs. The SHA-512 prehash of the whole 128-byte blocks runs on OpenSSL, about twice as fast as
// libsodium's own, and libsodium carries on from there for the last bytes and the check itself.
class PackageSignature {
public:
    PackageSignature();
    ~PackageSignature();
    PackageSignature(const PackageSignature&) = delete;
    PackageSignature& operator=(const PackageSignature&) = delete;

    void update(const unsigned char* bytes, std::size_t count);
    // True when the bytes fed so far match the signature (64 raw bytes) under the key.
    bool verify(std::string_view signature, const UpdatePublicKey& key) const;

private:
    struct Prehash;
    std::unique_ptr<Prehash> prehash_;
};

}  // namespace zelvo
