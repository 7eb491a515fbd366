// The parental dialog on a large provider: a tab switch that rebuilds 2,000 category rows (each a
// widget of its own, as the dialog builds them), with a quarter of them hidden. The lists come from a
// provider on loopback once, before the timing starts. The second argument shows the dialog, as in use,
// so that showing, laying out and painting the new rows count too; the third puts it under the light
// window's sheet.

#include "core/database.h"
#include "core/xtream_api.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/gui_bench.h"
#include "ui/settings/parental_control_dialog.h"
#include "ui/shell/styles.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace {

using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

std::string category_list(int count) {
    std::string body = "[";
    for (int i = 0; i < count; ++i) {
        if (i) body += ", ";
        body += R"({"category_id": ")" + std::to_string(i) + R"(", "category_name": "Category )" + std::to_string(i) + "\"}";
    }
    return body + "]";
}

std::string hidden_list(int count) {
    std::string body = R"({"live": [)";
    for (int i = 0; i < count; i += 4) {
        if (i) body += ", ";
        body += '"' + std::to_string(i) + '"';
    }
    return body + "]}";
}

void BM_TabSwitch(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    FakeHttpServer server;
    server.on_action("get_live_categories", Reply::json(category_list(count)));
    server.on_action("get_vod_categories", Reply::json(category_list(count)));
    server.on_action("get_series_categories", Reply::json("[]"));
    QTemporaryDir folder;
    zelvo::Database db((folder.path() + "/bench.db").toStdString());
    db.set_setting("hidden_categories", hidden_list(count));
    // The third argument puts the dialog under the light window's sheet, as the light theme does.
    const bool light = state.range(2) != 0;
    zelvo::test::FakeDialogContext page(light ? QStringLiteral("light") : QStringLiteral("dark"));
    if (light) page.setStyleSheet(QString::fromUtf8(zelvo::Styles::LIGHT_THEME));
    auto api = std::make_shared<zelvo::XtreamAPI>(server.base_url(), "bench", "bench");
    zelvo::ParentalControlDialog dialog(&page, db, api);
    if (state.range(1)) {
        dialog.show();
        QApplication::processEvents();
    }
    bool live = false;
    for (auto _ : state) {
        dialog.switch_tab(live ? "live" : "movies");
        live = !live;
        // Everything the switch set off, painting included, before the next one.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    }
    state.counters["rows"] = count;
    state.counters["shown"] = static_cast<double>(state.range(1));
    state.counters["light"] = static_cast<double>(state.range(2));
}

}  // namespace

BENCHMARK(BM_TabSwitch)->Args({2000, 0, 0})->Args({2000, 1, 0})->Args({2000, 1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return zelvo::bench::run_gui_benchmarks(argc, argv); }
