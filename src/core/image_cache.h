#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelvo {

// Poster files on disk, one per picture address. The file is named after the address without its
// query, so addresses that differ only after "?" share it. Nothing is ever evicted.
class ImageCache {
public:
    // Without a folder: "cache/images" in the data folder. The folder is created when missing; a
    // failure is printed and the cache keeps the same folder (its saves then fail).
    explicit ImageCache(std::optional<QString> cache_dir = std::nullopt);

    const QString& cache_dir() const { return cache_dir_; }

    // None for an empty address; only computes the path.
    std::optional<QString> get_image_path(const QString& url) const;
    bool has_image(const QString& url) const;
    // Replaces the whole file atomically; gives its path, or none for an empty address or a failed write.
    std::optional<QString> save_image(const QString& url, const QByteArray& data) const;

private:
    static QString _get_hash(const QString& url);

    QString cache_dir_;
};

}  // namespace zelvo
