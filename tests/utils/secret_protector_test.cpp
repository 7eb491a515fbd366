#include "utils/secret_protector.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using zelvo::SecretError;
using zelvo::SecretProtector;
using zelvo::test::read_file;
using zelvo::test::TempDir;
using zelvo::test::test_dirs;
using zelvo::test::write_file;

namespace {

std::string decoded_body(const std::string& stored) {
    const std::string base64 = stored.substr(SecretProtector::PREFIX.size());
    std::string bin(base64.size(), '\0');
    std::size_t size = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), base64.data(), base64.size(),
                          nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != base64.data() + base64.size()) {
        return "<not base64>";
    }
    bin.resize(size);
    return bin;
}

}  // namespace

TEST(SecretProtector, RoundTripsAndNeverShowsTheClearText) {
    TempDir keys;
    SecretProtector protector(keys.path());
    const std::string cases[] = {
        "",
        "hunter2",
        "pässwörd ünïcode ☃ 𝄞",
        std::string("with\0nul", 8),
        std::string(SecretProtector::PREFIX) + "looks protected",
        std::string(5000, 'x'),
    };
    for (const std::string& clear : cases) {
        SCOPED_TRACE(clear.substr(0, 40));
        const std::string stored = protector.protect(clear);
        EXPECT_TRUE(SecretProtector::is_protected(stored));
        if (!clear.empty()) {
            EXPECT_EQ(stored.find(clear), std::string::npos);
            EXPECT_EQ(decoded_body(stored).find(clear), std::string::npos);
        }
        EXPECT_EQ(protector.unprotect(stored), clear);
        // A fresh nonce each time: equal passwords do not show as equal stored values.
        EXPECT_NE(protector.protect(clear), stored);
    }
}

TEST(SecretProtector, KeyFileIsMadeOnFirstUseAndPrivate) {
    TempDir keys;
    const fs::path key_dir = keys.path() / "not" / "yet";
    SecretProtector protector(key_dir);
    EXPECT_EQ(protector.key_file(), key_dir / "secret.key");
    EXPECT_FALSE(fs::exists(protector.key_file()));

    const std::string stored = protector.protect("secret");
    ASSERT_TRUE(fs::exists(protector.key_file()));
    EXPECT_TRUE((fs::status(protector.key_file()).permissions() & fs::perms::all) ==
                (fs::perms::owner_read | fs::perms::owner_write));
    EXPECT_EQ(fs::file_size(protector.key_file()), 32u);
    EXPECT_EQ(std::distance(fs::directory_iterator(key_dir), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    // A later run reads the same key; a protector with another key cannot open the value.
    EXPECT_EQ(SecretProtector(key_dir).unprotect(stored), "secret");
    TempDir other;
    EXPECT_EQ(SecretProtector(other.path()).unprotect(stored), std::nullopt);
}

TEST(SecretProtector, DefaultKeyFolderIsTheDataFolder) {
    SecretProtector protector;
    EXPECT_EQ(protector.key_file(), test_dirs().appdata / "Zelvo_Player" / "secret.key");
    const std::string stored = protector.protect("secret");
    EXPECT_TRUE(fs::exists(protector.key_file()));
    EXPECT_EQ(SecretProtector().unprotect(stored), "secret");
}

TEST(SecretProtector, ValuesWithoutThePrefixPassThrough) {
    TempDir keys;
    SecretProtector protector(keys.path());
    for (const char* stored : {"", "plain-password", "zps1", "ZPS1:abc", " zps1:abc"}) {
        EXPECT_EQ(protector.unprotect(stored), stored);
    }
}

TEST(SecretProtector, DamagedValuesDoNotOpen) {
    TempDir keys;
    SecretProtector protector(keys.path());
    const std::string good = protector.protect("secret");
    std::string flipped = good;
    flipped[SecretProtector::PREFIX.size() + 30] = flipped[SecretProtector::PREFIX.size() + 30] == 'A' ? 'B' : 'A';

    const std::pair<const char*, std::string> cases[] = {
        {"prefix only", std::string(SecretProtector::PREFIX)},
        {"not Base64", std::string(SecretProtector::PREFIX) + "%%%%"},
        {"shorter than nonce and tag", std::string(SecretProtector::PREFIX) + "AAAA"},
        {"cut short", good.substr(0, good.size() - 4)},
        {"trailing text", good + "AAAA!"},
        {"one character changed", flipped},
    };
    for (const auto& [name, stored] : cases) {
        EXPECT_EQ(protector.unprotect(stored), std::nullopt) << name;
    }
    EXPECT_EQ(protector.unprotect(good), "secret");
}

TEST(SecretProtector, DamagedKeyFileIsAnError) {
    TempDir keys;
    write_file(keys.path() / "secret.key", "too short");
    SecretProtector protector(keys.path());
    EXPECT_THROW(protector.protect("secret"), SecretError);
    EXPECT_EQ(read_file(keys.path() / "secret.key"), "too short") << "a damaged key is never replaced";

    // A link in place of the key file is not followed.
    TempDir linked;
    TempDir target;
    write_file(target.path() / "key", std::string(32, 'k'));
    fs::create_symlink(target.path() / "key", linked.path() / "secret.key");
    EXPECT_THROW(SecretProtector(linked.path()).protect("secret"), SecretError);
}
