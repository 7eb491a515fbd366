/*
 * Drives ImageLoader against a local fake HTTP server and the disk cache, and judges it by three
 * things: the signals it emits, the requests the server counted and the files left behind. A
 * typical test registers replies on the server, creates a loader, attaches an Answers recorder,
 * asks for addresses and then waits until the expected answers have come. Pictures in memory
 * belong to one loader, while the disk cache and ImageLoader::pool() are shared, so a second
 * loader shows what was really stored. Replies must be registered and recorders attached before
 * the load they concern. Tests that expect silence wait a fixed time or let the pool run dry
 * before they check.
 */
#include "core/image_loader.h"

#include "core/image_cache.h"
#include "support/fake_http_server.h"
#include "support/held_answer.h"
#include "support/held_poster_file.h"
#include "support/pictures.h"
#include "support/pool_hold.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QThreadPool>

#include <atomic>
#include <thread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zelvo::ImageCache;
using zelvo::ImageLoader;
using zelvo::PictureSize;
using zelvo::test::FakeHttpServer;
using zelvo::test::HeldAnswer;
using zelvo::test::HeldPosterFile;
using zelvo::test::wait_for_poster_work_to_end;
using zelvo::test::Reply;
using zelvo::test::spin_for;
using zelvo::test::wait_until;

namespace {

// The format name picks the encoder, since a memory buffer has no file extension to go by. The
// result is binary and may hold zero bytes, so its length counts, not a terminator.
std::string encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// One flat colour keeps the file small whatever its dimensions. The tests that count memory rely
// on the default height: 100 x 60 pixels at 4 bytes make 24,000.
std::string png(int width, int height = 60) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    return encode(image, "PNG");
}

// JPEG is lossy, so tests using this compare sizes and formats, not pixels.
std::string jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 20));
    return encode(image, "JPG");
}

// Noise compresses badly, so the file is large.
std::string noisy_png(int side) {
    // At side 200 the random colour bytes alone come to about 120,000, far above the 10,000 byte
    // limit that the failed download test sets for it.
    QImage image(side, side, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) image.setPixel(x, y, random->generate());
    return encode(image, "PNG");
}

// The content type is image/png whatever the bytes are, so a test can also pass text that claims
// to be a picture.
Reply picture(std::string bytes) { return Reply::text(std::move(bytes), 200, "image/png"); }

// Every answer a loader gave, in order.
struct Answers {
    struct Answer {
        // Used for comparison alone and never dereferenced here, because the item may have been
        // deleted since.
        QListWidgetItem* item;  // null for poster_loaded
        // Counted in real pixels, not divided by the ratio: a picture for a 2.0 screen shows up
        // here at its doubled size.
        QSize size;
        qreal ratio;
    };
    std::vector<Answer> list;

    // Both connections capture this and have no receiver object, so they last as long as the
    // loader. The recorder must therefore stay at its address and live until the loader's last
    // signal. Attach it before the first load, since an answer from memory is given inside the
    // call.
    explicit Answers(ImageLoader& loader) {
        QObject::connect(&loader, &ImageLoader::finished, [this](QListWidgetItem* item, const QPixmap& pixmap) {
            list.push_back({item, pixmap.size(), pixmap.devicePixelRatio()});
        });
        QObject::connect(&loader, &ImageLoader::poster_loaded, [this](const QPixmap& pixmap) {
            list.push_back({nullptr, pixmap.size(), pixmap.devicePixelRatio()});
        });
    }
    std::size_t count() const { return list.size(); }
    // Passing null counts the answers that came through poster_loaded, as those are stored without
    // an item.
    std::size_t count_for(const QListWidgetItem* item) const {
        return std::count_if(list.begin(), list.end(), [&](const Answer& a) { return a.item == item; });
    }
    // The first answer for the item.
    const Answer* of(const QListWidgetItem* item) const {
        // The pointer leads into the vector, so the next recorded answer may leave it dangling.
        // Null means that the item has had no answer yet.
        const auto found = std::find_if(list.begin(), list.end(), [&](const Answer& a) { return a.item == item; });
        return found != list.end() ? &*found : nullptr;
    }
};

// GoogleTest builds a new fixture for each test, so request counts start at zero. The server is a
// member and thus outlives the loaders, which are locals of the test bodies.
class ImageLoaderTest : public testing::Test {
protected:
    QString url(const std::string& path_and_query) const {
        return QString::fromStdString(server.base_url() + path_and_query);
    }
    // The address must be one the cache has a path for, as the result is dereferenced unchecked. A
    // temporary ImageCache is enough because the files on disk are what the tests share with the
    // loader.
    static fs::path file_of(const QString& address) { return ImageCache().get_image_path(address)->toStdString(); }

    FakeHttpServer server;
};

// The width parameter is joined to an existing query with an ampersand. A bare question mark
// counts as a query that is there but empty, which is why /c.png? is sent as "&w=200".
TEST_F(ImageLoaderTest, DownloadAsksForTheSmallPictureAndKeepsItInMemory) {
    struct Case {
        const char* address;
        const char* path;
        const char* sent_query;
    };
    const Case cases[] = {
        {"/a.png", "/a.png", "w=200"},
        {"/b.png?size=big", "/b.png", "size=big&w=200"},
        {"/c.png?", "/c.png", "&w=200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Replies are registered by path without the query; the query that was sent is checked
        // separately below.
        server.on(c.path, picture(png(120)));
        ImageLoader loader;
        Answers answers(loader);
        loader.load_image(url(c.address));
        ASSERT_TRUE(wait_until([&] { return answers.count() == 1; }));
        EXPECT_EQ(answers.list[0].item, nullptr);
        EXPECT_EQ(answers.list[0].size, QSize(120, 60));
        ASSERT_EQ(server.count(c.path), 1u);
        EXPECT_EQ(server.requests_to(c.path)[0].raw_query, c.sent_query);

        // Now answered inside the call, for any item.
        QListWidget list;
        // The first request had no item and was answered through poster_loaded. This one goes out
        // through finished with the item, though the picture came from a request without one.
        auto* item = new QListWidgetItem(QStringLiteral("x"), &list);
        loader.load_image(url(c.address), item);
        ASSERT_EQ(answers.count(), 2u);
        EXPECT_EQ(answers.list[1].item, item);
        EXPECT_EQ(server.count(c.path), 1u);
    }
}

// Covers three ways to share: waiting on a running download, reading the file under another query,
// and reading it from a second loader. The server must see one request in total.
TEST_F(ImageLoaderTest, RepeatedRequestsShareOneDownloadAndOneFile) {
    server.on("/p.png", picture(png(120)));
    ImageLoader loader;
    Answers answers(loader);
    QListWidget list;
    auto* first = new QListWidgetItem(QStringLiteral("first"), &list);
    auto* second = new QListWidgetItem(QStringLiteral("second"), &list);

    auto* gone = new QListWidgetItem(QStringLiteral("gone"), &list);

    // Requests that come while the first is under way wait for it: every waiting item that still
    // exists is answered once, however often it asked.
    loader.load_image(url("/p.png?a=1"), first);
    loader.load_image(url("/p.png?a=1"), second);
    loader.load_image(url("/p.png?a=1"), second);
    loader.load_image(url("/p.png?a=1"), gone);
    // Deleting the item also takes it out of the list. Its request is still waiting at this point,
    // since no event has been processed since the calls above.
    delete gone;
    ASSERT_TRUE(wait_until([&] { return answers.count() >= 2; }));
    // The wait above ends at the second answer, so a surplus third one would only show after some
    // more event processing.
    spin_for(50ms);
    EXPECT_EQ(answers.count(), 2u);
    EXPECT_EQ(answers.count_for(first), 1u);
    EXPECT_EQ(answers.count_for(second), 1u);

    // Another query of the same address is read from the shared file, not downloaded.
    loader.load_image(url("/p.png?b=2"), second);
    ASSERT_TRUE(wait_until([&] { return answers.count_for(second) == 2; }));
    // A new loader has nothing in memory, so its answer without a request proves that the file is
    // found by the address without its query.
    ImageLoader other;
    Answers other_answers(other);
    other.load_image(url("/p.png"));
    ASSERT_TRUE(wait_until([&] { return other_answers.count() == 1; }));

    EXPECT_EQ(server.count("/p.png"), 1u);
    EXPECT_TRUE(fs::exists(file_of(url("/p.png"))));
}

// A grid batch asks for many posters at once: a few run at a time per host, failures free their
// place, and every card is answered, from disk without a request when the file is there.
TEST_F(ImageLoaderTest, ABurstOfRequestsRunsAFewDownloadsAtATimeAndAnswersEveryCard) {
    // Atomic because the server's handler can run for several requests at once, outside the test's
    // own thread.
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
    const std::string body = png(80);
    server.on_prefix("/burst/", [&](const zelvo::test::Request& request) {
        const int now = ++running;
        // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends
        // once the stored value is at least now or the swap succeeds: with now 2 and a maximum of
        // 1 it stores 2.
        for (int seen = most_running; now > seen && !most_running.compare_exchange_weak(seen, now);) {
        }
        // Keeps each request open long enough that downloads beyond the limit would overlap and be
        // counted.
        std::this_thread::sleep_for(20ms);
        --running;
        // The first three fail.
        if (request.path < "/burst/03") return Reply::text("Not Found", 404);
        return picture(body);
    });
    const int cards = 16;
    // The leading zero makes text order agree with number order, which the handler's comparison
    // needs. Without it "/burst/10.png" would sort before "/burst/3.png" and fail too.
    const auto path = [](int i) { return "/burst/" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png"; };
    // Every fourth after them is on disk already.
    for (int i = 4; i < cards; i += 4) {
        // Applies to cards 4, 8 and 12, which must be answered with no request at all.
        ASSERT_TRUE(ImageCache().save_image(url(path(i)), QByteArray::fromStdString(body)));
    }

    ImageLoader loader;
    // Set before the first load, so the limit holds for the whole burst.
    loader.set_limits({.downloads_per_host = 2});
    Answers answers(loader);
    QListWidget list;
    std::vector<QListWidgetItem*> items;
    for (int i = 0; i < cards; ++i) {
        items.push_back(new QListWidgetItem(QString::number(i), &list));
        loader.load_image(url(path(i)), items.back());
    }
    // Of 16 cards, 3 fail, 3 come from disk and 10 from the network, which makes 13 answers. A
    // failed card gets no signal, so the wait cannot count to 16.
    ASSERT_TRUE(wait_until([&] { return answers.count() == cards - 3u; }));
    spin_for(50ms);
    EXPECT_EQ(answers.count(), cards - 3u);
    for (int i = 0; i < cards; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers.count_for(items[static_cast<std::size_t>(i)]), i < 3 ? 0u : 1u);
        // Card 0 is divisible by 4 too, but it is one of the failing ones and was never saved,
        // hence the i > 3. Failed cards are requested exactly once.
        EXPECT_EQ(server.count(path(i)), i > 3 && i % 4 == 0 ? 0u : 1u);
    }
    // An upper bound and not an equality, because timing decides whether two requests really
    // overlap.
    EXPECT_LE(most_running.load(), 2);
}

// The limit is a width of 300. At 300 x 602 the picture stays as it is, despite its height; at 301
// x 602 it is scaled to 300 x 600, which keeps the ratio.
TEST_F(ImageLoaderTest, WidePicturesAreStoredAsScaledJpegNarrowOnesAsReceived) {
    struct Case {
        int width;
        bool stored_as_received;
        QSize delivered;
    };
    const Case cases[] = {
        {300, true, QSize(300, 602)},
        {301, false, QSize(300, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string path = "/w" + std::to_string(c.width) + ".png";
        const std::string body = png(c.width, 602);
        server.on(path, picture(body));
        ImageLoader loader;
        Answers answers(loader);
        loader.load_image(url(path));
        ASSERT_TRUE(wait_until([&] { return answers.count() == 1; }));
        EXPECT_EQ(answers.list[0].size, c.delivered);

        const fs::path file = file_of(url(path));
        const std::string stored = zelvo::test::read_file(file);
        if (c.stored_as_received) {
            EXPECT_EQ(stored, body);
        } else {
            // Checks the file itself, since the delivered size alone would not show that the
            // scaled picture was written as JPEG.
            QImageReader reader(QString::fromStdString(file.string()));
            EXPECT_EQ(reader.format(), "jpeg");
            EXPECT_EQ(reader.size(), QSize(300, 600));
        }
    }
}

// The cache file ends in .jpg whatever was downloaded, and a narrow picture is stored byte for
// byte. Reading it back therefore has to go by content and not by the extension.
TEST_F(ImageLoaderTest, PngKeptInItsJpgFileDecodesInANewLoader) {
    const std::string body = png(80, 40);
    server.on("/logo.png", picture(body));
    {
        // The inner scope destroys this loader and its memory cache, so the later one has to use
        // the file.
        ImageLoader loader;
        Answers answers(loader);
        loader.load_image(url("/logo.png"));
        ASSERT_TRUE(wait_until([&] { return answers.count() == 1; }));
    }
    const fs::path file = file_of(url("/logo.png"));
    EXPECT_EQ(file.extension(), ".jpg");
    EXPECT_EQ(zelvo::test::read_file(file), body);

    ImageLoader later;
    Answers answers(later);
    QListWidget list;
    auto* item = new QListWidgetItem(QStringLiteral("channel"), &list);
    later.load_image(url("/logo.png"), item);
    EXPECT_EQ(answers.count(), 0u);  // a disk read answers later, not inside the call
    ASSERT_TRUE(wait_until([&] { return answers.count() == 1; }));
    EXPECT_EQ(answers.list[0].item, item);
    EXPECT_EQ(answers.list[0].size, QSize(80, 40));
    EXPECT_EQ(server.count("/logo.png"), 1u);
}

// Logos and posters sent as SVG are drawn at the size they declare and kept like any other picture.
TEST_F(ImageLoaderTest, SvgPicturesAreDrawnAndKeptLikeOthers) {
    // The width limit of 300 applies to the declared size. The 120 wide drawing is kept as SVG
    // text and has to be drawn again from disk; the 600 x 300 one becomes a JPEG of 300 x 150.
    struct Case {
        const char* path;
        int width;
        bool stored_as_received;
        QSize delivered;
    };
    const Case cases[] = {
        {"/narrow.svg", 120, true, QSize(120, 60)},
        {"/wide.svg", 600, false, QSize(300, 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string body = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(c.width) +
                                 "\" height=\"" + std::to_string(c.width / 2) +
                                 "\"><rect width=\"100%\" height=\"100%\" fill=\"#1E78C8\"/></svg>";
        server.on(c.path, Reply::text(body, 200, "image/svg+xml"));
        {
            ImageLoader loader;
            Answers answers(loader);
            loader.load_image(url(c.path));
            ASSERT_TRUE(wait_until([&] { return answers.count() == 1; }));
            EXPECT_EQ(answers.list[0].size, c.delivered);
        }
        const fs::path file = file_of(url(c.path));
        QImageReader reader(QString::fromStdString(file.string()));
        if (c.stored_as_received) EXPECT_EQ(zelvo::test::read_file(file), body);
        else EXPECT_EQ(reader.format(), "jpeg");

        // Has an empty memory cache, so an equal size with still one request shows that the stored
        // form can be read back, be it SVG or JPEG.
        ImageLoader later;
        Answers answers(later);
        later.load_image(url(c.path));
        ASSERT_TRUE(wait_until([&] { return answers.count() == 1; }));
        EXPECT_EQ(answers.list[0].size, c.delivered);
        EXPECT_EQ(server.count(c.path), 1u);
    }
}

// The cases fail in four ways: an error status, a body that is no picture, a body over the size
// limit and a transfer that never ends. All must stay silent, leave no file and allow a later
// retry.
TEST_F(ImageLoaderTest, FailedDownloadsDeliverNothingAndAreTriedAgainOnlyAfterTheCoolDown) {
    struct Case {
        const char* path;
        Reply reply;
        ImageLoader::Limits limits;
    };
    // No cool-down here, so that the retry shows at once.
    const ImageLoader::Limits standard{.retry_after_failure_ms = 0};
    const Case cases[] = {
        {"/missing.png", Reply::text("Not Found", 404), standard},
        {"/broken.png", picture("<html>not a picture</html>"), standard},
        {"/huge.png", picture(noisy_png(200)), {.max_body_bytes = 10000, .retry_after_failure_ms = 0}},
        {"/stalled.png", Reply::stalled(), {.transfer_timeout_ms = 300, .retry_after_failure_ms = 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.on(c.path, c.reply);
        ImageLoader loader;
        loader.set_limits(c.limits);
        Answers answers(loader);
        QListWidget list;
        auto* item = new QListWidgetItem(QStringLiteral("x"), &list);
        loader.load_image(url(c.path), item);
        // Requests while the first is under way cost nothing; once it failed, the next downloads again.
        ASSERT_TRUE(wait_until([&] {
            loader.load_image(url(c.path), item);
            return server.count(c.path) >= 2;
        }));
        // Failure has no signal of its own: neither the waiting item nor poster_loaded hears
        // anything.
        EXPECT_EQ(answers.count(), 0u);
        EXPECT_FALSE(fs::exists(file_of(url(c.path))));
    }

    // With the standard cool-down, a failed address is not asked for again by a repaint loop.
    server.on("/gone.png", Reply::text("Not Found", 404));
    ImageLoader loader;
    loader.load_image(url("/gone.png"));
    ASSERT_TRUE(wait_until([&] { return server.count("/gone.png") == 1; }));
    // The server counts a request before the loader has seen the reply, so this gives the failure
    // time to arrive. Otherwise the loop below might merely join the running download.
    spin_for(100ms);
    // Both entry points are tried, since a preload must respect the cool-down as well. The rounds
    // last about 100 ms together.
    for (int i = 0; i < 20; ++i) {
        loader.load_image(url("/gone.png"));
        loader.cache_image(url("/gone.png"));
        spin_for(5ms);
    }
    EXPECT_EQ(server.count("/gone.png"), 1u);
}

TEST_F(ImageLoaderTest, TheMemoryCacheKeepsTheMostRecentlyUsedPicturesWithinItsBound) {
    // Each 100 x 60 picture counts 24,000 bytes; three fit in 80,000.
    for (const char* path : {"/1.png", "/2.png", "/3.png", "/4.png"}) server.on(path, picture(png(100)));
    // The pictures are loaded one at a time below, so the order of use is known: 1, 2, 3.
    ImageLoader loader;
    loader.set_limits({.memory_cache_bytes = 80000});
    Answers answers(loader);
    for (const char* path : {"/1.png", "/2.png", "/3.png"}) {
        loader.load_image(url(path));
        // The digit in the path is also the number of answers expected so far: '2' minus '0' is 2
        // for "/2.png".
        ASSERT_TRUE(wait_until([&] { return answers.count() == std::size_t(path[1] - '0'); }));
    }
    EXPECT_EQ(loader.memory_cache_size(), 72000);
    // Using the first keeps it; the fourth then pushes out the second, the least recently used.
    loader.load_image(url("/1.png"));
    EXPECT_EQ(answers.count(), 4u);  // answered inside the call
    loader.load_image(url("/4.png"));
    ASSERT_TRUE(wait_until([&] { return answers.count() == 5; }));
    EXPECT_EQ(loader.memory_cache_size(), 72000);
    loader.load_image(url("/1.png"));
    EXPECT_EQ(answers.count(), 6u);
    loader.load_image(url("/2.png"));
    EXPECT_EQ(answers.count(), 6u);  // read from disk again, so not inside the call
    ASSERT_TRUE(wait_until([&] { return answers.count() == 7; }));
    // Bringing the second back needs room as well, so one more picture has to leave to stay within
    // the bound.
    EXPECT_LE(loader.memory_cache_size(), 80000);
}

// What a cleared loader held and had under way goes: its pictures in memory, a disk read and a
// download. Their late answers reach nobody, and the same addresses are then loaded anew.
TEST_F(ImageLoaderTest, AClearedLoaderHoldsNothingAndAnswersNothingAskedBefore) {
    server.on("/kept.png", picture(png(100)));
    HeldAnswer late_download(picture(png(50)));
    server.on("/late.png", late_download.handler());
    HeldPosterFile late_read(url("/read.png"));
    ImageLoader loader;
    Answers answers(loader);
    QListWidget list;
    auto* kept = new QListWidgetItem(QStringLiteral("kept"), &list);
    auto* read = new QListWidgetItem(QStringLiteral("read"), &list);
    auto* downloaded = new QListWidgetItem(QStringLiteral("downloaded"), &list);
    loader.load_image(url("/kept.png"), kept);
    // Must be answered before the other loads start, so that it is the one picture in memory and
    // the only answer so far.
    ASSERT_TRUE(wait_until([&] { return answers.count() == 1; }));
    loader.load_image(url("/read.png"), read);
    loader.load_image(url("/late.png"), downloaded);
    // Once the server has the request, the download is truly under way and not merely queued when
    // clear is called.
    ASSERT_TRUE(wait_until([&] { return late_download.arrived() == 1; }));
    ASSERT_GT(loader.memory_cache_size(), 0);

    loader.clear();
    EXPECT_EQ(loader.memory_cache_size(), 0);
    // Both results arrive only after the clear. They must neither be delivered nor put back into
    // memory.
    late_read.release(png(40));
    late_download.release();
    // Without waiting for the work to end, the two checks below could pass just because the late
    // results had not come yet.
    wait_for_poster_work_to_end();
    EXPECT_EQ(answers.count(), 1u);
    EXPECT_EQ(loader.memory_cache_size(), 0);

    loader.load_image(url("/kept.png"), kept);
    EXPECT_EQ(answers.count(), 1u) << "no longer answered from memory";
    loader.load_image(url("/late.png"), downloaded);
    // Three answers are the first one, the kept picture read again from disk, and the new
    // download. The item called read is not asked for again and stays at zero.
    ASSERT_TRUE(wait_until([&] { return answers.count() == 3; }));
    EXPECT_EQ(server.count("/late.png"), 2u) << "no longer under way";
    EXPECT_EQ(answers.count_for(kept), 2u);
    EXPECT_EQ(answers.count_for(read), 0u);
    EXPECT_EQ(answers.count_for(downloaded), 1u);
}

// The local file and the inline data hold a real picture, so a loader that did follow such an
// address would succeed and be noticed.
TEST_F(ImageLoaderTest, OnlyNetworkAddressesAreFetched) {
    const std::string body = png(50);
    const fs::path local = zelvo::test::test_dirs().work / "local.png";
    zelvo::test::write_file(local, body);
    const QString inline_picture =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray::fromStdString(body).toBase64());
    const QString local_url = QStringLiteral("file://") + QString::fromStdString(local.string());
    // An allowed address that redirects to a file address must end the same way as asking for the
    // file directly.
    server.on("/to-file.png", Reply::redirect(local_url.toStdString()));
    const QString addresses[] = {
        QString(), local_url, inline_picture, QString::fromStdString(local.string()), url("/to-file.png"),
    };

    ImageLoader loader;
    Answers answers(loader);
    QListWidget list;
    auto* item = new QListWidgetItem(QStringLiteral("x"), &list);
    for (const QString& address : addresses) {
        loader.load_image(address, item);
        loader.load_image(address);
        loader.cache_image(address);
    }
    // Nothing is expected to happen, so there is no event to wait for, only a fixed time.
    spin_for(200ms);
    EXPECT_EQ(answers.count(), 0u);
    for (const QString& address : addresses) {
        EXPECT_FALSE(ImageCache().has_image(address)) << address.toStdString();
    }
}

// A cached file that gives no picture (left empty or short by a full disk, or not a picture at all)
// must not leave its cards waiting or half grey for good: it is dropped and the poster fetched again,
// once.
TEST_F(ImageLoaderTest, ACachedFileThatGivesNoPictureIsFetchedAgain) {
    struct Case {
        const char* name;
        // Puts the broken entry in the place where the cache looks for this address.
        std::function<void(const fs::path& file)> leave;
        bool readable;  // a file that can be read, so the picture fetched takes its place
    };
    const std::string whole = png(70);
    const std::string jpeg = zelvo::test::encoded_picture(QSize(70, 60), QColor(200, 40, 40), "JPG");
    // The 12 bytes cut from the PNG are its whole closing IEND chunk: 4 for the length, 4 for the
    // type and 4 for the checksum. The pixel data stays complete, so only a check of the structure
    // notices the loss.
    const Case cases[] = {
        {"empty", [](const fs::path& file) { zelvo::test::write_file(file, ""); }, true},
        {"no picture", [](const fs::path& file) { zelvo::test::write_file(file, "garbage"); }, true},
        {"cut short", [&](const fs::path& file) { zelvo::test::write_file(file, whole.substr(0, whole.size() / 2)); },
         true},
        // Both decode, the JPEG grey below the cut: only their structure tells.
        {"a JPEG cut to half", [&](const fs::path& file) { zelvo::test::write_file(file, jpeg.substr(0, jpeg.size() / 2)); },
         true},
        {"a PNG without its last chunk",
         [&](const fs::path& file) { zelvo::test::write_file(file, whole.substr(0, whole.size() - 12)); }, true},
        {"a folder", [](const fs::path& file) { fs::create_directories(file); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/p" + std::to_string(++n) + ".png";
        server.on(path, picture(whole));
        const QString address = url(path);
        const fs::path file = file_of(address);
        // The broken entry is written directly and not through the cache, so the folder has to be
        // there first.
        fs::create_directories(file.parent_path());
        c.leave(file);

        ImageLoader loader;
        Answers answers(loader);
        // The capture is ended before the assertion on answered, so a timed-out wait does not
        // leave standard output redirected for later tests.
        testing::internal::CaptureStdout();
        loader.load_image(address);
        const bool answered = wait_until([&] { return answers.count() == 1; });
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(answered);
        EXPECT_EQ(answers.list[0].size, QSize(70, 60));
        EXPECT_EQ(server.count(path), 1u);
        // A folder cannot be read or replaced by the picture. The poster is still fetched and
        // delivered, but an error is printed and nothing is checked on disk. The other cases must
        // repair the file without a message.
        if (c.readable) {
            EXPECT_FALSE(QImage(QString::fromStdString(file.string())).isNull()) << "the fetched picture is kept";
            EXPECT_EQ(printed, "");
        } else {
            // Finding the text at position 0 makes this a prefix test, as the rest of the message
            // depends on the system.
            EXPECT_EQ(printed.rfind("Error reading image " + file.string() + ": ", 0), 0u) << printed;
        }
    }
}

// A preload looks at memory, disk and running downloads before it asks the network. It emits
// poster_loaded only for a picture it fetched itself.
TEST_F(ImageLoaderTest, CacheImagePreloadsOnlyWhatIsMissing) {
    server.on("/new.png", picture(png(90)));
    server.on("/disk.png", picture(png(90)));
    // The delay keeps the download running while the next call is made, so the two really meet.
    server.on("/busy.png", Reply{.body = png(90), .content_type = "image/png", .delay = 200ms});
    ASSERT_TRUE(ImageCache().save_image(url("/disk.png"), QByteArray::fromStdString(png(90))));

    ImageLoader loader;
    Answers answers(loader);
    loader.cache_image(url("/disk.png"));
    loader.cache_image(url("/new.png"));
    // The one answer belongs to /new.png: the picture already on disk gives no signal when
    // preloaded.
    ASSERT_TRUE(wait_until([&] { return answers.count() == 1; }));
    EXPECT_EQ(answers.list[0].item, nullptr);
    EXPECT_TRUE(fs::exists(file_of(url("/new.png"))));
    // Kept in memory: asking again downloads nothing and answers at once.
    loader.cache_image(url("/new.png"));
    loader.load_image(url("/new.png"));
    // Two calls but one more answer, because the repeated preload is silent and load_image alone
    // answers.
    EXPECT_EQ(answers.count(), 2u);

    // A preload while a load for an item is under way adds nothing, and the item is still answered.
    QListWidget list;
    auto* item = new QListWidgetItem(QStringLiteral("x"), &list);
    loader.load_image(url("/busy.png"), item);
    loader.cache_image(url("/busy.png"));
    ASSERT_TRUE(wait_until([&] { return answers.count_for(item) == 1; }));

    // The other way round: the item waits for the preload's download and is answered by it.
    auto* late = new QListWidgetItem(QStringLiteral("late"), &list);
    server.on("/busy2.png", Reply{.body = png(90), .content_type = "image/png", .delay = 200ms});
    loader.cache_image(url("/busy2.png"));
    loader.load_image(url("/busy2.png"), late);
    ASSERT_TRUE(wait_until([&] { return answers.count_for(late) == 1; }));
    spin_for(50ms);
    EXPECT_EQ(answers.count_for(late), 1u);

    EXPECT_EQ(server.count("/disk.png"), 0u);
    EXPECT_EQ(server.count("/new.png"), 1u);
    EXPECT_EQ(server.count("/busy.png"), 1u);
    EXPECT_EQ(server.count("/busy2.png"), 1u);
}

// The item a load was made for goes away before the answer; the answer must not reach it (nor a new
// item that now lives at its address), and the picture is still kept for the next request.
TEST_F(ImageLoaderTest, AnswerForAnItemThatIsGoneIsDropped) {
    // Every way of losing the item is tried once with the picture coming from the network and once
    // from disk.
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<QListWidget>&, QListWidgetItem*)> take_away;
    };
    // The last two cases build a new item in the same memory, so the pointer looks valid and an
    // answer sent by address would reach the newcomer. In the last one takeItem first removes the
    // item from the list, so its destruction happens outside it.
    const Case cases[] = {
        {"item deleted", [](auto&, QListWidgetItem* item) { delete item; }},
        {"list cleared", [](auto& list, QListWidgetItem*) { list->clear(); }},
        {"list deleted", [](auto& list, QListWidgetItem*) { list.reset(); }},
        {"address reused by a new item",
         [](auto& list, QListWidgetItem* item) {
             item->~QListWidgetItem();
             new (item) QListWidgetItem(QStringLiteral("newcomer"), list.get());
         }},
        {"taken out, then its address reused in the list",
         [](auto& list, QListWidgetItem* item) {
             list->takeItem(list->row(item));
             item->~QListWidgetItem();
             new (item) QListWidgetItem(QStringLiteral("newcomer"), list.get());
         }},
    };
    int serial = 0;
    for (const bool on_disk : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (on_disk ? " (disk)" : " (network)"));
            // A fresh number for each round keeps a file saved by one round from turning the next
            // network round into a disk round.
            const std::string path = "/gone" + std::to_string(serial++) + ".png";
            server.on(path, picture(png(64)));
            const QString address = url(path);
            if (on_disk) {
                ASSERT_TRUE(ImageCache().save_image(address, QByteArray::fromStdString(png(64))));
            }

            ImageLoader loader;
            Answers answers(loader);
            QStringList dropped;
            QObject::connect(&loader, &ImageLoader::answer_dropped, [&](const QString& url) { dropped << url; });
            auto list = std::make_unique<QListWidget>();
            auto* item = new QListWidgetItem(QStringLiteral("doomed"), list.get());
            loader.load_image(address, item);
            // Runs before any event is processed, so the answer cannot have been given yet, on
            // either route.
            c.take_away(list, item);

            QListWidget other;
            auto* probe = new QListWidgetItem(QStringLiteral("probe"), &other);
            // Answered from memory once the first load has ended.
            ASSERT_TRUE(wait_until([&] {
                loader.load_image(address, probe);
                return answers.count_for(probe) > 0;
            }));
            // A newcomer has the same address as the lost item, so any stray answer to either
            // makes the total larger than the probe's share.
            EXPECT_EQ(answers.count(), answers.count_for(probe));
            // The dropped answer is told of once, by its address alone.
            EXPECT_EQ(dropped, QStringList{address});
            EXPECT_EQ(server.count(path), on_disk ? 0u : 1u);
        }
    }
}

// The answer must be tied to the item and not to its row. The list goes from b, c to a, b, c, then
// a, c, then 0, a, c, so the item moves from row 1 to row 2 while its picture loads.
TEST_F(ImageLoaderTest, AnswerFollowsAnItemThatMoved) {
    server.on("/moved.png", picture(png(64)));
    ImageLoader loader;
    Answers answers(loader);
    QListWidget list;
    new QListWidgetItem(QStringLiteral("b"), &list);
    auto* item = new QListWidgetItem(QStringLiteral("c"), &list);
    loader.load_image(url("/moved.png"), item);

    list.insertItem(0, QStringLiteral("a"));
    delete list.item(1);  // "b"
    list.insertItem(0, QStringLiteral("0"));
    ASSERT_TRUE(wait_until([&] { return answers.count() == 1; }));
    EXPECT_EQ(answers.list[0].item, item);
    EXPECT_EQ(list.row(item), 2);
}

TEST_F(ImageLoaderTest, LoaderDestroyedDuringADiskReadDeliversNothing) {
    const QString address = url("/slow.png");
    const fs::path file = file_of(address);
    // A pipe in the file's place holds the pool's read open until the test writes to it.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

    auto loader = std::make_unique<ImageLoader>();
    // Kept on its own so that it outlives the loader and can still be asked afterwards.
    auto answers = std::make_unique<Answers>(*loader);
    loader->load_image(address);
    loader.reset();

    {
        // Opening a pipe for writing waits until a reader has it open, so the pool's read is in
        // progress from here on. Closing it at the end of the scope gives that read its end of
        // file.
        std::ofstream writer(file, std::ios::binary);
        writer << png(40);
    }
    // First the read has to finish, then the event loop has to run, so that an answer already
    // queued would be delivered and counted.
    ImageLoader::pool().waitForDone();
    spin_for(100ms);
    EXPECT_EQ(answers->count(), 0u);
}

// A download's body is decoded, scaled, encoded and written on the pool, and only the ready picture
// comes back. A loader destroyed while its body waits there is not touched, and its file is still
// written.
TEST_F(ImageLoaderTest, DownloadsAreStoredOnThePoolAlsoForALoaderThatWentMeanwhile) {
    QImage poster(600, 900, QImage::Format_RGB32);
    poster.fill(QColor(200, 60, 20));
    const std::string body = encode(poster, "JPG");
    server.on("/kept.jpg", Reply::text(body, 200, "image/jpeg"));
    server.on("/dropped.jpg", Reply::text(body, 200, "image/jpeg"));

    // The pool's only thread is held until the bodies are there.
    QThreadPool& pool = ImageLoader::pool();
    // A shared_ptr runs its deleter even for a null pointer, so this restores the thread count
    // however the test is left. The old count is captured here, before it is lowered to one.
    const std::shared_ptr<void> restore(nullptr, [&pool, threads = pool.maxThreadCount()](void*) {
        pool.setMaxThreadCount(threads);
    });
    pool.setMaxThreadCount(1);
    std::promise<void> release;
    // Occupies the only thread until the promise is fulfilled. The future is shared because a
    // plain one cannot be copied, which a task kept as a std::function needs.
    pool.start([held = release.get_future().share()] { held.wait(); });

    QNetworkAccessManager network;
    int replies = 0;
    // Passing in the network manager lets the test see when a body has fully arrived, which the
    // loader does not signal while the pool is blocked.
    QObject::connect(&network, &QNetworkAccessManager::finished, [&] { ++replies; });
    ImageLoader kept(&network, nullptr);
    auto dropped = std::make_unique<ImageLoader>(&network, nullptr);
    Answers answers(kept);
    Answers dropped_answers(*dropped);
    QListWidget list;
    auto* item = new QListWidgetItem(QStringLiteral("card"), &list);
    kept.load_image(url("/kept.jpg"), item);  // its disk lookup waits on the pool too
    dropped->cache_image(url("/dropped.jpg"));
    // Only the preload gets this far, as it sends its request without waiting for the pool. Its
    // body is now queued behind the blocked thread, so no file exists yet.
    ASSERT_TRUE(wait_until([&] { return replies == 1; }));
    EXPECT_FALSE(fs::exists(file_of(url("/dropped.jpg"))));
    EXPECT_EQ(server.count("/kept.jpg"), 0u);
    // The loader goes while its body is still queued, so the storing task has to finish without
    // it.
    dropped.reset();

    release.set_value();
    ASSERT_TRUE(wait_until([&] { return answers.count() == 1; }));
    // The answer above belongs to the kept loader; the dropped one's file may still be in the
    // works.
    pool.waitForDone();
    EXPECT_EQ(answers.list[0].item, item);
    EXPECT_EQ(answers.list[0].size, QSize(300, 450));
    EXPECT_EQ(dropped_answers.count(), 0u);
    for (const char* path : {"/kept.jpg", "/dropped.jpg"}) {
        SCOPED_TRACE(path);
        QImageReader reader(QString::fromStdString(file_of(url(path)).string()));
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.size(), QSize(300, 450));
    }
}

// Each request names the size its picture is shown at; every size of an address comes from one
// download, in memory and from disk alike.
TEST_F(ImageLoaderTest, PicturesComeAtTheSizeTheyAreShownAt) {
    server.on("/poster.jpg", Reply::text(jpeg(600, 900), 200, "image/jpeg"));
    struct Case {
        const char* shown_in;
        PictureSize size;
        QSize pixels;
    };
    // The stored poster is 300 x 450. Fit inside 160 x 205, the height decides: 300 x 205 / 450 is
    // 136.67, cut to 136. At ratio 2 the width is twice that, 272, where a direct fit into 320 x
    // 410 would give 273. Fill gives exactly the box.
    const Case cases[] = {
        {"a poster card", {{160, 205}, 1.0, PictureSize::Fit::inside}, {136, 205}},
        {"a poster card on a screen of ratio 2", {{160, 205}, 2.0, PictureSize::Fit::inside}, {272, 410}},
        {"a details dialog's label", {{298, 448}, 1.0, PictureSize::Fit::fill}, {298, 448}},
        {"a logo's square", {{30, 30}, 1.0, PictureSize::Fit::fill}, {30, 30}},
        {"nothing: as stored", {}, {300, 450}},
    };
    const QString address = url("/poster.jpg");
    // The first pass downloads and leaves the file; the second starts with empty memory and must
    // get all sizes from it. That is why the request count stays at one after both.
    for (const bool from_disk : {false, true}) {
        ImageLoader loader;
        Answers answers(loader);
        QListWidget list;
        std::vector<QListWidgetItem*> items;
        for (const Case& c : cases) {
            items.push_back(new QListWidgetItem(QString::fromUtf8(c.shown_in), &list));
            loader.load_image(address, items.back(), c.size);
        }
        ASSERT_TRUE(wait_until([&] { return answers.count() == std::size(cases); }));
        qint64 bytes = 0;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.shown_in) + (from_disk ? " (disk)" : " (network)"));
            ASSERT_EQ(answers.count_for(items[i]), 1u);
            // The reference leads into the recorder's vector and must not be used after the next
            // load_image, which adds an answer.
            const Answers::Answer& answer = *answers.of(items[i]);
            EXPECT_EQ(answer.size, c.pixels);
            // Pictures asked for as stored carry a ratio of 1.0; otherwise the ratio of the
            // request is set on the pixmap.
            EXPECT_EQ(answer.ratio, c.size.as_stored() ? 1.0 : c.size.pixel_ratio);
            bytes += qint64(c.pixels.width()) * c.pixels.height() * 4;
            // Kept at that size: asked again, answered inside the call.
            loader.load_image(address, items[i], c.size);
            EXPECT_EQ(answers.count_for(items[i]), 2u);
            EXPECT_EQ(answers.list.back().size, c.pixels);
        }
        // Each size is kept as its own entry at 4 bytes a pixel, here 1,635,216 bytes in all. The
        // repeated requests above must not add to it.
        EXPECT_EQ(loader.memory_cache_size(), bytes);
        EXPECT_EQ(server.count("/poster.jpg"), 1u);
    }
}

// Sizes asked for while the address downloads wait for that download, also while its body is
// being stored on the pool.
TEST_F(ImageLoaderTest, SizesAskedForDuringADownloadShareIt) {
    zelvo::test::HeldAnswer body(Reply::text(jpeg(600, 900), 200, "image/jpeg"));
    server.on("/held.jpg", body.handler());
    QNetworkAccessManager network;
    int replies = 0;
    QObject::connect(&network, &QNetworkAccessManager::finished, [&] { ++replies; });
    ImageLoader loader(&network, nullptr);
    Answers answers(loader);
    QListWidget list;
    auto* first = new QListWidgetItem(QStringLiteral("first"), &list);
    auto* before_body = new QListWidgetItem(QStringLiteral("before the body"), &list);
    auto* while_stored = new QListWidgetItem(QStringLiteral("while stored"), &list);
    const QString address = url("/held.jpg");

    loader.load_image(address, first, {{160, 205}, 1.0, PictureSize::Fit::inside});
    // The pool must still be free up to here, because the first load looks on disk there before it
    // sends its request.
    ASSERT_TRUE(wait_until([&] { return body.arrived() == 1; }));
    loader.load_image(address, before_body, {{30, 30}, 1.0, PictureSize::Fit::fill});
    {
        // Taking the pool before the body is released fixes the moment under test: the reply has
        // finished, but nothing is stored or decoded yet. The hold ends with this block.
        zelvo::test::PoolHold pool(ImageLoader::pool());
        body.release();
        ASSERT_TRUE(wait_until([&] { return replies == 1; }));
        // The body waits on the held pool to be stored.
        loader.load_image(address, while_stored, {{298, 448}, 1.0, PictureSize::Fit::fill});
    }
    ASSERT_TRUE(wait_until([&] { return answers.count() == 3; }));
    EXPECT_EQ(answers.of(first)->size, QSize(136, 205));
    EXPECT_EQ(answers.of(before_body)->size, QSize(30, 30));
    // Three different sizes from one body: the late one must be cut from the same download, though
    // it was asked for after the reply had finished.
    EXPECT_EQ(answers.of(while_stored)->size, QSize(298, 448));
    EXPECT_EQ(server.count("/held.jpg"), 1u);
}

// Qt's smooth scaling on the GUI thread runs on the global pool and waits for it: the loader
// must never be there, with downloads, disk reads, pictures to convert and pictures to fit.
TEST_F(ImageLoaderTest, PostersLoadWhileTheGlobalPoolIsHeld) {
    QImage see_through(900, 600, QImage::Format_ARGB32);
    // A half transparent PNG that is wider than 300 has to be scaled and turned into JPEG, which
    // has no transparency. This adds a conversion to the work that must stay off the global pool.
    see_through.fill(QColor(20, 200, 40, 120));
    server.on("/big.jpg", Reply::text(jpeg(600, 900), 200, "image/jpeg"));
    server.on("/see-through.png", picture(encode(see_through, "PNG")));
    ASSERT_TRUE(ImageCache().save_image(url("/disk.jpg"), QByteArray::fromStdString(jpeg(300, 450))));

    // Held before the loader exists, so none of its work can slip through the global pool early.
    zelvo::test::PoolHold held(*QThreadPool::globalInstance());
    ImageLoader loader;
    Answers answers(loader);
    for (const char* path : {"/big.jpg", "/see-through.png", "/disk.jpg"}) {
        // Each path is asked for twice, fitted at ratio 2 and as stored, which makes the six
        // answers awaited below.
        loader.load_image(url(path), nullptr, {{160, 205}, 2.0, PictureSize::Fit::inside});
        loader.load_image(url(path));
    }
    EXPECT_TRUE(wait_until([&] { return answers.count() == 6; }));
    held.release();
}

// Replies are children of their network manager, so when the manager goes first the loader is
// destroyed after its running reply. Both orders must end without touching what is already gone.
TEST_F(ImageLoaderTest, LoadersSharingOneNetworkEndTheirOwnDownloadsWhicheverGoesFirst) {
    server.on("/a.png", picture(png(40)));
    server.on("/stalled.png", Reply::stalled());
    struct Case {
        const char* what;
        bool network_goes_first;
    } cases[] = {{"the loader goes first", false}, {"the network goes first", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto network = std::make_unique<QNetworkAccessManager>();
        auto stalled = std::make_unique<ImageLoader>(network.get(), nullptr);
        ImageLoader other(network.get(), nullptr);
        Answers answers(other);
        stalled->load_image(url("/stalled.png"));
        // The stalled request has to be at the server, so that a running download and not a queued
        // one is cut off.
        ASSERT_TRUE(wait_until([&] { return server.count("/stalled.png") > 0; }));
        other.load_image(url("/a.png"));
        ASSERT_TRUE(wait_until([&] { return answers.count() == 1; })) << "one stalled download holds up no other";
        // In this order the second loader outlives the manager as well. The later network.reset()
        // then finds a null pointer and does nothing.
        if (c.network_goes_first) network.reset();
        stalled.reset();
        network.reset();
        // Lets events queued by the cut-off download run now, where they would do harm if they
        // reached a destroyed loader.
        spin_for(50ms);
        // Prepares the next round: the count of stalled requests must start at zero for its wait
        // to mean anything, and without its file /a.png has to be downloaded again.
        server.clear_requests();
        fs::remove(file_of(url("/a.png")));
    }
}

}  // namespace
