// What the clicks that wait for a provider cost the window: a series' details (with a plot of a word
// and of 16 MB), a watched series card (the look-up of its episode), a channel's guide, a film's
// details after eight channel clicks on a guide that trickles, and the parental dialog's category
// lists, each against a provider on the loopback that answers every request after 2 s. Each prints the longest
// pause of a 5 ms GUI-thread timer from the click to the answer on screen (gui_gap_ms) beside the
// same timer idle over as long a time in the same run (idle_gap_ms). A last benchmark opens a season
// of 10,000 episodes (instant answer) and prints the same pauses while its rows are added.

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/watch_history.h"
#include "core/xtream_api.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/fake_player_engine.h"
#include "support/gui_bench.h"
#include "support/tick_watch.h"
#include "ui/films/movie_details_dialog.h"
#include "ui/live/live_page.h"
#include "ui/player/player_window.h"
#include "ui/series/episode_item_widget.h"
#include "ui/series/series_details_dialog.h"
#include "ui/series/series_page.h"
#include "ui/settings/parental_control_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/waiting_click.h"
#include "utils/json_parse.h"
#include "utils/language.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QTableWidget>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using zelvo::bench::TickWatch;
using zelvo::test::Reply;

constexpr auto ANSWER_AFTER = 2000ms;
constexpr int LONG_SEASON = 10000;

constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})";
constexpr const char* SERIES_INFO =
    R"({"info": {"plot": "Plot", "rating": "8", "genre": "Drama", "cast": "A, B"},)"
    R"( "episodes": {"1": [{"id": 501, "episode_num": 1, "title": "Pilot"},)"
    R"( {"id": "502", "episode_num": 2, "title": "Second", "container_extension": "mkv"}]}})";
constexpr const char* CATALOGUE =
    R"({"categories": [{"category_id": "1", "category_name": "Drama"}], "streams": [)"
    R"({"series_id": 12, "name": "Show", "cover": "", "category_id": "1"}]})";
constexpr const char* GUIDE = R"({"epg_listings": [
  {"start": "2024-05-01 20:00:00", "end": "2024-05-01 21:00:00", "title": "SGFiZXJsZXI="},
  {"start": "2024-05-01 21:00:00", "end": "2024-05-01 22:00:00", "title": "U3Bvcg=="}]})";
constexpr const char* CATEGORIES = R"([{"category_id": "1", "category_name": "News"}, {"category_id": "2"}])";

Reply late(const std::string& body) {
    Reply reply = Reply::json(body);
    reply.delay = ANSWER_AFTER;
    return reply;
}

std::string long_season_info() {
    boost::json::array episodes;
    for (int number = 1; number <= LONG_SEASON; ++number) {
        episodes.push_back(boost::json::object{{"id", number},
                                               {"episode_num", number},
                                               {"title", "Bölüm " + std::to_string(number)},
                                               {"info", boost::json::object{{"duration_secs", 2400}}}});
    }
    return boost::json::serialize(boost::json::object{
        {"info", boost::json::object{{"plot", "Long"}}}, {"episodes", boost::json::object{{"1", episodes}}}});
}

// A provider that answers the sign-in and the catalogues at once and every click's request late, and
// a window signed in to it.
struct World {
    zelvo::test::FakeHttpServer provider;
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    std::unique_ptr<zelvo::MainWindow> window;
    zelvo::test::FakeDialogContext context{QStringLiteral("dark")};
    std::shared_ptr<zelvo::FavoritesManager> favorites = std::make_shared<zelvo::FavoritesManager>();

    World() {
        provider.on_action("", Reply::json(ACCEPTED));
        for (const char* action : {"get_live_streams", "get_vod_streams", "get_series"})
            provider.on_action(action, Reply::json("[]"));
        provider.on_action("get_series_info", late(SERIES_INFO));
        provider.on_action("get_simple_data_table", late(GUIDE));
        for (const char* action : {"get_live_categories", "get_vod_categories", "get_series_categories"})
            provider.on_action(action, late(CATEGORIES));
        window = std::make_unique<zelvo::MainWindow>(
            db, lang, *db.get_user(db.add_user("Bench", "joe", "s3cret", provider.base_url())));
    }
    std::shared_ptr<zelvo::XtreamAPI> api() const { return window->api(); }
};

std::unique_ptr<World> the_world;
World& world() {
    if (!the_world) the_world = std::make_unique<World>();
    return *the_world;
}

void spin_until(const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs prepare (a dialog built and shown: not a wait for the network), then the click and the event
// loop until done holds with the tick running, then the same time idle; prints both pauses.
void measure(benchmark::State& state, const std::function<void()>& prepare, const std::function<void()>& click,
             const std::function<bool()>& done, const std::function<void()>& after = {}) {
    qint64 gui_gap = 0;
    qint64 idle_gap = 0;
    int gui_over = 0;
    double waited_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (prepare) {
            prepare();
            QApplication::processEvents();
        }
        state.ResumeTiming();
        QObject context;
        QElapsedTimer clock;
        clock.start();
        {
            const TickWatch watch(&context);
            click();
            spin_until(done);
            gui_gap = std::max(gui_gap, watch.longest_ms());
            gui_over += watch.over_frame();
        }
        const qint64 elapsed = clock.elapsed();
        waited_ms = static_cast<double>(elapsed);
        state.PauseTiming();
        if (after) after();
        {
            const TickWatch watch(&context);
            QElapsedTimer idle;
            idle.start();
            spin_until([&] { return idle.elapsed() >= elapsed; });
            idle_gap = std::max(idle_gap, watch.longest_ms());
        }
        state.ResumeTiming();
    }
    state.counters["gui_gap_ms"] = static_cast<double>(gui_gap);
    state.counters["idle_gap_ms"] = static_cast<double>(idle_gap);
    state.counters["gui_over_16ms"] = gui_over;
    state.counters["click_to_answer_ms"] = waited_ms;
}

// A series info whose plot holds nearly as much as a small answer may: 16,000,000 characters of words.
std::string series_info_with_a_long_plot() {
    boost::json::value info = boost::json::parse(SERIES_INFO);
    std::string plot;
    plot.reserve(16000000);
    while (plot.size() < 16000000) plot += "A plot of words. ";
    plot.resize(16000000);
    info.at("info").as_object()["plot"] = plot;
    return boost::json::serialize(info);
}

// Arg: the plot (0 a word, 1 16 MB).
void BM_SeriesDetails(benchmark::State& state) {
    World& w = world();
    if (state.range(0) == 1) w.provider.on_action("get_series_info", late(series_info_with_a_long_plot()));
    std::unique_ptr<zelvo::SeriesDetailsDialog> dialog;
    measure(
        state,
        [&] {
            dialog = std::make_unique<zelvo::SeriesDetailsDialog>(
                &w.context, boost::json::object{{"series_id", 12}, {"name", "Show"}}, w.api(), w.favorites);
            dialog->show();
        },
        [&] { dialog->load_details(); },
        [&] {
            if (dialog->loading_details() || dialog->adding_episode_rows() || dialog->ep_list()->count() == 0)
                return false;
            // What the answer set is on screen.
            dialog->repaint();
            return true;
        },
        [&] { dialog.reset(); });
    w.provider.on_action("get_series_info", late(SERIES_INFO));
}

void BM_WatchedSeriesCard(benchmark::State& state) {
    World& w = world();
    auto manager = std::make_shared<zelvo::DataManager>(w.api());
    w.window->watch_history()->add_watch_entry(
        "9", "series", 1000, 0, zelvo::json_parse::parse(R"({"name": "Show - Second", "series_id": 12, "episode_id": "502"})"));
    zelvo::SeriesPage page(w.window.get(), manager, w.window->watch_history(), w.window->fav_manager());
    page.set_engine_factory([] { return std::make_unique<zelvo::test::FakePlayerEngine>(); });
    page.resize(1200, 800);
    Q_EMIT manager->data_loaded(
        "series", zelvo::catalogue_payload::share(zelvo::json_parse::parse(CATALOGUE, zelvo::catalogue_payload::make_arena())));
    page.show();
    (void)QTest::qWaitForWindowExposed(&page);
    const auto click = [](QListWidget* list, int row) {
        QListWidgetItem* item = list->item(row);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    };
    for (int row = 0; row < page.cat_list()->count(); ++row) {
        if (page.cat_list()->item(row)->text().startsWith(QStringLiteral("RECENTLY WATCHED"))) click(page.cat_list(), row);
    }
    measure(
        state, {}, [&] { click(page.ser_list(), 0); }, [&] { return page.player() != nullptr; },
        [&] {
            QPointer<zelvo::PlayerWindow> player = page.player();
            player->close();
            spin_until([&] { return player.isNull(); });
        });
}

void BM_ChannelGuide(benchmark::State& state) {
    World& w = world();
    zelvo::LivePage page(w.window.get(), std::make_shared<zelvo::DataManager>(w.api()));
    page.resize(1200, 800);
    page.show();
    measure(
        state, {}, [&] { page.load_epg(boost::json::value(11)); },
        [&] { return page.epg_table()->rowCount() > 0 && !zelvo::WaitingClick::any(); });
}

// Eight channel clicks on a guide that trickles a byte now and then (never a stall, never done), then
// a film card's details: click_to_answer_ms is the wait for those details against their 2 s.
void BM_FilmDetailsAfterEightGuideClicks(benchmark::State& state) {
    World& w = world();
    Reply trickle = Reply::json(std::string(4096, ' ') + GUIDE);
    // Two bytes a second: never slow enough for the client to call it a stall.
    trickle.trickle_bytes = 1;
    trickle.trickle_interval = 500ms;
    w.provider.on_action("get_simple_data_table", trickle);
    w.provider.on_action("get_vod_info", late(R"({"info": {"rating": "7", "plot": "P", "cast": "A, B"}})"));
    zelvo::LivePage page(w.window.get(), std::make_shared<zelvo::DataManager>(w.api()));
    page.resize(1200, 800);
    page.show();
    std::unique_ptr<zelvo::MovieDetailsDialog> dialog;
    bool answered = false;
    measure(
        state,
        [&] {
            for (int channel = 1; channel <= 8; ++channel) page.load_epg(boost::json::value(channel));
            QApplication::processEvents();
            answered = false;
            dialog = std::make_unique<zelvo::MovieDetailsDialog>(&w.context, boost::json::object{{"stream_id", 5}},
                                                                 QStringLiteral("Films"), w.api(), w.favorites);
            QObject::connect(dialog.get(), &zelvo::MovieDetailsDialog::details_answered, dialog.get(),
                             [&] { answered = true; });
            dialog->show();
        },
        [&] { dialog->load_details(); }, [&] { return answered; }, [&] { dialog.reset(); });
    w.provider.on_action("get_simple_data_table", late(GUIDE));
}

void BM_ParentalLists(benchmark::State& state) {
    World& w = world();
    std::unique_ptr<zelvo::ParentalControlDialog> dialog;
    measure(
        state,
        {},
        [&] {
            dialog = std::make_unique<zelvo::ParentalControlDialog>(&w.context, w.db, w.api());
            dialog->show();
        },
        [&] { return !dialog->loading_categories(); }, [&] { dialog.reset(); });
}

// A 10,000-episode season from the click to its last row; fill_ms counts from the answer on screen
// (with the rows in view) to the last row.
void BM_LongSeasonRows(benchmark::State& state) {
    zelvo::test::FakeHttpServer provider;
    provider.on_action("get_series_info", Reply::json(long_season_info()));
    const auto api = std::make_shared<zelvo::XtreamAPI>(provider.base_url(), "u", "p");
    World& w = world();
    std::unique_ptr<zelvo::SeriesDetailsDialog> dialog;
    QElapsedTimer since_answer;
    measure(
        state,
        [&] {
            dialog = std::make_unique<zelvo::SeriesDetailsDialog>(
                &w.context, boost::json::object{{"series_id", 1}, {"name", "Long"}}, api, w.favorites);
            dialog->show();
            QObject::connect(dialog.get(), &zelvo::SeriesDetailsDialog::details_loaded, dialog.get(),
                             [&] { since_answer.start(); });
        },
        [&] { dialog->load_details(); },
        [&] { return !dialog->loading_details() && !dialog->adding_episode_rows() && dialog->ep_list()->count() > 0; },
        [&] {
            state.counters["fill_ms"] = static_cast<double>(since_answer.elapsed());
            dialog.reset();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
    state.counters["rows"] = LONG_SEASON;
}

BENCHMARK(BM_SeriesDetails)->ArgName("plot")->DenseRange(0, 1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WatchedSeriesCard)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelGuide)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmDetailsAfterEightGuideClicks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParentalLists)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongSeasonRows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv, [] { the_world.reset(); }); }
