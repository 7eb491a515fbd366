/*
 * Settles the service address and the update key, each from an environment variable or else a
 * built-in default. The address is guarded by a mutex because the test setter may replace it at
 * any time; the key is written once under call_once and only read after that.
 */
#include "utils/constants.h"

#include <sodium.h>

#include <cstdlib>
#include <mutex>

namespace zelvo {
namespace {

std::mutex g_service_mutex;
std::once_flag g_update_key_once;
std::optional<UpdatePublicKey> g_update_key;
std::string g_service_url;
// Kept apart from the text because an address of "/" is stripped to an empty string and still
// counts as read.
bool g_service_read = false;

std::string without_trailing_slash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

std::string service_url() {
    std::lock_guard lock(g_service_mutex);
    if (!g_service_read) {
        const char* env = std::getenv("ZELVO_SERVICE_URL");
        g_service_url = without_trailing_slash(env && *env ? env : DEFAULT_SERVICE_URL);
        g_service_read = true;
    }
    return g_service_url;
}

void set_service_url_for_tests(const std::string& url) {
    std::lock_guard lock(g_service_mutex);
    g_service_url = without_trailing_slash(url);
    // Keeps a later service_url call from replacing this address with the environment's.
    g_service_read = true;
}

std::optional<UpdatePublicKey> parse_update_public_key(const std::string& hex) {
    if (hex.size() != 2 * UpdatePublicKey().size()) return std::nullopt;
    UpdatePublicKey key{};
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at a non-hex character without reporting an error, so
    // the length and end position must show that all 64 digits were used.
    if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 ||
        length != key.size() || end != hex.data() + hex.size())
        return std::nullopt;
    return key;
}

std::optional<UpdatePublicKey> update_public_key() {
    std::call_once(g_update_key_once, [] {
        const char* env = std::getenv("ZELVO_UPDATE_PUBLIC_KEY");
        g_update_key = parse_update_public_key(env && *env ? env : UPDATE_PUBLIC_KEY_HEX);
    });
    return g_update_key;
}

}  // namespace zelvo
