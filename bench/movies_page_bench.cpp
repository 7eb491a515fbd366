// The films page on a catalogue of 150,000 films in 400 categories, with ids of mixed types (every
// third category's id is a number, every fifth film's stream_id a text) and real 600 x 900 JPEG
// posters served over loopback. For each thing a user does, the page is watched until it has painted
// the result: gui_gap_ms is the longest time a 5 ms timer on the GUI thread waited meanwhile (with
// gui_over_16ms, the pauses longer than a frame), idle_gap_ms the same timer over as long a time
// with nothing to do, and took_ms the time from the start to painted. A keystroke's took_ms is set
// beside a plain case-insensitive scan of the same names held in a QStringList. The memory figure
// is what a page holds after two updates, each with a grid shown, beside what it holds after one load.

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/watch_history.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "support/gui_bench.h"
#include "support/gui_gap.h"
#include "support/tick_watch.h"
#include "ui/films/movies_page.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"

#include <benchmark/benchmark.h>

#include <boost/json/value.hpp>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <malloc.h>

namespace {

using zelvo::CatalogueRecord;
using zelvo::CataloguePayload;
using zelvo::MoviesPage;
using zelvo::bench::TickWatch;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

constexpr int FILMS = 150000;
constexpr int CATEGORIES = 400;
const QString KEYSTROKE = QStringLiteral("a");

// A poster-like JPEG: a gradient with shapes, so that decoding it is real work. Each variant has
// colours and shapes of its own.
std::string poster_jpeg(int variant = 0) {
    QImage image(600, 900, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 600, 900);
    gradient.setColorAt(0, QColor::fromHsv((variant * 37) % 360, 200, 90));
    gradient.setColorAt(1, QColor::fromHsv((220 + variant * 53) % 360, 190, 220));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(250, 250, 250, 120));
    for (int i = 0; i < 12; ++i) painter.drawEllipse(QPoint(50 * i + variant % 50, 180 * ((i + variant) % 5)), 75, 100);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 40, QFont::Bold));
    painter.drawText(image.rect().adjusted(0, 600, 0, 0), Qt::AlignHCenter, QString::number(variant));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

// Posters of their own for some addresses (by path), made before they are asked for; every other
// address gets the one shared poster.
struct DistinctPosters {
    QMutex mutex;
    std::unordered_map<std::string, std::string> by_path;
};

DistinctPosters& distinct_posters() {
    static DistinctPosters* posters = new DistinctPosters;
    return *posters;
}

// The provider: sign-in, and a poster for every address of the catalogue.
FakeHttpServer& provider() {
    static FakeHttpServer* server = [] {
        auto* made = new FakeHttpServer;
        made->on_action("", Reply::json(R"({"user_info": {"auth": 1}, "server_info": {}})"));
        made->on_action("get_vod_streams", Reply::json("[]"));
        made->on_prefix("/t/p/", [poster = poster_jpeg()](const zelvo::test::Request& request) {
            DistinctPosters& distinct = distinct_posters();
            const QMutexLocker lock(&distinct.mutex);
            const auto own = distinct.by_path.find(request.path);
            return Reply::text(own != distinct.by_path.end() ? own->second : poster, 200, "image/jpeg");
        });
        return made;
    }();
    return *server;
}

// The path of a film's poster on the provider.
std::string poster_path(const CatalogueRecord& film) {
    const auto* icon = film->if_contains("stream_icon");
    if (!icon || !icon->is_string()) return {};
    const std::string address(icon->get_string());
    const std::string& base = provider().base_url();
    return address.rfind(base, 0) == 0 ? address.substr(base.size()) : std::string();
}

const std::string& catalogue_text() {
    static const std::string text = R"({"categories": )" + zelvo::test::catalogue::vod_categories(CATEGORIES) +
                                    R"(, "streams": )" +
                                    zelvo::test::catalogue::with_pictures_from(
                                        zelvo::test::catalogue::vod_streams(FILMS, CATEGORIES), provider().base_url()) +
                                    "}";
    return text;
}

// A fresh payload of the catalogue, as the data manager hands one out.
CataloguePayload make_payload() {
    const std::string& text = catalogue_text();
    boost::json::value value = zelvo::json_parse::parse(text, zelvo::catalogue_payload::make_arena_for_text(text.size()));
    auto& catalogue = value.as_object();
    for (auto& category : catalogue.at("categories").as_array()) {
        auto& id = category.as_object()["category_id"];
        const long long number = std::stoll(std::string(id.as_string()));
        if (number % 3 == 0) id = number;
    }
    auto& films = catalogue.at("streams").as_array();
    for (std::size_t i = 0; i < films.size(); ++i) {
        auto& film = films[i].as_object();
        auto& category = film["category_id"];
        const long long number = std::stoll(std::string(category.as_string()));
        if (number % 3 == 0) category = number;
        if (i % 5 == 0) film["stream_id"] = std::to_string(film["stream_id"].as_int64());
    }
    return zelvo::catalogue_payload::share(std::move(value));
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// Counts the paints of a widget and of everything inside it.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* target) : target_(target) { qApp->installEventFilter(this); }
    ~PaintCount() override { qApp->removeEventFilter(this); }
    int count() const { return count_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == target_ || target_->isAncestorOf(widget)) ++count_;
        }
        return false;
    }

private:
    QWidget* target_;
    int count_ = 0;
};

// Runs the event loop until the condition holds (looked at every millisecond), at most two minutes.
bool run_until(const std::function<bool()>& condition) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    check.start(1);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

struct Pause {
    qint64 gui_ms = 0;
    int gui_over = 0;
    qint64 idle_ms = 0;
    int idle_over = 0;
    double took_ms = 0;

    void add(const Pause& other) {
        gui_ms = std::max(gui_ms, other.gui_ms);
        gui_over += other.gui_over;
        idle_ms = std::max(idle_ms, other.idle_ms);
        idle_over += other.idle_over;
        took_ms = std::max(took_ms, other.took_ms);
    }
    void print(benchmark::State& state, int times) const {
        state.counters["gui_gap_ms"] = static_cast<double>(gui_ms);
        state.counters["idle_gap_ms"] = static_cast<double>(idle_ms);
        state.counters["gui_over_16ms"] = static_cast<double>(gui_over) / times;
        state.counters["idle_over_16ms"] = static_cast<double>(idle_over) / times;
        state.counters["took_ms"] = took_ms;
    }
};

// Runs the event loop for as long with the same timer and nothing to do.
void measure_idle(Pause& pause) {
    QEventLoop loop;
    const TickWatch idle(&loop);
    QTimer::singleShot(std::max<int>(50, static_cast<int>(pause.took_ms)), &loop, &QEventLoop::quit);
    loop.exec();
    pause.idle_ms = idle.longest_ms();
    pause.idle_over = idle.over_frame();
}

// Does `act`, then runs the event loop until `ready` holds, the deferred deletions are done and
// `view` has been painted after that.
Pause measure(QWidget* view, const std::function<void()>& act, const std::function<bool()>& ready) {
    Pause pause;
    const PaintCount paints(view);
    {
        QEventLoop context;
        const TickWatch watch(&context);
        QElapsedTimer clock;
        clock.start();
        act();
        int painted_before = -1;
        const bool done = run_until([&] {
            if (painted_before < 0) {
                if (!ready()) return false;
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                painted_before = paints.count();
                view->update();
                return false;
            }
            return paints.count() > painted_before;
        });
        if (!done) std::abort();
        pause.took_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        pause.gui_ms = watch.longest_ms();
        pause.gui_over = watch.over_frame();
    }
    measure_idle(pause);
    return pause;
}

// A signed-in window and a shown films page.
struct World {
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    std::unique_ptr<zelvo::MainWindow> window;
    std::shared_ptr<zelvo::DataManager> data_manager;
    std::unique_ptr<MoviesPage> page;

    World() {
        window = std::make_unique<zelvo::MainWindow>(
            db, lang, *db.get_user(db.add_user("Bench", "u", "p", provider().base_url())));
        data_manager = std::make_shared<zelvo::DataManager>(window->api());
        new_page();
    }
    void new_page() {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        page = std::make_unique<MoviesPage>(window.get(), data_manager, window->watch_history(), window->fav_manager());
        page->resize(1400, 900);
        page->show();
        run_until([&] { return page->isVisible(); });
    }

    // Nothing is being worked out and the view shown has its first strips or cards.
    bool settled() const {
        if (page->is_working()) return false;
        return page->content_stack()->currentIndex() == 0 ? page->scroll_layout()->count() > 0
                                                          : page->mov_list()->count() > 0;
    }
    Pause deliver(const CataloguePayload& payload, bool from_cache) {
        return measure(
            page->content_stack(),
            [&] {
                if (from_cache) {
                    Q_EMIT data_manager->data_loaded(QStringLiteral("movies"), payload);
                } else {
                    Q_EMIT data_manager->data_ready(QStringLiteral("movies"), payload);
                }
            },
            [&] { return settled() && page->cat_list()->count() == CATEGORIES + 4; });
    }
    Pause search(const QString& text) {
        page->mov_search()->setText(text);
        // What the search timer runs when it fires.
        page->search_timer()->stop();
        return measure(page->content_stack(), [&] { page->perform_search(); }, [&] { return settled(); });
    }
    Pause choose_row(int row) {
        return measure(page->content_stack(), [&] { page->on_category_clicked(page->cat_list()->item(row)); },
                       [&] { return settled(); });
    }
    // Cards of the grid that show their poster.
    int posters_shown() const {
        int shown = 0;
        for (int i = 0; i < page->mov_list()->count(); ++i) shown += page->mov_list()->item(i)->icon().isNull() ? 0 : 1;
        return shown;
    }
    bool wait_for_posters() {
        return run_until([&] { return posters_shown() == page->mov_list()->count(); });
    }
};

// Made on first use and dropped while the application lives: a page must never outlast it.
std::unique_ptr<World> shared_world;

World& world() {
    if (!shared_world) {
        shared_world = std::make_unique<World>();
        shared_world->deliver(make_payload(), true);
    }
    return *shared_world;
}

QStringList film_names(const MoviesPage& page) {
    QStringList names;
    names.reserve(static_cast<qsizetype>(page.all_movies().size()));
    for (const auto& film : page.all_movies()) {
        const auto* name = film->if_contains("name");
        const auto* text = name ? name->if_string() : nullptr;
        names << (text ? QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())) : QString());
    }
    return names;
}

void BM_PlainCaseInsensitiveNameScan(benchmark::State& state) {
    const QStringList names = film_names(*world().page);
    int found = 0;
    for (auto _ : state) {
        zelvo::bench::plain_scan_ms(names, KEYSTROKE, found);
        benchmark::DoNotOptimize(found);
    }
    state.counters["names"] = static_cast<double>(names.size());
    state.counters["found"] = found;
}

void BM_FirstShow(benchmark::State& state) {
    World& w = world();
    const CataloguePayload payload = make_payload();
    Pause all;
    for (auto _ : state) {
        w.new_page();
        all.add(w.deliver(payload, true));
    }
    all.print(state, static_cast<int>(state.iterations()));
    w.new_page();
    w.deliver(payload, true);
}

void BM_AfterAnUpdateWithAGridShown(benchmark::State& state) {
    World& w = world();
    Pause all;
    for (auto _ : state) {
        CataloguePayload payload = make_payload();
        w.choose_row(4 + static_cast<int>(state.iterations()) % CATEGORIES);
        all.add(w.deliver(payload, false));
    }
    all.print(state, static_cast<int>(state.iterations()));
}

void BM_SearchKeystroke(benchmark::State& state) {
    World& w = world();
    const QStringList names = film_names(*w.page);
    Pause all;
    double scan_ms = 0;
    int found = 0;
    for (auto _ : state) {
        w.search(QString());
        all.add(w.search(KEYSTROKE));
        scan_ms = std::max(scan_ms, zelvo::bench::plain_scan_ms(names, KEYSTROKE, found));
    }
    all.print(state, static_cast<int>(state.iterations()));
    state.counters["plain_scan_ms"] = scan_ms;
    state.counters["per_scan"] = all.took_ms / scan_ms;
    state.counters["found"] = found;
    w.search(QString());
}

void BM_ClearingTheSearch(benchmark::State& state) {
    World& w = world();
    Pause all;
    for (auto _ : state) {
        w.search(KEYSTROKE);
        all.add(w.search(QString()));
    }
    all.print(state, static_cast<int>(state.iterations()));
}

void BM_CategorySwitch(benchmark::State& state) {
    World& w = world();
    Pause all;
    int row = 4;
    for (auto _ : state) {
        all.add(w.choose_row(row));
        row = row + 37 < CATEGORIES + 4 ? row + 37 : 4 + row % 37 + 1;
    }
    all.print(state, static_cast<int>(state.iterations()));
    w.search(QString());
}

// Scrolls a search result's grid continuously, a small step each frame as a wheel or a drag does,
// down through 2,000 cards with posters of their own (600 x 900 JPEGs downloaded from the provider
// over loopback, none on disk or in memory before), until the grid holds 2,000 cards and every
// poster shows; the grid adds its batches as the scroll nears its end. gui_gap_ms and
// gui_over_16ms are the 5 ms GUI-thread tick's longest pause and its pauses over a frame from the
// first step until every poster shows; idle_gap_ms and idle_over_16ms the same tick idle over as
// long a time in the same run.
void BM_GridScrollWithPosters(benchmark::State& state) {
    World& w = world();
    constexpr int CARDS = 2000;
    constexpr int STEP_PX = 100;
    constexpr int FRAME_MS = 16;
    Pause all;
    int steps = 0;
    int shown = 0;
    for (auto _ : state) {
        w.search(QStringLiteral("e"));
        QListWidget* grid = w.page->mov_list();
        QScrollBar* bar = grid->verticalScrollBar();
        if (static_cast<int>(w.page->movies().size()) < CARDS) std::abort();
        {
            DistinctPosters& distinct = distinct_posters();
            const QMutexLocker lock(&distinct.mutex);
            distinct.by_path.clear();
            // The first batch already asked for its posters; they keep the shared one.
            for (int i = grid->count(); i < CARDS; ++i) {
                distinct.by_path.emplace(poster_path(w.page->movies()[static_cast<std::size_t>(i)]), poster_jpeg(i));
            }
        }
        // The first batch's posters first, so that only the scrolling is measured.
        w.wait_for_posters();
        Pause scroll;
        {
            QEventLoop context;
            const TickWatch watch(&context);
            QElapsedTimer clock;
            clock.start();
            QTimer frame;
            frame.setTimerType(Qt::PreciseTimer);
            QObject::connect(&frame, &QTimer::timeout, &context, [&] {
                // The list added its last batch as the view neared its end.
                if (grid->count() >= CARDS) {
                    context.quit();
                    return;
                }
                bar->setValue(bar->value() + STEP_PX);
                ++steps;
            });
            frame.start(FRAME_MS);
            // However slowly the frames come; a fault cannot hang the run.
            QTimer::singleShot(600000, &context, [] { std::abort(); });
            context.exec();
            frame.stop();
            w.wait_for_posters();
            scroll.took_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            scroll.gui_ms = watch.longest_ms();
            scroll.gui_over = watch.over_frame();
        }
        shown = w.posters_shown();
        measure_idle(scroll);
        all.add(scroll);
    }
    all.print(state, static_cast<int>(state.iterations()));
    state.counters["cards"] = w.page->mov_list()->count();
    state.counters["steps"] = steps;
    state.counters["posters_shown"] = shown;
    w.search(QString());
}

// One load with a grid shown, then two updates each with a grid shown; the page's own payloads are
// the only ones held (the benchmark lets go of its own).
void BM_MemoryAfterTwoUpdates(benchmark::State& state) {
    catalogue_text();
    for (auto _ : state) {
        // The shared page and its catalogue go first, so that only this page's memory counts.
        shared_world.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        World w;
        const auto settled_kib = [&] {
            run_until([&] { return w.settled(); });
            w.wait_for_posters();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ::malloc_trim(0);
            return resident_kib();
        };
        ::malloc_trim(0);
        const long empty = resident_kib();
        std::weak_ptr<const boost::json::value> first;
        std::weak_ptr<const boost::json::value> second;
        {
            CataloguePayload payload = make_payload();
            first = payload;
            w.deliver(payload, true);
        }
        w.choose_row(10);
        const long one_load = settled_kib();
        for (bool first_update : {true, false}) {
            {
                CataloguePayload payload = make_payload();
                if (first_update) second = payload;
                w.deliver(payload, false);
            }
            w.choose_row(10);
        }
        const long two_updates = settled_kib();
        state.counters["one_load_MiB"] = static_cast<double>(one_load - empty) / 1024.0;
        state.counters["after_two_updates_MiB"] = static_cast<double>(two_updates - empty) / 1024.0;
        state.counters["per_one_load"] =
            static_cast<double>(two_updates - empty) / static_cast<double>(std::max(1L, one_load - empty));
        state.counters["old_payloads_held"] = static_cast<double>(!first.expired()) + (!second.expired());
    }
}

BENCHMARK(BM_PlainCaseInsensitiveNameScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstShow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AfterAnUpdateWithAGridShown)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ClearingTheSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CategorySwitch)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GridScrollWithPosters)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryAfterTwoUpdates)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return zelvo::bench::run_gui_benchmarks(argc, argv, [] { shared_world.reset(); });
}
