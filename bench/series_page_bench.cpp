// The series page on the catalogue of a large provider (30,000 series in 120 categories, 600 x 900
// JPEG posters over loopback): the longest gap of a 5 ms GUI-thread tick, beside the same tick idle,
// on first show, after an update, on clearing the search, on a category switch and per keystroke, and
// a keystroke's time from the search timer firing until it is painted next to a plain scan of the
// names; then the work itself: the category list with its counts, one search over the whole
// catalogue, and an A-Z sort of it.

#include "core/catalogue_record.h"
#include "core/xtream_api.h"
#include "support/gui_bench.h"
#include "support/gui_gap.h"
#include "support/series_page_world.h"
#include "support/wait.h"
#include "ui/widgets/category_list.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using World = zelvo::bench::SeriesPageWorld;
World& world() { return zelvo::bench::series_page_world(); }

// Whether the page has shown what it was asked for: a page that works off the GUI thread says when
// it is done; one that works on it is done when the call returns.
template <typename Page>
bool settled(const Page& page) {
    if constexpr (requires { page.busy(); }) return !page.busy();
    else return true;
}

void settle(const zelvo::SeriesPage& page) { zelvo::test::wait_until([&] { return settled(page); }); }

void report(benchmark::State& state, const zelvo::bench::GuiGap& worst) {
    state.counters["gui_gap_ms"] = static_cast<double>(worst.gap_ms);
    state.counters["idle_gap_ms"] = static_cast<double>(worst.idle_gap_ms);
    state.counters["to_painted_ms"] = worst.done_ms;
}

// A new page shown and given the cached catalogue, until the first rows of ALL are painted.
void BM_GapFirstShow(benchmark::State& state) {
    World& w = world();
    auto manager = std::make_shared<zelvo::DataManager>(std::make_shared<zelvo::XtreamAPI>("http://127.0.0.1:9", "u", "p"));
    zelvo::bench::GuiGap worst;
    for (auto _ : state) {
        auto page = std::make_unique<zelvo::SeriesPage>(&w.window, manager);
        page->resize(1600, 1000);
        const auto payload = w.parse();
        keep_worst(worst, zelvo::bench::measure_gui_gap(
                              [&] {
                                  page->show();
                                  Q_EMIT manager->data_loaded(QStringLiteral("series"), payload);
                              },
                              [&] { return settled(*page) && page->scroll_layout()->count() > 0; },
                              [&] { page->repaint(); }));
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    report(state, worst);
}

// The shown page given a new catalogue by an update, until its rows are painted.
void BM_GapAfterUpdate(benchmark::State& state) {
    World& w = world();
    w.page.show();
    settle(w.page);
    zelvo::bench::GuiGap worst;
    for (auto _ : state) {
        const auto payload = w.parse();
        keep_worst(worst, zelvo::bench::measure_gui_gap(
                              [&] { Q_EMIT w.manager->data_ready(QStringLiteral("series"), payload); },
                              [&] { return settled(w.page) && &w.page.all_series() == &payload->at("streams").as_array(); },
                              [&] { w.page.repaint(); }));
    }
    report(state, worst);
}

// The search box emptied while ALL is selected: the timer fires and the rows view is built again.
void BM_GapClearSearch(benchmark::State& state) {
    World& w = world();
    w.page.show();
    w.page.load_series(zelvo::CategoryId());
    settle(w.page);
    zelvo::bench::GuiGap worst;
    for (auto _ : state) {
        w.page.ser_search()->setText(QStringLiteral("ŞEHIR"));
        w.page.search_timer()->stop();
        w.page.perform_search();
        settle(w.page);
        w.page.ser_search()->clear();
        w.page.search_timer()->stop();
        keep_worst(worst, zelvo::bench::measure_gui_gap([&] { w.page.perform_search(); }, [&] { return settled(w.page); },
                                                        [&] { w.page.repaint(); }));
    }
    report(state, worst);
}

// A click on another provider category: its grid in the default order.
void BM_GapCategorySwitch(benchmark::State& state) {
    World& w = world();
    w.page.show();
    zelvo::bench::GuiGap worst;
    int row = 4;
    for (auto _ : state) {
        const zelvo::CategoryId id = zelvo::category_id_of(w.page.cat_list()->item(row));
        row = row == 4 ? 5 : 4;
        keep_worst(worst, zelvo::bench::measure_gui_gap([&] { w.page.load_series(id); }, [&] { return settled(w.page); },
                                                        [&] { w.page.ser_list()->viewport()->repaint(); }));
    }
    report(state, worst);
}

// Typing "sehir" letter by letter: each search from the timer firing until its cards are painted,
// beside a plain case-insensitive scan of the 30,000 names for the same text.
void BM_GapKeystroke(benchmark::State& state) {
    World& w = world();
    w.page.show();
    QStringList names;
    for (const auto& element : w.page.all_series()) {
        const auto* name = element.as_object().if_contains("name");
        if (name && name->is_string())
            names << QString::fromUtf8(name->get_string().data(), static_cast<qsizetype>(name->get_string().size()));
    }
    const QString word = QStringLiteral("sehir");
    zelvo::bench::GuiGap worst;
    double scan_ms = 0;
    double keystroke_total_ms = 0;
    int keystrokes = 0;
    for (auto _ : state) {
        for (int length = 1; length <= word.size(); ++length) {
            const QString typed = word.left(length);
            int found = 0;
            scan_ms = std::max(scan_ms, zelvo::bench::plain_scan_ms(names, typed, found));
            benchmark::DoNotOptimize(found);
            w.page.ser_search()->setText(typed);
            w.page.search_timer()->stop();
            const auto gap = zelvo::bench::measure_gui_gap([&] { w.page.perform_search(); }, [&] { return settled(w.page); },
                                                           [&] { w.page.ser_list()->viewport()->repaint(); });
            keystroke_total_ms += gap.done_ms;
            ++keystrokes;
            keep_worst(worst, gap);
        }
        w.page.ser_search()->clear();
        w.page.search_timer()->stop();
    }
    report(state, worst);
    state.counters["keystroke_mean_ms"] = keystroke_total_ms / keystrokes;
    state.counters["scan_ms"] = scan_ms;
    w.page.load_series(zelvo::CategoryId());
    settle(w.page);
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
    for (auto _ : state) {
        w.page.perform_search();
        settle(w.page);
    }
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

BENCHMARK(BM_GapFirstShow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GapAfterUpdate)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GapClearSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GapCategorySwitch)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GapKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CategoryList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAtoZ)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv, zelvo::bench::drop_series_page_world); }
