#include "utils/resource.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(Resource, JoinsBelowTheExecutablesFolderWithoutChecking) {
    const auto exe_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(zelvo::resource_path("images/logo.png"), exe_dir + "/images/logo.png");
    EXPECT_EQ(zelvo::resource_path("images/does_not_exist.png"), exe_dir + "/images/does_not_exist.png");
    EXPECT_EQ(zelvo::resource_path("/abs/file.png"), "/abs/file.png");
    EXPECT_EQ(zelvo::resource_qpath("images/a b.png"), QString::fromStdString(exe_dir + "/images/a b.png"));
}
