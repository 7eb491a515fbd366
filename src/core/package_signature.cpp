#include "core/package_signature.h"

// Only the low-level SHA-512 calls give the chaining value that libsodium is handed below.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zelvo {
namespace {

constexpr std::size_t BLOCK_BYTES = 128;

// libsodium's Ed25519ph state is its SHA-512 state: the chaining value, the bit count (count[1]
// the low word, count[0] the high one) and the bytes of a block not yet hashed. A state whose
// count is a whole number of blocks holds nothing in buf, so the chaining value and the count are
// all it needs. Should libsodium ever read its state differently, the prehash comes out wrong and
// every signature fails: a faulty hand-over refuses packages, it never accepts one.
static_assert(std::is_same_v<crypto_sign_state, crypto_sign_ed25519ph_state>);
static_assert(sizeof(crypto_sign_state) == sizeof(crypto_hash_sha512_state));
static_assert(sizeof(crypto_hash_sha512_state) == 8 * 8 + 2 * 8 + BLOCK_BYTES);
static_assert(std::is_same_v<std::remove_all_extents_t<decltype(crypto_hash_sha512_state::state)>, std::uint64_t>);
static_assert(sizeof(crypto_hash_sha512_state::state) == 8 * sizeof(std::uint64_t));
static_assert(std::is_same_v<std::remove_all_extents_t<decltype(crypto_hash_sha512_state::count)>, std::uint64_t>);
static_assert(sizeof(crypto_hash_sha512_state::count) == 2 * sizeof(std::uint64_t));
static_assert(sizeof(SHA512_CTX::h) == sizeof(crypto_hash_sha512_state::state));
static_assert(sizeof(SHA512_CTX::h[0]) == sizeof(std::uint64_t));
static_assert(SHA512_CBLOCK == BLOCK_BYTES);

}  // namespace

// OpenSSL is given whole blocks only, so that its chaining value stands for exactly `blocks`
// blocks; the bytes of a block not yet complete wait in `tail`.
struct PackageSignature::Prehash {
    SHA512_CTX sha;
    std::uint64_t blocks = 0;
    unsigned char tail[BLOCK_BYTES];
    std::size_t tail_size = 0;

    void hash_blocks(const unsigned char* bytes, std::size_t count) {
        SHA512_Update(&sha, bytes, count * BLOCK_BYTES);
        blocks += count;
    }
};

PackageSignature::PackageSignature() : prehash_(std::make_unique<Prehash>()) { SHA512_Init(&prehash_->sha); }

PackageSignature::~PackageSignature() = default;

void PackageSignature::update(const unsigned char* bytes, std::size_t count) {
    if (count == 0) return;
    Prehash& p = *prehash_;
    if (p.tail_size > 0) {
        const std::size_t taken = std::min(count, BLOCK_BYTES - p.tail_size);
        std::memcpy(p.tail + p.tail_size, bytes, taken);
        p.tail_size += taken;
        bytes += taken;
        count -= taken;
        if (p.tail_size < BLOCK_BYTES) return;
        p.hash_blocks(p.tail, 1);
        p.tail_size = 0;
    }
    p.hash_blocks(bytes, count / BLOCK_BYTES);
    p.tail_size = count % BLOCK_BYTES;
    std::memcpy(p.tail, bytes + count - p.tail_size, p.tail_size);
}

bool PackageSignature::verify(std::string_view signature, const UpdatePublicKey& key) const {
    if (signature.size() != crypto_sign_BYTES) return false;
    const Prehash& p = *prehash_;
    crypto_sign_state state;
    crypto_sign_init(&state);
    for (std::size_t i = 0; i < 8; ++i) state.hs.state[i] = p.sha.h[i];
    state.hs.count[1] = p.blocks << 10;  // the bits of the blocks hashed: blocks * 128 * 8
    state.hs.count[0] = p.blocks >> 54;
    crypto_sign_update(&state, p.tail, p.tail_size);
    return crypto_sign_final_verify(&state, reinterpret_cast<const unsigned char*>(signature.data()), key.data()) == 0;
}

}  // namespace zelvo
