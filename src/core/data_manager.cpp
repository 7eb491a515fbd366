#include "core/data_manager.h"

#include "core/cache_writer.h"
#include "core/catalogue_files.h"
#include "core/image_loader.h"
#include "core/load_worker.h"
#include "core/store_file.h"
#include "core/update_worker.h"
#include "core/xtream_api.h"
#include "utils/app_paths.h"
#include "utils/logger.h"

#include <boost/json/object.hpp>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace zelvo {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

constexpr int PRELOAD_LIMIT = 200;
const QString NEVER = QStringLiteral("Hiçbir zaman");

bool is_data_type(const QString& data_type) {
    return data_type == u"live" || data_type == u"movies" || data_type == u"series";
}

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Drops the table entry of the worker that sent a result, never that of a later worker of the same
// type. Called directly (no sender), it drops an entry whose thread has ended.
template <typename Table>
void remove_entry(Table& table, const QString& data_type, std::uint64_t serial) {
    const auto it = table.find(data_type);
    if (it == table.end()) return;
    if (serial ? it->second.serial == serial : !it->second.worker->isRunning()) table.erase(it);
}

const json::string* picture_address(const json::object& item) {
    for (const char* key : {"stream_icon", "cover"}) {
        const json::value* address = item.if_contains(key);
        if (address && address->is_string() && !address->get_string().empty()) return &address->get_string();
    }
    return nullptr;
}

// Seconds since the epoch as a number, or none for anything else (a flag is no time either).
std::optional<double> seconds_of(const json::value& value) {
    switch (value.kind()) {
        case json::kind::int64: return static_cast<double>(value.get_int64());
        case json::kind::uint64: return static_cast<double>(value.get_uint64());
        case json::kind::double_: return value.get_double();
        default: return std::nullopt;
    }
}

std::optional<QString> format_local_minute(double seconds) {
    // Whole seconds after rounding to microseconds, the precision of the stored time.
    double whole = std::floor(seconds);
    if (std::nearbyint((seconds - whole) * 1e6) >= 1e6) whole += 1;
    // Years 1 to 9999 only.
    if (!(whole >= -62135596800.0 && whole < 253402300800.0)) return std::nullopt;
    const auto moment = static_cast<std::time_t>(whole);
    std::tm local{};
    if (!::localtime_r(&moment, &local)) return std::nullopt;
    const int year = local.tm_year + 1900;
    if (year < 1 || year > 9999) return std::nullopt;
    return QString::asprintf("%02d.%02d.%04d %02d:%02d", local.tm_mday, local.tm_mon + 1, year, local.tm_hour,
                             local.tm_min);
}

}  // namespace

DataManager::DataManager(std::shared_ptr<XtreamAPI> api, std::optional<QString> cache_dir, CacheImage cache_image,
                         BeforeWritePiece before_write_piece)
    : api_(std::move(api)), cache_image_(std::move(cache_image)), before_write_piece_(std::move(before_write_piece)) {
    catalogue_payload::register_meta_type();
    if (api_) account_ = catalogue_files::CacheAccount{api_->url(), api_->username()};
    fs::path folder;
    if (cache_dir) {
        cache_dir_ = *cache_dir;
        folder = native(cache_dir_);
    } else {
        try {
            // The data folder is private; have it made the way every store makes it.
            data_dir();
        } catch (const fs::filesystem_error&) {
            // Reported below, when the cache folder cannot be made either.
        }
        folder = data_dir_path() / "cache";
        cache_dir_ = QFile::decodeName(folder.c_str());
    }
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) {
        try {
            fs::create_directories(folder);
        } catch (const fs::filesystem_error& error) {
            ZPRINT_LOGGED("core.data_manager",
                          QStringLiteral("Error creating cache directory: ") + QString::fromLocal8Bit(error.what()));
        }
    }
    image_loader_ = std::make_unique<ImageLoader>();
    // It only fills the disk cache: a picture kept in its memory would never be shown, and would
    // stay with a replaced account's manager as long as that account's pages.
    ImageLoader::Limits limits;
    limits.memory_cache_bytes = 0;
    image_loader_->set_limits(limits);
    if (!cache_image_) cache_image_ = [loader = image_loader_.get()](const QString& url) { loader->cache_image(url); };
}

DataManager::~DataManager() {
    // A window restart must not wait for a download: stop them all first, then wait for each.
    for (const Owned& owned : owned_) owned.thread->requestInterruption();
    for (const Owned& owned : owned_) owned.thread->wait();
}

QString DataManager::get_cache_path(const QString& data_type) const {
    if (!is_data_type(data_type)) return {};
    return QDir(cache_dir_).filePath(data_type + QStringLiteral("_data.json"));
}

QString DataManager::get_meta_path(const QString& data_type) const {
    if (!is_data_type(data_type)) return {};
    return QDir(cache_dir_).filePath(data_type + QStringLiteral("_meta.json"));
}

std::uint64_t DataManager::adopt(std::unique_ptr<QThread> thread) {
    QThread* raw = thread.get();
    // Queued after the worker's own result (both come from its thread), so the result is always
    // handled before the worker goes.
    connect(raw, &QThread::finished, this, [this, raw] { retire(raw); }, Qt::QueuedConnection);
    const std::uint64_t serial = next_serial_++;
    owned_.push_back({std::move(thread), serial});
    return serial;
}

std::uint64_t DataManager::serial_of(const QObject* worker) const {
    if (!worker) return 0;
    for (const Owned& owned : owned_) {
        if (owned.thread.get() == worker) return owned.serial;
    }
    return 0;
}

void DataManager::retire(QThread* thread) {
    std::erase_if(workers_, [thread](const auto& entry) { return entry.second.worker == thread; });
    std::erase_if(load_workers_, [thread](const auto& entry) { return entry.second.worker == thread; });
    thread->wait();
    std::erase_if(owned_, [thread](const Owned& owned) { return owned.thread.get() == thread; });
}

void DataManager::load_data_async(const QString& data_type) {
    if (const auto it = load_workers_.find(data_type); it != load_workers_.end() && it->second.worker->isRunning())
        return;
    auto worker = std::make_unique<LoadWorker>(get_cache_path(data_type), data_type, get_meta_path(data_type), account_);
    LoadWorker* raw = worker.get();
    connect(raw, &LoadWorker::finished, this, &DataManager::on_load_finished, Qt::QueuedConnection);
    load_workers_[data_type] = {raw, adopt(std::move(worker))};
    raw->start();
}

void DataManager::on_load_finished(const QString& data_type, const CataloguePayload& data) {
    const auto* worker = qobject_cast<const LoadWorker*>(sender());
    const std::uint64_t serial = serial_of(worker);
    if (worker && worker->unparsable_file()) set_aside_if_unchanged(*worker);
    Q_EMIT data_loaded(data_type, data);
    remove_entry(load_workers_, data_type, serial);
}

void DataManager::set_aside_if_unchanged(const LoadWorker& worker) {
    // Kept once for a look, and out of the way of the next load. A file that an update replaced
    // meanwhile is a new one and stays.
    const std::string path = native(worker.cache_path());
    if (catalogue_files::identity_of(path) == worker.unparsable_file()) store_file::set_aside(path);
}

void DataManager::update_data(const QString& data_type) {
    // The entry goes just before update_finished (or with its thread, should that end unannounced).
    if (workers_.contains(data_type)) return;
    Q_EMIT update_started(data_type);
    auto worker = std::make_unique<UpdateWorker>(api_, data_type);
    UpdateWorker* raw = worker.get();
    connect(raw, &UpdateWorker::finished, this, &DataManager::on_update_finished, Qt::QueuedConnection);
    workers_[data_type] = {raw, adopt(std::move(worker))};
    raw->start();
}

void DataManager::on_update_finished(const QString& data_type, bool success, const CataloguePayload& data) {
    const std::uint64_t serial = serial_of(qobject_cast<const UpdateWorker*>(sender()));
    // A download needs a client, so there is an account to write the cache for.
    if (success && data && account_) {
        const QString data_path = get_cache_path(data_type);
        if (!data_path.isEmpty()) {
            // Each file is written atomically, so a crash mid-write leaves the old one whole; the
            // steps after the write follow when it has ended (on_cache_written). The writer carries
            // on this type's update, so no second one starts meanwhile.
            auto writer = std::make_unique<CacheWriter>(data_type, data_path, get_meta_path(data_type), *account_,
                                                        data, before_write_piece_);
            CacheWriter* raw = writer.get();
            connect(raw, &CacheWriter::finished, this, &DataManager::on_cache_written, Qt::QueuedConnection);
            workers_[data_type] = {raw, adopt(std::move(writer))};
            raw->start();
            return;
        }
        report_save_error(data_type, QStringLiteral("not a catalogue data type"));
    }
    remove_entry(workers_, data_type, serial);
    Q_EMIT update_finished(data_type, false);
}

void DataManager::on_cache_written(const QString& data_type, bool success, const CataloguePayload& data,
                                   const QString& error) {
    const std::uint64_t serial = serial_of(qobject_cast<const CacheWriter*>(sender()));
    // A catalogue that could not be kept (a full disk, a folder that cannot be written) is shown all
    // the same; the update still counts as failed, and the page's next open fetches and saves again.
    if (success) unsaved_.erase(data_type);
    else {
        unsaved_.insert(data_type);
        report_save_error(data_type, error);
    }
    try {
        Q_EMIT data_ready(data_type, data);
        preload_images(data_type, data);
    } catch (const std::exception& failure) {
        report_save_error(data_type, QString::fromLocal8Bit(failure.what()));
        success = false;
    }
    // Gone first, so that a listener of update_finished may start the next update.
    remove_entry(workers_, data_type, serial);
    Q_EMIT update_finished(data_type, success);
}

void DataManager::report_save_error(const QString& data_type, const QString& error) {
    ZPRINT_LOGGED("core.data_manager",
                  QStringLiteral("Error saving cache for ") + data_type + QStringLiteral(": ") + error);
}

void DataManager::preload_images(const QString&, const CataloguePayload& data) {
    if (!data || !data->is_object()) return;
    const json::value* streams = data->get_object().if_contains("streams");
    if (!streams || !streams->is_array()) return;
    int handed = 0;
    for (const json::value& item : streams->get_array()) {
        if (handed >= PRELOAD_LIMIT) break;
        if (!item.is_object()) continue;
        const json::string* address = picture_address(item.get_object());
        if (!address) continue;
        cache_image_(QString::fromUtf8(address->data(), static_cast<qsizetype>(address->size())));
        ++handed;
    }
}

std::optional<json::value> DataManager::get_last_updated(const QString& data_type) const {
    const QString path = get_meta_path(data_type);
    if (path.isEmpty()) return std::nullopt;
    return catalogue_files::read_last_updated(native(path), account_);
}

QString DataManager::get_formatted_last_updated(const QString& data_type) const {
    const std::optional<json::value> stored = get_last_updated(data_type);
    if (!stored) return NEVER;
    const std::optional<double> seconds = seconds_of(*stored);
    if (!seconds || *seconds == 0) return NEVER;
    return format_local_minute(*seconds).value_or(NEVER);
}

CataloguePayload DataManager::load_data(const QString& data_type) const {
    return catalogue_files::read_data_file(native(get_cache_path(data_type)), native(get_meta_path(data_type)),
                                           account_)
        .value;
}

void DataManager::clear_cache() {
    const fs::path folder = native(cache_dir_);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    try {
        // Listed first, then deleted in the listing's order.
        std::vector<fs::path> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().ends_with(".json")) names.push_back(entry.path());
        }
        for (const fs::path& name : names) {
            if (::unlink(name.c_str()) != 0) throw std::runtime_error(catalogue_files::os_error_text(errno, name));
        }
    } catch (const std::exception& error) {
        ZPRINT_LOGGED("core.data_manager",
                      QStringLiteral("Error clearing cache: ") + QString::fromLocal8Bit(error.what()));
    }
}

}  // namespace zelvo
