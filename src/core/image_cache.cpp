#include "core/image_cache.h"

#include "core/store_file.h"
#include "utils/app_paths.h"
#include "utils/logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace fs = std::filesystem;

namespace zelvo {

ImageCache::ImageCache(std::optional<QString> cache_dir) {
    const bool default_folder = !cache_dir.has_value();
    cache_dir_ = default_folder ? QString::fromStdString((data_dir_path() / "cache" / "images").string())
                                : *cache_dir;
    const fs::path folder(cache_dir_.toStdString());
    std::error_code ec;
    if (fs::exists(folder, ec)) return;
    try {
        // The data folder itself is private; create it the way everyone else does first.
        if (default_folder) data_dir();
        fs::create_directories(folder);
    } catch (const fs::filesystem_error& e) {
        ZPRINT_LOGGED("core.image_cache",
                      QStringLiteral("Error creating cache directory: ") + QString::fromLocal8Bit(e.what()));
    }
}

QString ImageCache::_get_hash(const QString& url) {
    const qsizetype query = url.indexOf(u'?');
    const QString kept = query < 0 ? url : url.left(query);
    return QString::fromLatin1(QCryptographicHash::hash(kept.toUtf8(), QCryptographicHash::Md5).toHex());
}

std::optional<QString> ImageCache::get_image_path(const QString& url) const {
    if (url.isEmpty()) return std::nullopt;
    return QDir(cache_dir_).filePath(_get_hash(url) + QStringLiteral(".jpg"));
}

bool ImageCache::has_image(const QString& url) const {
    const auto path = get_image_path(url);
    return path && QFileInfo::exists(*path);
}

std::optional<QString> ImageCache::save_image(const QString& url, const QByteArray& data) const {
    const auto path = get_image_path(url);
    if (!path) return std::nullopt;
    // Whole or not at all: a crash, a full disk or a second loader mid-write never leaves part of a
    // picture, which would be shown blank from then on.
    const auto error =
        store_file::write_atomically(QFile::encodeName(*path).toStdString(),
                                     std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    if (!error) return path;
    ZPRINT_LOGGED("core.image_cache", QStringLiteral("Error saving image to cache: ") + *path + QStringLiteral(": ") +
                                          QString::fromLocal8Bit(error->c_str()));
    return std::nullopt;
}

}  // namespace zelvo
