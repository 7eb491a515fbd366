// The catalogue manager on catalogues of a large provider: 50,000 channels, 150,000 films and 30,000
// series. Loading each from its cache file (load_data_async to data_loaded), the memory that all three
// take once loaded, and a full update from a provider on loopback (update_data to update_finished,
// with the longest time the GUI thread was kept from its events while the files were written).
//
// ZELVO_BENCH_CACHE_DIR=<folder> keeps the generated cache files there, to compare by hand with
// another reader of the same file, e.g.
//   python3 -c 'import json; json.load(open("<folder>/movies_data.json"))'

#include "core/catalogue_files.h"
#include "core/data_manager.h"
#include "core/xtream_api.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "utils/json_parse.h"

#include <benchmark/benchmark.h>
#include <boost/json/object.hpp>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <malloc.h>

namespace {

namespace json = boost::json;
using zelvo::CataloguePayload;
using zelvo::DataManager;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

struct Catalogue {
    const char* data_type;
    const char* categories_action;
    const char* streams_action;
    int items;
    std::shared_ptr<const std::string> categories;
    std::shared_ptr<const std::string> streams;
    std::size_t file_bytes = 0;
};

// Provider answers, and the cache files written from them, made once per run.
struct World {
    QTemporaryDir temporary;
    QString cache_dir;
    std::array<Catalogue, 3> catalogues{{
        {"live", "get_live_categories", "get_live_streams", 50000, {}, {}},
        {"movies", "get_vod_categories", "get_vod_streams", 150000, {}, {}},
        {"series", "get_series_categories", "get_series", 30000, {}, {}},
    }};
    FakeHttpServer server;
    std::shared_ptr<zelvo::XtreamAPI> api;

    World() {
        const char* keep = std::getenv("ZELVO_BENCH_CACHE_DIR");
        cache_dir = keep ? QString::fromLocal8Bit(keep) : temporary.path();
        namespace fixture = zelvo::test::catalogue;
        catalogues[0].categories = std::make_shared<const std::string>(fixture::live_categories(60));
        catalogues[0].streams = std::make_shared<const std::string>(fixture::live_streams(50000));
        catalogues[1].categories = std::make_shared<const std::string>(fixture::vod_categories(400));
        catalogues[1].streams = std::make_shared<const std::string>(fixture::vod_streams(150000));
        catalogues[2].categories = std::make_shared<const std::string>(fixture::series_categories(120));
        catalogues[2].streams = std::make_shared<const std::string>(fixture::series(30000));
        DataManager writer(nullptr, cache_dir, [](const QString&) {});
        for (Catalogue& c : catalogues) {
            json::object payload;
            payload["categories"] = zelvo::json_parse::parse(*c.categories);
            payload["streams"] = zelvo::json_parse::parse(*c.streams);
            const std::string text = zelvo::catalogue_files::data_file_text(payload);
            c.file_bytes = text.size();
            std::ofstream(writer.get_cache_path(c.data_type).toStdString(), std::ios::binary) << text;
            server.on_action(c.categories_action, Reply::shared(c.categories));
            server.on_action(c.streams_action, Reply::shared(c.streams));
        }
        api = std::make_shared<zelvo::XtreamAPI>(server.base_url(), "user", "pass");
        // What was freed making all this goes back to the system, so that memory figures show the payloads.
        ::malloc_trim(0);
    }
};

World& world() {
    static World instance;
    return instance;
}

long status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return 0;
}

std::unique_ptr<DataManager> make_manager(bool with_api = false) {
    return std::make_unique<DataManager>(with_api ? world().api : nullptr, world().cache_dir,
                                         [](const QString&) {});
}

// Runs the event loop until the manager has answered a load of the type.
CataloguePayload load(DataManager& manager, const QString& data_type) {
    CataloguePayload answer;
    QEventLoop loop;
    QObject::connect(&manager, &DataManager::data_loaded, &loop,
                     [&](const QString& type, const CataloguePayload& data) {
                         if (type != data_type) return;
                         answer = data;
                         loop.quit();
                     });
    manager.load_data_async(data_type);
    loop.exec();
    return answer;
}

void BM_LoadFromCache(benchmark::State& state) {
    const Catalogue& c = world().catalogues[static_cast<std::size_t>(state.range(0))];
    const auto manager = make_manager();
    for (auto _ : state) {
        CataloguePayload data = load(*manager, c.data_type);
        if (!data || data->at("streams").as_array().size() != static_cast<std::size_t>(c.items))
            state.SkipWithError("wrong catalogue");
        state.PauseTiming();  // letting go of the payload is not part of the load
        data.reset();
        state.ResumeTiming();
    }
    state.SetLabel(c.data_type);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.file_bytes));
    state.counters["file_MB"] = static_cast<double>(c.file_bytes) / 1e6;
    state.counters["items"] = c.items;
}
BENCHMARK(BM_LoadFromCache)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// All three held at once, as the three pages hold them.
void BM_AllThreeHeld(benchmark::State& state) {
    const auto manager = make_manager();
    double held_ratio = 0;
    double peak_ratio = 0;
    double held_mb = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";  // peak figure starts again from here
        const long before = status_kb("VmRSS");
        std::array<CataloguePayload, 3> held;
        std::size_t files = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            held[i] = load(*manager, world().catalogues[i].data_type);
            files += world().catalogues[i].file_bytes;
        }
        const long after = status_kb("VmRSS");
        const long peak = status_kb("VmHWM");
        held_mb = static_cast<double>(after - before) * 1024 / 1e6;
        held_ratio = static_cast<double>(after - before) * 1024 / static_cast<double>(files);
        peak_ratio = static_cast<double>(peak - before) * 1024 / static_cast<double>(files);
        state.counters["files_MB"] = static_cast<double>(files) / 1e6;
    }
    state.counters["held_MB"] = held_mb;
    state.counters["held_per_file_byte"] = held_ratio;
    state.counters["peak_per_file_byte"] = peak_ratio;
}
BENCHMARK(BM_AllThreeHeld)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// update_data to update_finished: both downloads, decoding, the data file text (worker thread) and
// writing both files (GUI thread).
void BM_FullUpdate(benchmark::State& state) {
    const Catalogue& c = world().catalogues[static_cast<std::size_t>(state.range(0))];
    const auto manager = make_manager(true);
    qint64 longest_stall_ms = 0;
    for (auto _ : state) {
        bool success = false;
        QEventLoop loop;
        QObject::connect(manager.get(), &DataManager::update_finished, &loop, [&](const QString& type, bool ok) {
            if (type != QLatin1String(c.data_type)) return;
            success = ok;
            loop.quit();
        });
        // The longest time between two ticks of a 5 ms timer: how long the window would freeze.
        QElapsedTimer since_tick;
        since_tick.start();
        qint64 stall = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            stall = std::max(stall, since_tick.restart());
        });
        tick.start();
        manager->update_data(c.data_type);
        loop.exec();
        stall = std::max(stall, since_tick.elapsed());
        longest_stall_ms = std::max(longest_stall_ms, stall);
        if (!success) state.SkipWithError("update failed");
    }
    state.SetLabel(c.data_type);
    state.counters["sent_MB"] = static_cast<double>(c.categories->size() + c.streams->size()) / 1e6;
    state.counters["gui_stall_ms"] = static_cast<double>(longest_stall_ms);
}
BENCHMARK(BM_FullUpdate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The manager's poster loader must never touch the user's own folders.
    QTemporaryDir appdata;
    ::setenv("APPDATA", appdata.path().toUtf8().constData(), 1);
    QGuiApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
