#include "core/update/package_signature.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zelvo {
namespace {

constexpr char MESSAGE_TAG[] = "zelvo-update-package-v1";  // the zero byte after it is signed too
constexpr std::size_t DIGEST_BYTES = 32;
using Digest = std::array<unsigned char, DIGEST_BYTES>;

// OpenSSL's SHA-256 uses the processor's SHA instructions where it has them (over 1.5 GB/s a core).
bool sha256(const unsigned char* bytes, std::size_t count, Digest& digest) {
    unsigned int size = 0;
    return EVP_Digest(bytes, count, digest.data(), &size, EVP_sha256(), nullptr) == 1 && size == DIGEST_BYTES;
}

// A piece read back from the file in small reads, each hashed while it is still in the cache.
bool sha256_of_file(int file, std::uint64_t offset, std::size_t count, Digest& digest) {
    constexpr std::size_t READ_BYTES = std::size_t{64} << 10;
    thread_local std::vector<unsigned char> buffer(READ_BYTES);
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
    while (count > 0) {
        const ssize_t got = ::pread(file, buffer.data(), std::min(count, READ_BYTES), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // the file ends before the bytes it was told of
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) return false;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    unsigned int size = 0;
    return EVP_DigestFinal_ex(context.get(), digest.data(), &size) == 1 && size == DIGEST_BYTES;
}

// Ed25519ph over the signed message, ready to create or check the signature.
crypto_sign_state signing_state(const std::string& message) {
    crypto_sign_state state;
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return state;
}

void append_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

// Pieces go round a ring of slots; a slot handed to the hashing threads comes back once its digest
// is stored. A download faster than all of them waits for a free slot. Bytes fed in memory are
// copied into the slot's buffer; bytes written to a file are read back from it by the hashing
// thread, and then no slot holds a buffer.
struct PackageSignature::Hashing {
    static constexpr std::size_t BUFFERS = 8;

    Hashing() : buffers(BUFFERS), sizes(BUFFERS, 0), starts(BUFFERS, 0), busy(BUFFERS, false) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned count = std::min(4u, cores);
        for (unsigned i = 0; i < count; ++i) threads.emplace_back([this] { hash_pieces(); });
    }
    ~Hashing() {
        {
            const std::lock_guard lock(mutex);
            ended = true;
        }
        work_cv.notify_all();
        for (std::thread& thread : threads) thread.join();
    }

    // Before a new piece: waits until its slot is free again.
    void wait_for_slot() {
        if (used > 0) return;
        std::unique_lock lock(mutex);
        free_cv.wait(lock, [&] { return !busy[handed % BUFFERS]; });
    }

    // The buffer for the piece being copied in.
    std::vector<unsigned char>& filling() {
        wait_for_slot();
        std::vector<unsigned char>& buffer = buffers[handed % BUFFERS];
        if (buffer.empty()) buffer.resize(CHUNK_BYTES);
        return buffer;
    }

    void hand_over() {
        {
            const std::lock_guard lock(mutex);
            const std::size_t slot = handed % BUFFERS;
            sizes[slot] = used;
            starts[slot] = total - used;  // total already counts the piece
            busy[slot] = true;
            digests.emplace_back();
            ++handed;
        }
        used = 0;
        work_cv.notify_one();
    }

    void hash_pieces() {
        for (;;) {
            std::size_t piece = 0;
            {
                std::unique_lock lock(mutex);
                work_cv.wait(lock, [&] { return ended || taken < handed; });
                if (taken == handed) return;  // ended with nothing left
                piece = taken++;
            }
            // The slot is this thread's own until it is marked free.
            const std::size_t slot = piece % BUFFERS;
            Digest digest{};
            const bool hashed_well = file >= 0 ? sha256_of_file(file, starts[slot], sizes[slot], digest)
                                               : sha256(buffers[slot].data(), sizes[slot], digest);
            {
                const std::lock_guard lock(mutex);
                digests[piece] = digest;
                if (!hashed_well) failed = true;
                busy[slot] = false;
                ++hashed;
            }
            free_cv.notify_all();
        }
    }

    // Waits for every piece handed over to be hashed.
    void drain() {
        std::unique_lock lock(mutex);
        free_cv.wait(lock, [&] { return hashed == handed; });
    }

    std::vector<std::vector<unsigned char>> buffers;
    std::vector<std::size_t> sizes;
    std::vector<std::uint64_t> starts;  // where each piece begins in the package
    std::vector<bool> busy;
    std::vector<Digest> digests;  // by piece
    std::size_t used = 0;  // bytes in the piece being filled; the feeding thread's own
    std::uint64_t total = 0;  // the feeding thread's own
    bool finished = false;
    int file = -1;  // set before the first piece is handed over, when the bytes are read back
    std::mutex mutex;
    std::condition_variable work_cv;
    std::condition_variable free_cv;
    std::size_t handed = 0;
    std::size_t taken = 0;
    std::size_t hashed = 0;
    bool ended = false;
    bool failed = false;  // a piece could not be hashed: nothing verifies
    std::vector<std::thread> threads;
};

PackageSignature::PackageSignature() : hashing_(std::make_unique<Hashing>()) {}

PackageSignature::~PackageSignature() = default;

void PackageSignature::update(const unsigned char* bytes, std::size_t count) {
    Hashing& h = *hashing_;
    if (h.finished) throw std::logic_error("package bytes added after the check");
    if (h.file >= 0) throw std::logic_error("package fed from two places");
    while (count > 0) {
        std::vector<unsigned char>& buffer = h.filling();
        const std::size_t taken = std::min(count, CHUNK_BYTES - h.used);
        std::memcpy(buffer.data() + h.used, bytes, taken);
        h.used += taken;
        h.total += taken;
        bytes += taken;
        count -= taken;
        if (h.used == CHUNK_BYTES) h.hand_over();
    }
}

void PackageSignature::update_written(int file, std::size_t count) {
    Hashing& h = *hashing_;
    if (h.finished) throw std::logic_error("package bytes added after the check");
    if (h.file != file && (h.file >= 0 || h.total > 0)) throw std::logic_error("package fed from two places");
    if (h.file < 0) h.file = file;  // before the first hand-over; the hashing threads read it after one
    while (count > 0) {
        h.wait_for_slot();
        const std::size_t taken = std::min(count, CHUNK_BYTES - h.used);
        h.used += taken;
        h.total += taken;
        count -= taken;
        if (h.used == CHUNK_BYTES) h.hand_over();
    }
}

std::optional<std::string> PackageSignature::finish() {
    Hashing& h = *hashing_;
    if (h.finished) throw std::logic_error("package check finished twice");
    h.finished = true;
    if (h.used > 0) h.hand_over();
    h.drain();
    if (h.failed) return std::nullopt;
    std::string message(MESSAGE_TAG, sizeof(MESSAGE_TAG));
    append_le(message, h.total, 8);
    append_le(message, CHUNK_BYTES, 4);
    for (const Digest& digest : h.digests) message.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    return message;
}

bool PackageSignature::verify(std::string_view signature, const UpdatePublicKey& key) {
    const std::optional<std::string> message = finish();
    if (!message || signature.size() != crypto_sign_BYTES) return false;
    crypto_sign_state state = signing_state(*message);
    return crypto_sign_final_verify(&state, reinterpret_cast<const unsigned char*>(signature.data()), key.data()) == 0;
}

std::string PackageSignature::sign(const std::array<unsigned char, 64>& secret_key) {
    const std::optional<std::string> message = finish();
    if (!message) throw std::runtime_error("the package could not be hashed");
    crypto_sign_state state = signing_state(*message);
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr, secret_key.data());
    return signature;
}

}  // namespace zelvo
