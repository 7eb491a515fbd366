/*
 * Feeds messages to PackageSignature piece by piece and checks that its verdict depends on the
 * bytes, the signature and the key, but not on where the pieces are cut. The helper verify makes a
 * new checker for each message, passes the pieces to update in order and asks for the verdict once
 * at the end. Random messages are signed with the fixture's key, and a fixed vector ties the
 * result to the standard instead of to the test's own signing code.
 */
#include "core/package_signature.h"

#include "support/update_package.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using zelvo::PackageSignature;
using zelvo::UpdatePublicKey;
using zelvo::test::SigningKey;

namespace {

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// The bytes fed in pieces of the given sizes, taken in turn, so that blocks are cut at every place.
bool verify(const std::string& bytes, const std::vector<std::size_t>& pieces, const std::string& signature,
            const UpdatePublicKey& key) {
    PackageSignature check;
    std::size_t at = 0;
    for (std::size_t turn = 0; at < bytes.size(); ++turn) {
        // The last piece is clipped to what is left: 256 bytes in pieces of 127, 1, 129 arrive as
        // 127, 1, 128. A list with only zeros would loop for ever. Empty input skips the loop, so
        // the verdict is then asked without a single update.
        const std::size_t count = std::min(pieces[turn % pieces.size()], bytes.size() - at);
        check.update(reinterpret_cast<const unsigned char*>(bytes.data()) + at, count);
        at += count;
    }
    return check.verify(signature, key);
}

std::string unhex(const char* hex) {
    std::string out(std::strlen(hex) / 2, '\0');
    // With no end pointer libsodium fails on text it cannot read to the end, so a typing slip in a
    // vector shows here and not as a failed signature.
    EXPECT_EQ(sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex, std::strlen(hex), nullptr,
                             nullptr, nullptr),
              0);
    return out;
}

// SHA-512, the hash under Ed25519ph, works on blocks of 128 bytes. The pieces 127, 1, 129 stop one
// byte short of a block, fill it, then run one byte past the next. The first entry is larger than
// any message here, so the message arrives in one piece.
const std::vector<std::vector<std::size_t>> PIECINGS = {
    {std::size_t{1} << 30}, {1}, {127, 1, 129}, {8192}, {3, 250, 128, 1000003}};

}  // namespace

class PackageSignatureTest : public testing::Test {
protected:
    // sodium_init gives 1 when the library is already set up, so only a negative result is a
    // failure.
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
    SigningKey key = SigningKey::generate();
};

TEST_F(PackageSignatureTest, BytesSignedByLibsodiumVerifyHoweverTheyArrive) {
    const std::size_t sizes[] = {0, 1, 127, 128, 129, 255, 256, 3 * 1024 * 1024 + 77};
    for (const std::size_t size : sizes) {
        const std::string bytes = random_bytes(size, static_cast<unsigned>(size));
        const std::string signature = key.sign(bytes);
        for (const auto& pieces : PIECINGS) {
            // A byte at a time through megabytes is slow and shows nothing more.
            if (size > 4096 && pieces.front() == 1) continue;
            SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << pieces.front());
            EXPECT_TRUE(verify(bytes, pieces, signature, key.public_key));
        }
    }
}

TEST_F(PackageSignatureTest, AnyChangeOrAnotherKeyFails) {
    const SigningKey other = SigningKey::generate();
    const std::size_t sizes[] = {1, 127, 128, 129, 256, 1024 * 1024 + 5};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = random_bytes(size, static_cast<unsigned>(size) + 1);
        const std::string signature = key.sign(bytes);
        for (const std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
            std::string changed = bytes;
            changed[at] = static_cast<char>(changed[at] ^ 0x01);
            EXPECT_FALSE(verify(changed, PIECINGS.back(), signature, key.public_key)) << "byte " << at;
            std::string bad_signature = signature;
            // The position wraps at the signature's 64 bytes: for a message of 127 bytes the
            // places 0, 63 and 126 change signature bytes 0, 63 and 62.
            bad_signature[at % signature.size()] = static_cast<char>(bad_signature[at % signature.size()] ^ 0x80);
            EXPECT_FALSE(verify(bytes, PIECINGS.back(), bad_signature, key.public_key)) << "signature byte " << at;
        }
        EXPECT_FALSE(verify(bytes + "x", PIECINGS.back(), signature, key.public_key)) << "a byte more";
        EXPECT_FALSE(verify(bytes.substr(0, size - 1), PIECINGS.back(), signature, key.public_key)) << "a byte less";
        EXPECT_FALSE(verify(bytes, PIECINGS.back(), signature, other.public_key)) << "another key";
        EXPECT_FALSE(verify(bytes, PIECINGS.back(), other.sign(bytes), key.public_key)) << "signed by another key";
        EXPECT_FALSE(verify(bytes, PIECINGS.back(), signature.substr(0, 63), key.public_key)) << "signature short";
        EXPECT_FALSE(verify(bytes, PIECINGS.back(), signature + "x", key.public_key)) << "signature long";
    }
}

// The published Ed25519ph test vector: the message "abc" under a known key.
TEST_F(PackageSignatureTest, TheStandardTestVectorVerifies) {
    UpdatePublicKey public_key{};
    const std::string key_bytes = unhex("ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf");
    std::copy(key_bytes.begin(), key_bytes.end(), public_key.begin());
    const std::string signature = unhex(
        "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae41"
        "31f85042463c2a355a2003d062adf5aaa10b8c61e636062aaad11c2a26083406");
    for (const auto& pieces : PIECINGS) EXPECT_TRUE(verify("abc", pieces, signature, public_key));
    EXPECT_FALSE(verify("abd", {3}, signature, public_key));
    EXPECT_FALSE(verify("", {3}, signature, public_key));
}
