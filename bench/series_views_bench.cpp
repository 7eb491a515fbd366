// The series page's views on the catalogue of a large provider (30,000 series in 120 categories): the
// rows view of ALL up to its first paint, one batch of grid cards, and one strip of 10,000 cards.

#include "core/catalogue_record.h"
#include "support/gui_bench.h"
#include "support/series_page_world.h"
#include "ui/series/series_delegate.h"
#include "ui/widgets/category_row.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QListWidget>
#include <QVBoxLayout>

#include <vector>

namespace {

using World = zelvo::bench::SeriesPageWorld;
World& world() { return zelvo::bench::series_page_world(); }

// Each round reloads the rows view under a default-built CategoryId and repaints at once, so the
// first paint falls inside the timed part instead of waiting for the event loop.
void BM_AllRowsToFirstPaint(benchmark::State& state) {
    World& w = world();
    w.page.show();
    for (auto _ : state) {
        w.page.reload_category(zelvo::CategoryId());
        w.page.repaint();
        state.PauseTiming();
        // Deletes what was handed to deleteLater, for all objects since the receiver is null. This
        // loop does not turn the event loop itself, so such objects could pile up from round to
        // round; the pause keeps their deletion out of the figure.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rows"] = w.page.scroll_layout()->count();
}

void BM_GridBatch(benchmark::State& state) {
    World& w = world();
    w.page.show();
    for (auto _ : state) {
        w.page.reload_category(zelvo::CategoryId(std::string_view("recently_added")));
        // repaint draws before it returns, where update would only post a request for a later turn
        // of the event loop.
        w.page.ser_list()->repaint();
    }
    state.counters["cards"] = w.page.ser_list()->count();
}

void BM_StripOfTenThousand(benchmark::State& state) {
    World& w = world();
    std::vector<zelvo::CatalogueRecord> records;
    for (const auto& element : w.page.all_series()) {
        // Elements that yield no record are skipped without counting, so the strip is shorter than
        // 10000 only when the catalogue runs out.
        if (records.size() == 10000) break;
        if (auto record = zelvo::CatalogueRecord::of(w.payload, element)) records.push_back(std::move(*record));
    }
    for (auto _ : state) {
        // The row lives for one round, so its destruction is timed along with its construction.
        zelvo::SharedCategoryRowWidget row(
            QStringLiteral("Strip"), records, &w.page,
            [](QListWidget* list, zelvo::ImageLoader* loader) { return new zelvo::SeriesDelegate(list, loader); });
        benchmark::DoNotOptimize(row.list_widget());
    }
}

BENCHMARK(BM_AllRowsToFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripOfTenThousand)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv, zelvo::bench::drop_series_page_world); }
