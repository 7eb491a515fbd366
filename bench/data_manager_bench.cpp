// The catalogue manager on catalogues of a large provider: 50,000 channels, 150,000 films and 30,000
// series. Loading each from its cache file (load_data_async to data_loaded), a warm reload of the
// films beside simdjson's DOM parse of the same file, the memory that all three take once loaded,
// and a full update from a provider on loopback (update_data to update_finished, with the longest
// time the GUI thread was kept from its events while the files were written).
//
// ZELVO_BENCH_CACHE_DIR=<folder> keeps the generated cache files there, to compare by hand with
// another reader of the same file, e.g.
//   python3 -c 'import json; json.load(open("<folder>/movies_data.json"))'

#include "core/catalogue_files.h"
#include "core/data_manager.h"
#include "core/xtream_api.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "support/gui_bench.h"
#include "support/tick_watch.h"
#include "utils/json_parse.h"

#include <benchmark/benchmark.h>
#include <boost/json/object.hpp>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <malloc.h>
#include <simdjson.h>

namespace {

namespace json = boost::json;
using zelvo::CataloguePayload;
using zelvo::DataManager;
using zelvo::bench::TickWatch;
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
        api = std::make_shared<zelvo::XtreamAPI>(server.base_url(), "user", "pass");
        DataManager writer(api, cache_dir, [](const QString&) {});
        // The files are this account's, so that its managers load them.
        const zelvo::catalogue_files::CacheAccount account{api->url(), api->username()};
        for (Catalogue& c : catalogues) {
            json::object payload;
            payload["categories"] = zelvo::json_parse::parse(*c.categories);
            payload["streams"] = zelvo::json_parse::parse(*c.streams);
            const std::string text = zelvo::catalogue_files::data_file_text(payload);
            c.file_bytes = text.size();
            std::ofstream(writer.get_cache_path(c.data_type).toStdString(), std::ios::binary) << text;
            std::ofstream(writer.get_meta_path(c.data_type).toStdString(), std::ios::binary)
                << zelvo::catalogue_files::meta_file_text(1700000000.0, account);
            server.on_action(c.categories_action, Reply::shared(c.categories));
            server.on_action(c.streams_action, Reply::shared(c.streams));
        }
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

std::unique_ptr<DataManager> make_manager() {
    return std::make_unique<DataManager>(world().api, world().cache_dir, [](const QString&) {});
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

// A warm reload of the films (load_data_async to data_loaded, the file in the page cache) beside
// simdjson's DOM parse of the same file, read from the page cache too, by a parser kept between runs
// (simdjson_ms) and by a new one that, like the reload, builds its document in fresh memory
// (simdjson_fresh_ms). Each figure is the best of the runs, so that a busy machine's pauses weigh on
// neither side; reload_per_simdjson and reload_per_fresh_simdjson are the ratios.
void BM_WarmReloadBesideSimdjson(benchmark::State& state) {
    const Catalogue& c = world().catalogues[1];
    const auto manager = make_manager();
    const std::string path = manager->get_cache_path(c.data_type).toStdString();
    simdjson::dom::parser parser;
    if (!load(*manager, c.data_type)) state.SkipWithError("no catalogue");  // warms the page cache
    double reload_ms = 1e300;
    double simdjson_ms = 1e300;
    double fresh_ms = 1e300;
    const auto simdjson_read = [&](simdjson::dom::parser& reader) {
        QElapsedTimer timer;
        timer.start();
        simdjson::dom::element document;
        const simdjson::error_code error = reader.load(path).get(document);
        simdjson::dom::array streams;
        if (error || document["streams"].get(streams) || streams.size() != static_cast<std::size_t>(c.items))
            state.SkipWithError("simdjson did not read the catalogue");
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    };
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        CataloguePayload data = load(*manager, c.data_type);
        reload_ms = std::min(reload_ms, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (!data || data->at("streams").as_array().size() != static_cast<std::size_t>(c.items))
            state.SkipWithError("wrong catalogue");
        data.reset();

        simdjson_ms = std::min(simdjson_ms, simdjson_read(parser));
        simdjson::dom::parser fresh;
        fresh_ms = std::min(fresh_ms, simdjson_read(fresh));
    }
    state.SetLabel(c.data_type);
    state.counters["file_MB"] = static_cast<double>(c.file_bytes) / 1e6;
    state.counters["reload_ms"] = reload_ms;
    state.counters["simdjson_ms"] = simdjson_ms;
    state.counters["simdjson_fresh_ms"] = fresh_ms;
    state.counters["reload_per_simdjson"] = reload_ms / simdjson_ms;
    state.counters["reload_per_fresh_simdjson"] = reload_ms / fresh_ms;
}
BENCHMARK(BM_WarmReloadBesideSimdjson)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// The memory that all three take once downloaded (update_data to update_finished, each payload kept
// from data_ready), next to the same three loaded from their cache files.
void BM_HeldAfterDownloadAndLoad(benchmark::State& state) {
    const auto manager = make_manager();
    double download_mb = 0;
    double load_mb = 0;
    std::size_t files = 0;
    for (auto _ : state) {
        files = 0;
        ::malloc_trim(0);
        long before = status_kb("VmRSS");
        {
            std::array<CataloguePayload, 3> held;
            for (std::size_t i = 0; i < 3; ++i) {
                const Catalogue& c = world().catalogues[i];
                QEventLoop loop;
                QObject::connect(manager.get(), &DataManager::data_ready, &loop,
                                 [&](const QString&, const CataloguePayload& data) { held[i] = data; });
                QObject::connect(manager.get(), &DataManager::update_finished, &loop, [&] { loop.quit(); });
                manager->update_data(c.data_type);
                loop.exec();
                if (!held[i]) state.SkipWithError("update failed");
                files += c.file_bytes;
            }
            download_mb = static_cast<double>(status_kb("VmRSS") - before) * 1024 / 1e6;
        }
        ::malloc_trim(0);
        before = status_kb("VmRSS");
        {
            std::array<CataloguePayload, 3> held;
            for (std::size_t i = 0; i < 3; ++i) held[i] = load(*manager, world().catalogues[i].data_type);
            load_mb = static_cast<double>(status_kb("VmRSS") - before) * 1024 / 1e6;
        }
    }
    state.counters["files_MB"] = static_cast<double>(files) / 1e6;
    state.counters["held_after_download_MB"] = download_mb;
    state.counters["held_after_load_MB"] = load_mb;
    state.counters["download_per_load"] = load_mb > 0 ? download_mb / load_mb : 0;
}
BENCHMARK(BM_HeldAfterDownloadAndLoad)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// update_data to update_finished: both downloads and decoding (worker thread), writing both files
// (writer thread) and the steps after them (GUI thread), with the longest pause of the GUI thread.
// The payload is kept from data_ready as a page keeps it, and let go afterwards (release_ms: what a
// page pays on the GUI thread when it drops the catalogue). idle_stall_ms is the same timer's longest
// pause over as long a time without an update: what the machine itself adds. The *_over_16ms counters
// are the pauses longer than a frame, per update.
void BM_FullUpdate(benchmark::State& state) {
    const Catalogue& c = world().catalogues[static_cast<std::size_t>(state.range(0))];
    const auto manager = make_manager();
    qint64 longest_stall_ms = 0;
    qint64 longest_idle_ms = 0;
    double release_ms = 0;
    int over_frame = 0;
    int idle_over_frame = 0;
    for (auto _ : state) {
        bool success = false;
        CataloguePayload kept;
        QElapsedTimer update_time;
        update_time.start();
        {
            QEventLoop loop;
            QObject::connect(manager.get(), &DataManager::data_ready, &loop,
                             [&](const QString&, const CataloguePayload& data) { kept = data; });
            QObject::connect(manager.get(), &DataManager::update_finished, &loop, [&](const QString& type, bool ok) {
                if (type != QLatin1String(c.data_type)) return;
                success = ok;
                loop.quit();
            });
            const TickWatch watch(&loop);
            manager->update_data(c.data_type);
            loop.exec();
            longest_stall_ms = std::max(longest_stall_ms, watch.longest_ms());
            over_frame += watch.over_frame();
        }
        state.PauseTiming();
        if (!success || !kept) state.SkipWithError("update failed");
        {
            QEventLoop loop;
            QTimer::singleShot(update_time.elapsed(), &loop, &QEventLoop::quit);
            const TickWatch watch(&loop);
            loop.exec();  // also lets the manager retire its finished threads
            longest_idle_ms = std::max(longest_idle_ms, watch.longest_ms());
            idle_over_frame += watch.over_frame();
        }
        QElapsedTimer release;
        release.start();
        kept.reset();
        release_ms = std::max(release_ms, static_cast<double>(release.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    state.SetLabel(c.data_type);
    state.counters["sent_MB"] = static_cast<double>(c.categories->size() + c.streams->size()) / 1e6;
    state.counters["gui_stall_ms"] = static_cast<double>(longest_stall_ms);
    state.counters["idle_stall_ms"] = static_cast<double>(longest_idle_ms);
    state.counters["release_ms"] = release_ms;
    const auto per_update = [&](int count) { return static_cast<double>(count) / static_cast<double>(state.iterations()); };
    state.counters["gui_over_16ms"] = per_update(over_frame);
    state.counters["idle_over_16ms"] = per_update(idle_over_frame);
}
BENCHMARK(BM_FullUpdate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv, {}, [] { world(); }); }
