#include "core/image_loader.h"

#include "utils/console.h"

#include <QBuffer>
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

ImageLoader::~ImageLoader() = default;

void ImageLoader::load_image(const QString& url, QListWidgetItem* item) {
    if (url.isEmpty()) return;
    if (const auto hit = cache_.constFind(url); hit != cache_.constEnd()) {
        // The item is alive for the length of this call, so it is handed over as given.
        if (item) Q_EMIT finished(item, *hit);
        else Q_EMIT poster_loaded(*hit);
        return;
    }
    if (loading_urls_.contains(url)) return;

    const Target target = Target::of(item);
    loading_urls_.insert(url, target);
    if (disk_cache_.has_image(url)) {
        thread_pool_->start(new ImageLoadWorker(*disk_cache_.get_image_path(url), url, signals_));
        return;
    }
    start_download(url, target);
}

void ImageLoader::cache_image(const QString& url) {
    if (url.isEmpty()) return;
    if (cache_.contains(url) || disk_cache_.has_image(url)) return;
    if (loading_urls_.contains(url)) return;
    const Target none;
    loading_urls_.insert(url, none);
    start_download(url, none);
}

void ImageLoader::start_download(const QString& url, const Target& target) {
    const QString download_url = url + (url.contains(u'?') ? QStringLiteral("&w=200") : QStringLiteral("?w=200"));
    const QUrl address(download_url);
    const QString scheme = address.scheme().toLower();
    // Only network addresses: a poster address must never read local files or inline data.
    if (!address.isValid() || (scheme != u"http" && scheme != u"https") || address.host().isEmpty()) {
        loading_urls_.remove(url);
        return;
    }

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(limits_.transfer_timeout_ms);
    QNetworkReply* reply = manager_->get(request);

    const qint64 cap = limits_.max_body_bytes;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64 total) {
        if (received > cap || total > cap) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, target] { on_finished(reply, url, target); });
}

void ImageLoader::on_disk_loaded(const QString& url, const QByteArray& data) {
    const Target target = loading_urls_.take(url);
    QPixmap pixmap;
    if (!pixmap.loadFromData(data)) return;
    cache_.insert(url, pixmap);
    deliver(target, pixmap);
}

void ImageLoader::on_finished(QNetworkReply* reply, const QString& url, const Target& target) {
    loading_urls_.remove(url);
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) return;

    const QByteArray body = reply->readAll();
    // A body that arrived in one piece may have finished before the progress check could abort it.
    if (body.size() > limits_.max_body_bytes) return;
    QPixmap pixmap;
    if (!pixmap.loadFromData(body)) return;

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

    cache_.insert(url, pixmap);
    deliver(target, pixmap);
}

void ImageLoader::deliver(const Target& target, const QPixmap& pixmap) {
    if (!target.for_item) {
        Q_EMIT poster_loaded(pixmap);
        return;
    }
    if (QListWidgetItem* item = target.resolve()) Q_EMIT finished(item, pixmap);
}

}  // namespace zelvo

#include "image_loader.moc"
