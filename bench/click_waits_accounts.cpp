// The clicks of the account pages and dialogs that wait for the network, against a provider and a
// maker's service that answer after 2 s: a click on an account card (the sign-in, then the pages of
// the account are built and home is shown), on the add card while no account exists (the agreement
// text, until its dialog shows), on the sign-in dialog's button (until the dialog is accepted) and on
// the home page's account button (until the account sheet shows). The agreement is a line, 3 KB,
// 100 KB or 16 MB of text.
//
// gui_stall_ms is the longest pause of a 5 ms GUI-thread timer from the click until its result is on
// screen; idle_stall_ms the same timer over as long a time without a click, in the same run: what the
// machine itself adds. The *_over_16ms counters are the pauses longer than a frame, per click.

#include "core/database.h"
#include "support/fake_http_server.h"
#include "support/gui_bench.h"
#include "support/tick_watch.h"
#include "support/wait.h"
#include "ui/accounts/agreement_dialog.h"
#include "ui/accounts/users_page.h"
#include "ui/home/account_dialog.h"
#include "ui/home/home_page.h"
#include "ui/shell/login_dialog.h"
#include "ui/shell/main_window.h"
#include "utils/constants.h"
#include "utils/language.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using zelvo::bench::TickWatch;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

constexpr auto ANSWER_AFTER = 2000ms;

Reply late(Reply reply) {
    reply.delay = ANSWER_AFTER;
    return reply;
}

struct World {
    FakeHttpServer provider;
    FakeHttpServer service;
    std::unique_ptr<zelvo::Database> db;
    std::unique_ptr<zelvo::LanguageManager> lang;

    World() {
        provider.on_action("", late(Reply::json(R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})")));
        // The pages that a sign-in builds load their catalogues: empty ones, at once.
        for (const char* action : {"get_live_categories", "get_live_streams", "get_vod_categories", "get_vod_streams",
                                   "get_series_categories", "get_series"}) {
            provider.on_action(action, Reply::json("[]"));
        }
        service.on("/api/device/agreement", late(Reply::json(R"({"text": "<p>Terms of use</p>"})")));
        service.on("/api/device/announcements", Reply::json("[]"));
        zelvo::set_service_url_for_tests(service.base_url());
        db = std::make_unique<zelvo::Database>();
        lang = std::make_unique<zelvo::LanguageManager>(std::string("en"));
    }

    void set_accounts(int count) {
        for (const auto& account : db->get_users()) db->delete_user(account.id);
        for (int i = 0; i < count; ++i) db->add_user("Bench " + std::to_string(i), "user", "pass", provider.base_url());
    }
};

World& world() {
    static World* instance = new World;
    return *instance;
}

// The longest pauses of the GUI thread from the click until its result is on screen, and as long
// without one.
struct Pauses {
    qint64 clicked = 0;
    qint64 waiting = -1;  // up to the answer alone, where what the answer sets off is long work of its own
    int clicked_over_frame = 0;
    qint64 idle = 0;
    int idle_over_frame = 0;
};

// Runs the event loop from `click` until `shown` holds (asked at every turn of a 1 ms poll). A result
// that is a modal dialog is measured as it appears, then closed by `close`.
void measure(Pauses& pauses, const std::function<void()>& click, const std::function<bool()>& shown,
             const std::function<void()>& close = {}, const std::function<bool()>& waiting = {}) {
    QElapsedTimer waited;
    waited.start();
    {
        QEventLoop loop;
        TickWatch watch(&loop);
        QTimer poll;
        poll.setInterval(1);
        bool done = false;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            // Asked before the answer's own work runs: that work's pause is seen at the next tick.
            if (waiting && waiting()) pauses.waiting = std::max(pauses.waiting, watch.longest_ms());
            if (done || !shown()) return;
            done = true;
            pauses.clicked = std::max(pauses.clicked, watch.longest_ms());
            pauses.clicked_over_frame += watch.over_frame();
            poll.stop();
            if (close) close();
            loop.quit();
        });
        poll.start();
        QTimer::singleShot(0, &loop, click);
        loop.exec();
    }
    {
        QEventLoop loop;
        QTimer::singleShot(waited.elapsed(), &loop, &QEventLoop::quit);
        TickWatch watch(&loop);
        loop.exec();
        pauses.idle = std::max(pauses.idle, watch.longest_ms());
        pauses.idle_over_frame += watch.over_frame();
    }
}

void report(benchmark::State& state, const Pauses& pauses) {
    state.counters["gui_stall_ms"] = static_cast<double>(pauses.clicked);
    state.counters["idle_stall_ms"] = static_cast<double>(pauses.idle);
    if (pauses.waiting >= 0) state.counters["wait_stall_ms"] = static_cast<double>(pauses.waiting);
    const auto per_click = [&](int count) { return static_cast<double>(count) / static_cast<double>(state.iterations()); };
    state.counters["gui_over_16ms"] = per_click(pauses.clicked_over_frame);
    state.counters["idle_over_16ms"] = per_click(pauses.idle_over_frame);
}

template <typename Dialog>
bool modal_is() {
    return qobject_cast<Dialog*>(QApplication::activeModalWidget()) != nullptr;
}

void reject_modal() {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
}

void BM_AccountCardSignIn(benchmark::State& state) {
    World& w = world();
    w.set_accounts(2);
    const std::int64_t id = w.db->get_users().front().id;
    Pauses pauses;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<zelvo::MainWindow>(*w.db, *w.lang, std::nullopt);
        auto* page = static_cast<zelvo::UsersPage*>(window->page(QStringLiteral("users")));
        state.ResumeTiming();
        // The sign-in's answer builds the account's pages in one go, as at start.
        measure(
            pauses, [&] { page->switch_user(id); },
            [&] { return window->page(QStringLiteral("home")) && !page->waiting(); }, {},
            [&] { return page->waiting(); });
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    report(state, pauses);
}
BENCHMARK(BM_AccountCardSignIn)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// An agreement of about `bytes` bytes: paragraphs of words, as a service writes it.
std::string agreement_text(std::int64_t bytes) {
    if (bytes == 0) return "<p>Terms of use</p>";
    std::string text;
    text.reserve(static_cast<std::size_t>(bytes) + 128);
    while (static_cast<std::int64_t>(text.size()) < bytes)
        text += "<p>The user agrees to the terms below, which may change at any time without notice.</p>";
    return text;
}

// Arg: the size of the agreement text in bytes (0 a line).
void BM_AddCardAgreement(benchmark::State& state) {
    World& w = world();
    w.set_accounts(0);
    w.service.on("/api/device/agreement",
                 late(Reply::json(boost::json::serialize(boost::json::object{{"text", agreement_text(state.range(0))}}))));
    auto window = std::make_unique<zelvo::MainWindow>(*w.db, *w.lang, std::nullopt);
    // Declining ends nothing here.
    zelvo::UsersPage page(window.get(), [](int) {});
    Pauses pauses;
    for (auto _ : state) {
        measure(pauses, [&] { page.add_user(); }, &modal_is<zelvo::AgreementDialog>, &reject_modal);
    }
    report(state, pauses);
}
BENCHMARK(BM_AddCardAgreement)
    ->ArgName("bytes")
    ->Arg(0)
    ->Arg(3000)
    ->Arg(100000)
    ->Arg(16000000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SignInDialog(benchmark::State& state) {
    World& w = world();
    w.set_accounts(0);
    Pauses pauses;
    for (auto _ : state) {
        state.PauseTiming();
        zelvo::LoginDialog dialog(*w.db, *w.lang);
        dialog.url_input()->setText(QString::fromStdString(w.provider.base_url()));
        dialog.username_input()->setText(QStringLiteral("user"));
        dialog.password_input()->setText(QStringLiteral("pass"));
        dialog.show();
        state.ResumeTiming();
        measure(pauses, [&] { dialog.login_btn()->click(); }, [&] { return dialog.result() == QDialog::Accepted; });
    }
    report(state, pauses);
}
BENCHMARK(BM_SignInDialog)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AccountSheet(benchmark::State& state) {
    World& w = world();
    w.set_accounts(1);
    // Signed in at start, which blocks for the provider's 2 s before the window exists.
    auto window = std::make_unique<zelvo::MainWindow>(*w.db, *w.lang, w.db->get_users().front());
    auto* home = static_cast<zelvo::HomePage*>(window->page(QStringLiteral("home")));
    // The page's own account worker has signed in before the first click.
    zelvo::test::wait_until([&] { return home->worker() == nullptr; }, 30s);
    Pauses pauses;
    for (auto _ : state) {
        measure(pauses, [&] { home->account_btn()->click(); }, &modal_is<zelvo::AccountInfoDialog>, &reject_modal);
    }
    report(state, pauses);
}
BENCHMARK(BM_AccountSheet)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv, {}, [] { world(); }); }
