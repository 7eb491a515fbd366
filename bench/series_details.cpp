// The series details dialog of a long-running series (40 seasons of 60 episodes, and one season of
// 100), answered by a provider on the loopback: building the dialog with its details and the rows of
// the first season, and switching the chooser to the 100-episode season. Each episode has its own
// thumbnail address, as provider answers do.

#include "core/favorites_manager.h"
#include "core/xtream_api.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/gui_bench.h"
#include "ui/series/series_details_dialog.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QListWidget>

#include <memory>
#include <string>

namespace {

using zelvo::SeriesDetailsDialog;
using zelvo::test::Reply;

constexpr int SEASONS = 40;
constexpr int EPISODES = 60;
constexpr int LONG_SEASON = 100;  // the key "41"

std::string thumbnail_png() {
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string series_info(const std::string& base) {
    namespace json = boost::json;
    json::object episodes;
    int id = 100000;
    const auto season = [&](int number, int count) {
        json::array list;
        for (int e = 1; e <= count; ++e, ++id) {
            list.push_back(json::object{
                {"id", std::to_string(id)},
                {"episode_num", e},
                {"title", "Gece Şehir - S" + std::to_string(number) + "E" + std::to_string(e) + " - Kırmızı Nehir"},
                {"container_extension", "mkv"},
                {"info",
                 json::object{{"movie_image", base + "/t/" + std::to_string(id) + ".png"},
                              {"plot", "Bir gece, bir şehir ve uzun bir yol."},
                              {"duration_secs", 2400 + e},
                              {"duration", ""},
                              {"rating", 7.4}}},
                {"duration_secs", std::to_string(2400 + e)},
                {"custom_sid", ""},
                {"added", "1650000000"},
                {"season", number},
                {"direct_source", ""}});
        }
        episodes[std::to_string(number)] = std::move(list);
    };
    // Providers list seasons in no particular order.
    for (int s = SEASONS; s >= 1; --s) season(s, EPISODES);
    season(SEASONS + 1, LONG_SEASON);
    const json::object info{{"name", "Gece Şehir"},
                            {"cover", base + "/p/cover.png"},
                            {"plot", "Uzun bir dizi: <b>kırk</b> sezon."},
                            {"cast", "A. Yılmaz, B. Kaya, C. Demir"},
                            {"director", "D. Şahin"},
                            {"genre", "Drama / Gerilim"},
                            {"rating", "8.2"},
                            {"backdrop_path", json::array{base + "/p/backdrop.png"}}};
    return json::serialize(json::object{{"seasons", json::array()}, {"info", info}, {"episodes", episodes}});
}

struct World {
    zelvo::test::FakeHttpServer provider;
    zelvo::test::FakeDialogContext page{QStringLiteral("dark")};
    std::shared_ptr<zelvo::XtreamAPI> api;
    std::shared_ptr<zelvo::FavoritesManager> favorites = std::make_shared<zelvo::FavoritesManager>();
    boost::json::object record{{"series_id", 77}, {"name", "Gece Şehir"}};

    World() {
        provider.on_action("get_series_info", Reply::json(series_info(provider.base_url())));
        provider.on_prefix("/t/", [png = thumbnail_png()](const zelvo::test::Request&) {
            return Reply::text(png, 200, "image/png");
        });
        provider.on_prefix("/p/", [png = thumbnail_png()](const zelvo::test::Request&) {
            return Reply::text(png, 200, "image/png");
        });
        api = std::make_shared<zelvo::XtreamAPI>(provider.base_url(), "u", "p");
        record["cover"] = provider.base_url() + "/p/cover.png";
    }
};

std::unique_ptr<World> the_world;
World& world() {
    if (!the_world) the_world = std::make_unique<World>();
    return *the_world;
}

// From the click to the first season's rows on screen: construction, showing, the series info
// request and its reading (asked here directly instead of after the dialog's 100 ms), one paint.
void BM_DetailsAndFirstRows(benchmark::State& state) {
    World& w = world();
    int rows = 0;
    for (auto _ : state) {
        auto dialog = std::make_unique<SeriesDetailsDialog>(&w.page, w.record, w.api, w.favorites);
        dialog->show();
        dialog->load_details();
        // The answer is shown at a later turn of the event loop, the first season's rows in batches.
        while (dialog->loading_details() || dialog->adding_episode_rows())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        dialog->repaint();
        rows = dialog->ep_list()->count();
        state.PauseTiming();
        dialog.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

// A season change in an open dialog: the old rows go, the 100 new ones are built and painted.
void BM_SwitchToLongSeason(benchmark::State& state) {
    World& w = world();
    SeriesDetailsDialog dialog(&w.page, w.record, w.api, w.favorites);
    dialog.show();
    // The dialog's own timer asks for the details.
    while (dialog.ep_list()->count() == 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QComboBox* chooser = dialog.season_combo();
    const int long_season = chooser->findData(QString::number(SEASONS + 1));
    int rows = 0;
    for (auto _ : state) {
        chooser->setCurrentIndex(long_season);
        while (dialog.adding_episode_rows()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        dialog.repaint();
        // The rows of the season left are deleted at the next turn of the event loop.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rows = dialog.ep_list()->count();
        state.PauseTiming();
        chooser->setCurrentIndex(0);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

BENCHMARK(BM_DetailsAndFirstRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchToLongSeason)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv, [] { the_world.reset(); }); }
