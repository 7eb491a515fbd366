#pragma once

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelvo {

// A key file that cannot be read, made or used.
class SecretError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps secrets (account passwords) unreadable at rest: authenticated encryption under a random key
// that lives in a private file of this user's data folder. The stored form is PREFIX followed by the
// Base64 of nonce and sealed box; any text without PREFIX is taken to be a value stored in the clear.
// Safe to use from several threads.
class SecretProtector {
public:
    static constexpr std::string_view PREFIX = "zps1:";
    static constexpr std::string_view KEY_FILE_NAME = "secret.key";

    // key_dir: the folder of the key file; the data folder when not given. The key is read, or made,
    // at the first protect or unprotect.
    explicit SecretProtector(std::optional<std::filesystem::path> key_dir = std::nullopt);
    ~SecretProtector();
    SecretProtector(const SecretProtector&) = delete;
    SecretProtector& operator=(const SecretProtector&) = delete;

    // The stored form of clear; a fresh nonce every time. Throws SecretError.
    std::string protect(std::string_view clear) const;

    // The clear text of a stored form; a value without PREFIX as it is; none when a value carrying
    // PREFIX does not open under this key (damaged, or sealed under another key). Throws SecretError
    // when the key file cannot be read or made.
    std::optional<std::string> unprotect(std::string_view stored) const;

    static bool is_protected(std::string_view stored);

    // The key file, whether or not it exists yet.
    std::filesystem::path key_file() const;

private:
    using Key = std::array<unsigned char, 32>;
    const Key& key() const;  // with mutex_ held

    std::optional<std::filesystem::path> key_dir_;
    mutable std::mutex mutex_;
    mutable std::optional<Key> key_;
};

}  // namespace zelvo
