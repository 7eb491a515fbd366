#pragma once

#include <cstdint>
#include <string>

namespace zelvo {

// Names of this machine for the maker's service. Static operations only.
class DeviceInfo {
public:
    DeviceInfo() = delete;

    // Six lower-case hex pairs joined by ":", most significant first; the same text for the whole run.
    static std::string get_mac_address();
    // Formats a 48-bit node number the way get_mac_address does.
    static std::string format_mac(std::uint64_t node);

    // 32 random bytes as hex, made once and kept in the data folder (mode 0600).
    static std::string get_device_key();

    // Operating system name and release from uname ("Linux", "6.1.0-18-amd64").
    static std::string os_name();
    static std::string os_release();
};

}  // namespace zelvo
