// Ten sign-ins in one window, alternately to two accounts of a provider on loopback, each with
// 150,000 films in 400 categories, 500 channels and 300 series, and posters of 600 x 900 of its own.
// Each sign-in is followed as a user would: the window opens the films page at once, and the
// sign-in counts as done when the live, films and series pages hold the account's catalogues (the
// other account's cache reads as none, so each sign-in downloads them and writes the cache) and the
// films page shows the posters of the cards on screen.
//
// Printed after each sign-in: the process's resident memory (VmRSS of /proc/self/status, MiB) and
// its ratio to that after the second sign-in, the first one that holds both accounts' posters on
// disk and has replaced pages of its own. The counters give the second, the tenth and the largest
// ratio. Nothing here trims the allocator: the figures are what the program itself gives back.
// gui_gap_ms is the longest pause of a 5 ms GUI-thread timer over the ten sign-ins, idle_gap_ms the
// same timer over as long a time with nothing to do.

#include "core/data_manager.h"
#include "core/database.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "support/gui_bench.h"
#include "support/gui_gap.h"
#include "support/tick_watch.h"
#include "support/wait.h"
#include "ui/films/movies_page.h"
#include "ui/live/live_page.h"
#include "ui/series/series_page.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/category_row.h"
#include "utils/language.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;
using zelvo::test::wait_until;
namespace catalogue = zelvo::test::catalogue;

constexpr int FILMS = 150000;
constexpr int FILM_CATEGORIES = 400;
constexpr int CHANNELS = 500;
constexpr int SERIES = 300;
constexpr int SIGN_INS = 10;
const std::vector<std::string> USERS{"alpha", "beta"};

double resident_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return static_cast<double>(std::atol(line.c_str() + 6)) / 1024.0;
    }
    return 0;
}

// One provider for both accounts: each user name gets lists of its own, whose pictures lie under
// its own path, so that the second account's posters are not already on disk.
struct Provider {
    FakeHttpServer server;
    // Per user name, per action: the answer's text.
    std::map<std::string, std::map<std::string, std::shared_ptr<const std::string>>> answers;

    Provider() {
        server.on_action("", Reply::json(R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})"));
        for (const std::string& user : USERS) {
            const std::string pictures = server.base_url() + "/" + user;
            const auto with_pictures = [&](const std::string& text) {
                return std::make_shared<const std::string>(catalogue::with_pictures_from(text, pictures));
            };
            auto& lists = answers[user];
            lists["get_live_categories"] = std::make_shared<const std::string>(catalogue::live_categories(30));
            lists["get_live_streams"] = with_pictures(catalogue::live_streams(CHANNELS, 30));
            lists["get_vod_categories"] = std::make_shared<const std::string>(catalogue::vod_categories(FILM_CATEGORIES));
            lists["get_vod_streams"] = with_pictures(catalogue::vod_streams(FILMS, FILM_CATEGORIES));
            lists["get_series_categories"] = std::make_shared<const std::string>(catalogue::series_categories(20));
            lists["get_series"] = with_pictures(catalogue::series(SERIES, 20));
            server.on_prefix("/" + user + "/", [](const zelvo::test::Request&) {
                return Reply::text(zelvo::bench::poster_jpeg(), 200, "image/jpeg");
            });
        }
        for (const char* action : {"get_live_categories", "get_live_streams", "get_vod_categories", "get_vod_streams",
                                   "get_series_categories", "get_series"}) {
            server.on_action(action, [this, action = std::string(action)](const zelvo::test::Request& request) {
                const auto user = answers.find(request.query_value("username"));
                if (user == answers.end()) return Reply::json("[]", 404);
                return Reply::shared(user->second.at(action));
            });
        }
    }
};

// Every card of the films page's strips that is on screen shows its poster.
bool posters_on_screen(const zelvo::MoviesPage& page) {
    QVBoxLayout* strips = page.scroll_layout();
    if (strips->count() == 0) return false;
    for (int i = 0; i < strips->count(); ++i) {
        auto* strip = qobject_cast<zelvo::SharedCategoryRowWidget*>(strips->itemAt(i)->widget());
        if (!strip || strip->visibleRegion().isEmpty()) continue;
        QListWidget* cards = strip->list_widget();
        const QRect shown = cards->viewport()->rect();
        for (int row = 0; row < cards->count(); ++row) {
            QListWidgetItem* card = cards->item(row);
            if (cards->visualItemRect(card).intersects(shown) && card->icon().isNull()) return false;
        }
    }
    return true;
}

void BM_TenSignInsAlternatingAccounts(benchmark::State& state) {
    Provider provider;
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    std::vector<std::int64_t> ids;
    for (const std::string& user : USERS) ids.push_back(db.add_user("Account " + user, user, "pass", provider.server.base_url()));

    std::vector<double> resident;
    qint64 gui_gap = 0;
    qint64 idle_gap = 0;
    for (auto _ : state) {
        resident.clear();
        auto window = std::make_unique<zelvo::MainWindow>(db, lang, std::nullopt);
        window->show();
        QElapsedTimer clock;
        clock.start();
        const zelvo::bench::TickWatch watch(window.get());
        for (int sign_in = 0; sign_in < SIGN_INS; ++sign_in) {
            bool answered = false;
            bool accepted = false;
            window->on_user_login(ids[static_cast<std::size_t>(sign_in) % ids.size()],
                                  [&](const zelvo::LoginResult& result) {
                                      answered = true;
                                      accepted = result.success;
                                  });
            if (!wait_until([&] { return answered; }, 60s) || !accepted) std::abort();
            window->switch_page(QStringLiteral("movies"));

            int updated = 0;
            QObject counting;
            QObject::connect(window->data_manager().get(), &zelvo::DataManager::update_finished, &counting,
                             [&](const QString&, bool success) { updated += success ? 1 : 0; });
            const auto* live = static_cast<zelvo::LivePage*>(window->page(QStringLiteral("live")));
            const auto* films = static_cast<zelvo::MoviesPage*>(window->page(QStringLiteral("movies")));
            const auto* series = static_cast<zelvo::SeriesPage*>(window->page(QStringLiteral("series")));
            const bool settled = wait_until(
                [&] {
                    return updated == 3 && live->all_streams().size() == CHANNELS && !live->busy() &&
                           films->film_total() == FILMS && !films->is_working() &&
                           series->all_series().size() == SERIES && !series->busy() && posters_on_screen(*films);
                },
                600s);
            if (!settled) std::abort();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            resident.push_back(resident_mib());
        }
        gui_gap = std::max(gui_gap, watch.longest_ms());
        {
            QEventLoop loop;
            const zelvo::bench::TickWatch idle(&loop);
            QTimer::singleShot(clock.elapsed(), &loop, &QEventLoop::quit);
            loop.exec();
            idle_gap = std::max(idle_gap, idle.longest_ms());
        }
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    double most = 0;
    for (std::size_t i = 0; i < resident.size(); ++i) {
        const double ratio = resident[i] / resident[1];
        if (i >= 1) most = std::max(most, ratio);
        std::printf("sign-in %2zu (%s): %7.1f MiB, %.3f x after the second\n", i + 1,
                    USERS[i % USERS.size()].c_str(), resident[i], ratio);
    }
    std::fflush(stdout);
    state.counters["second_MiB"] = resident[1];
    state.counters["tenth_MiB"] = resident.back();
    state.counters["tenth_per_second"] = resident.back() / resident[1];
    state.counters["most_per_second"] = most;
    state.counters["gui_gap_ms"] = static_cast<double>(gui_gap);
    state.counters["idle_gap_ms"] = static_cast<double>(idle_gap);
}
BENCHMARK(BM_TenSignInsAlternatingAccounts)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv); }
