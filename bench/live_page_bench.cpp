// GUI-thread costs of the live page on a catalogue of 50,000 channels whose logos (600 x 900 JPEGs)
// come from a loopback server: the longest gap of a 5 ms GUI-thread tick, beside the same tick idle,
// on first show, after an update, on clearing the search, on a category switch and per keystroke, and
// a keystroke's time until it is painted next to a plain case-insensitive scan of the same names;
// then the work itself: a keystroke under ALL sorted "A → Z", a switch of category, RECENTLY WATCHED,
// and scrolling the whole list to its end.

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/image_loader.h"
#include "core/watch_history.h"
#include "core/xtream_api.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "support/gui_bench.h"
#include "support/gui_gap.h"
#include "support/wait.h"
#include "ui/live/live_page.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

using zelvo::CategoryId;
using zelvo::LivePage;

namespace {

constexpr int CHANNELS = 50000;

// Whether the page has shown what it was asked for: a page that works off the GUI thread says when
// it is done; one that works on it is done when the call returns.
template <typename Page>
bool settled(const Page& page) {
    if constexpr (requires { page.busy(); }) return !page.busy();
    else return true;
}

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
    std::string text;
    // A manager whose own loads and downloads find nothing (no cache, a closed port), so that only
    // the answers a benchmark emits reach the pages built on it.
    std::shared_ptr<zelvo::DataManager> quiet_manager;

    zelvo::CataloguePayload parse() const {
        return zelvo::catalogue_payload::share(
            zelvo::json_parse::parse(text, zelvo::catalogue_payload::make_arena(text.size() * 2)));
    }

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

        text = "{\"categories\": " + zelvo::test::catalogue::live_categories(60) +
               ", \"streams\": " + zelvo::test::catalogue::live_streams(CHANNELS, 60) + "}";
        // Logos from the loopback server, never from the outside.
        text = zelvo::test::catalogue::with_pictures_from(text, provider.base_url());
        provider.on_prefix("/channels/", [](const zelvo::test::Request&) {
            return zelvo::test::Reply::text(zelvo::bench::poster_jpeg(), 200, "image/jpeg");
        });
        quiet_manager = std::make_shared<zelvo::DataManager>(
            std::make_shared<zelvo::XtreamAPI>("http://127.0.0.1:9", "u", "p"), std::nullopt, [](const QString&) {});
        Q_EMIT data_manager->data_ready(QStringLiteral("live"), parse());
        zelvo::test::wait_until([&] { return page->has_search_index() && settled(*page); });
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
        zelvo::test::wait_until([&] { return settled(*w.page); });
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
        zelvo::test::wait_until([&] { return settled(*w.page); });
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

// Scrolls ALL from the top to the last of its 50,000 rows a page at a time, as a wheel would, and
// reports the longest single step (scroll plus the batch it adds plus the repaint), which step it was
// (the first ones paint the page's first rows and start its first logo downloads) and the longest
// step after the first ten.
void BM_ScrollToTheEnd(benchmark::State& state) {
    World& w = world();
    double longest_ms = 0;
    int longest_at = 0;
    double longest_later_ms = 0;
    int steps = 0;
    int slow_steps = 0;
    for (auto _ : state) {
        w.page->load_channels(CategoryId());
        zelvo::test::wait_until([&] { return settled(*w.page); });
        QScrollBar* bar = w.page->chan_list()->verticalScrollBar();
        QElapsedTimer step;
        while (w.page->loaded_count() < static_cast<int>(w.page->current_channels().size()) ||
               bar->value() < bar->maximum()) {
            step.start();
            bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
            w.page->chan_list()->viewport()->repaint();
            QCoreApplication::processEvents();
            const double ms = static_cast<double>(step.nsecsElapsed()) / 1e6;
            if (ms > longest_ms) {
                longest_ms = ms;
                longest_at = steps;
            }
            if (steps >= 10) longest_later_ms = std::max(longest_later_ms, ms);
            if (ms > 16) ++slow_steps;
            ++steps;
        }
    }
    state.counters["longest_step_ms"] = longest_ms;
    state.counters["longest_step_at"] = longest_at;
    state.counters["longest_after_10_ms"] = longest_later_ms;
    state.counters["steps"] = steps;
    state.counters["steps_over_16ms"] = slow_steps;
    state.counters["rows"] = w.page->chan_list()->count();
}

// One repaint of the visible rows while the store holds 500 favourites (every row asks the store).
void BM_PaintWith500Favourites(benchmark::State& state) {
    World& w = world();
    while (w.favorites->get_favorites().size() < 500) {
        const auto n = static_cast<std::int64_t>(w.favorites->get_favorites().size());
        w.favorites->add_favorite(boost::json::object{{"name", "f"}, {"stream_id", 900000 + n}, {"type", "live"}});
    }
    w.page->load_channels(CategoryId());
    zelvo::test::wait_until([&] { return settled(*w.page); });
    for (auto _ : state) w.page->chan_list()->viewport()->repaint();
}

void report(benchmark::State& state, const zelvo::bench::GuiGap& worst) {
    state.counters["gui_gap_ms"] = static_cast<double>(worst.gap_ms);
    state.counters["idle_gap_ms"] = static_cast<double>(worst.idle_gap_ms);
    state.counters["to_painted_ms"] = worst.done_ms;
}

// A new page shown and given the cached catalogue, until its first rows are painted.
void BM_GapFirstShow(benchmark::State& state) {
    World& w = world();
    zelvo::bench::GuiGap worst;
    for (auto _ : state) {
        auto page = std::make_unique<LivePage>(w.window.get(), w.quiet_manager, w.history, w.favorites);
        page->resize(1400, 900);
        const auto payload = w.parse();
        keep_worst(worst, zelvo::bench::measure_gui_gap(
                              [&] {
                                  page->show();
                                  Q_EMIT w.quiet_manager->data_loaded(QStringLiteral("live"), payload);
                              },
                              [&] { return settled(*page) && page->chan_list()->count() > 0; }, [&] { page->repaint(); }));
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    report(state, worst);
}

// A shown page given a new catalogue by an update, until its rows are painted.
void BM_GapAfterUpdate(benchmark::State& state) {
    World& w = world();
    zelvo::bench::GuiGap worst;
    for (auto _ : state) {
        const auto payload = w.parse();
        keep_worst(worst, zelvo::bench::measure_gui_gap(
                              [&] { Q_EMIT w.data_manager->data_ready(QStringLiteral("live"), payload); },
                              [&] { return settled(*w.page) && &w.page->all_streams() == &payload->at("streams").as_array(); },
                              [&] { w.page->repaint(); }));
    }
    report(state, worst);
}

// The search box emptied under ALL sorted "A → Z", back to all 50,000 channels.
void BM_GapClearSearch(benchmark::State& state) {
    World& w = world();
    w.page->load_channels(CategoryId());
    w.page->sort_combo()->setCurrentIndex(1);
    zelvo::bench::GuiGap worst;
    for (auto _ : state) {
        w.page->search_input()->setText(QStringLiteral("news"));
        zelvo::test::wait_until([&] { return settled(*w.page); });
        keep_worst(worst, zelvo::bench::measure_gui_gap([&] { w.page->search_input()->clear(); },
                                                        [&] { return settled(*w.page); },
                                                        [&] { w.page->chan_list()->viewport()->repaint(); }));
    }
    report(state, worst);
    w.page->sort_combo()->setCurrentIndex(0);
    zelvo::test::wait_until([&] { return settled(*w.page); });
}

// A click on another provider category, as the category list reports it.
void BM_GapCategorySwitch(benchmark::State& state) {
    World& w = world();
    zelvo::bench::GuiGap worst;
    int row = 3;
    for (auto _ : state) {
        QListWidgetItem* item = w.page->cat_list()->item(row);
        row = row == 3 ? 4 : 3;
        keep_worst(worst, zelvo::bench::measure_gui_gap([&] { w.page->on_category_clicked(item); },
                                                        [&] { return settled(*w.page); },
                                                        [&] { w.page->chan_list()->viewport()->repaint(); }));
    }
    report(state, worst);
}

// Typing "sport hd" letter by letter under ALL sorted "A → Z": each keystroke until its rows are
// painted, beside a plain case-insensitive scan of the 50,000 names for the same text.
void BM_GapKeystroke(benchmark::State& state) {
    World& w = world();
    w.page->search_input()->clear();
    w.page->load_channels(CategoryId());
    w.page->sort_combo()->setCurrentIndex(1);
    zelvo::test::wait_until([&] { return settled(*w.page); });
    const QString word = QStringLiteral("sport hd");
    zelvo::bench::GuiGap worst;
    double scan_ms = 0;
    double keystroke_total_ms = 0;
    int keystrokes = 0;
    for (auto _ : state) {
        for (int length = 1; length <= word.size(); ++length) {
            const QString typed = word.left(length);
            int found = 0;
            scan_ms = std::max(scan_ms, zelvo::bench::plain_scan_ms(w.names, typed, found));
            benchmark::DoNotOptimize(found);
            const auto gap = zelvo::bench::measure_gui_gap([&] { w.page->search_input()->setText(typed); },
                                                           [&] { return settled(*w.page); },
                                                           [&] { w.page->chan_list()->viewport()->repaint(); });
            keystroke_total_ms += gap.done_ms;
            ++keystrokes;
            keep_worst(worst, gap);
        }
        w.page->search_input()->clear();
        zelvo::test::wait_until([&] { return settled(*w.page); });
    }
    report(state, worst);
    state.counters["keystroke_mean_ms"] = keystroke_total_ms / keystrokes;
    state.counters["scan_ms"] = scan_ms;
    w.page->sort_combo()->setCurrentIndex(0);
    zelvo::test::wait_until([&] { return settled(*w.page); });
}

// Logo requests the loopback provider has had since it last forgot them.
std::size_t logo_requests(const zelvo::test::FakeHttpServer& provider) {
    std::size_t count = 0;
    for (const auto& request : provider.requests()) count += request.path.starts_with("/fresh-") ? 1 : 0;
    return count;
}

// Logos the rows of the list ask for, one per distinct address.
std::size_t logos_of_rows(const QListWidget& list) {
    std::set<std::string> addresses;
    for (int row = 0; row < list.count(); ++row) {
        const auto record = list.item(row)->data(Qt::UserRole).value<zelvo::CatalogueRecord>();
        const auto* icon = record->if_contains("stream_icon");
        if (icon && icon->is_string() && !icon->get_string().empty()) addresses.emplace(icon->get_string());
    }
    return addresses.size();
}

// A new page given a catalogue of 60,000 channels and shown, then End pressed three times in its
// channel list, then a click on a provider category: after each, the rows it holds, the logos asked
// for and the GUI thread's longest gap beside the same tick idle, and after the click the scroll
// value the new list shows from. Each step ends once the list has nothing queued and its rows and
// scroll range have held still for a few turns.
void BM_SixtyThousandChannelsFirstShowEndAndCategory(benchmark::State& state) {
    World& w = world();
    static const std::string text = zelvo::test::catalogue::with_pictures_from(
        "{\"categories\": " + zelvo::test::catalogue::live_categories(60) +
            ", \"streams\": " + zelvo::test::catalogue::live_streams(60000, 60) + "}",
        w.provider.base_url());
    // Logos at addresses of their own for each run: the poster cache on disk already holds those of
    // the other benchmarks' pages and of the runs before.
    w.provider.on_prefix("/fresh-", [](const zelvo::test::Request&) {
        return zelvo::test::Reply::text(zelvo::bench::poster_jpeg(), 200, "image/jpeg");
    });
    int run = 0;
    const auto parse = [&run] {
        std::string fresh = text;
        const std::string from = "\\/channels\\/";
        const std::string to = "\\/fresh-" + std::to_string(++run) + "\\/";
        for (std::size_t at = fresh.find(from); at != std::string::npos; at = fresh.find(from, at + to.size()))
            fresh.replace(at, from.size(), to);
        return zelvo::catalogue_payload::share(
            zelvo::json_parse::parse(fresh, zelvo::catalogue_payload::make_arena(fresh.size() * 2)));
    };
    zelvo::bench::GuiGap first_worst;
    zelvo::bench::GuiGap end_worst;
    zelvo::bench::GuiGap category_worst;
    for (auto _ : state) {
        auto page = std::make_unique<LivePage>(w.window.get(), w.quiet_manager, w.history, w.favorites);
        page->resize(1400, 900);
        const auto payload = parse();
        QListWidget* list = page->chan_list();
        int still = 0;
        int rows = -1;
        int maximum = -1;
        const auto still_for_a_while = [&] {
            const int now_rows = list->count();
            const int now_maximum = list->verticalScrollBar()->maximum();
            still = settled(*page) && !page->top_up_pending() && now_rows > 0 && now_rows == rows &&
                            now_maximum == maximum
                        ? still + 1
                        : 0;
            rows = now_rows;
            maximum = now_maximum;
            return still >= 3;
        };
        const auto logos_asked = [&] {
            const std::size_t expected = logos_of_rows(*list);
            zelvo::test::wait_until([&] { return logo_requests(w.provider) >= expected; }, std::chrono::seconds(60));
            return static_cast<double>(logo_requests(w.provider));
        };
        w.provider.clear_requests();
        keep_worst(first_worst, zelvo::bench::measure_gui_gap(
            [&] {
                page->show();
                Q_EMIT w.quiet_manager->data_loaded(QStringLiteral("live"), payload);
            },
            still_for_a_while, [&] { page->repaint(); }));
        state.counters["first_rows"] = list->count();
        state.counters["first_logo_requests"] = logos_asked();
        // As after a click on the first channel, so that End moves to the last row.
        list->setCurrentRow(0);
        for (int press = 0; press < 3; ++press) {
            still = 0;
            keep_worst(end_worst, zelvo::bench::measure_gui_gap(
                                  [&] {
                                      QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
                                      QCoreApplication::sendEvent(list, &end);
                                  },
                                  still_for_a_while, [&] { list->viewport()->repaint(); }));
        }
        state.counters["end3_rows"] = list->count();
        state.counters["end3_logo_requests"] = logos_asked();
        const double logos_before = logos_asked();
        QListWidgetItem* category = page->cat_list()->item(page->cat_list()->count() - 1);
        still = 0;
        keep_worst(category_worst,
                   zelvo::bench::measure_gui_gap([&] { page->on_category_clicked(category); }, still_for_a_while,
                                                 [&] { list->viewport()->repaint(); }));
        zelvo::test::wait_until([&] { return page->image_loader()->loads_under_way() == 0; }, std::chrono::seconds(60));
        state.counters["category_rows"] = list->count();
        state.counters["category_scroll_value"] = list->verticalScrollBar()->value();
        state.counters["category_logo_requests"] = static_cast<double>(logo_requests(w.provider)) - logos_before;
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.counters["first_gap_ms"] = static_cast<double>(first_worst.gap_ms);
    state.counters["first_idle_gap_ms"] = static_cast<double>(first_worst.idle_gap_ms);
    state.counters["end3_gap_ms"] = static_cast<double>(end_worst.gap_ms);
    state.counters["end3_idle_gap_ms"] = static_cast<double>(end_worst.idle_gap_ms);
    state.counters["category_gap_ms"] = static_cast<double>(category_worst.gap_ms);
    state.counters["category_idle_gap_ms"] = static_cast<double>(category_worst.idle_gap_ms);
}

// 5,000 distinct 200 x 200 logos through one loader: what its memory holds afterwards against its
// bound (each picture counts 160,000 bytes, 800 MB for all of them).
void BM_LoaderMemoryAfter5000Logos(benchmark::State& state) {
    World& w = world();
    QImage picture(200, 200, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const std::string body = bytes.toStdString();
    w.provider.on_prefix("/bench-logo/", [body](const zelvo::test::Request&) {
        return zelvo::test::Reply::text(body, 200, "image/png");
    });
    for (auto _ : state) {
        zelvo::ImageLoader loader;
        int answered = 0;
        QObject::connect(&loader, &zelvo::ImageLoader::poster_loaded, [&](const QPixmap&) { ++answered; });
        const QString base = QString::fromStdString(w.provider.base_url()) + QStringLiteral("/bench-logo/");
        for (int i = 0; i < 5000; ++i) {
            loader.load_image(base + QString::number(i) + QStringLiteral(".png"));
            if (i % 200 == 199) zelvo::test::wait_until([&] { return answered > i - 50; });
        }
        zelvo::test::wait_until([&] { return answered == 5000; }, std::chrono::seconds(120));
        state.counters["answered"] = answered;
        state.counters["memory_MiB"] = static_cast<double>(loader.memory_cache_size()) / (1024.0 * 1024.0);
        state.counters["bound_MiB"] = 64;
    }
}

}  // namespace

BENCHMARK(BM_GapFirstShow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GapAfterUpdate)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GapClearSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GapCategorySwitch)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GapKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoaderMemoryAfter5000Logos)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SixtyThousandChannelsFirstShowEndAndCategory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollToTheEnd)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PaintWith500Favourites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainContainsScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeUnderAllSortedAToZ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategorySwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecentlyWatched)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv, {}, [] { world(); }); }
