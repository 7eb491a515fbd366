/*
 * Checks where the application keeps its files and that those folders are open to their owner
 * alone, then how the service address is read. The paths come from environment variables and the
 * test directories. The service address is remembered by the process after its first read, so that
 * test depends on nothing having read it earlier.
 */
#include "utils/app_paths.h"

#include "utils/constants.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using zelvo::test::ScopedEnv;
using zelvo::test::test_dirs;

TEST(AppPaths, DataFolderUnderAppdataIsPrivate) {
    const fs::path dir = zelvo::data_dir();
    EXPECT_EQ(dir, test_dirs().appdata / "Zelvo_Player");
    // The mask keeps only the nine read, write and execute bits, so other mode bits do not matter.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(zelvo::data_file("zelvo_player.db"), dir / "zelvo_player.db");
    EXPECT_EQ(zelvo::image_cache_dir(), dir / "cache" / "images");
}

TEST(AppPaths, WithoutAppdataTheDataHomeIsUsed) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnv appdata("APPDATA", value);
        EXPECT_EQ(zelvo::data_dir(), test_dirs().root / "xdg" / "Zelvo_Player");
    }
}

TEST(AppPaths, PrivateTempFolderRefusesLinksAndStrangers) {
    const auto dir = zelvo::private_temp_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, test_dirs().tmp / ("zelvo_player-" + std::to_string(::getuid())));
    EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);

    // A loose mode is tightened.
    fs::permissions(*dir, fs::perms::all);
    // An existing folder is checked again at each call, not just when it is created.
    ASSERT_TRUE(zelvo::private_temp_dir().has_value());
    EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);

    // A link planted in its place is refused.
    fs::remove_all(*dir);
    // The link leads to an ordinary folder, so it is refused for being a link, not for its target.
    const fs::path elsewhere = test_dirs().root / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, *dir);
    EXPECT_FALSE(zelvo::private_temp_dir().has_value());

    // Removes the link itself and leaves its target alone.
    fs::remove(*dir);
    zelvo::test::write_file(*dir, "a file");
    EXPECT_FALSE(zelvo::private_temp_dir().has_value());
}

TEST(Constants, ServiceAddressComesFromTheEnvironmentOnce) {
    // The first read happens here, in this process.
    ScopedEnv service("ZELVO_SERVICE_URL", "http://127.0.0.1:9/");
    EXPECT_EQ(zelvo::service_url(), "http://127.0.0.1:9");
    ScopedEnv changed("ZELVO_SERVICE_URL", "http://other");
    EXPECT_EQ(zelvo::service_url(), "http://127.0.0.1:9");
    // Replaces the remembered address, and both trailing slashes are cut.
    zelvo::set_service_url_for_tests("http://127.0.0.1:10//");
    EXPECT_EQ(zelvo::service_url(), "http://127.0.0.1:10");
}
