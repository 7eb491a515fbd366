/*
 * Seals short texts with libsodium's secretbox under a key kept in a file, and opens them again.
 * The constructor only initialises libsodium; the first call that needs the key reads the file, or
 * makes it, and caches the result in key_. mutex_ is held while the key is loaded and used, so two
 * threads cannot both load it. A value without the prefix passes through unprotect without the key
 * file being touched. The destructor wipes the cached key.
 */
#include "utils/secret_protector.h"

#include "utils/app_paths.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

// The header writes the key length as a plain 32 and does not include sodium.h; this ties the two
// together, since secretbox reads that many bytes from the array.
static_assert(crypto_secretbox_KEYBYTES == 32);

constexpr int BASE64_VARIANT = sodium_base64_VARIANT_ORIGINAL;

std::string os_error(const std::string& what, const fs::path& file) {
    return what + " " + file.string() + ": " + std::strerror(errno);
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped, and an
// interrupting signal is no failure. A result of 0 counts as failure, or the loop could spin for
// ever.
bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// False when there is no key file yet.
template <typename Key>
bool read_key(const fs::path& file, Key& key) {
    // With O_NOFOLLOW a symbolic link at this path fails with ELOOP, not ENOENT, so it is reported
    // and not taken for a missing key.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throw SecretError(os_error("Cannot open key file", file));
    }
    // One byte more than a key, to tell a longer file from a good one.
    unsigned char buffer[sizeof(Key) + 1];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Built before close, which may overwrite errno.
            const std::string message = os_error("Cannot read key file", file);
            ::close(fd);
            throw SecretError(message);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // got is at most 33, which stands for any longer file; an empty or short one ends below 32.
    // Throwing, and not returning false, keeps key() from treating a damaged file as a missing
    // one.
    if (got != sizeof(Key)) {
        sodium_memzero(buffer, sizeof buffer);
        throw SecretError("Key file " + file.string() + " is damaged");
    }
    std::memcpy(key.data(), buffer, sizeof(Key));
    sodium_memzero(buffer, sizeof buffer);
    return true;
}

// Written under a temporary name and linked into place, so the key file is never seen half-written
// and a key another process made first is never replaced.
void write_new_key(const fs::path& file, std::size_t key_size) {
    // mkostemp needs the six X at the end and overwrites them in place. The temporary file sits
    // beside the key file because a hard link cannot cross file systems.
    std::string temp = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) throw SecretError(os_error("Cannot create key file", file));
    std::vector<unsigned char> key(key_size);
    randombytes_buf(key.data(), key.size());
    // The bytes must be on disk before the final name appears, or a power cut could leave an empty
    // key file under it.
    const bool written = write_all(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    sodium_memzero(key.data(), key.size());
    const int saved_errno = errno;
    ::close(fd);
    if (!written) {
        errno = saved_errno;
        const std::string message = os_error("Cannot write key file", file);
        ::unlink(temp.c_str());
        throw SecretError(message);
    }
    // EEXIST means that another process linked its key first. That key stands, this one is
    // discarded, and key() reads back whichever is in place.
    if (::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
        const std::string message = os_error("Cannot create key file", file);
        ::unlink(temp.c_str());
        throw SecretError(message);
    }
    ::unlink(temp.c_str());
}

}  // namespace

SecretProtector::SecretProtector(std::optional<fs::path> key_dir) : key_dir_(std::move(key_dir)) {
    // sodium_init returns 1 when it has already run, so further protectors can be built; only a
    // negative result is a failure.
    if (sodium_init() < 0) throw SecretError("libsodium could not be initialised");
}

SecretProtector::~SecretProtector() {
    if (key_) sodium_memzero(key_->data(), key_->size());
}

fs::path SecretProtector::key_file() const {
    return (key_dir_ ? *key_dir_ : data_dir()) / fs::path(KEY_FILE_NAME);
}

const SecretProtector::Key& SecretProtector::key() const {
    if (key_) return *key_;
    // Permissions are set only on a folder made here; one that already exists keeps its own.
    if (key_dir_ && !fs::is_directory(*key_dir_)) {
        fs::create_directories(*key_dir_);
        fs::permissions(*key_dir_, fs::perms::owner_all, fs::perm_options::replace);
    }
    const fs::path file = key_file();
    Key key{};
    if (!read_key(file, key)) {
        write_new_key(file, key.size());
        // Read back from the file, not handed over by write_new_key, because the file may hold the
        // key of another process.
        if (!read_key(file, key)) throw SecretError("Key file " + file.string() + " vanished after creation");
    } else {
        make_private(file);
    }
    key_ = key;
    sodium_memzero(key.data(), key.size());
    return *key_;
}

bool SecretProtector::is_protected(std::string_view stored) { return stored.starts_with(PREFIX); }

std::string SecretProtector::protect(std::string_view clear) const {
    // Laid out as nonce, tag and ciphertext, 24 + 16 + n bytes: a 10-byte password gives 50 bytes,
    // which become 68 Base64 characters after the prefix.
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    {
        std::lock_guard lock(mutex_);
        crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(clear.data()),
                              clear.size(), nonce, key().data());
    }
    std::string base64(sodium_base64_encoded_len(sealed.size(), BASE64_VARIANT), '\0');
    sodium_bin2base64(base64.data(), base64.size(), sealed.data(), sealed.size(), BASE64_VARIANT);
    base64.pop_back();  // the terminating NUL
    return std::string(PREFIX) + base64;
}

std::optional<std::string> SecretProtector::unprotect(std::string_view stored) const {
    if (!is_protected(stored)) return std::string(stored);
    const std::string_view base64 = stored.substr(PREFIX.size());
    // An upper bound, as 4 characters give at most 3 bytes: 68 characters reserve 54 bytes for the
    // 50 they hold. sealed_size receives the real count.
    std::vector<unsigned char> sealed(base64.size() / 4 * 3 + 3);
    std::size_t sealed_size = 0;
    const char* end = nullptr;
    // No characters are set to be skipped, so a blank or line break stops the decoder early and
    // the test of end refuses the value. The minimum size keeps the subtraction of the tag length
    // below from wrapping round.
    if (sodium_base642bin(sealed.data(), sealed.size(), base64.data(), base64.size(), nullptr, &sealed_size, &end,
                          BASE64_VARIANT) != 0 ||
        end != base64.data() + base64.size() ||
        sealed_size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    const unsigned char* nonce = sealed.data();
    const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
    const std::size_t box_size = sealed_size - crypto_secretbox_NONCEBYTES;
    std::string clear(box_size - crypto_secretbox_MACBYTES, '\0');
    std::lock_guard lock(mutex_);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), box, box_size, nonce,
                                   key().data()) != 0) {
        return std::nullopt;
    }
    return clear;
}

}  // namespace zelvo
