#pragma once

#include "core/image_cache.h"
#include "core/picture_fit.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QNetworkAccessManager;
class QNetworkReply;
class QThreadPool;
class QUrl;

namespace zelvo {

class ImageLoadSignals;
struct ImageLoadJob;
struct StoredPicture;

// Delivers posters by address without blocking the interface: from its own memory, from the poster
// cache on disk or from the network, each at the size it is shown at. Looking up, reading, decoding
// and fitting files, and decoding, scaling, encoding and writing downloads, happen on the loaders'
// own pool; the thread that built the loader downloads, keeps the ready pictures and answers.
class ImageLoader : public QObject {
    Q_OBJECT

public:
    // Bounds of one poster download.
    struct Limits {
        qint64 max_body_bytes = 16 * 1024 * 1024;
        int transfer_timeout_ms = 15000;  // no data for this long aborts the download
        // Pictures kept in memory, counted as width x height x 4 bytes; the least recently used go first.
        qint64 memory_cache_bytes = 64 * 1024 * 1024;
        // An address whose load failed is not tried again for this long: strip cards ask at every
        // paint, and a broken poster must not become a request per repaint.
        int retry_after_failure_ms = 30000;
        // Downloads from one host running at once; the rest wait their turn here. Starting a request
        // costs the interface thread, and a grid batch asks for fifty at once.
        int downloads_per_host = 6;
    };

    explicit ImageLoader(QObject* parent = nullptr);
    // Downloads through a manager that many short-lived loaders share (each manager of its own costs
    // a network thread). The manager may go before or after the loader; a loader that goes first
    // aborts its downloads.
    ImageLoader(QNetworkAccessManager* shared_network, QObject* parent);
    ~ImageLoader() override;

    // The pool every loader works on. Not the global one: Qt's smooth scaling on the GUI thread
    // waits for that one, and must never wait behind posters.
    static QThreadPool& pool();

    // Answers with finished (item given) or poster_loaded (no item), with the picture at `size`
    // (as stored by default); inside the call on a memory hit. A request for a picture under way
    // waits for it: every waiting item that still exists is answered, each once, and each that is
    // gone gives answer_dropped. A failed load is never answered.
    void load_image(const QString& url, QListWidgetItem* item = nullptr, const PictureSize& size = {});
    // Downloads into the disk cache unless the picture is in memory as stored, on disk or under way;
    // answered like a load without an item.
    void cache_image(const QString& url);

    // Lets go of every picture held in memory and of every load under way: downloads are ended,
    // and what the pool still reads or stores for them reaches the disk but nobody here. Nothing
    // asked before is answered afterwards; the loader serves later requests as a new one would.
    void clear();

    void set_limits(const Limits& limits);
    // Bytes of the pictures held in memory now.
    qint64 memory_cache_size() const { return cache_bytes_; }
    // Addresses being read or downloaded now, or waiting for their turn to download; 0 once every
    // picture asked for has come or failed.
    std::size_t loads_under_way() const { return loading_urls_.size(); }

Q_SIGNALS:
    void finished(QListWidgetItem* item, const QPixmap& pixmap);
    void poster_loaded(const QPixmap& pixmap);
    // A picture came for an item that had left its list; the item is neither given nor touched.
    void answer_dropped(const QString& url);

private:
    // The item a load was made for, with the ticket of the item's stay in its list: an item that
    // leaves the list (deleted, taken, cleared), or a new item whose memory is the old one's, does not
    // hold that ticket, so its answer is dropped.
    struct Target {
        bool for_item = false;
        QPointer<QListWidget> list;
        QListWidgetItem* item = nullptr;
        quint64 ticket = 0;

        bool operator==(const Target& other) const;
    };
    // An item of a watched list with loads waiting for it.
    struct Stay {
        quint64 ticket = 0;
        int waiting = 0;
    };
    // Kept in ordered maps rather than hash tables: a fast scroll leaves tens of thousands of rows
    // waiting for their logos, and a hash table of that size stalls the interface when it regrows.
    using Stays = std::map<const QListWidgetItem*, Stay>;
    // A picture in memory: an address at one size.
    using Shown = std::pair<QString, PictureSize>;
    struct CachedPicture {
        QPixmap pixmap;
        qint64 bytes = 0;
        std::list<Shown>::iterator use;
    };
    // The requests waiting for an address, per size asked for.
    using Waiting = std::map<PictureSize, QList<Target>>;

    // A waiting load for the item (none: poster_loaded); each is given back with release.
    Target enlist(QListWidgetItem* item);
    void release(const Target& target);
    QListWidgetItem* resolve(const Target& target) const;
    Stays& watch(QListWidget* list);
    void forget_rows(QListWidget* list, int first, int last);
    // The address is not on disk: the size waits for its download, which starts unless it runs.
    void wait_for_download(const QString& url, const PictureSize& size);
    void start_download(const QString& url);
    void abort_downloads();
    void send(const QString& url, const QUrl& address);
    // A download from this host ended: the next waiting one, if any, takes its place.
    void download_ended(const QString& host);
    void connect_signals();
    void start_work(ImageLoadJob job);
    void on_disk_loaded(const QString& url, const PictureSize& size, const QImage& picture, bool on_disk);
    // False when the download ended here; true when its body went to the pool (on_stored follows).
    bool on_finished(QNetworkReply* reply, const QString& url);
    void on_stored(const QString& url, const StoredPicture& stored);
    void deliver(const QString& url, const PictureSize& size, const QImage& picture);
    void fail(const QString& url, const PictureSize& size);
    // Every size waiting for the address's download fails.
    void fail_download(const QString& url);
    bool cooling_down(const QString& url);
    const QPixmap* cached(const Shown& shown);
    void remember(const Shown& shown, const QPixmap& pixmap);
    void trim_cache();

    QPointer<QNetworkAccessManager> manager_;
    // Downloads under way, which this loader ends when it is cleared or goes (a shared manager
    // would carry them on).
    QList<QPointer<QNetworkReply>> replies_;
    std::map<Shown, CachedPicture> cache_;
    std::list<Shown> uses_;  // most recently used first
    qint64 cache_bytes_ = 0;
    ImageCache disk_cache_;
    // Shared with running file reads, which may outlive the loader.
    std::shared_ptr<ImageLoadSignals> signals_;
    // Addresses whose read or download has started and not ended, with the requests waiting for it.
    std::map<QString, Waiting> loading_urls_;
    // Addresses being downloaded, with the sizes waiting for the download, until its picture is stored.
    std::map<QString, std::vector<PictureSize>> downloading_;
    // Per host: downloads running, and addresses waiting to be downloaded (in the order asked).
    QHash<QString, int> downloads_running_;
    std::map<QString, std::deque<QString>> downloads_waiting_;
    // Addresses whose last load failed, with the time (ms since the epoch) when they may be tried again.
    std::map<QString, qint64> failed_until_;
    // Per list that an item was asked for: its items with loads waiting.
    std::map<const QListWidget*, Stays> watched_;
    quint64 next_ticket_ = 1;
    Limits limits_;
};

}  // namespace zelvo
