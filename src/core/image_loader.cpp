#include "core/image_loader.h"

#include "core/picture_formats.h"
#include "utils/logger.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <optional>

namespace zelvo {

// Work for the pool: a disk lookup of an address at one size, a downloaded body to decode, scale,
// encode and write and then fit to the sizes waiting for it, or a stored picture to fit to one more.
struct ImageLoadJob {
    enum class Kind { look_up, store, fit };
    Kind kind = Kind::look_up;
    QString url;
    std::vector<PictureSize> sizes;
    QByteArray body;
    QImage stored;
};

// A downloaded picture as it was stored (null: the body was no picture), and fitted to the sizes
// that waited for it.
struct StoredPicture {
    QImage stored;
    std::vector<std::pair<PictureSize, QImage>> fitted;
};

// Carries poster work between the loader's thread and the pool: the jobs waiting for a worker, and
// each finished picture back to the loader.
class ImageLoadSignals : public QObject {
    Q_OBJECT

public:
    explicit ImageLoadSignals(ImageCache cache) : cache_(std::move(cache)) {}

    const ImageCache& cache() const { return cache_; }

    // True when a new worker must be started for it; a running worker takes it otherwise. A burst
    // of requests costs one or two pool starts rather than one each.
    bool enqueue(ImageLoadJob job) {
        const QMutexLocker lock(&mutex_);
        waiting_.push_back(std::move(job));
        if (workers_ >= MAX_WORKERS) return false;
        ++workers_;
        return true;
    }
    // The next job for a worker; none ends the worker.
    std::optional<ImageLoadJob> next() {
        const QMutexLocker lock(&mutex_);
        if (waiting_.empty()) {
            --workers_;
            return std::nullopt;
        }
        ImageLoadJob job = std::move(waiting_.front());
        waiting_.pop_front();
        return job;
    }

Q_SIGNALS:
    // A disk lookup or a fit ended. on_disk false: the cache holds no file for the address, or held
    // one that gave no picture and is gone.
    void loaded(const QString& url, const zelvo::PictureSize& size, const QImage& picture, bool on_disk);
    void stored(const QString& url, const zelvo::StoredPicture& picture);

private:
    static constexpr int MAX_WORKERS = 2;

    const ImageCache cache_;
    QMutex mutex_;
    std::deque<ImageLoadJob> waiting_;
    int workers_ = 0;
};

namespace {

constexpr int STORED_WIDTH = 300;

// The picture's format is recognised from its bytes; null when they are none.
QImage decode(const QByteArray& bytes) {
    QImage image;
    image.loadFromData(bytes);
    return image;
}

// Runs the loader's jobs on the pool until none is waiting. It keeps the loader's signal object
// alive and nothing else of the loader, so a loader destroyed meanwhile is simply no longer
// connected to it.
class ImageLoadWorker : public QRunnable {
public:
    explicit ImageLoadWorker(std::shared_ptr<ImageLoadSignals> load_signals) : signals_(std::move(load_signals)) {}

    void run() override {
        while (std::optional<ImageLoadJob> job = signals_->next()) {
            switch (job->kind) {
            case ImageLoadJob::Kind::look_up:
                read(job->url, job->sizes.front());
                break;
            case ImageLoadJob::Kind::store:
                store(job->url, job->body, job->sizes);
                break;
            case ImageLoadJob::Kind::fit: {
                const PictureSize& size = job->sizes.front();
                Q_EMIT signals_->loaded(job->url, size, picture_fit::fitted(job->stored, size), true);
                break;
            }
            }
        }
    }

private:
    void read(const QString& url, const PictureSize& size) {
        // Hashing the address is left to the pool as well.
        const QString path = *signals_->cache().get_image_path(url);
        if (!QFileInfo::exists(path)) {
            Q_EMIT signals_->loaded(url, size, QImage(), false);
            return;
        }
        QFile file(path);
        QByteArray data;
        if (file.open(QIODevice::ReadOnly)) data = file.readAll();
        QImage picture;
        if (file.error() != QFileDevice::NoError) {
            ZPRINT_LOGGED("core.image_loader",
                          QStringLiteral("Error reading image ") + path + QStringLiteral(": ") + file.errorString());
        } else if (picture_formats::whole(data)) {
            picture = decode(data);
        }
        file.close();
        if (picture.isNull()) {
            // A file that gives no picture (empty, cut short by an older version on a full disk, or
            // unreadable) would leave its cards waiting or half grey for good: it goes, and the poster
            // is fetched again.
            QFile::remove(path);
            Q_EMIT signals_->loaded(url, size, QImage(), false);
            return;
        }
        Q_EMIT signals_->loaded(url, size, picture_fit::fitted(picture, size), true);
    }

    // What is kept is the picture at most STORED_WIDTH wide: a wider one is scaled and kept as a JPEG,
    // a narrower one as the bytes received.
    void store(const QString& url, const QByteArray& body, const std::vector<PictureSize>& sizes) {
        StoredPicture picture{decode(body), {}};
        if (picture.stored.isNull()) {
            Q_EMIT signals_->stored(url, picture);
            return;
        }
        QByteArray data = body;
        if (picture.stored.width() > STORED_WIDTH) {
            const int height = qRound(static_cast<double>(picture.stored.height()) * STORED_WIDTH / picture.stored.width());
            picture.stored = picture_fit::resampled(picture.stored, QSize(STORED_WIDTH, std::max(1, height)));
            data.clear();
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            if (!picture.stored.save(&buffer, "JPG")) data.clear();
        }
        // An encoder that gave nothing, or a body cut short, leaves the disk alone; the picture is
        // still shown. The file is written before the picture is answered.
        if (!data.isEmpty() && picture_formats::whole(data)) signals_->cache().save_image(url, data);
        for (const PictureSize& size : sizes) picture.fitted.emplace_back(size, picture_fit::fitted(picture.stored, size));
        Q_EMIT signals_->stored(url, picture);
    }

    std::shared_ptr<ImageLoadSignals> signals_;
};

// The small picture is asked for.
QString download_address(const QString& url) {
    return url + (url.contains(u'?') ? QStringLiteral("&w=200") : QStringLiteral("?w=200"));
}

std::shared_ptr<ImageLoadSignals> make_signals(const ImageCache& cache) {
    // The last holder may be a pool thread; the object itself belongs to the loader's thread.
    return std::shared_ptr<ImageLoadSignals>(new ImageLoadSignals(cache), [](ImageLoadSignals* object) {
        if (object->thread() == QThread::currentThread()) delete object;
        else object->deleteLater();
    });
}

QString host_of(const QString& url) { return QUrl(download_address(url)).host(); }

}  // namespace

bool ImageLoader::Target::operator==(const Target& other) const {
    return for_item == other.for_item && list.data() == other.list.data() && item == other.item &&
           ticket == other.ticket;
}

ImageLoader::Target ImageLoader::enlist(QListWidgetItem* item) {
    Target target;
    if (!item) return target;
    target.for_item = true;
    // An item in no list cannot be watched; its answer is dropped like that of a deleted item.
    QListWidget* list = item->listWidget();
    if (!list) return target;
    auto [stay, added] = watch(list).try_emplace(item, Stay{next_ticket_, 0});
    if (added) ++next_ticket_;
    ++stay->second.waiting;
    target.list = list;
    target.item = item;
    target.ticket = stay->second.ticket;
    return target;
}

void ImageLoader::release(const Target& target) {
    if (!target.item) return;
    const auto watched = watched_.find(target.list.data());
    if (watched == watched_.end()) return;
    const auto stay = watched->second.find(target.item);
    if (stay == watched->second.end() || stay->second.ticket != target.ticket) return;
    if (--stay->second.waiting <= 0) watched->second.erase(stay);
}

QListWidgetItem* ImageLoader::resolve(const Target& target) const {
    if (!target.list) return nullptr;
    const auto watched = watched_.find(target.list.data());
    if (watched == watched_.end()) return nullptr;
    const auto stay = watched->second.find(target.item);
    if (stay == watched->second.end() || stay->second.ticket != target.ticket) return nullptr;
    return target.item;
}

ImageLoader::Stays& ImageLoader::watch(QListWidget* list) {
    if (const auto watched = watched_.find(list); watched != watched_.end()) return watched->second;
    // Rows leave a list by removal or by a reset (clear, and the list's own end); moves within it
    // keep the item.
    const QAbstractItemModel* model = list->model();
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, list](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid()) forget_rows(list, first, last);
            });
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this, list] {
        if (const auto watched = watched_.find(list); watched != watched_.end()) watched->second.clear();
    });
    connect(list, &QObject::destroyed, this, [this, list] { watched_.erase(list); });
    return watched_[list];
}

void ImageLoader::forget_rows(QListWidget* list, int first, int last) {
    const auto watched = watched_.find(list);
    if (watched == watched_.end()) return;
    for (int row = first; row <= last && !watched->second.empty(); ++row) watched->second.erase(list->item(row));
}

QThreadPool& ImageLoader::pool() {
    // Left to the end of the process, as Qt's own global pool is.
    static QThreadPool* posters = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("posters"));
        return made;
    }();
    return *posters;
}

ImageLoader::ImageLoader(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)), signals_(make_signals(disk_cache_)) {
    connect_signals();
}

ImageLoader::ImageLoader(QNetworkAccessManager* shared_network, QObject* parent)
    : QObject(parent), manager_(shared_network), signals_(make_signals(disk_cache_)) {
    connect_signals();
}

void ImageLoader::connect_signals() {
    // An answer posted before a clear comes from a signal object the loader holds no more.
    const std::weak_ptr<ImageLoadSignals> source = signals_;
    connect(
        signals_.get(), &ImageLoadSignals::loaded, this,
        [this, source](const QString& url, const PictureSize& size, const QImage& picture, bool on_disk) {
            if (source.lock() == signals_) on_disk_loaded(url, size, picture, on_disk);
        },
        Qt::QueuedConnection);
    connect(
        signals_.get(), &ImageLoadSignals::stored, this,
        [this, source](const QString& url, const StoredPicture& stored) {
            if (source.lock() == signals_) on_stored(url, stored);
        },
        Qt::QueuedConnection);
}

void ImageLoader::abort_downloads() {
    for (const QPointer<QNetworkReply>& reply : std::as_const(replies_)) {
        if (!reply) continue;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    replies_.clear();
}

ImageLoader::~ImageLoader() { abort_downloads(); }

void ImageLoader::clear() {
    abort_downloads();
    // Reads and stores still on the pool report to the old signal object, which nobody hears.
    signals_->disconnect(this);
    signals_ = make_signals(disk_cache_);
    connect_signals();
    loading_urls_.clear();
    downloads_running_.clear();
    downloading_.clear();
    downloads_waiting_.clear();
    failed_until_.clear();
    // The lists stay watched: their connections are made once per list.
    for (auto& watched : watched_) watched.second.clear();
    cache_.clear();
    uses_.clear();
    cache_bytes_ = 0;
}

void ImageLoader::set_limits(const Limits& limits) {
    limits_ = limits;
    trim_cache();
}

void ImageLoader::load_image(const QString& url, QListWidgetItem* item, const PictureSize& size) {
    if (url.isEmpty()) return;
    // Every empty box asks for the picture as stored.
    const PictureSize wanted = size.as_stored() ? PictureSize() : size;
    if (const QPixmap* hit = cached({url, wanted})) {
        // The item is alive for the length of this call, so it is handed over as given.
        if (item) Q_EMIT finished(item, *hit);
        else Q_EMIT poster_loaded(*hit);
        return;
    }
    const auto under_way = loading_urls_.find(url);
    if (under_way != loading_urls_.end()) {
        if (const auto waiting = under_way->second.find(wanted); waiting != under_way->second.end()) {
            const Target target = enlist(item);
            if (waiting->second.contains(target)) release(target);
            else waiting->second.append(target);
            return;
        }
    }
    if (cooling_down(url)) return;

    loading_urls_[url].emplace(wanted, QList<Target>{enlist(item)});
    // Not on disk while it downloads: the size waits for that download.
    if (downloading_.contains(url)) wait_for_download(url, wanted);
    // The pool tells whether the disk holds it; a miss comes back here to be downloaded.
    else start_work({ImageLoadJob::Kind::look_up, url, {wanted}, {}, {}});
}

void ImageLoader::start_work(ImageLoadJob job) {
    if (signals_->enqueue(std::move(job))) pool().start(new ImageLoadWorker(signals_));
}

void ImageLoader::cache_image(const QString& url) {
    if (url.isEmpty()) return;
    if (cache_.contains({url, PictureSize()}) || disk_cache_.has_image(url)) return;
    if (loading_urls_.contains(url) || cooling_down(url)) return;
    // Answered like a load without an item (poster_loaded).
    loading_urls_[url].emplace(PictureSize(), QList<Target>{Target()});
    wait_for_download(url, PictureSize());
}

void ImageLoader::wait_for_download(const QString& url, const PictureSize& size) {
    auto [download, added] = downloading_.try_emplace(url);
    if (std::find(download->second.begin(), download->second.end(), size) == download->second.end()) {
        download->second.push_back(size);
    }
    if (added) start_download(url);
}

void ImageLoader::start_download(const QString& url) {
    const QUrl address(download_address(url));
    const QString scheme = address.scheme().toLower();
    // Only network addresses: a poster address must never read local files or inline data.
    if (!address.isValid() || (scheme != u"http" && scheme != u"https") || address.host().isEmpty()) {
        fail_download(url);
        return;
    }
    if (!manager_) {
        fail_download(url);
        return;
    }
    int& running = downloads_running_[address.host()];
    if (running >= std::max(1, limits_.downloads_per_host)) {
        downloads_waiting_[address.host()].push_back(url);
        return;
    }
    ++running;
    send(url, address);
}

void ImageLoader::download_ended(const QString& host) {
    while (true) {
        auto waiting = downloads_waiting_.find(host);
        if (waiting == downloads_waiting_.end()) break;
        const QString url = std::move(waiting->second.front());
        waiting->second.pop_front();
        if (waiting->second.empty()) downloads_waiting_.erase(waiting);
        // A shared manager may have gone while the address waited its turn.
        if (!manager_) {
            fail_download(url);
            continue;
        }
        send(url, QUrl(download_address(url)));
        return;
    }
    if (--downloads_running_[host] <= 0) downloads_running_.remove(host);
}

void ImageLoader::send(const QString& url, const QUrl& address) {
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(limits_.transfer_timeout_ms);
    QNetworkReply* reply = manager_->get(request);
    replies_.removeAll(nullptr);
    replies_.append(reply);

    const qint64 cap = limits_.max_body_bytes;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64 total) {
        if (received > cap || total > cap) reply->abort();
    });
    // Counted against the host asked, wherever a redirect leads. A body handed to the pool keeps its
    // place until its picture is stored, so a long burst never piles bodies up in memory.
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, host = address.host()] {
        if (!on_finished(reply, url)) download_ended(host);
    });
}

void ImageLoader::on_disk_loaded(const QString& url, const PictureSize& size, const QImage& picture, bool on_disk) {
    if (!on_disk) wait_for_download(url, size);
    else if (picture.isNull()) fail(url, size);
    else deliver(url, size, picture);
}

bool ImageLoader::on_finished(QNetworkReply* reply, const QString& url) {
    reply->deleteLater();
    replies_.removeAll(reply);
    if (reply->error() != QNetworkReply::NoError) {
        fail_download(url);
        return false;
    }
    const QByteArray body = reply->readAll();
    // A body that arrived in one piece may have finished before the progress check could abort it.
    if (body.size() > limits_.max_body_bytes) {
        fail_download(url);
        return false;
    }
    // Sizes asked for from here on are fitted once the picture is stored.
    const auto download = downloading_.find(url);
    std::vector<PictureSize> sizes = download != downloading_.end() ? download->second : std::vector<PictureSize>();
    start_work({ImageLoadJob::Kind::store, url, std::move(sizes), body, {}});
    return true;
}

void ImageLoader::on_stored(const QString& url, const StoredPicture& picture) {
    if (picture.stored.isNull()) {
        fail_download(url);
    } else if (auto download = downloading_.extract(url)) {
        for (const PictureSize& size : download.mapped()) {
            const auto fitted = std::find_if(picture.fitted.begin(), picture.fitted.end(),
                                             [&](const auto& ready) { return ready.first == size; });
            if (fitted != picture.fitted.end()) deliver(url, size, fitted->second);
            // Asked for while the body was being stored.
            else start_work({ImageLoadJob::Kind::fit, url, {size}, {}, picture.stored});
        }
    }
    download_ended(host_of(url));
}

void ImageLoader::deliver(const QString& url, const PictureSize& size, const QImage& picture) {
    // Already in the pixmap's own form: nothing is converted or scanned here.
    const QPixmap pixmap = QPixmap::fromImage(picture, Qt::NoOpaqueDetection);
    failed_until_.erase(url);
    remember({url, size}, pixmap);
    const auto entry = loading_urls_.find(url);
    if (entry == loading_urls_.end()) return;
    auto sized = entry->second.extract(size);
    if (entry->second.empty()) loading_urls_.erase(entry);
    if (!sized) return;
    for (const Target& target : sized.mapped()) {
        if (!target.for_item) {
            Q_EMIT poster_loaded(pixmap);
            continue;
        }
        // Given back before the answer, whose receiver may delete the item.
        QListWidgetItem* item = resolve(target);
        release(target);
        if (item) Q_EMIT finished(item, pixmap);
        else Q_EMIT answer_dropped(url);
    }
}

void ImageLoader::fail(const QString& url, const PictureSize& size) {
    if (const auto entry = loading_urls_.find(url); entry != loading_urls_.end()) {
        auto sized = entry->second.extract(size);
        if (entry->second.empty()) loading_urls_.erase(entry);
        if (sized) {
            for (const Target& target : sized.mapped()) release(target);
        }
    }
    if (limits_.retry_after_failure_ms > 0) {
        failed_until_.insert_or_assign(url, QDateTime::currentMSecsSinceEpoch() + limits_.retry_after_failure_ms);
    }
}

void ImageLoader::fail_download(const QString& url) {
    auto download = downloading_.extract(url);
    if (!download) return;
    for (const PictureSize& size : download.mapped()) fail(url, size);
}

bool ImageLoader::cooling_down(const QString& url) {
    const auto failed = failed_until_.find(url);
    if (failed == failed_until_.end()) return false;
    if (QDateTime::currentMSecsSinceEpoch() < failed->second) return true;
    failed_until_.erase(failed);
    return false;
}

const QPixmap* ImageLoader::cached(const Shown& shown) {
    const auto hit = cache_.find(shown);
    if (hit == cache_.end()) return nullptr;
    uses_.splice(uses_.begin(), uses_, hit->second.use);
    return &hit->second.pixmap;
}

void ImageLoader::remember(const Shown& shown, const QPixmap& pixmap) {
    if (auto old = cache_.find(shown); old != cache_.end()) {
        cache_bytes_ -= old->second.bytes;
        uses_.erase(old->second.use);
        cache_.erase(old);
    }
    const qint64 bytes = qint64(pixmap.width()) * pixmap.height() * 4;
    uses_.push_front(shown);
    cache_.emplace(shown, CachedPicture{pixmap, bytes, uses_.begin()});
    cache_bytes_ += bytes;
    trim_cache();
}

void ImageLoader::trim_cache() {
    while (cache_bytes_ > limits_.memory_cache_bytes && !uses_.empty()) {
        const auto oldest = cache_.find(uses_.back());
        cache_bytes_ -= oldest->second.bytes;
        cache_.erase(oldest);
        uses_.pop_back();
    }
}

}  // namespace zelvo

#include "image_loader.moc"
