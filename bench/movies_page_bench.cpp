// The films page on a catalogue of 150,000 films: showing the first grid batch of a category that
// holds every film (filter, sort and 50 cards), against a plain case-insensitive scan of all names; a
// switch between ordinary categories (400 of them); and choosing RECENTLY ADDED.

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/watch_history.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "ui/films/movies_page.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"
#include "utils/py_compat.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using zelvo::CategoryId;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

constexpr int FILMS = 150000;

// A signed-in window and a films page that has taken in one generated catalogue.
struct World {
    FakeHttpServer provider;
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    std::unique_ptr<zelvo::MainWindow> window;
    std::shared_ptr<zelvo::DataManager> data_manager;
    std::unique_ptr<zelvo::MoviesPage> page;

    explicit World(int categories) {
        provider.on_action("", Reply::json(R"({"user_info": {"auth": 1}, "server_info": {}})"));
        window = std::make_unique<zelvo::MainWindow>(
            db, lang, *db.get_user(db.add_user("Bench", "u", "p", provider.base_url())));
        data_manager = std::make_shared<zelvo::DataManager>(window->api());
        page = std::make_unique<zelvo::MoviesPage>(window.get(), data_manager, window->watch_history(),
                                                   window->fav_manager());
        // Posters of the grid go to the loopback server, never to the addresses the generator writes.
        std::string streams = zelvo::test::catalogue::vod_streams(FILMS, categories);
        const std::string from = "http:\\/\\/image.example.tv";
        std::string to = provider.base_url();
        for (std::size_t at = 0; (at = to.find('/', at)) != std::string::npos; at += 2) to.insert(at, "\\");
        for (std::size_t at = 0; (at = streams.find(from, at)) != std::string::npos; at += to.size()) {
            streams.replace(at, from.size(), to);
        }
        const std::string catalogue = R"({"categories": )" + zelvo::test::catalogue::vod_categories(categories) +
                                      R"(, "streams": )" + streams + "}";
        Q_EMIT data_manager->data_loaded(
            QStringLiteral("movies"),
            zelvo::catalogue_payload::share(zelvo::json_parse::parse(catalogue, zelvo::catalogue_payload::make_arena())));
    }
};

World& one_category() {
    static World world(1);
    return world;
}

World& many_categories() {
    static World world(400);
    return world;
}

void BM_PlainCaseInsensitiveNameScan(benchmark::State& state) {
    World& world = one_category();
    const std::string needle = "qqqq";
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& film : world.page->all_movies()) {
            if (zelvo::py::lower(zelvo::browse_query::name_text(film.object())).find(needle) != std::string::npos) ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["films"] = static_cast<double>(world.page->all_movies().size());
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

BENCHMARK(BM_PlainCaseInsensitiveNameScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstGridBatchOfEveryFilm)->ArgName("sort")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategorySwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecentlyAdded)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never touch the user's own data, favourites or history.
    QTemporaryDir appdata;
    ::setenv("APPDATA", appdata.path().toUtf8().constData(), 1);
    QDir::setCurrent(appdata.path());
    QApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
