#include "core/image_loader.h"

#include "utils/console.h"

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

// A disk lookup (no body) or a downloaded body to decode, scale, encode and write.
struct ImageLoadJob {
    QString url;
    std::optional<QByteArray> body;
};

// Carries poster work between the loader's thread and the pool: the addresses waiting to be looked
// up on disk and the downloaded bodies waiting to be stored, and each finished picture back to the
// loader.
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
    // on_disk false: the cache holds no file for the address. A null picture: the file could not be
    // read or decoded.
    void loaded(const QString& url, const QImage& picture, bool on_disk);
    // A downloaded body was decoded and its file written; a null picture: the body was no picture.
    void stored(const QString& url, const QImage& picture);

private:
    static constexpr int MAX_WORKERS = 2;

    const ImageCache cache_;
    QMutex mutex_;
    std::deque<ImageLoadJob> waiting_;
    int workers_ = 0;
};

namespace {

constexpr int STORED_WIDTH = 300;

bool opaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255) return false;
        }
    }
    return true;
}

// In the form a pixmap of the window system keeps, so that turning it into one on the GUI thread
// neither converts nor scans it.
QImage for_screen(QImage image) {
    if (!image.hasAlphaChannel()) return std::move(image).convertToFormat(QImage::Format_RGB32);
    image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (opaque(image)) image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

// The picture's format is recognised from its bytes; null when they are none.
QImage decode(const QByteArray& bytes) {
    QImage image;
    image.loadFromData(bytes);
    return image;
}

// Runs the loader's disk lookups and stores its downloads on the pool until none is waiting. It
// keeps the loader's signal object alive and nothing else of the loader, so a loader destroyed
// meanwhile is simply no longer connected to it.
class ImageLoadWorker : public QRunnable {
public:
    explicit ImageLoadWorker(std::shared_ptr<ImageLoadSignals> load_signals) : signals_(std::move(load_signals)) {}

    void run() override {
        while (std::optional<ImageLoadJob> job = signals_->next()) {
            if (job->body) store(job->url, *job->body);
            else read(job->url);
        }
    }

private:
    void read(const QString& url) {
        // Hashing the address is left to the pool as well.
        const QString path = *signals_->cache().get_image_path(url);
        if (!QFileInfo::exists(path)) {
            Q_EMIT signals_->loaded(url, QImage(), false);
            return;
        }
        QFile file(path);
        QByteArray data;
        if (file.open(QIODevice::ReadOnly)) data = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            print_line(QStringLiteral("Error reading image ") + path + QStringLiteral(": ") + file.errorString());
            Q_EMIT signals_->loaded(url, QImage(), true);
            return;
        }
        // Shown as it is stored, never scaled.
        Q_EMIT signals_->loaded(url, for_screen(decode(data)), true);
    }

    // What is kept is the picture at most STORED_WIDTH wide: a wider one is scaled and kept as a JPEG,
    // a narrower one as the bytes received.
    void store(const QString& url, const QByteArray& body) {
        QImage picture = decode(body);
        if (picture.isNull()) {
            Q_EMIT signals_->stored(url, QImage());
            return;
        }
        QByteArray data = body;
        if (picture.width() > STORED_WIDTH) {
            picture = picture.scaledToWidth(STORED_WIDTH, Qt::SmoothTransformation);
            data.clear();
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            if (!picture.save(&buffer, "JPG")) data.clear();
        }
        // An encoder that gave nothing leaves the disk alone; the picture is still shown. The file
        // is written before the picture is answered.
        if (!data.isEmpty()) signals_->cache().save_image(url, data);
        Q_EMIT signals_->stored(url, for_screen(std::move(picture)));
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

ImageLoader::ImageLoader(QObject* parent)
    : QObject(parent),
      manager_(new QNetworkAccessManager(this)),
      thread_pool_(QThreadPool::globalInstance()),
      signals_(make_signals(disk_cache_)) {
    connect_signals();
}

ImageLoader::ImageLoader(QNetworkAccessManager* shared_network, QObject* parent)
    : QObject(parent),
      manager_(shared_network),
      thread_pool_(QThreadPool::globalInstance()),
      signals_(make_signals(disk_cache_)) {
    connect_signals();
}

void ImageLoader::connect_signals() {
    // An answer posted before a clear comes from a signal object the loader holds no more.
    const std::weak_ptr<ImageLoadSignals> source = signals_;
    connect(
        signals_.get(), &ImageLoadSignals::loaded, this,
        [this, source](const QString& url, const QImage& picture, bool on_disk) {
            if (source.lock() == signals_) on_disk_loaded(url, picture, on_disk);
        },
        Qt::QueuedConnection);
    connect(
        signals_.get(), &ImageLoadSignals::stored, this,
        [this, source](const QString& url, const QImage& picture) {
            if (source.lock() == signals_) on_stored(url, picture);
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

void ImageLoader::load_image(const QString& url, QListWidgetItem* item) {
    if (url.isEmpty()) return;
    if (const QPixmap* hit = cached(url)) {
        // The item is alive for the length of this call, so it is handed over as given.
        if (item) Q_EMIT finished(item, *hit);
        else Q_EMIT poster_loaded(*hit);
        return;
    }
    if (auto waiting = loading_urls_.find(url); waiting != loading_urls_.end()) {
        const Target target = enlist(item);
        if (waiting->second.contains(target)) release(target);
        else waiting->second.append(target);
        return;
    }
    if (cooling_down(url)) return;

    loading_urls_.emplace(url, QList<Target>{enlist(item)});
    // The pool tells whether the disk holds it; a miss comes back here to be downloaded.
    start_work({url, std::nullopt});
}

void ImageLoader::start_work(ImageLoadJob job) {
    if (signals_->enqueue(std::move(job))) thread_pool_->start(new ImageLoadWorker(signals_));
}

void ImageLoader::cache_image(const QString& url) {
    if (url.isEmpty()) return;
    if (cache_.contains(url) || disk_cache_.has_image(url)) return;
    if (loading_urls_.contains(url) || cooling_down(url)) return;
    // Answered like a load without an item (poster_loaded).
    loading_urls_.emplace(url, QList<Target>{Target()});
    start_download(url);
}

void ImageLoader::start_download(const QString& url) {
    const QUrl address(download_address(url));
    const QString scheme = address.scheme().toLower();
    // Only network addresses: a poster address must never read local files or inline data.
    if (!address.isValid() || (scheme != u"http" && scheme != u"https") || address.host().isEmpty()) {
        fail(url);
        return;
    }
    if (!manager_) {
        fail(url);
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
            fail(url);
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

void ImageLoader::on_disk_loaded(const QString& url, const QImage& picture, bool on_disk) {
    if (!on_disk) {
        start_download(url);
        return;
    }
    if (picture.isNull()) {
        fail(url);
        return;
    }
    // Already in the pixmap's own form (for_screen): nothing is converted or scanned here.
    deliver(url, QPixmap::fromImage(picture, Qt::NoOpaqueDetection));
}

bool ImageLoader::on_finished(QNetworkReply* reply, const QString& url) {
    reply->deleteLater();
    replies_.removeAll(reply);
    if (reply->error() != QNetworkReply::NoError) {
        fail(url);
        return false;
    }
    const QByteArray body = reply->readAll();
    // A body that arrived in one piece may have finished before the progress check could abort it.
    if (body.size() > limits_.max_body_bytes) {
        fail(url);
        return false;
    }
    start_work({url, body});
    return true;
}

void ImageLoader::on_stored(const QString& url, const QImage& picture) {
    if (picture.isNull()) fail(url);
    else deliver(url, QPixmap::fromImage(picture, Qt::NoOpaqueDetection));
    download_ended(host_of(url));
}

void ImageLoader::deliver(const QString& url, const QPixmap& pixmap) {
    failed_until_.erase(url);
    remember(url, pixmap);
    const auto entry = loading_urls_.find(url);
    if (entry == loading_urls_.end()) return;
    const QList<Target> waiting = std::move(entry->second);
    loading_urls_.erase(entry);
    for (const Target& target : waiting) {
        if (!target.for_item) {
            Q_EMIT poster_loaded(pixmap);
            continue;
        }
        // Given back before the answer, whose receiver may delete the item.
        QListWidgetItem* item = resolve(target);
        release(target);
        if (item) Q_EMIT finished(item, pixmap);
    }
}

void ImageLoader::fail(const QString& url) {
    if (const auto entry = loading_urls_.find(url); entry != loading_urls_.end()) {
        const QList<Target> waiting = std::move(entry->second);
        loading_urls_.erase(entry);
        for (const Target& target : waiting) release(target);
    }
    if (limits_.retry_after_failure_ms > 0) {
        failed_until_.insert_or_assign(url, QDateTime::currentMSecsSinceEpoch() + limits_.retry_after_failure_ms);
    }
}

bool ImageLoader::cooling_down(const QString& url) {
    const auto failed = failed_until_.find(url);
    if (failed == failed_until_.end()) return false;
    if (QDateTime::currentMSecsSinceEpoch() < failed->second) return true;
    failed_until_.erase(failed);
    return false;
}

const QPixmap* ImageLoader::cached(const QString& url) {
    const auto hit = cache_.find(url);
    if (hit == cache_.end()) return nullptr;
    uses_.splice(uses_.begin(), uses_, hit->use);
    return &hit->pixmap;
}

void ImageLoader::remember(const QString& url, const QPixmap& pixmap) {
    if (auto old = cache_.find(url); old != cache_.end()) {
        cache_bytes_ -= old->bytes;
        uses_.erase(old->use);
        cache_.erase(old);
    }
    const qint64 bytes = qint64(pixmap.width()) * pixmap.height() * 4;
    uses_.push_front(url);
    cache_.insert(url, CachedPicture{pixmap, bytes, uses_.begin()});
    cache_bytes_ += bytes;
    trim_cache();
}

void ImageLoader::trim_cache() {
    while (cache_bytes_ > limits_.memory_cache_bytes && !uses_.empty()) {
        const auto oldest = cache_.find(uses_.back());
        cache_bytes_ -= oldest->bytes;
        cache_.erase(oldest);
        uses_.pop_back();
    }
}

}  // namespace zelvo

#include "image_loader.moc"
