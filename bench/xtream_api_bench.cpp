// Downloading and decoding a 150,000-film list from a provider on loopback.

#include "core/xtream_api.h"
#include "support/fake_http_server.h"
#include "utils/json_parse.h"

#include <benchmark/benchmark.h>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include <iterator>
#include <memory>
#include <string>

namespace {

namespace json = boost::json;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

// Both the builder and the check read this constant, so the list served and the size expected stay
// in step.
constexpr int FILM_COUNT = 150000;

// Records shaped like a provider's get_vod_streams answer.
std::string film_list(int count) {
    std::string out;
    // Room for 400 bytes a record, 60,000,000 for the full list, is taken at once, so that
    // appending does not keep moving a growing text.
    out.reserve(static_cast<std::size_t>(count) * 400);
    out += '[';
    for (int i = 0; i < count; ++i) {
        const int id = 100000 + i;
        // Runs from 1.0 to 9.9 and starts again after 90 films. For i = 25 it is 3.5, written once
        // as the text "3.5" and once halved as the bare number 1.75, so the decoder meets real
        // floats too.
        const double rating = (i % 90) / 10.0 + 1.0;
        // The comma goes before a record, and not before the first, so the array ends without a
        // stray one. Doubled braces print as single ones.
        fmt::format_to(std::back_inserter(out),
                       R"j({}{{"num":{},"name":"Film number {} (20{:02})","stream_type":"movie","stream_id":{},)j"
                       R"j("stream_icon":"http://img.example.tv/posters/{}.jpg","rating":"{:.1f}","rating_5based":{},)j"
                       R"j("added":"{}","is_adult":0,"category_id":"{}","category_ids":[{}],)j"
                       R"j("container_extension":"mkv","custom_sid":null,"direct_source":""}})j",
                       i ? "," : "", i + 1, i, i % 25, id, id, rating, rating / 2, 1600000000 + i * 37, i % 400,
                       i % 400);
    }
    out += ']';
    return out;
}

// Members are built in the order declared: gzipped compresses *text, so text has to stay above it.
struct Provider {
    std::shared_ptr<const std::string> text = std::make_shared<const std::string>(film_list(FILM_COUNT));
    std::shared_ptr<const std::string> gzipped =
        std::make_shared<const std::string>(zelvo::test::gzip_compress(*text));
    FakeHttpServer server;

    Provider() {
        server.on_action("get_vod_streams", Reply::shared(text));
        server.on_action("get_series", Reply::shared(gzipped, "gzip"));  // the same list, compressed
    }
};

Provider& provider() {
    // Made on the first call and kept for later benchmarks. They call it ahead of their timed
    // loops, so building and compressing the list is not measured.
    static Provider instance;
    return instance;
}

void report(benchmark::State& state, std::size_t sent_bytes) {
    const Provider& p = provider();
    // Throughput counts decoded JSON, even for the gzip run, which makes the runs comparable. What
    // crossed the wire is in sent_bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.text->size()));
    state.counters["json_bytes"] = static_cast<double>(p.text->size());
    state.counters["sent_bytes"] = static_cast<double>(sent_bytes);
    state.counters["films"] = FILM_COUNT;
}

// Runs inside the timed loops, so it compares just the kind and the element count.
void check(benchmark::State& state, const json::value& films) {
    if (!films.is_array() || films.as_array().size() != FILM_COUNT) state.SkipWithError("wrong answer");
}

// The plain call the pages use: default allocator.
void BM_GetVodStreams(benchmark::State& state) {
    Provider& p = provider();
    zelvo::XtreamAPI api(p.server.base_url(), "user", "pass");
    const bool compressed = state.range(0) != 0;
    for (auto _ : state) {
        // get_series serves the same films compressed, so both arguments decode the same text. The
        // value dies within the turn, which puts freeing it in the measured time.
        const json::value films = compressed ? api.get_series() : api.get_vod_streams();
        check(state, films);
    }
    report(state, compressed ? p.gzipped->size() : p.text->size());
}
// Wall time, because waiting for the socket uses hardly any CPU time on this thread.
BENCHMARK(BM_GetVodStreams)->ArgName("gzip")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the catalogue workers do: decode into one arena shared by every holder of the payload.
void BM_SharedPayload(benchmark::State& state) {
    Provider& p = provider();
    zelvo::XtreamAPI api(p.server.base_url(), "user", "pass");
    for (auto _ : state) {
        const zelvo::JsonPayload films =
            api._make_shared_request({{"username", "user"}, {"password", "pass"}, {"action", "get_vod_streams"}});
        check(state, *films);
    }
    report(state, p.text->size());
}
BENCHMARK(BM_SharedPayload)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decoding alone, to tell it from the transfer.
void BM_DecodeOnly(benchmark::State& state) {
    const Provider& p = provider();
    const bool arena = state.range(0) != 0;
    for (auto _ : state) {
        // Left empty, it means the default memory resource. An arena is made anew for each turn,
        // since a monotonic resource gives nothing back until it is destroyed.
        json::storage_ptr storage;
        if (arena) storage = json::make_shared_resource<json::monotonic_resource>();
        const json::value films = zelvo::json_parse::parse(*p.text, storage);
        check(state, films);
    }
    report(state, 0);
}
BENCHMARK(BM_DecodeOnly)->ArgName("arena")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The library's own reader (its floats can be one unit off), for comparison.
void BM_DecodeOnlyLibraryReader(benchmark::State& state) {
    const Provider& p = provider();
    for (auto _ : state) {
        // Uses an arena as well, so the fair comparison is with BM_DecodeOnly at arena 1.
        const json::value films = json::parse(*p.text, json::make_shared_resource<json::monotonic_resource>());
        check(state, films);
    }
    report(state, 0);
}
BENCHMARK(BM_DecodeOnlyLibraryReader)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
