/*
 * Checks the identity values taken for this device: the MAC address text, the device key and the
 * OS name. The address and the key are each asked for twice and must not change between calls, and
 * the key is also compared with its file under the test's own data directory.
 */
#include "utils/device_info.h"

#include "utils/constants.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using zelvo::DeviceInfo;

TEST(DeviceInfo, MacAddressTextIsStableLowerHex) {
    const std::string mac = DeviceInfo::get_mac_address();
    EXPECT_TRUE(std::regex_match(mac, std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}"))) << mac;
    EXPECT_EQ(DeviceInfo::get_mac_address(), mac);
    EXPECT_EQ(DeviceInfo::format_mac(0x0a0b0c0d0e0fULL), "0a:0b:0c:0d:0e:0f");
    EXPECT_EQ(DeviceInfo::format_mac(0xffeeddccbbaaULL), "ff:ee:dd:cc:bb:aa");
}

TEST(DeviceInfo, DeviceKeyIsMadeOnceAndKeptPrivate) {
    const std::string key = DeviceInfo::get_device_key();
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(DeviceInfo::get_device_key(), key);
    const auto file = zelvo::test::test_dirs().appdata / "Zelvo_Player" / "device_key";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The mask drops bits such as setuid, and the equality then demands exactly mode 0600: nothing
    // for group or others.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(zelvo::test::read_file(file), key + "\n");
}

TEST(DeviceInfo, OsNameAndRelease) {
    EXPECT_EQ(DeviceInfo::os_name(), "Linux");
    EXPECT_FALSE(DeviceInfo::os_release().empty());
    EXPECT_STREQ(zelvo::APP_VERSION, "1.0.4");
}
