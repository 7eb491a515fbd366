/*
 * Checks how ImageCache turns an image address into a file path and stores data there, using real
 * folders below the test directories. Constructing a cache creates its folder, or prints an error
 * and leaves an object whose saves fail. Path lookup works in either case, and saving and looking
 * up an image both go through that same path.
 */
#include "core/image_cache.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using zelvo::ImageCache;
using zelvo::test::ScopedEnv;
using zelvo::test::test_dirs;

namespace {

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Returns bare file names of one level, in no particular order. The iterator throws if the folder
// does not exist.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
    return files;
}

}  // namespace

TEST(ImageCache, FileIsNamedAfterTheAddressUpToItsFirstQuestionMark) {
    const ImageCache cache;
    const fs::path folder = test_dirs().appdata / "Zelvo_Player" / "cache" / "images";
    EXPECT_EQ(cache.cache_dir(), q(folder));
    EXPECT_TRUE(fs::is_directory(folder));

    struct Case {
        const char* url;
        const char* stem;
    };
    // The address is cut at its first question mark, so "p.jpg?a=2?b=3" shares a file with plain
    // "p.jpg". A fragment after # is kept and gives another name. "?w=200" has nothing before the
    // mark yet still gets a file, unlike an empty address.
    const Case cases[] = {
        {"http://h/p.jpg", "62f906c0aa44c79aecbf4f1ecce2d53c"},
        {"http://h/p.jpg?a=1", "62f906c0aa44c79aecbf4f1ecce2d53c"},
        {"http://h/p.jpg?a=2?b=3", "62f906c0aa44c79aecbf4f1ecce2d53c"},
        {"http://h/p.jpg#x", "6afb016e463e6d700c828d0d1c362991"},
        {"http://h/\xc3\xb6.jpg", "7e707bc87e1b87e56d9b6a9d9880fb88"},
        {"?w=200", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto path = cache.get_image_path(QString::fromUtf8(c.url));
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, q(folder / (std::string(c.stem) + ".jpg")));
    }
}

TEST(ImageCache, EmptyAddressHasNoFile) {
    const ImageCache cache;
    // Qt distinguishes a null string from an empty one; both must count as no address.
    EXPECT_FALSE(cache.get_image_path(QString()).has_value());
    EXPECT_FALSE(cache.get_image_path(QStringLiteral("")).has_value());
    EXPECT_FALSE(cache.has_image(QString()));
    EXPECT_FALSE(cache.save_image(QString(), "data").has_value());
    EXPECT_TRUE(files_in(cache.cache_dir().toStdString()).empty());
}

TEST(ImageCache, SaveReplacesTheWholeFileAndLeavesNothingElse) {
    const ImageCache cache;
    const QString url = QStringLiteral("http://h/poster.png?token=1");
    EXPECT_FALSE(cache.has_image(url));

    const auto first = cache.save_image(url, QByteArray("a rather long first content"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first, cache.get_image_path(url));
    // Only the token differs, so this must overwrite the first file. The new content has 5 bytes
    // against 27, so leftovers of the old would show.
    const auto second = cache.save_image(QStringLiteral("http://h/poster.png?token=2"), QByteArray("short"));
    EXPECT_EQ(second, first);

    EXPECT_TRUE(cache.has_image(QStringLiteral("http://h/poster.png")));
    EXPECT_EQ(zelvo::test::read_file(first->toStdString()), "short");
    // No temporary file of the atomic write is left behind.
    EXPECT_EQ(files_in(cache.cache_dir().toStdString()).size(), 1u);
}

TEST(ImageCache, FolderFollowsTheDataFolderUnlessGiven) {
    {
        // An empty APPDATA must count as unset and lead to the other data folder. The block
        // confines the change to this part of the test.
        ScopedEnv appdata("APPDATA", "");
        const ImageCache cache;
        EXPECT_EQ(cache.cache_dir(), q(test_dirs().root / "xdg" / "Zelvo_Player" / "cache" / "images"));
        EXPECT_TRUE(fs::is_directory(cache.cache_dir().toStdString()));
    }
    // The relative folder is reported as given, not made absolute, while on disk it is resolved
    // against the working directory.
    const ImageCache given(QStringLiteral("mine/posters"));
    EXPECT_EQ(given.cache_dir(), QStringLiteral("mine/posters"));
    EXPECT_TRUE(fs::is_directory(test_dirs().work / "mine" / "posters"));
    EXPECT_EQ(given.save_image(QStringLiteral("http://h/p.jpg"), "x"),
              QStringLiteral("mine/posters/62f906c0aa44c79aecbf4f1ecce2d53c.jpg"));
}

TEST(ImageCache, UnusableFolderIsReportedAndEverySaveFails) {
    // A regular file in place of the parent folder makes creating the subfolder fail whatever the
    // user's permissions.
    zelvo::test::write_file(test_dirs().work / "blocker", "a file, not a folder");
    const QString folder = q(test_dirs().work / "blocker" / "images");

    testing::internal::CaptureStdout();
    const ImageCache cache(folder);
    const std::string construction = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(construction.rfind("Error creating cache directory: ", 0), 0u) << construction;

    const QString url = QStringLiteral("http://h/p.jpg");
    // The path is worked out from the address alone and is returned even though the folder does
    // not exist.
    EXPECT_EQ(cache.get_image_path(url), folder + QStringLiteral("/62f906c0aa44c79aecbf4f1ecce2d53c.jpg"));
    EXPECT_FALSE(cache.has_image(url));

    testing::internal::CaptureStdout();
    EXPECT_FALSE(cache.save_image(url, "data").has_value());
    const std::string save = testing::internal::GetCapturedStdout();
    EXPECT_EQ(save.rfind("Error saving image to cache: ", 0), 0u) << save;
    // One line break means a failed save reports exactly one line.
    EXPECT_EQ(std::count(save.begin(), save.end(), '\n'), 1);
}
