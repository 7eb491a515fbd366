// The series page on the catalogue of a large provider (30,000 series in 120 categories): building
// the category list with its counts, one search over the whole catalogue, and an A-Z sort of it.

#include "core/catalogue_record.h"
#include "support/gui_bench.h"
#include "support/series_page_world.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include <vector>

namespace {

using World = zelvo::bench::SeriesPageWorld;
World& world() { return zelvo::bench::series_page_world(); }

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

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv, zelvo::bench::drop_series_page_world); }
