/*
 * Feeds package bytes piece by piece to a PackageSignature, from memory or through a file
 * descriptor, and asks verify() once at the end whether a signature fits them under a given key.
 * SigningKey::sign makes the signatures, and one test rebuilds the signed message with libsodium
 * alone, so that signing and checking cannot change together unnoticed. Test sizes cluster around
 * CHUNK, because a digest is taken for each piece of that size and a mistake would show at its
 * edges.
 */
#include "core/update/package_signature.h"

#include "support/update_package.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using zelvo::PackageSignature;
using zelvo::UpdatePublicKey;
using zelvo::test::SigningKey;

namespace {

// The seed fixes the content, so a failing size fails again with the same bytes. The cast keeps
// the low eight bits of each number drawn.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

constexpr std::size_t CHUNK = PackageSignature::CHUNK_BYTES;

enum class Feeding { in_memory, read_back };

// The bytes fed in pieces of the given sizes, taken in turn, so that the hashed pieces are cut at
// every place; handed over in memory or written to a file first and read back from it.
bool verify(const std::string& bytes, const std::vector<std::size_t>& pieces, const std::string& signature,
            const UpdatePublicKey& key, Feeding feeding = Feeding::in_memory) {
    // The flush matters: update_written reads through the descriptor, which does not see bytes
    // still in the stream's own buffer.
    std::FILE* file = nullptr;
    if (feeding == Feeding::read_back) {
        file = std::tmpfile();
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0)
            ADD_FAILURE() << "cannot write the package file";
    }
    bool verified = false;
    {
        // The inner block destroys the check before the file is closed, so the descriptor stays
        // open for as long as the check lives.
        PackageSignature check;
        std::size_t at = 0;
        for (std::size_t turn = 0; at < bytes.size(); ++turn) {
            // The sizes repeat in a circle and the last piece is cut to what is left: 300 bytes
            // with {127, 1, 129} arrive as 127, 1, 129 and 43. Empty input skips the loop, so
            // verify() is then asked without any update before it.
            const std::size_t count = std::min(pieces[turn % pieces.size()], bytes.size() - at);
            // Only a count is handed over, no offset. The check has to keep its own place in the
            // file, since the descriptor's position is at the end after the writing.
            if (file)
                check.update_written(::fileno(file), count);
            else
                check.update(reinterpret_cast<const unsigned char*>(bytes.data()) + at, count);
            at += count;
        }
        verified = check.verify(signature, key);
    }
    if (file) std::fclose(file);
    return verified;
}

// Ed25519ph over the bytes themselves.
std::string signed_directly(const SigningKey& key, const std::string& bytes) {
    crypto_sign_state state;
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string signature(crypto_sign_BYTES, '\0');
    // The null is for the signature's length, which is not needed because it is fixed at
    // crypto_sign_BYTES.
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr, key.secret_key.data());
    return signature;
}

// The first piecing is larger than any size tested, so everything comes in one call. The last
// mixes tiny pieces with one just under a megabyte, so cuts drift across the CHUNK edges; the
// tampering tests use that one.
const std::vector<std::vector<std::size_t>> PIECINGS = {
    {std::size_t{1} << 30}, {1}, {127, 1, 129}, {8192}, {3, 250, 128, 1000003}};

}  // namespace

class PackageSignatureTest : public testing::Test {
protected:
    // sodium_init gives 1 when the library is already set up, as in every test after the first,
    // and -1 on failure, hence the comparison with 0.
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
    SigningKey key = SigningKey::generate();
};

TEST_F(PackageSignatureTest, SignedBytesVerifyHoweverTheyArrive) {
    // 20 * CHUNK + 5 makes twenty whole pieces and a last one of 5 bytes; 0 makes none at all.
    const std::size_t sizes[] = {0, 1, 129, CHUNK - 1, CHUNK, CHUNK + 1, 3 * CHUNK + 77, 20 * CHUNK + 5};
    for (const std::size_t size : sizes) {
        const std::string bytes = random_bytes(size, static_cast<unsigned>(size));
        const std::string signature = key.sign(bytes);
        for (const auto& pieces : PIECINGS) {
            // A byte at a time through megabytes is slow and shows nothing more.
            if (size > 4096 && pieces.front() == 1) continue;
            SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << pieces.front());
            EXPECT_TRUE(verify(bytes, pieces, signature, key.public_key));
            EXPECT_TRUE(verify(bytes, pieces, signature, key.public_key, Feeding::read_back));
        }
    }
}

TEST_F(PackageSignatureTest, AnyChangeOrAnotherKeyFails) {
    const SigningKey other = SigningKey::generate();
    const std::size_t sizes[] = {1, 129, CHUNK, CHUNK + 5, 3 * CHUNK};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = random_bytes(size, static_cast<unsigned>(size) + 1);
        const std::string signature = key.sign(bytes);
        // First, middle and last byte; at size 1 all three are the same one.
        for (const std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
            std::string changed = bytes;
            changed[at] = static_cast<char>(changed[at] ^ 0x01);
            EXPECT_FALSE(verify(changed, PIECINGS.back(), signature, key.public_key)) << "byte " << at;
            std::string bad_signature = signature;
            // The offset is folded into the signature's 64 bytes: 1048575, the last byte of a
            // megabyte, becomes 63.
            bad_signature[at % signature.size()] = static_cast<char>(bad_signature[at % signature.size()] ^ 0x80);
            EXPECT_FALSE(verify(bytes, PIECINGS.back(), bad_signature, key.public_key)) << "signature byte " << at;
        }
        EXPECT_FALSE(verify(bytes + "x", PIECINGS.back(), signature, key.public_key)) << "a byte more";
        EXPECT_FALSE(verify(bytes.substr(0, size - 1), PIECINGS.back(), signature, key.public_key)) << "a byte less";
        EXPECT_FALSE(verify(bytes, PIECINGS.back(), signature, other.public_key)) << "another key";
        // Only 3 * CHUNK gets here. The swapped package has the same size and the same set of
        // digests, so only their order can give it away.
        if (size >= 2 * CHUNK) {
            const std::string swapped = bytes.substr(CHUNK, CHUNK) + bytes.substr(0, CHUNK) + bytes.substr(2 * CHUNK);
            EXPECT_FALSE(verify(swapped, PIECINGS.back(), signature, key.public_key)) << "two pieces swapped";
        }
        EXPECT_FALSE(verify(bytes, PIECINGS.back(), other.sign(bytes), key.public_key)) << "signed by another key";
        // The length must be exactly 64: 63 and 65 both fail, even though the longer one begins
        // with the right signature.
        EXPECT_FALSE(verify(bytes, PIECINGS.back(), signature.substr(0, 63), key.public_key)) << "signature short";
        EXPECT_FALSE(verify(bytes, PIECINGS.back(), signature + "x", key.public_key)) << "signature long";
    }
}

// The signed message built here from its description, with libsodium alone: a publisher following
// it signs what the installer accepts.
TEST_F(PackageSignatureTest, TheMessageIsTheTaggedSizeAndTheDigestsOfTheMegabytePieces) {
    // The description's piece size, not the class's constant: a change to either shows here.
    constexpr std::size_t MEGABYTE = std::size_t{1} << 20;
    const std::size_t sizes[] = {0, 1, MEGABYTE - 1, MEGABYTE, MEGABYTE + 1, 3 * MEGABYTE + 77};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = random_bytes(size, static_cast<unsigned>(size) + 2);
        std::string message("zelvo-update-package-v1", 24);  // with its zero byte
        // The size goes in as eight bytes, lowest first: 1048577 is 0x100001 and becomes 01 00 10
        // 00 00 00 00 00.
        for (int i = 0; i < 8; ++i) message.push_back(static_cast<char>((std::uint64_t{size} >> (8 * i)) & 0xff));
        // The piece size in four bytes, lowest first: 0x00100000 is 1048576. With the tag and the
        // size, an empty package's message is these 36 bytes alone.
        for (const char byte : {'\x00', '\x00', '\x10', '\x00'}) message.push_back(byte);
        // A short last piece is hashed at its own length, without padding: 3 * MEGABYTE + 77 gives
        // four digests, the last over 77 bytes.
        for (std::size_t at = 0; at < size; at += MEGABYTE) {
            unsigned char digest[crypto_hash_sha256_BYTES];
            crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                               std::min(MEGABYTE, size - at));
            message.append(reinterpret_cast<const char*>(digest), sizeof(digest));
        }
        crypto_sign_state state;
        crypto_sign_init(&state);
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                                 key.secret_key.data());
        EXPECT_TRUE(verify(bytes, {8192}, signature, key.public_key));
        EXPECT_EQ(key.sign(bytes), signature);  // Ed25519 signatures are deterministic
        // The package bytes signed directly are not what is checked.
        EXPECT_FALSE(verify(bytes, {8192}, signed_directly(key, bytes), key.public_key));
    }
}

// Nothing is asserted: the check goes out of scope after twelve megabytes without verify(), and
// the test passes when its destructor returns.
TEST_F(PackageSignatureTest, ACheckAbandonedMidwayEnds) {
    const std::string bytes = random_bytes(12 * 1024 * 1024 + 3, 5);
    PackageSignature check;
    check.update(bytes);
}

TEST_F(PackageSignatureTest, AFileShorterThanToldFails) {
    const std::string bytes = random_bytes(CHUNK + 10, 6);
    const std::string signature = key.sign(bytes);
    std::FILE* file = std::tmpfile();
    ASSERT_TRUE(file);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size() - 1, file), bytes.size() - 1);
    ASSERT_EQ(std::fflush(file), 0);
    PackageSignature check;
    // The file holds one byte less than the count given here, while the signature fits the full
    // bytes. The short read has no result of its own to look at and must come out as a failed
    // verify().
    check.update_written(::fileno(file), bytes.size());
    EXPECT_FALSE(check.verify(signature, key.public_key));
    std::fclose(file);
}
