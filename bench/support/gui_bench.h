#pragma once

#include <functional>

namespace zelvo::bench {

// Runs a program's benchmarks with a QApplication (offscreen unless a platform is set), inside a
// temporary folder that stands for the user's data: no run touches the user's own data, favourites,
// history or poster cache. `before` runs before the first benchmark (to build what they all measure
// on), `drop` after the last, while the application still lives.
int run_gui_benchmarks(int argc, char** argv, const std::function<void()>& drop = {},
                       const std::function<void()>& before = {});

}  // namespace zelvo::bench
