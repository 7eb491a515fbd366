// The series page's views on the catalogue of a large provider (30,000 series in 120 categories): the
// rows view of ALL up to its first paint, one batch of grid cards, and one strip of 10,000 cards.

#include "core/catalogue_record.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/xtream_api.h"
#include "support/catalogue_fixture.h"
#include "ui/series/series_delegate.h"
#include "ui/series/series_page.h"
#include "ui/widgets/category_row.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>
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

void BM_AllRowsToFirstPaint(benchmark::State& state) {
    World& w = world();
    w.page.show();
    for (auto _ : state) {
        w.page.reload_category(zelvo::CategoryId());
        w.page.repaint();
        state.PauseTiming();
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
        w.page.ser_list()->repaint();
    }
    state.counters["cards"] = w.page.ser_list()->count();
}

void BM_StripOfTenThousand(benchmark::State& state) {
    World& w = world();
    std::vector<zelvo::CatalogueRecord> records;
    for (const auto& element : w.page.all_series()) {
        if (records.size() == 10000) break;
        if (auto record = zelvo::CatalogueRecord::of(w.payload, element)) records.push_back(std::move(*record));
    }
    for (auto _ : state) {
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
