// A category strip of films built and drawn once, as the rows view does for each category: every
// film becomes an item at once, the visible cards are painted and ask for their posters.

#include "core/catalogue_payload.h"
#include "core/catalogue_record.h"
#include "core/image_loader.h"
#include "support/catalogue_fixture.h"
#include "support/gui_bench.h"
#include "ui/films/movie_delegate.h"
#include "ui/widgets/category_row.h"
#include "ui/widgets/image_loader_host.h"
#include "utils/json_parse.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <vector>

namespace {

struct Page : zelvo::ImageLoaderHost {
    mutable zelvo::ImageLoader loader;
    zelvo::ImageLoader* image_loader() const override { return &loader; }
};

// Films of one category. The event loop never runs here, so the poster requests that the painted
// cards make are started and never answered: what is measured is building and drawing.
std::vector<zelvo::CatalogueRecord> films(int count, zelvo::CataloguePayload& payload) {
    payload = zelvo::catalogue_payload::share(zelvo::json_parse::parse(zelvo::test::catalogue::vod_streams(count, 1),
                                                                       zelvo::catalogue_payload::make_arena()));
    std::vector<zelvo::CatalogueRecord> records;
    for (const auto& element : payload->as_array()) {
        if (auto record = zelvo::CatalogueRecord::of(payload, element)) records.push_back(*record);
    }
    return records;
}

void BM_StripBuiltAndPainted(benchmark::State& state) {
    zelvo::CataloguePayload payload;
    const auto records = films(static_cast<int>(state.range(0)), payload);
    Page page;
    for (auto _ : state) {
        zelvo::SharedCategoryRowWidget strip(
            QStringLiteral("Aksiyon"), records, &page,
            [](QListWidget* list, zelvo::ImageLoader* loader) { return new zelvo::MovieDelegate(list, loader); });
        strip.apply_theme(QStringLiteral("dark"));
        strip.resize(1400, 300);
        const QImage image = strip.grab().toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["films"] = static_cast<double>(records.size());
}

}  // namespace

BENCHMARK(BM_StripBuiltAndPainted)->Arg(2000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv); }
