// The series page on the catalogue of a large provider (30,000 series in 120 categories): building
// the category list with its counts, one search over the whole catalogue, and an A-Z sort of it.

#include "core/catalogue_record.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/xtream_api.h"
#include "support/catalogue_fixture.h"
#include "ui/series/series_page.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

using zelvo::CataloguePayload;

constexpr int SERIES = 30000;

struct World {
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    zelvo::MainWindow window{db, lang, std::nullopt};
    std::shared_ptr<zelvo::DataManager> manager =
        std::make_shared<zelvo::DataManager>(std::make_shared<zelvo::XtreamAPI>("http://127.0.0.1:9", "u", "p"));
    zelvo::SeriesPage page{&window, manager};
    CataloguePayload payload;

    World() {
        const std::string text = R"({"categories": )" + zelvo::test::catalogue::series_categories(120) +
                                 R"(, "streams": )" + zelvo::test::catalogue::series(SERIES, 120) + "}";
        payload = zelvo::catalogue_payload::share(
            zelvo::json_parse::parse(text, zelvo::catalogue_payload::make_arena(text.size() * 2)));
        page.resize(1600, 1000);
        Q_EMIT manager->data_loaded("series", payload);
    }
};

// Made at first use and dropped before the application object goes.
std::unique_ptr<World> the_world;
World& world() {
    if (!the_world) the_world = std::make_unique<World>();
    return *the_world;
}

void BM_CategoryList(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) w.page.update_category_list();
    state.counters["rows"] = w.page.cat_list()->count();
}

void BM_Search(benchmark::State& state) {
    World& w = world();
    w.page.sort_combo()->setCurrentIndex(0);
    w.page.ser_search()->setText(QStringLiteral("ŞEHIR"));
    for (auto _ : state) w.page.perform_search();
    state.counters["found"] = static_cast<double>(w.page.series().size());
    w.page.ser_search()->clear();
}

void BM_SortAtoZ(benchmark::State& state) {
    World& w = world();
    std::vector<zelvo::CatalogueRecord> all;
    for (const auto& element : w.page.all_series()) {
        if (auto record = zelvo::CatalogueRecord::of(w.payload, element)) all.push_back(std::move(*record));
    }
    w.page.sort_combo()->blockSignals(true);
    w.page.sort_combo()->setCurrentIndex(1);
    for (auto _ : state) {
        state.PauseTiming();
        auto list = all;
        state.ResumeTiming();
        w.page.sort_list(list);
        benchmark::DoNotOptimize(list.data());
    }
    w.page.sort_combo()->setCurrentIndex(0);
    w.page.sort_combo()->blockSignals(false);
}

BENCHMARK(BM_CategoryList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAtoZ)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never touch the user's own data, favourites or history.
    QTemporaryDir appdata;
    ::setenv("APPDATA", appdata.path().toUtf8().constData(), 1);
    if (::chdir(appdata.path().toUtf8().constData()) != 0) return 1;
    QApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    the_world.reset();
    benchmark::Shutdown();
    return 0;
}
