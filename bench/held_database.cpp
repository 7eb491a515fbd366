// Another program holds the database in an exclusive transaction (a second copy of the program
// writing, a backup tool, the sqlite3 shell with a transaction open) for 15 s while the window is
// signed in: the home page shows its clock, which reads the time format every second, and the users
// page reloads its cards from its timers.
//
// BM_HeldWindow: hold_gap_ms is the longest pause of a 5 ms GUI-thread timer over the hold;
// idle_gap_ms the same timer over 15 s without a hold, in the same run (what the machine adds).
// BM_HeldClicks: over the same hold the user presses a settings card every 3 s (language, theme,
// time format, parental control, in turn); each press tells that the database could not be read.
// click_wait_ms is the longest time from a press until its box shows, click_gap_ms the longest pause
// of the timer over that hold (a press that waits for the file freezes the window that long); clicks
// counts the presses.

#include "core/database.h"
#include "support/database_hold.h"
#include "support/fake_http_server.h"
#include "support/gui_bench.h"
#include "support/tick_watch.h"
#include "ui/accounts/users_page.h"
#include "ui/settings/settings_card.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/custom_message_box.h"
#include "utils/language.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using zelvo::bench::TickWatch;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

constexpr int HOLD_MS = 15000;

struct World {
    FakeHttpServer provider;
    std::unique_ptr<zelvo::Database> db;
    std::unique_ptr<zelvo::LanguageManager> lang;
    std::unique_ptr<zelvo::MainWindow> window;

    World() {
        provider.on_action("", Reply::json(R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})"));
        for (const char* action : {"get_live_categories", "get_live_streams", "get_vod_categories", "get_vod_streams",
                                   "get_series_categories", "get_series"}) {
            provider.on_action(action, Reply::json("[]"));
        }
        db = std::make_unique<zelvo::Database>();
        for (int i = 0; i < 3; ++i) db->add_user("Bench " + std::to_string(i), "user", "pass", provider.base_url());
        db->set_active_user(db->get_users().front().id);
        lang = std::make_unique<zelvo::LanguageManager>(std::string("en"));
        window = std::make_unique<zelvo::MainWindow>(*db, *lang, db->get_active_user());
        window->show();
    }
};

World& world() {
    static World* instance = new World;
    return *instance;
}

// Runs the event loop for ms, with the users page's timer reload every 2 s as at start, and gives the
// longest pause of the GUI-thread tick.
qint64 longest_gap_over(int ms, const std::function<void()>& every_3s = {}) {
    auto* users = static_cast<zelvo::UsersPage*>(world().window->page(QStringLiteral("users")));
    QEventLoop loop;
    TickWatch watch(&loop);
    QTimer reload;
    QObject::connect(&reload, &QTimer::timeout, &loop, [users] { users->load_users(zelvo::Database::Wait::none); });
    reload.start(2000);
    QTimer clicks;
    if (every_3s) {
        QObject::connect(&clicks, &QTimer::timeout, &loop, every_3s);
        clicks.start(3000);
    }
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return watch.longest_ms();
}

void BM_HeldWindow(benchmark::State& state) {
    World& w = world();
    w.window->switch_page(QStringLiteral("home"));
    qint64 held = 0;
    qint64 idle = 0;
    for (auto _ : state) {
        {
            const zelvo::test::DatabaseHold hold(w.db->db_path());
            held = std::max(held, longest_gap_over(HOLD_MS));
        }
        idle = std::max(idle, longest_gap_over(HOLD_MS));
    }
    state.counters["hold_gap_ms"] = static_cast<double>(held);
    state.counters["idle_gap_ms"] = static_cast<double>(idle);
}
BENCHMARK(BM_HeldWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeldClicks(benchmark::State& state) {
    World& w = world();
    w.window->switch_page(QStringLiteral("settings"));
    auto* settings = static_cast<zelvo::SettingsPage*>(w.window->page(QStringLiteral("settings")));
    qint64 click_wait = 0;
    qint64 gap = 0;
    int clicks = 0;
    for (auto _ : state) {
        const zelvo::test::DatabaseHold hold(w.db->db_path());
        const int cards[] = {0, 1, 2, 4};
        QElapsedTimer since_press;
        // Each box is noted as it shows and closed at once.
        QTimer close_box;
        QObject::connect(&close_box, &QTimer::timeout, [&] {
            auto* box = qobject_cast<zelvo::CustomMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            click_wait = std::max(click_wait, since_press.elapsed());
            box->accept();
        });
        close_box.start(1);
        gap = std::max(gap, longest_gap_over(HOLD_MS, [&] {
            since_press.start();
            QTest::mousePress(settings->cards().at(cards[clicks++ % 4]), Qt::LeftButton);
        }));
    }
    state.counters["click_wait_ms"] = static_cast<double>(click_wait);
    state.counters["click_gap_ms"] = static_cast<double>(gap);
    state.counters["clicks"] = clicks;
}
BENCHMARK(BM_HeldClicks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return zelvo::bench::run_gui_benchmarks(argc, argv, [] { world().window.reset(); }, [] { world(); });
}
