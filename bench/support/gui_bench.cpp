/*
 * Sets the platform, data folder and working directory before the QApplication exists, since it
 * picks its platform when constructed, then runs the benchmarks between the two hooks.
 */
#include "support/gui_bench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

#include <unistd.h>

namespace zelvo::bench {

int run_gui_benchmarks(int argc, char** argv, const std::function<void()>& drop, const std::function<void()>& before) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir appdata;
    ::setenv("APPDATA", appdata.path().toUtf8().constData(), 1);
    if (::chdir(appdata.path().toUtf8().constData()) != 0) return 1;
    QApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    // QApplication and Initialize have each taken out their own options by now, so whatever is
    // left is unknown.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (before) before();
    benchmark::RunSpecifiedBenchmarks();
    if (drop) drop();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zelvo::bench
