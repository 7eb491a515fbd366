// Costs of the calls the GUI makes often: the clock reads a setting every second, the users page
// lists every account (each password unsealed).
#include "core/database.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each benchmark declares its Scratch before the Database, so the database is destroyed first and
// its directory is removed afterwards.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "zelvo-bench-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so pattern must be a writable buffer and names
        // the real directory only after this call.
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
    }
    ~Scratch() {
        // With an error_code, a failed removal is ignored instead of throwing out of the
        // destructor, which would end the program.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

void BM_GetSetting(benchmark::State& state) {
    Scratch scratch;
    zelvo::Database db(scratch.dir / "bench.db", scratch.dir);
    db.set_setting("time_format", "12");
    for (auto _ : state) benchmark::DoNotOptimize(db.get_setting("time_format", "24"));
}
BENCHMARK(BM_GetSetting);

void BM_GetUsers(benchmark::State& state) {
    Scratch scratch;
    zelvo::Database db(scratch.dir / "bench.db", scratch.dir);
    for (int i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        db.add_user("Account " + n, "user" + n, "password" + n, "http://127.0.0.1:8080");
    }
    for (auto _ : state) benchmark::DoNotOptimize(db.get_users());
    // Counts accounts, not calls: 10 iterations with 200 accounts give 2,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetUsers)->Arg(10)->Arg(200);

void BM_AddUser(benchmark::State& state) {
    Scratch scratch;
    zelvo::Database db(scratch.dir / "bench.db", scratch.dir);
    // The database is kept between iterations, so later calls run against whatever earlier ones
    // left.
    for (auto _ : state) benchmark::DoNotOptimize(db.add_user("Account", "user", "password", "http://127.0.0.1:8080"));
}
BENCHMARK(BM_AddUser);

}  // namespace

BENCHMARK_MAIN();
