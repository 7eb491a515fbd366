/*
 * Supplies a network address, a stored random key and the system's names as text. The address is
 * settled at the first call and held in memory, whereas the key is read from its file on each
 * call. When that file is missing or malformed, a new key is made, written through a temporary
 * file and returned.
 */
#include "utils/device_info.h"

#include "utils/app_paths.h"

#include <QNetworkInterface>

#include <sodium.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <cctype>
#include <stdexcept>
#include <fstream>
#include <mutex>
#include <sys/utsname.h>
#include <unistd.h>

namespace zelvo {
namespace {

// Returns 0 for text that is not six hex parts of at most ff, which read_node takes as no address.
// "02:00:00:00:00:01" gives 0x020000000001.
std::uint64_t parse_hardware_address(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6) return 0;
    std::uint64_t node = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint byte = part.toUInt(&ok, 16);
        if (!ok || byte > 0xff) return 0;
        node = (node << 8) | byte;
    }
    return node;
}

std::uint64_t read_node() {
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) continue;
        if (const std::uint64_t node = parse_hardware_address(iface.hardwareAddress()); node != 0) return node;
    }
    std::array<unsigned char, 6> bytes{};
    // sodium_init returns 1 when it has already run, so only a negative result is a failure; the
    // address is then the multicast bit alone.
    if (sodium_init() < 0) return 0x010000000000ULL;
    randombytes_buf(bytes.data(), bytes.size());
    std::uint64_t node = 0;
    for (unsigned char b : bytes) node = (node << 8) | b;
    return node | 0x010000000000ULL;  // multicast bit: marks the address as made up
}

bool is_hex_key(const std::string& text) {
    if (text.size() != 64) return false;
    // The cast matters because isxdigit is undefined for negative char values. Upper-case digits
    // pass too.
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string make_key() {
    std::array<unsigned char, 32> bytes{};
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    randombytes_buf(bytes.data(), bytes.size());
    // sodium_bin2hex also writes a terminating null, so the buffer holds 65 characters and the
    // last is dropped afterwards.
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

}  // namespace

std::string DeviceInfo::format_mac(std::uint64_t node) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned(node >> 40) & 0xff,
                  unsigned(node >> 32) & 0xff, unsigned(node >> 24) & 0xff, unsigned(node >> 16) & 0xff,
                  unsigned(node >> 8) & 0xff, unsigned(node) & 0xff);
    return text;
}

std::string DeviceInfo::get_mac_address() {
    // A local static is initialised once even with several threads, so a random fallback address
    // also stays the same until the program ends.
    static const std::string mac = format_mac(read_node());
    return mac;
}

std::string DeviceInfo::get_device_key() {
    static std::mutex mutex;
    // Without the lock, two threads finding no key could make different ones and write to the same
    // temporary file.
    std::lock_guard lock(mutex);
    const auto path = data_file("device_key");
    {
        std::ifstream in(path);
        std::string stored;
        if (in && std::getline(in, stored) && is_hex_key(stored)) return stored;
    }
    const std::string key = make_key();
    const std::string tmp = path.string() + ".tmp";
    // With O_NOFOLLOW the open fails if the temporary name is a link, and the key is then returned
    // without being saved.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string line = key + "\n";
        // The data is synced before the rename, so the final name never points to a partly written
        // key.
        const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (ok) ::rename(tmp.c_str(), path.c_str());
        else ::unlink(tmp.c_str());
    }
    // Also reached when saving failed: the caller still gets a key, and the next call makes a new
    // one if no valid key is stored.
    return key;
}

std::string DeviceInfo::os_name() {
    struct utsname info {};
    return ::uname(&info) == 0 ? info.sysname : "Linux";
}

std::string DeviceInfo::os_release() {
    struct utsname info {};
    return ::uname(&info) == 0 ? info.release : "";
}

}  // namespace zelvo
