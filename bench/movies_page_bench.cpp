// The films page on a catalogue of 150,000 films in 400 categories: showing ALL up to its first
// strips and one search keystroke, each next to a plain case-insensitive scan of every name; scrolling
// the grid through 2,000 cards (the longest step the GUI thread takes, and the memory after it).

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "ui/films/movies_page.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})";
// A keystroke a user might type: common enough to match thousands of films.
const QString KEYSTROKE = QStringLiteral("an");

struct Setup {
    zelvo::test::FakeHttpServer provider;
    std::unique_ptr<zelvo::Database> db;
    std::unique_ptr<zelvo::LanguageManager> lang;
    std::unique_ptr<zelvo::MainWindow> window;
    std::shared_ptr<zelvo::DataManager> data_manager;
    std::unique_ptr<zelvo::MoviesPage> page;
    zelvo::CataloguePayload payload;

    Setup() {
        provider.on_action("", zelvo::test::Reply::json(ACCEPTED));
        provider.on_action("get_vod_streams", zelvo::test::Reply::json("[]"));
        db = std::make_unique<zelvo::Database>();
        lang = std::make_unique<zelvo::LanguageManager>(std::string("en"));
        window = std::make_unique<zelvo::MainWindow>(*db, *lang,
                                                     *db->get_user(db->add_user("Films", "u", "p", provider.base_url())));
        data_manager = std::make_shared<zelvo::DataManager>(window->api());
        page = std::make_unique<zelvo::MoviesPage>(window.get(), data_manager, window->watch_history(),
                                                   window->fav_manager());
        const std::string text = R"({"categories": )" + zelvo::test::catalogue::vod_categories(400) +
                                 R"(, "streams": )" + zelvo::test::catalogue::vod_streams(150000, 400) + "}";
        payload = zelvo::catalogue_payload::share(zelvo::json_parse::parse(text, zelvo::catalogue_payload::make_arena()));
        Q_EMIT data_manager->data_loaded(QStringLiteral("movies"), payload);
        page->resize(1400, 900);
        page->show();
        if (!QTest::qWaitFor([&] { return page->has_name_index(); }, 60000)) std::abort();
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_PlainNameScan(benchmark::State& state) {
    const auto& films = setup().page->all_movies();
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const auto& film : films) {
            if (QString::fromStdString(zelvo::browse_query::name_text(film.object())).contains(KEYSTROKE, Qt::CaseInsensitive))
                ++hits;
        }
        benchmark::DoNotOptimize(hits);
    }
}

void BM_AllUpToTheFirstStrips(benchmark::State& state) {
    auto& page = *setup().page;
    for (auto _ : state) {
        page.load_movies(zelvo::CategoryId());
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void BM_SearchKeystroke(benchmark::State& state) {
    auto& page = *setup().page;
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
    auto& page = *setup().page;
    for (auto _ : state) {
        page.mov_search()->setText(QStringLiteral("e"));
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

}  // namespace

BENCHMARK(BM_PlainNameScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllUpToTheFirstStrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridScrollThrough2000Cards)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir appdata;
    ::setenv("APPDATA", appdata.path().toUtf8().constData(), 1);
    QTemporaryDir work;
    std::filesystem::current_path(work.path().toStdString());
    QApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
