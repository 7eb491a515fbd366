// The films page on a catalogue of 150,000 films: the first grid batch of a category that holds every
// film (filter, sort and 50 cards), a switch between ordinary categories (400 of them), RECENTLY ADDED,
// ALL up to its first strips and one search keystroke, each next to a plain case-insensitive scan of
// every name; and scrolling the grid through 2,000 cards (the longest GUI step and the memory after).

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/watch_history.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "support/gui_bench.h"
#include "ui/films/movies_page.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"
#include "utils/py_compat.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using zelvo::CategoryId;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

constexpr int FILMS = 150000;
// A keystroke a user might type: common enough to match thousands of films.
const QString KEYSTROKE = QStringLiteral("an");

// A signed-in window and a shown films page that has taken in one generated catalogue.
struct World {
    FakeHttpServer provider;
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    std::unique_ptr<zelvo::MainWindow> window;
    std::shared_ptr<zelvo::DataManager> data_manager;
    std::unique_ptr<zelvo::MoviesPage> page;

    explicit World(int categories) {
        provider.on_action("", Reply::json(R"({"user_info": {"auth": 1}, "server_info": {}})"));
        provider.on_action("get_vod_streams", Reply::json("[]"));
        window = std::make_unique<zelvo::MainWindow>(
            db, lang, *db.get_user(db.add_user("Bench", "u", "p", provider.base_url())));
        data_manager = std::make_shared<zelvo::DataManager>(window->api());
        page = std::make_unique<zelvo::MoviesPage>(window.get(), data_manager, window->watch_history(),
                                                   window->fav_manager());
        // Posters go to the loopback server, never to the addresses the generator writes.
        const std::string streams =
            zelvo::test::catalogue::with_pictures_from(zelvo::test::catalogue::vod_streams(FILMS, categories),
                                                       provider.base_url());
        const std::string catalogue = R"({"categories": )" + zelvo::test::catalogue::vod_categories(categories) +
                                      R"(, "streams": )" + streams + "}";
        Q_EMIT data_manager->data_loaded(
            QStringLiteral("movies"),
            zelvo::catalogue_payload::share(zelvo::json_parse::parse(catalogue, zelvo::catalogue_payload::make_arena())));
        page->resize(1400, 900);
        page->show();
        if (!QTest::qWaitFor([&] { return page->has_name_index(); }, 60000)) std::abort();
    }
};

// Made on first use and dropped while the application lives: a page must never outlast it.
std::unique_ptr<World> one_category_world;
std::unique_ptr<World> many_categories_world;

World& one_category() {
    if (!one_category_world) one_category_world = std::make_unique<World>(1);
    return *one_category_world;
}

World& many_categories() {
    if (!many_categories_world) many_categories_world = std::make_unique<World>(400);
    return *many_categories_world;
}

// Arg: 0 folds bytes as the page's own rules do, 1 asks Qt for a case-insensitive match.
void BM_PlainCaseInsensitiveNameScan(benchmark::State& state) {
    const auto& films = many_categories().page->all_movies();
    const std::string needle = KEYSTROKE.toStdString();
    for (auto _ : state) {
        std::size_t found = 0;
        for (const auto& film : films) {
            const std::string name = zelvo::browse_query::name_text(film.object());
            if (state.range(0) == 0 ? zelvo::py::lower(name).find(needle) != std::string::npos
                                    : QString::fromStdString(name).contains(KEYSTROKE, Qt::CaseInsensitive))
                ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["films"] = static_cast<double>(films.size());
}

// Arg: the sort box's entry (0 newest first, 1 A-Z).
void BM_FirstGridBatchOfEveryFilm(benchmark::State& state) {
    World& world = one_category();
    world.page->sort_combo()->setCurrentIndex(static_cast<int>(state.range(0)));
    const CategoryId everything(std::string_view("1"));
    for (auto _ : state) {
        world.page->load_movies(everything);
        QCoreApplication::processEvents();
    }
    state.counters["shown"] = static_cast<double>(world.page->movies().size());
    state.counters["cards"] = world.page->mov_list()->count();
    world.page->sort_combo()->setCurrentIndex(0);
}

void BM_CategorySwitch(benchmark::State& state) {
    World& world = many_categories();
    int category = 0;
    for (auto _ : state) {
        world.page->load_movies(CategoryId(std::string_view(std::to_string(category % 400 + 1))));
        ++category;
    }
    state.counters["shown"] = static_cast<double>(world.page->movies().size());
}

void BM_RecentlyAdded(benchmark::State& state) {
    World& world = many_categories();
    const CategoryId recent(std::string_view("recent"));
    for (auto _ : state) world.page->load_movies(recent);
    state.counters["shown"] = static_cast<double>(world.page->movies().size());
}

void BM_AllUpToTheFirstStrips(benchmark::State& state) {
    auto& page = *many_categories().page;
    for (auto _ : state) {
        page.load_movies(CategoryId());
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void BM_SearchKeystroke(benchmark::State& state) {
    auto& page = *many_categories().page;
    page.mov_search()->setText(KEYSTROKE);
    for (auto _ : state) page.perform_search();
    state.counters["found"] = static_cast<double>(page.movies().size());
    page.mov_search()->clear();
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

void BM_GridScrollThrough2000Cards(benchmark::State& state) {
    auto& page = *many_categories().page;
    for (auto _ : state) {
        // The search a keystroke would start 500 ms later, run now; its timer must not run it again
        // while the grid is being scrolled.
        page.mov_search()->setText(QStringLiteral("e"));
        page.search_timer()->stop();
        page.perform_search();
        QCoreApplication::processEvents();
        QScrollBar* bar = page.mov_list()->verticalScrollBar();
        qint64 longest_ns = 0;
        QElapsedTimer step;
        while (page.mov_list()->count() < 2000) {
            step.start();
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
            longest_ns = std::max(longest_ns, step.nsecsElapsed());
        }
        state.counters["longest_step_ms"] = static_cast<double>(longest_ns) / 1e6;
        state.counters["cards"] = page.mov_list()->count();
        state.counters["rss_mib"] = static_cast<double>(resident_kib()) / 1024.0;
    }
    page.mov_search()->clear();
}

BENCHMARK(BM_PlainCaseInsensitiveNameScan)->ArgName("qt")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstGridBatchOfEveryFilm)->ArgName("sort")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategorySwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecentlyAdded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllUpToTheFirstStrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridScrollThrough2000Cards)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return zelvo::bench::run_gui_benchmarks(argc, argv, [] {
        one_category_world.reset();
        many_categories_world.reset();
    });
}
