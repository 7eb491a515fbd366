// Poster loader costs: memory hits, disk hits and loopback downloads, per picture, and the longest
// time the GUI thread was kept from its events while a grid's posters arrive, beside the same 5 ms
// tick idle.

#include "core/image_cache.h"
#include "core/image_loader.h"
#include "support/fake_http_server.h"
#include "support/gui_bench.h"
#include "support/tick_watch.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using zelvo::ImageCache;
using zelvo::ImageLoader;
using zelvo::bench::TickWatch;

namespace {

constexpr int MEMORY_ITEMS = 1000;
constexpr int DISK_ITEMS = 1000;
constexpr int DOWNLOAD_ITEMS = 200;
constexpr int GRID_POSTERS = 300;

// A poster-like JPEG: a gradient with shapes, text and a photograph's grain, so that the file is as
// large as a real poster's and the codec has as much work.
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
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), width / 15, QFont::Bold));
    painter.drawText(image.rect().adjusted(0, height * 2 / 3, 0, 0), Qt::AlignHCenter, QStringLiteral("THE LONG NIGHT"));
    painter.end();
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = static_cast<int>(random->bounded(25)) - 12;
            const auto channel = [&](int value) { return std::clamp(value + grain, 0, 255); };
            line[x] = qRgb(channel(qRed(line[x])), channel(qGreen(line[x])), channel(qBlue(line[x])));
        }
    }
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

// A grid of GRID_POSTERS cards asks for its posters at once, 600 x 900 JPEGs that are downloaded over
// loopback, scaled, re-encoded and written (range 0), or the stored ones read from disk (range 1).
// gui_gap_ms is the longest pause of a 5 ms GUI-thread tick until every card was answered;
// idle_gap_ms the same tick's longest pause over as long a time with nothing to do.
void BM_GridPostersArrive(benchmark::State& state) {
    const bool from_disk = state.range(0) == 1;
    const std::string body = poster_jpeg(600).toStdString();
    for (int i = 0; i < GRID_POSTERS; ++i) {
        const QString url = address("grid", i);
        server().on(url.mid(static_cast<qsizetype>(server().base_url().size())).toStdString(),
                    zelvo::test::Reply::text(body, 200, "image/jpeg"));
    }
    QListWidget list;
    std::vector<QListWidgetItem*> items;
    for (int i = 0; i < GRID_POSTERS; ++i) items.push_back(new QListWidgetItem(QString::number(i), &list));
    qint64 gap_ms = 0;
    qint64 idle_ms = 0;
    int over_frame = 0;
    int idle_over_frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clear_disk_cache();
        if (from_disk) {
            ImageLoader filler;
            for (int i = 0; i < GRID_POSTERS; ++i) filler.cache_image(address("grid", i));
            run_until(filler, GRID_POSTERS);
        }
        state.ResumeTiming();
        QElapsedTimer took;
        took.start();
        {
            ImageLoader loader;
            int answers = 0;
            QEventLoop loop;
            QObject::connect(&loader, &ImageLoader::finished, &loop, [&] {
                if (++answers == GRID_POSTERS) loop.quit();
            });
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            const TickWatch watch(&loop);
            for (int i = 0; i < GRID_POSTERS; ++i) loader.load_image(address("grid", i), items[static_cast<std::size_t>(i)]);
            loop.exec();
            gap_ms = std::max(gap_ms, watch.longest_ms());
            over_frame += watch.over_frame();
            if (answers != GRID_POSTERS) state.SkipWithError("not every card was answered");
        }
        state.PauseTiming();
        {
            QEventLoop loop;
            QTimer::singleShot(took.elapsed(), &loop, &QEventLoop::quit);
            const TickWatch watch(&loop);
            loop.exec();
            idle_ms = std::max(idle_ms, watch.longest_ms());
            idle_over_frame += watch.over_frame();
        }
        state.ResumeTiming();
    }
    state.SetLabel(from_disk ? "from disk" : "downloaded");
    state.counters["poster_KB"] = static_cast<double>(body.size()) / 1e3;
    state.counters["gui_gap_ms"] = static_cast<double>(gap_ms);
    state.counters["idle_gap_ms"] = static_cast<double>(idle_ms);
    const auto per_run = [&](int count) { return static_cast<double>(count) / static_cast<double>(state.iterations()); };
    state.counters["gui_over_16ms"] = per_run(over_frame);
    state.counters["idle_over_16ms"] = per_run(idle_over_frame);
    set_per_item(state, GRID_POSTERS);
}

BENCHMARK(BM_MemoryHits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiskHits)->Unit(benchmark::kMillisecond)->UseRealTime();
// 200 px wide posters are stored as received; 600 px ones are scaled and re-encoded.
BENCHMARK(BM_Downloads)->Arg(200)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridPostersArrive)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv); }
