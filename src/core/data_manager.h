#pragma once

#include "core/catalogue_files.h"
#include "core/catalogue_payload.h"

#include <boost/json/value.hpp>

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QThread;

namespace zelvo {

class ImageLoader;
class LoadWorker;
class XtreamAPI;

// The pages' one way to the provider's catalogues ("live", "movies", "series"): reads the disk cache
// and downloads fresh copies on worker threads, writes the cache files when a download succeeded (on a
// worker thread too, announcing the fresh copy once the write has ended, also when it failed), and
// announces every
// result to every listener. The cache belongs to the client's account (server and user name): a
// cache written for another account, or for none recorded, reads as no cache. Lives on the GUI thread;
// every call returns at once.
class DataManager : public QObject {
    Q_OBJECT

public:
    // Takes each poster address to fetch into the poster cache after an update.
    using CacheImage = std::function<void(const QString& url)>;
    // Called on the writing thread before each piece of a data file goes out.
    using BeforeWritePiece = std::function<void(const QString& data_type)>;

    // Without cache_dir the folder is "cache" in the data folder. cache_image replaces the manager's
    // own poster loader, before_write_piece lets a test hold a cache write (both for tests).
    explicit DataManager(std::shared_ptr<XtreamAPI> api, std::optional<QString> cache_dir = std::nullopt,
                         CacheImage cache_image = {}, BeforeWritePiece before_write_piece = {});
    // Asks running workers to stop and waits for them; a cache write that is stopped leaves the old
    // files.
    ~DataManager() override;
    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;

    const std::shared_ptr<XtreamAPI>& api() const { return api_; }
    const QString& cache_dir() const { return cache_dir_; }

    // Answers with data_loaded; a request while this type's load runs is left to the running one.
    void load_data_async(const QString& data_type);
    // Answers with data_ready once a download succeeded (also when its cache write then failed, which
    // makes update_finished false) and always with update_finished; a request while this
    // type's update runs (from update_started until update_finished) does nothing.
    void update_data(const QString& data_type);

    // The time of this account's last successful update as "dd.mm.yyyy HH:MM" local time, else
    // "Hiçbir zaman".
    QString get_formatted_last_updated(const QString& data_type) const;
    // None when the meta file names another account or none.
    std::optional<boost::json::value> get_last_updated(const QString& data_type) const;
    // The data and meta file of a data type; "" for a text that is none of the three data types, so
    // that nothing else ever becomes part of a file name.
    QString get_cache_path(const QString& data_type) const;
    QString get_meta_path(const QString& data_type) const;

    // Hands the poster addresses of the first 200 items that carry one to the poster loader.
    void preload_images(const QString& data_type, const CataloguePayload& data);
    // Reads the data file on the calling thread; null when there is none of this account or it cannot
    // be read.
    CataloguePayload load_data(const QString& data_type) const;
    // Deletes the ".json" files of the cache folder; the poster folder stays.
    void clear_cache();
    // Whether the catalogue that the type's last update brought could not be written to the cache;
    // the next successful write clears it.
    bool is_unsaved(const QString& data_type) const { return unsaved_.contains(data_type); }

public Q_SLOTS:
    // The results of the workers; nothing else calls them.
    void on_load_finished(const QString& data_type, const zelvo::CataloguePayload& data);
    void on_update_finished(const QString& data_type, bool success, const zelvo::CataloguePayload& data);
    void on_cache_written(const QString& data_type, bool success, const zelvo::CataloguePayload& data,
                          const QString& error);

Q_SIGNALS:
    void update_started(const QString& data_type);
    void update_finished(const QString& data_type, bool success);
    void data_ready(const QString& data_type, const zelvo::CataloguePayload& data);
    void data_loaded(const QString& data_type, const zelvo::CataloguePayload& data);

private:
    // A worker of the tables. The serial tells a result's worker from a later one of the same type.
    template <typename Worker>
    struct Entry {
        Worker* worker = nullptr;
        std::uint64_t serial = 0;
    };
    struct Owned {
        std::unique_ptr<QThread> thread;
        std::uint64_t serial = 0;
    };

    std::uint64_t adopt(std::unique_ptr<QThread> thread);
    std::uint64_t serial_of(const QObject* worker) const;
    void retire(QThread* thread);
    void set_aside_if_unchanged(const LoadWorker& worker);
    // The console's "Error saving cache for" line, kept in app.log too.
    void report_save_error(const QString& data_type, const QString& error);

    const std::shared_ptr<XtreamAPI> api_;
    // None without a client: then no cache is this manager's.
    std::optional<catalogue_files::CacheAccount> account_;
    QString cache_dir_;
    // The thread of each type's running update: its download, then its cache write.
    std::map<QString, Entry<QThread>> workers_;
    std::map<QString, Entry<LoadWorker>> load_workers_;
    // Every worker whose thread may still run or whose result has not been handled; a worker goes
    // only once its thread has ended.
    std::vector<Owned> owned_;
    std::uint64_t next_serial_ = 1;
    std::set<QString> unsaved_;
    std::unique_ptr<ImageLoader> image_loader_;
    CacheImage cache_image_;
    BeforeWritePiece before_write_piece_;
};

}  // namespace zelvo
