// The clicks of the films page that wait for the provider, against a provider that answers after 2 s:
// a film card's click up to its details on screen and the dialog closed again (a plot of a few
// words, one of 100,000 characters, and a cast, genre or plot of 16 MB), and a category click on a page without films up to the fetched list's cards. Each
// prints the longest pause of a 5 ms GUI-thread timer during the wait (gui_stall_ms) beside the same
// timer over as long a time with nothing to do (idle_stall_ms).

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "support/gui_bench.h"
#include "support/tick_watch.h"
#include "support/wait.h"
#include "ui/films/movie_details_dialog.h"
#include "ui/films/movies_page.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using zelvo::CategoryId;
using zelvo::MovieDetailsDialog;
using zelvo::bench::TickWatch;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

constexpr auto ANSWER_AFTER = 2000ms;

Reply late(std::string body) {
    Reply reply = Reply::json(std::move(body));
    reply.delay = ANSWER_AFTER;
    return reply;
}

// A signed-in window; pages are made per benchmark.
struct World {
    FakeHttpServer provider;
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    std::unique_ptr<zelvo::MainWindow> window;
    std::shared_ptr<zelvo::DataManager> data_manager;

    World() {
        provider.on_action("", Reply::json(R"({"user_info": {"auth": 1}, "server_info": {}})"));
        window = std::make_unique<zelvo::MainWindow>(
            db, lang, *db.get_user(db.add_user("Bench", "u", "p", provider.base_url())));
        data_manager = std::make_shared<zelvo::DataManager>(window->api());
    }
    // Never shown: a first show would ask the data manager for a catalogue.
    std::unique_ptr<zelvo::MoviesPage> page() {
        auto made = std::make_unique<zelvo::MoviesPage>(window.get(), data_manager, window->watch_history(),
                                                        window->fav_manager());
        made->resize(1400, 900);
        return made;
    }
};

std::unique_ptr<World> the_world;

World& world() {
    if (!the_world) the_world = std::make_unique<World>();
    return *the_world;
}

// The films of a generated catalogue, as the provider sends them.
std::string films(int count) {
    return zelvo::test::catalogue::with_pictures_from(zelvo::test::catalogue::vod_streams(count, 1),
                                                      world().provider.base_url());
}

// To every page of the data manager, as a cached catalogue.
void deliver(const std::string& streams) {
    const std::string catalogue =
        R"({"categories": )" + zelvo::test::catalogue::vod_categories(1) + R"(, "streams": )" + streams + "}";
    Q_EMIT world().data_manager->data_loaded(
        QStringLiteral("movies"),
        zelvo::catalogue_payload::share(zelvo::json_parse::parse(catalogue, zelvo::catalogue_payload::make_arena())));
}

// The longest pause of the tick over a time as long as the wait, with nothing to do.
qint64 idle_stall_ms(qint64 duration_ms) {
    QEventLoop loop;
    QTimer::singleShot(duration_ms, &loop, &QEventLoop::quit);
    const TickWatch watch(&loop);
    loop.exec();
    return watch.longest_ms();
}

struct Figures {
    qint64 stall_ms = 0;
    qint64 idle_ms = 0;
    int over_frame = 0;
    int idle_over_frame = 0;
    qint64 open_ms = 0;
    qint64 wait_ms = 0;

    void report(benchmark::State& state) const {
        state.counters["gui_stall_ms"] = static_cast<double>(stall_ms);
        state.counters["idle_stall_ms"] = static_cast<double>(idle_ms);
        const auto per_click = [&](int count) { return static_cast<double>(count) / static_cast<double>(state.iterations()); };
        state.counters["gui_over_16ms"] = per_click(over_frame);
        state.counters["idle_over_16ms"] = per_click(idle_over_frame);
    }
};

// As many characters of a plot as the dialog shows.
constexpr std::size_t PLOT_SHOWN = 100000;

// A plot of as many characters as the dialog shows: words, or one word without a break.
std::string plot_of(int kind) {
    if (kind == 0) return "A short plot.";
    std::string plot;
    while (plot.size() < PLOT_SHOWN) plot += kind == 1 ? "A plot of words. " : "unbroken";
    plot.resize(PLOT_SHOWN);
    return plot;
}

// The film card's click up to its details on screen and then the dialog closed, for a film info
// answer. open_stall_ms: the longest pause up to the dialog on screen; wait_stall_ms: from there to
// its details on screen; close_stall_ms: from the close until the dialog is gone.
void click_up_to_details_and_close(benchmark::State& state, const boost::json::object& info) {
    world().provider.on_action("get_vod_info", late(boost::json::serialize(boost::json::object{{"info", info}})));
    auto page = world().page();
    deliver(films(60));
    // The page takes its catalogue in on its own thread.
    zelvo::test::wait_until([&] { return !page->is_working(); });
    page->load_movies(CategoryId(std::string_view("1")));
    zelvo::test::wait_until([&] { return page->mov_list()->count() > 0; });
    QListWidgetItem* card = page->mov_list()->item(0);
    if (!card) {
        state.SkipWithError("no card");
        return;
    }
    Figures figures;
    qint64 close_ms = 0;
    const TickWatch* watch_of_click = nullptr;
    for (auto _ : state) {
        bool answered = false;
        QElapsedTimer wait;
        wait.start();
        {
            QEventLoop loop;
            // The dialog runs modal inside this loop; once its details are shown it is closed.
            QTimer find_dialog;
            std::optional<TickWatch> waiting;
            std::optional<TickWatch> closing;
            QObject::connect(&find_dialog, &QTimer::timeout, &loop, [&] {
                auto* dialog = qobject_cast<MovieDetailsDialog*>(QApplication::activeModalWidget());
                if (!dialog) return;
                find_dialog.stop();
                figures.open_ms = std::max(figures.open_ms, watch_of_click->longest_ms());
                waiting.emplace(&loop);
                QObject::connect(dialog, &MovieDetailsDialog::details_answered, dialog, [&, dialog] {
                    answered = dialog->rating_lbl()->text().endsWith(QLatin1String(": 7"));
                    // After the layouts that the answer's texts asked for, which wait in the queue.
                    QTimer::singleShot(0, dialog, [&, dialog] {
                        dialog->repaint();
                        figures.wait_ms = std::max(figures.wait_ms, waiting->longest_ms());
                        closing.emplace(&loop);
                        dialog->close_btn()->click();
                        loop.quit();
                    });
                });
            });
            find_dialog.start(1);
            const TickWatch watch(&loop);
            watch_of_click = &watch;
            page->on_movie_clicked(card);
            loop.exec();
            // The dialog is gone once the page's call that ran it has returned.
            if (closing) close_ms = std::max(close_ms, closing->longest_ms());
            figures.stall_ms = std::max(figures.stall_ms, watch.longest_ms());
            figures.over_frame += watch.over_frame();
        }
        state.PauseTiming();
        if (!answered) state.SkipWithError("no details");
        figures.idle_ms = std::max(figures.idle_ms, idle_stall_ms(wait.elapsed()));
        state.ResumeTiming();
    }
    figures.report(state);
    state.counters["open_stall_ms"] = static_cast<double>(figures.open_ms);
    state.counters["wait_stall_ms"] = static_cast<double>(figures.wait_ms);
    state.counters["close_stall_ms"] = static_cast<double>(close_ms);
}

// Arg: the plot (0 a few words, 1 100,000 characters of words, 2 100,000 characters without a blank).
void BM_FilmCardClickUpToItsDetails(benchmark::State& state) {
    click_up_to_details_and_close(state, {{"rating", "7"},
                                          {"genre", "Drama"},
                                          {"plot", plot_of(static_cast<int>(state.range(0)))},
                                          {"cast", "A, B"},
                                          {"releasedate", "2019-01-01"}});
}
BENCHMARK(BM_FilmCardClickUpToItsDetails)
    ->ArgName("plot")
    ->DenseRange(0, 2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Nearly as much as a small answer may hold: 16,000,000 characters of words.
std::string sixteen_megabytes_of_words() {
    std::string text;
    text.reserve(16000000);
    while (text.size() < 16000000) text += "An actor, another actress. ";
    text.resize(16000000);
    return text;
}

// Arg: the member of the film info that holds 16 MB (0 the cast, 1 the genre, 2 the plot).
void BM_FilmDetailsWithASixteenMegabyteText(benchmark::State& state) {
    static const char* const members[] = {"cast", "genre", "plot"};
    boost::json::object info{{"rating", "7"}, {"genre", "Drama"}, {"plot", "A short plot."}, {"cast", "A, B"},
                             {"releasedate", "2019-01-01"}};
    info[members[state.range(0)]] = sixteen_megabytes_of_words();
    click_up_to_details_and_close(state, info);
}
BENCHMARK(BM_FilmDetailsWithASixteenMegabyteText)
    ->ArgName("member")
    ->DenseRange(0, 2)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arg: the films the provider's whole list holds.
void BM_CategoryClickWithoutFilmsUpToTheFetchedList(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    world().provider.on_action("get_vod_streams", late(films(count)));
    Figures figures;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = world().page();
        state.ResumeTiming();

        QElapsedTimer wait;
        wait.start();
        {
            QEventLoop loop;
            QTimer done;
            QObject::connect(&done, &QTimer::timeout, &loop, [&] {
                if (!page->fetching_all_movies()) loop.quit();
            });
            const TickWatch watch(&loop);
            page->load_movies(CategoryId(std::string_view("1")));
            done.start(1);
            loop.exec();
            figures.stall_ms = std::max(figures.stall_ms, watch.longest_ms());
            figures.over_frame += watch.over_frame();
        }
        state.PauseTiming();
        if (page->mov_list()->count() == 0) state.SkipWithError("no cards");
        figures.idle_ms = std::max(figures.idle_ms, idle_stall_ms(wait.elapsed()));
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    figures.report(state);
    state.counters["films"] = count;
}
BENCHMARK(BM_CategoryClickWithoutFilmsUpToTheFetchedList)
    ->ArgName("films")
    ->Arg(2000)
    ->Arg(150000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return zelvo::bench::run_gui_benchmarks(argc, argv, [] { the_world.reset(); });
}
