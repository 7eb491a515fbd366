#include "core/cache_writer.h"
#include "core/catalogue_payload.h"
#include "core/favorites_manager.h"
#include "core/image_cache.h"
#include "core/store_file.h"
#include "core/watch_history.h"

#include "support/file_size_limit.h"
#include "support/test_env.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace fs = std::filesystem;
namespace json = boost::json;
using zelvo::test::FileSizeLimit;
using zelvo::test::read_file;
using zelvo::test::test_dirs;

namespace {

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Writes a catalogue through the real writer and gives its error, none on success.
std::optional<QString> write_catalogue(const fs::path& folder, std::size_t name_bytes) {
    json::object stream{{"name", std::string(name_bytes, 'c')}};
    zelvo::CataloguePayload payload = zelvo::catalogue_payload::share(
        json::value(json::object{{"categories", json::array{json::object{{"category_id", "1"}}}},
                                 {"streams", json::array{stream}}}));
    zelvo::CacheWriter writer(QStringLiteral("live"), q(folder / "live_data.json"), q(folder / "live_meta.json"),
                              zelvo::catalogue_files::CacheAccount("http://h", "u"), payload);
    std::optional<QString> error;
    bool reported = false;
    QObject::connect(
        &writer, &zelvo::CacheWriter::finished, &writer,
        [&](const QString&, bool success, const zelvo::CataloguePayload&, const QString& why) {
            reported = true;
            if (!success) error = why;
        },
        Qt::DirectConnection);
    writer.start();
    writer.wait();
    EXPECT_TRUE(reported);
    return error;
}

// A writer of one kind of file: `save` writes content of about `bytes` bytes into the folder and gives
// whether it reported a failure.
struct Writer {
    const char* name;
    const char* file;
    std::function<bool(const fs::path& folder, std::size_t bytes)> save;
};

const Writer WRITERS[] = {
    {"favourites", "favorites.json",
     [](const fs::path& folder, std::size_t bytes) {
         zelvo::FavoritesManager favorites((folder / "favorites.json").string());
         favorites.add_favorite(json::object{{"stream_id", bytes}, {"name", std::string(bytes, 'f')}});
         return !favorites.last_error().empty();
     }},
    {"watch history", "watch_history.json",
     [](const fs::path& folder, std::size_t bytes) {
         zelvo::WatchHistory history((folder / "watch_history.json").string());
         history.add_watch_entry(std::to_string(bytes), "movie", 5000, 100000,
                                 json::object{{"name", std::string(bytes, 'h')}});
         return !history.last_error().empty();
     }},
    {"catalogue", "live_data.json",
     [](const fs::path& folder, std::size_t bytes) { return write_catalogue(folder, bytes).has_value(); }},
    // The file is named after the address.
    {"poster", "62f906c0aa44c79aecbf4f1ecce2d53c.jpg",
     [](const fs::path& folder, std::size_t bytes) {
         const zelvo::ImageCache cache(q(folder));
         return !cache.save_image(QStringLiteral("http://h/p.jpg"), QByteArray(static_cast<qsizetype>(bytes), 'p'))
                     .has_value();
     }},
};

}  // namespace

// A full disk shows itself as a write that fails: at the last flush, when the whole text sat in the
// save's buffer, or midway through a long one. Either way the old file stays as it was, byte for byte,
// nothing is left beside it, and the writer says it failed.
TEST(FailedSave, KeepsTheOldFileWholeAndIsReported) {
    struct Failure {
        const char* name;
        std::size_t bytes;  // of the new content
        std::size_t room;   // the size a file may reach
    };
    const Failure failures[] = {
        {"at the last flush", 8 * 1024, 2 * 1024},
        {"midway", 2 * 1024 * 1024, 256 * 1024},
    };
    for (const Writer& writer : WRITERS) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(writer.name) + ", " + failure.name);
            const fs::path folder = test_dirs().work / writer.name / failure.name;
            fs::create_directories(folder);
            ASSERT_FALSE(writer.save(folder, 100)) << "the first save succeeds";
            const std::string old_bytes = read_file(folder / writer.file);
            ASSERT_FALSE(old_bytes.empty());
            const std::set<std::string> old_names = names_in(folder);
            {
                const FileSizeLimit limit(failure.room);
                EXPECT_TRUE(writer.save(folder, failure.bytes));
            }
            EXPECT_EQ(read_file(folder / writer.file), old_bytes);
            EXPECT_EQ(names_in(folder), old_names);

            // With room again the same save goes through.
            EXPECT_FALSE(writer.save(folder, failure.bytes));
            EXPECT_GE(fs::file_size(folder / writer.file), failure.bytes);
        }
    }
}

TEST(FailedSave, GivesTheSystemsReason) {
    const fs::path file = test_dirs().work / "notes.json";
    zelvo::test::write_file(file, "old");
    std::optional<std::string> error;
    {
        const FileSizeLimit limit(16);
        error = zelvo::store_file::write_atomically(file.string(), std::string(1000, 'x'));
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("File too large"), std::string::npos) << *error;
    EXPECT_EQ(read_file(file), "old");
}
