#include "core/image_loader.h"

#include "utils/console.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

namespace zelvo {

// Carries a finished file read from a pool thread to the loader's thread.
class ImageLoadSignals : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void loaded(const QString& url, const QByteArray& data);
};

namespace {

constexpr int STORED_WIDTH = 300;

// Reads one cached file on the pool. It keeps the loader's signal object alive, so a loader
// destroyed meanwhile is simply no longer connected to it.
class ImageLoadWorker : public QRunnable {
public:
    ImageLoadWorker(QString path, QString url, std::shared_ptr<ImageLoadSignals> load_signals)
        : path_(std::move(path)), url_(std::move(url)), signals_(std::move(load_signals)) {}

    void run() override {
        QFile file(path_);
        QByteArray data;
        if (file.open(QIODevice::ReadOnly)) data = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            print_line(QStringLiteral("Error reading image ") + path_ + QStringLiteral(": ") + file.errorString());
            // Empty bytes decode to nothing, which still ends the load on the loader's side.
            data.clear();
        }
        Q_EMIT signals_->loaded(url_, data);
    }

private:
    QString path_;
    QString url_;
    std::shared_ptr<ImageLoadSignals> signals_;
};

std::shared_ptr<ImageLoadSignals> make_signals() {
    // The last holder may be a pool thread; the object itself belongs to the loader's thread.
    return std::shared_ptr<ImageLoadSignals>(new ImageLoadSignals, [](ImageLoadSignals* object) {
        if (object->thread() == QThread::currentThread()) delete object;
        else object->deleteLater();
    });
}

}  // namespace

ImageLoader::Target ImageLoader::Target::of(QListWidgetItem* item) {
    Target target;
    if (!item) return target;
    target.for_item = true;
    target.list = item->listWidget();
    // An item in no list cannot be watched; its answer is dropped like that of a deleted item.
    if (target.list) target.index = QPersistentModelIndex(target.list->indexFromItem(item));
    return target;
}

bool ImageLoader::Target::operator==(const Target& other) const {
    return for_item == other.for_item && list.data() == other.list.data() && index == other.index;
}

QListWidgetItem* ImageLoader::Target::resolve() const {
    if (!list || !index.isValid()) return nullptr;
    return list->itemFromIndex(index);
}

ImageLoader::ImageLoader(QObject* parent)
    : QObject(parent),
      manager_(new QNetworkAccessManager(this)),
      thread_pool_(QThreadPool::globalInstance()),
      signals_(make_signals()) {
    connect(signals_.get(), &ImageLoadSignals::loaded, this, &ImageLoader::on_disk_loaded, Qt::QueuedConnection);
}

ImageLoader::ImageLoader(QNetworkAccessManager* shared_network, QObject* parent)
    : QObject(parent),
      manager_(shared_network),
      shared_network_(true),
      thread_pool_(QThreadPool::globalInstance()),
      signals_(make_signals()) {
    connect(signals_.get(), &ImageLoadSignals::loaded, this, &ImageLoader::on_disk_loaded, Qt::QueuedConnection);
}

ImageLoader::~ImageLoader() {
    for (const QPointer<QNetworkReply>& reply : std::as_const(replies_)) {
        if (!reply) continue;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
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
    const Target target = Target::of(item);
    if (auto waiting = loading_urls_.find(url); waiting != loading_urls_.end()) {
        if (!waiting->contains(target)) waiting->append(target);
        return;
    }
    if (cooling_down(url)) return;

    loading_urls_.insert(url, {target});
    if (disk_cache_.has_image(url)) {
        thread_pool_->start(new ImageLoadWorker(*disk_cache_.get_image_path(url), url, signals_));
        return;
    }
    start_download(url, target);
}

void ImageLoader::cache_image(const QString& url) {
    if (url.isEmpty()) return;
    if (cache_.contains(url) || disk_cache_.has_image(url)) return;
    if (loading_urls_.contains(url) || cooling_down(url)) return;
    // Answered like a load without an item (poster_loaded).
    const Target none;
    loading_urls_.insert(url, {none});
    start_download(url, none);
}

void ImageLoader::start_download(const QString& url, const Target& target) {
    const QString download_url = url + (url.contains(u'?') ? QStringLiteral("&w=200") : QStringLiteral("?w=200"));
    const QUrl address(download_url);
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
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(limits_.transfer_timeout_ms);
    QNetworkReply* reply = manager_->get(request);
    if (shared_network_) {
        replies_.removeAll(nullptr);
        replies_.append(reply);
    }

    const qint64 cap = limits_.max_body_bytes;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64 total) {
        if (received > cap || total > cap) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, target] { on_finished(reply, url, target); });
}

void ImageLoader::on_disk_loaded(const QString& url, const QByteArray& data) {
    QPixmap pixmap;
    if (!pixmap.loadFromData(data)) {
        fail(url);
        return;
    }
    deliver(url, pixmap);
}

void ImageLoader::on_finished(QNetworkReply* reply, const QString& url, const Target&) {
    reply->deleteLater();
    replies_.removeAll(reply);
    if (reply->error() != QNetworkReply::NoError) {
        fail(url);
        return;
    }

    const QByteArray body = reply->readAll();
    QPixmap pixmap;
    // A body that arrived in one piece may have finished before the progress check could abort it.
    if (body.size() > limits_.max_body_bytes || !pixmap.loadFromData(body)) {
        fail(url);
        return;
    }

    QByteArray data = body;
    if (pixmap.width() > STORED_WIDTH) {
        pixmap = pixmap.scaledToWidth(STORED_WIDTH, Qt::SmoothTransformation);
        data.clear();
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (!pixmap.save(&buffer, "JPG")) data.clear();
    }
    // An encoder that gave nothing leaves the disk alone; the picture is still shown.
    if (!data.isEmpty()) disk_cache_.save_image(url, data);
    deliver(url, pixmap);
}

void ImageLoader::deliver(const QString& url, const QPixmap& pixmap) {
    failed_until_.remove(url);
    remember(url, pixmap);
    const QList<Target> waiting = loading_urls_.take(url);
    for (const Target& target : waiting) {
        if (!target.for_item) Q_EMIT poster_loaded(pixmap);
        else if (QListWidgetItem* item = target.resolve()) Q_EMIT finished(item, pixmap);
    }
}

void ImageLoader::fail(const QString& url) {
    loading_urls_.remove(url);
    if (limits_.retry_after_failure_ms > 0) {
        failed_until_.insert(url, QDateTime::currentMSecsSinceEpoch() + limits_.retry_after_failure_ms);
    }
}

bool ImageLoader::cooling_down(const QString& url) {
    const auto failed = failed_until_.constFind(url);
    if (failed == failed_until_.constEnd()) return false;
    if (QDateTime::currentMSecsSinceEpoch() < *failed) return true;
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
