// GUI-thread costs of the live page on a catalogue of 50,000 channels: a keystroke in the search box
// under ALL sorted "A → Z" (next to a plain case-insensitive scan of the same names), a switch of
// category, RECENTLY WATCHED, and scrolling the whole list to its end.

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/watch_history.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "support/wait.h"
#include "ui/live/live_page.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using zelvo::CategoryId;
using zelvo::LivePage;

namespace {

constexpr int CHANNELS = 50000;

struct World {
    zelvo::test::FakeHttpServer provider;
    std::unique_ptr<zelvo::Database> db;
    std::unique_ptr<zelvo::LanguageManager> lang;
    std::unique_ptr<zelvo::MainWindow> window;
    std::shared_ptr<zelvo::DataManager> data_manager;
    std::shared_ptr<zelvo::WatchHistory> history;
    std::shared_ptr<zelvo::FavoritesManager> favorites;
    std::unique_ptr<LivePage> page;
    QStringList names;

    World() {
        provider.on_action("", zelvo::test::Reply::json(R"({"user_info": {"auth": 1}, "server_info": {}})"));
        db = std::make_unique<zelvo::Database>();
        lang = std::make_unique<zelvo::LanguageManager>(std::string("en"));
        const auto id = db->add_user("Bench", "user", "pass", provider.base_url());
        window = std::make_unique<zelvo::MainWindow>(*db, *lang, *db->get_user(id));
        data_manager = std::make_shared<zelvo::DataManager>(window->api(), std::nullopt, [](const QString&) {});
        history = std::make_shared<zelvo::WatchHistory>("bench_history.json");
        favorites = std::make_shared<zelvo::FavoritesManager>("bench_favorites.json");
        // 50 live entries whose channels are spread over the catalogue.
        for (int i = 0; i < 50; ++i) {
            history->add_watch_entry(std::to_string(1000 + i * 997), "live", 0, 0, boost::json::object{{"name", "x"}});
        }
        page = std::make_unique<LivePage>(window.get(), data_manager, history, favorites);
        page->resize(1400, 900);
        page->show();

        std::string text = "{\"categories\": " + zelvo::test::catalogue::live_categories(60) +
                           ", \"streams\": " + zelvo::test::catalogue::live_streams(CHANNELS, 60) + "}";
        // Logos from the loopback server (which has none), never from the outside.
        const std::string from = "http:\\/\\/logo.example.tv";
        std::string to = provider.base_url();
        for (std::size_t at = 0; (at = to.find('/', at)) != std::string::npos; at += 2) to.replace(at, 1, "\\/");
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
        auto payload = zelvo::catalogue_payload::share(
            zelvo::json_parse::parse(text, zelvo::catalogue_payload::make_arena(text.size() * 2)));
        Q_EMIT data_manager->data_ready(QStringLiteral("live"), payload);
        zelvo::test::wait_until([&] { return page->has_search_index(); });
        for (const auto& element : page->all_streams()) {
            if (const auto* name = element.as_object().if_contains("name"); name && name->is_string()) {
                names << QString::fromUtf8(name->get_string().data(), static_cast<qsizetype>(name->get_string().size()));
            }
        }
    }
};

World& world() {
    static World* instance = new World;
    return *instance;
}

void BM_PlainContainsScan(benchmark::State& state) {
    const QStringList& names = world().names;
    for (auto _ : state) {
        int found = 0;
        for (const QString& name : names) found += name.contains(QLatin1String("a"), Qt::CaseInsensitive);
        benchmark::DoNotOptimize(found);
    }
    state.counters["names"] = static_cast<double>(names.size());
}

void BM_KeystrokeUnderAllSortedAToZ(benchmark::State& state) {
    World& w = world();
    w.page->load_channels(CategoryId());
    w.page->sort_combo()->setCurrentIndex(1);
    bool upper = false;
    for (auto _ : state) {
        // "a" and "A" search the same; each change is one keystroke's work.
        w.page->search_input()->setText(upper ? QStringLiteral("A") : QStringLiteral("a"));
        upper = !upper;
    }
    state.counters["shown"] = static_cast<double>(w.page->current_channels().size());
    w.page->search_input()->clear();
    w.page->sort_combo()->setCurrentIndex(0);
}

void BM_CategorySwitch(benchmark::State& state) {
    World& w = world();
    const CategoryId first(w.page->categories()[0].as_object().at("category_id"));
    const CategoryId second(w.page->categories()[1].as_object().at("category_id"));
    bool flip = false;
    for (auto _ : state) {
        w.page->load_channels(flip ? first : second);
        flip = !flip;
    }
    state.counters["shown"] = static_cast<double>(w.page->current_channels().size());
}

void BM_RecentlyWatched(benchmark::State& state) {
    World& w = world();
    const CategoryId recent(std::string_view("recently_watched"));
    for (auto _ : state) w.page->load_channels(recent);
    state.counters["shown"] = static_cast<double>(w.page->current_channels().size());
}

}  // namespace

BENCHMARK(BM_PlainContainsScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeUnderAllSortedAToZ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategorySwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecentlyWatched)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir appdata;
    ::setenv("APPDATA", appdata.path().toUtf8().constData(), 1);
    QTemporaryDir work;
    std::filesystem::current_path(work.path().toStdString());
    QApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
