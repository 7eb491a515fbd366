// Poster loader costs: memory hits, disk hits and loopback downloads, per picture.

#include "core/image_cache.h"
#include "core/image_loader.h"
#include "support/fake_http_server.h"
#include "support/gui_bench.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using zelvo::ImageCache;
using zelvo::ImageLoader;

namespace {

constexpr int MEMORY_ITEMS = 1000;
constexpr int DISK_ITEMS = 1000;
constexpr int DOWNLOAD_ITEMS = 200;

// A poster-like JPEG: a gradient with some shapes, so the codec has real work.
QByteArray poster_jpeg(int width) {
    const int height = width * 3 / 2;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(20, 30, 90));
    gradient.setColorAt(1, QColor(220, 140, 40));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(250, 250, 250, 120));
    for (int i = 0; i < 12; ++i) painter.drawEllipse(QPoint(width * i / 12, height * (i % 5) / 5), width / 8, width / 6);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

zelvo::test::FakeHttpServer& server() {
    static zelvo::test::FakeHttpServer instance;
    return instance;
}

QString address(const char* kind, int index) {
    return QString::fromStdString(server().base_url()) + QStringLiteral("/%1/%2.jpg").arg(QLatin1String(kind)).arg(index);
}

void clear_disk_cache() {
    const fs::path folder = ImageCache().cache_dir().toStdString();
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
}

// Runs the event loop until `done` answers arrived (or a minute passed, so a fault cannot hang the run).
void run_until(ImageLoader& loader, int done) {
    int answers = 0;
    QEventLoop loop;
    const auto count = [&] {
        if (++answers == done) loop.quit();
    };
    QObject::connect(&loader, &ImageLoader::finished, &loop, count);
    QObject::connect(&loader, &ImageLoader::poster_loaded, &loop, count);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

void set_per_item(benchmark::State& state, int items) {
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["per_item"] =
        benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MemoryHits(benchmark::State& state) {
    clear_disk_cache();
    const ImageCache cache;
    // A hit costs the same for any picture size; small posters keep the thousand of them within
    // the loader's memory bound (300 px ones would push most of them out again).
    const QByteArray stored = poster_jpeg(100);
    for (int i = 0; i < MEMORY_ITEMS; ++i) cache.save_image(address("memory", i), stored);

    QListWidget list;
    std::vector<QListWidgetItem*> items;
    for (int i = 0; i < MEMORY_ITEMS; ++i) items.push_back(new QListWidgetItem(QString::number(i), &list));
    ImageLoader loader;
    for (int i = 0; i < MEMORY_ITEMS; ++i) loader.load_image(address("memory", i), items[i]);
    run_until(loader, MEMORY_ITEMS);

    int answers = 0;
    QObject::connect(&loader, &ImageLoader::finished, [&] { ++answers; });
    for (auto _ : state) {
        for (int i = 0; i < MEMORY_ITEMS; ++i) loader.load_image(address("memory", i), items[i]);
    }
    if (answers != MEMORY_ITEMS * state.iterations()) state.SkipWithError("a memory hit was not answered in the call");
    set_per_item(state, MEMORY_ITEMS);
}

void BM_DiskHits(benchmark::State& state) {
    clear_disk_cache();
    const ImageCache cache;
    const QByteArray stored = poster_jpeg(300);
    for (int i = 0; i < DISK_ITEMS; ++i) cache.save_image(address("disk", i), stored);
    QListWidget list;
    std::vector<QListWidgetItem*> items;
    for (int i = 0; i < DISK_ITEMS; ++i) items.push_back(new QListWidgetItem(QString::number(i), &list));

    for (auto _ : state) {
        // A new loader each time: its memory is empty, the files are there.
        ImageLoader loader;
        for (int i = 0; i < DISK_ITEMS; ++i) loader.load_image(address("disk", i), items[i]);
        run_until(loader, DISK_ITEMS);
    }
    set_per_item(state, DISK_ITEMS);
}

void BM_Downloads(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const std::string body = poster_jpeg(width).toStdString();
    const char* kind = width > 300 ? "large" : "small";
    for (int i = 0; i < DOWNLOAD_ITEMS; ++i) {
        const QString url = address(kind, i);
        server().on(url.mid(static_cast<qsizetype>(server().base_url().size())).toStdString(),
                    zelvo::test::Reply::text(body, 200, "image/jpeg"));
    }

    for (auto _ : state) {
        state.PauseTiming();
        clear_disk_cache();
        state.ResumeTiming();
        ImageLoader loader;
        for (int i = 0; i < DOWNLOAD_ITEMS; ++i) loader.load_image(address(kind, i));
        run_until(loader, DOWNLOAD_ITEMS);
    }
    set_per_item(state, DOWNLOAD_ITEMS);
}

BENCHMARK(BM_MemoryHits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiskHits)->Unit(benchmark::kMillisecond)->UseRealTime();
// 200 px wide posters are stored as received; 600 px ones are scaled and re-encoded.
BENCHMARK(BM_Downloads)->Arg(200)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv); }
