#pragma once

#include <functional>

namespace zelvo::bench {

// Runs a program's benchmarks with a QApplication (offscreen unless a platform is set), inside a
// temporary folder that stands for the user's data: no run touches the user's own data, favourites,
// history or poster cache. `drop` runs after the last benchmark, while the application still lives.
int run_gui_benchmarks(int argc, char** argv, const std::function<void()>& drop);

}  // namespace zelvo::bench
