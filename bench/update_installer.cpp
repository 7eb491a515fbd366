// The update installer on a 100 MB package over loopback: the signed download with extraction
// against a plain download of the same bytes to a file, and how much the process grows meanwhile.
// Over loopback the package arrives faster than one core could hash it, so the signature check
// hashes its pieces on several; what is left over the plain download is mostly the unpacking,
// which may only start once the whole package is verified.
// Besides ten large stored files, a package as a program's would be: hundreds of files of every
// size, deflated, a few large libraries among them.

#include "core/http_client.h"
#include "core/update/update_installer.h"
#include "support/fake_http_server.h"
#include "support/update_package.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using zelvo::test::FakeHttpServer;
using zelvo::test::PackageEntry;
using zelvo::test::Reply;
using zelvo::test::SigningKey;
using zelvo::version_dialog::UpdatePlaces;
using zelvo::version_dialog::UpdateWorker;

namespace {

constexpr std::size_t PACKAGE_MB = 100;
// The package at loopback speed, paced to about a gigabit link (1 MiB every 8 ms), where a real
// update's network is at its fastest, and the many-file package at loopback speed.
constexpr std::size_t CASES = 3;
constexpr const char* PACKAGE_PATHS[CASES] = {"/pkg.zip", "/paced/pkg.zip", "/many/pkg.zip"};
constexpr const char* CASE_NAMES[CASES] = {"loopback", "paced to ~125 MB/s", "many deflated files, loopback"};

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Samples the resident size while it lives; the growth is the peak over the start.
class GrowthMeter {
public:
    GrowthMeter() : start_(resident_bytes()), peak_(start_) {
        thread_ = std::thread([this] {
            while (!stop_) {
                const std::size_t now = resident_bytes();
                if (now > peak_) peak_ = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~GrowthMeter() { stop(); }
    double stop_mb() {
        stop();
        return static_cast<double>(peak_ - start_) / (1024.0 * 1024.0);
    }

private:
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::size_t start_;
    std::atomic<std::size_t> peak_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Bytes that do not compress.
std::string random_bytes(std::mt19937_64& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + at, &word, 8);
    }
    return bytes;
}

// Real program code, so that it deflates and inflates as a program's files do: the Qt libraries
// this benchmark runs on, each as it is, and slices of them.
struct ProgramCode {
    ProgramCode() {
        // Functions defined in each library, none inline.
        const void* symbols[] = {reinterpret_cast<const void*>(&qVersion),
                                 reinterpret_cast<const void*>(&QGuiApplication::primaryScreen),
                                 reinterpret_cast<const void*>(&QApplication::activeWindow)};
        for (const void* symbol : symbols) {
            Dl_info info{};
            if (::dladdr(symbol, &info) == 0 || !info.dli_fname) std::abort();
            std::ifstream in(info.dli_fname, std::ios::binary);
            libraries.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (libraries.back().empty()) std::abort();
            std::fprintf(stderr, "package code from %s (%zu bytes)\n", info.dli_fname, libraries.back().size());
        }
    }
    std::string slice(std::mt19937_64& random, std::size_t size) const {
        const std::string& library = libraries[random() % libraries.size()];
        size = std::min(size, library.size());
        return library.substr(random() % (library.size() - size + 1), size);
    }
    std::vector<std::string> libraries;
};

// Ten files of 10 MB, incompressible and stored: the download moves the full size.
std::vector<PackageEntry> large_files() {
    std::mt19937_64 random(7);
    std::vector<PackageEntry> entries;
    for (std::size_t i = 0; i < PACKAGE_MB / 10; ++i)
        entries.push_back({"lib/part" + std::to_string(i) + ".bin", random_bytes(random, 10 * 1024 * 1024), 0644});
    return entries;
}

// Three libraries and 700 files more, sizes spread evenly on a log scale from 256 bytes to 1 MiB:
// code, and pictures that do not compress; all deflated, in a few folders.
std::vector<PackageEntry> many_files() {
    std::mt19937_64 random(11);
    const ProgramCode code;
    std::vector<PackageEntry> entries;
    for (std::size_t i = 0; i < code.libraries.size(); ++i)
        entries.push_back({"lib/libbig" + std::to_string(i) + ".so", code.libraries[i], 0755});
    std::uniform_real_distribution<double> log_size(std::log(256.0), std::log(1024.0 * 1024.0));
    for (std::size_t i = 0; i < 700; ++i) {
        const auto size = static_cast<std::size_t>(std::exp(log_size(random)));
        const bool picture = i % 3 == 0;
        entries.push_back({(picture ? "images/" : "lib/plugins/p" + std::to_string(i % 9) + "/") + std::to_string(i) +
                               (picture ? ".png" : ".so"),
                           picture ? random_bytes(random, size) : code.slice(random, size), picture ? 0644u : 0755u});
    }
    return entries;
}

struct Fixture {
    Fixture() {
        auto large = std::make_shared<const std::string>(zelvo::test::make_zip(large_files(), 0));
        auto many = std::make_shared<const std::string>(zelvo::test::make_zip(many_files(), 6));
        Reply paced = Reply::shared(large);
        paced.trickle_bytes = std::size_t{1} << 20;
        paced.trickle_interval = std::chrono::milliseconds(8);
        const Reply replies[CASES] = {Reply::shared(large), paced, Reply::shared(many)};
        const std::string signatures[CASES] = {key.sign(*large), key.sign(*large), key.sign(*many)};
        for (std::size_t c = 0; c < CASES; ++c) {
            server.on(PACKAGE_PATHS[c], replies[c]);
            server.on(std::string(PACKAGE_PATHS[c]) + ".sig", Reply::text(signatures[c], 200, "application/octet-stream"));
        }
        sizes[0] = sizes[1] = large->size();
        sizes[2] = many->size();
    }

    SigningKey key = SigningKey::generate();
    FakeHttpServer server;
    std::size_t sizes[CASES] = {};
    QTemporaryDir folder;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Every run's seconds. The machine is shared: each install is timed right after a plain download
// of its own, so that both see the same load, and the figures compared are the medians.
std::vector<double> plain_runs[CASES];
std::vector<double> installer_runs[CASES];

double median(std::vector<double> runs) {
    if (runs.empty()) return 0;
    std::sort(runs.begin(), runs.end());
    const std::size_t mid = runs.size() / 2;
    return runs.size() % 2 ? runs[mid] : (runs[mid - 1] + runs[mid]) / 2;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// The baseline writes the way the installer does, in 8192-byte pieces, so that the difference
// is the verification and the extraction alone.
double plain_download(std::size_t c, const fs::path& file) {
    remove_quietly(file);
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    zelvo::HttpClient client;
    client.get_stream(fixture().server.base_url() + PACKAGE_PATHS[c], {}, {}, [&](std::string_view piece) {
        while (!piece.empty()) {
            const std::string_view part = piece.substr(0, 8192);
            if (::write(fd, part.data(), part.size()) != static_cast<ssize_t>(part.size())) std::abort();
            piece.remove_prefix(part.size());
        }
    });
    ::close(fd);
    return seconds_since(start);
}

fs::path plain_file() { return fs::path(fixture().folder.path().toStdString()) / "plain.zip"; }

void BM_PlainDownload(benchmark::State& state) {
    Fixture& f = fixture();
    const auto c = static_cast<std::size_t>(state.range(0));
    std::vector<double> runs;
    double growth = 0;
    for (auto _ : state) {
        GrowthMeter meter;
        const double seconds = plain_download(c, plain_file());
        growth = std::max(growth, meter.stop_mb());  // the largest of the runs
        runs.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["MB/s"] = static_cast<double>(f.sizes[c]) / (1024.0 * 1024.0) / median(runs);
    state.counters["growth_MB"] = growth;
}

void BM_VerifiedInstall(benchmark::State& state) {
    Fixture& f = fixture();
    const auto c = static_cast<std::size_t>(state.range(0));
    const fs::path root = f.folder.path().toStdString();
    UpdatePlaces places;
    places.temp_dir = root / "private";
    places.program_dir = root / "program";
    places.program = places.program_dir / "zelvo_player";
    places.work_dir = root;
    fs::create_directories(places.program_dir);
    double growth = 0;
    std::vector<double> download_runs;
    std::vector<double> extract_runs;
    for (auto _ : state) {
        plain_runs[c].push_back(plain_download(c, plain_file()));  // not part of the manual time
        // A first attempt finds the private folder empty; the wiping of a previous one is not timed.
        remove_quietly(places.temp_dir);
        fs::create_directories(places.temp_dir);
        GrowthMeter meter;
        UpdateWorker worker(QString::fromStdString(f.server.base_url() + PACKAGE_PATHS[c]), places, f.key.public_key);
        bool success = false;
        QObject::connect(&worker, &UpdateWorker::finished, [&](bool ok, const QString&) { success = ok; });
        // The last progress line marks the end of the verified download.
        std::chrono::steady_clock::time_point extracting;
        QObject::connect(
            &worker, &UpdateWorker::progress, &worker,
            [&](const QString&) { extracting = std::chrono::steady_clock::now(); }, Qt::DirectConnection);
        const auto start = std::chrono::steady_clock::now();
        worker.start();
        worker.wait();
        const double seconds = seconds_since(start);
        download_runs.push_back(std::chrono::duration<double>(extracting - start).count());
        extract_runs.push_back(seconds - download_runs.back());
        QCoreApplication::processEvents();
        growth = std::max(growth, meter.stop_mb());  // the largest of the runs
        if (!success) state.SkipWithError("the update failed");
        installer_runs[c].push_back(seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["MB/s"] = static_cast<double>(f.sizes[c]) / (1024.0 * 1024.0) / median(installer_runs[c]);
    state.counters["growth_MB"] = growth;
    state.counters["plain_ms"] = median(plain_runs[c]) * 1000;
    state.counters["download_ms"] = median(download_runs) * 1000;
    state.counters["extract_ms"] = median(extract_runs) * 1000;
}

BENCHMARK(BM_PlainDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7)->Arg(0);
BENCHMARK(BM_VerifiedInstall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7)->Arg(0);
BENCHMARK(BM_PlainDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Arg(1);
BENCHMARK(BM_VerifiedInstall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Arg(1);
BENCHMARK(BM_PlainDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7)->Arg(2);
BENCHMARK(BM_VerifiedInstall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7)->Arg(2);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir appdata;
    ::setenv("APPDATA", appdata.path().toUtf8().constData(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fixture();  // built before any measurement
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (std::size_t c = 0; c < CASES; ++c) {
        if (plain_runs[c].empty() || installer_runs[c].empty()) continue;
        std::printf("verified install / plain download, %s (medians): %.2f%s\n", CASE_NAMES[c],
                    median(installer_runs[c]) / median(plain_runs[c]), c == 0 ? " (aim: at most 1.3)" : "");
    }
    return 0;
}
