/*
 * Builds provider answers as JSON text, piece by piece. Each generator seeds its own Random with a
 * fixed number and hands list a callback that writes one record. The draws of one generator form a
 * single sequence, so adding, dropping or moving a draw changes the values that come after it.
 * Variable text goes through put_string, while numbers and fixed members are written directly.
 * with_pictures_from works on the finished text and depends on the escaped slashes that put_string
 * leaves in it.
 */
#include "support/catalogue_fixture.h"

#include "utils/json_text.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace zelvo::test::catalogue {
namespace {

// Words are picked by index, so adding or reordering them changes the generated names.
constexpr std::array<std::string_view, 40> WORDS = {
    "Gece",      "Kırmızı",  "Şehir",   "Ölüm",     "Çocuklar", "Güneş",  "Ağaç",     "İstanbul",
    "Straße",    "Müller",   "Über",    "Größe",    "Ночь",     "Город",  "Зима",     "Жизнь",
    "الليل",     "القمر",    "Amélie",  "Håkan",    "Łódź",     "Señor",  "Crème",    "Ærø",
    "東京",      "夜",       "Shadow",  "River",    "Last",     "Empire", "Winter",   "Garden",
    "Secret",    "Hunter",   "Storm",   "Journey",  "Island",   "Memory", "Kingdom",  "Silence"};
constexpr std::array<std::string_view, 8> PREFIXES = {"TR", "DE", "UK", "FR", "AR", "RU", "NL", "4K"};
constexpr std::array<std::string_view, 6> GENRES = {"Drama", "Aksiyon / Macera", "Komedi", "Gerilim",
                                                    "Bilim Kurgu", "Belgesel"};
// Records take these in turn by index, so the repeated mp4 gives it half of the films.
constexpr std::array<std::string_view, 4> EXTENSIONS = {"mkv", "mp4", "avi", "mp4"};

// A small generator of our own, so that every run and every machine sees the same catalogue.
struct Random {
    std::uint64_t state;
    // Unsigned arithmetic wraps by definition, so the state is the same on every machine. The
    // multiplication spreads neighbouring seeds such as 1, 2 and 3 far apart.
    explicit Random(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of a generator of this kind repeat after short periods, so only the upper
        // 31 are handed out.
        return static_cast<std::uint32_t>(state >> 33);
    }
    // Gives 0 to n - 1. n must be above zero, which also holds for the category counts passed to
    // the stream generators.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    std::string_view word() { return WORDS[static_cast<std::size_t>(below(static_cast<int>(WORDS.size())))]; }
};

// A JSON string as PHP writes it by default: \u escapes and an escaped solidus.
void put_string(std::string& out, std::string_view text) {
    std::string quoted;
    // Quoting comes first: a backslash put before a slash any earlier would itself be escaped.
    json_text::append_string(quoted, text, true);
    for (char c : quoted) {
        if (c == '/') out += '\\';
        out += c;
    }
}

std::string title(Random& random, int words) {
    std::string name;
    for (int i = 0; i < words; ++i) {
        if (i) name += ' ';
        name += random.word();
    }
    if (random.below(50) == 0) name += " \xF0\x9F\x8E\xAC";  // U+1F3AC, above the first plane
    return name;
}

// The callback appends one record without a separator; the commas are placed here, and a count of
// 0 gives "[]".
template <typename Record>
std::string list(int count, Record&& record) {
    std::string out;
    // 600 bytes a record is an estimate that saves regrowing the text; longer records only cost a
    // reallocation.
    out.reserve(static_cast<std::size_t>(count) * 600 + 2);
    out += '[';
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        record(out, i);
    }
    out += ']';
    return out;
}

std::string categories(int count, std::uint64_t seed) {
    Random random(seed);
    return list(count, [&](std::string& out, int i) {
        out += R"({"category_id":)";
        // Ids run from 1 to count, the range the stream generators draw from, so a stream list
        // made with the same number of categories refers only to ids that exist.
        put_string(out, std::to_string(i + 1));
        out += R"(,"category_name":)";
        put_string(out, fmt::format("{} | {} {}", PREFIXES[static_cast<std::size_t>(i) % PREFIXES.size()],
                                    random.word(), random.word()));
        out += R"(,"parent_id":0})";
    });
}

}  // namespace

// The three category lists use seeds 1, 2 and 3, so their names differ although their ids overlap.
std::string live_categories(int count) { return categories(count, 1); }

std::string with_pictures_from(const std::string& text, const std::string& base_url) {
    // The new address goes into finished JSON text, so its slashes are escaped as put_string does
    // it.
    std::string to;
    for (char c : base_url) {
        if (c == '/') to += '\\';
        to += c;
    }
    // In one pass: replacing in place would move the whole catalogue text at every address.
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // The backslashes are part of what is searched for; text with plain slashes would pass through
    // unchanged.
    const std::array<std::string_view, 2> hosts{R"(http:\/\/logo.example.tv)", R"(http:\/\/image.example.tv)"};
    std::array<std::size_t, 2> next{text.find(hosts[0]), text.find(hosts[1])};
    std::size_t done = 0;
    for (;;) {
        // next holds the first position of each host not yet replaced. With {120, 40} the second
        // host is handled first, and 120 stays valid because it lies further on. npos is the
        // largest value, so a host that has run out loses the comparison, and the loop ends when
        // both have.
        const std::size_t k = next[0] < next[1] ? 0 : 1;
        if (next[k] == std::string::npos) break;
        out.append(text, done, next[k] - done).append(to);
        done = next[k] + hosts[k].size();
        next[k] = text.find(hosts[k], done);
    }
    return out.append(text, done, std::string::npos);
}

std::string vod_categories(int count) { return categories(count, 2); }
std::string series_categories(int count) { return categories(count, 3); }

std::string live_streams(int count, int categories) {
    Random random(11);
    return list(count, [&](std::string& out, int i) {
        const int category = random.below(categories) + 1;
        // Series start at 5000, channels at 20000 and films at 100000, so ids stay distinct up to
        // 15000 series and 80000 channels.
        const int id = 20000 + i;
        // Doubled braces are fmt's escape for a single one; the pieces appended without
        // fmt::format use plain braces.
        out += fmt::format(R"({{"num":{},"name":)", i + 1);
        put_string(out, fmt::format("{}: {} {}", PREFIXES[static_cast<std::size_t>(category) % PREFIXES.size()],
                                    title(random, 2), i % 3 == 0 ? "HD" : "FHD"));
        out += fmt::format(R"(,"stream_type":"live","stream_id":{},"stream_icon":)", id);
        // Gaps follow the index, not the generator: every seventh channel has no icon and every
        // fourth no guide id, so record 28 lacks both.
        put_string(out, i % 7 == 0 ? std::string() : fmt::format("http://logo.example.tv/channels/{}.png", id));
        out += R"(,"epg_channel_id":)";
        put_string(out, i % 4 == 0 ? std::string() : fmt::format("ch{}.example", id));
        out += fmt::format(R"(,"added":"{}","is_adult":"0","category_id":"{}","category_ids":[{}],)",
                           1500000000 + i * 61, category, category);
        out += fmt::format(R"("custom_sid":"","tv_archive":{},"direct_source":"","tv_archive_duration":{}}})",
                           i % 5 == 0 ? 1 : 0, i % 5 == 0 ? 7 : 0);
    });
}

std::string vod_streams(int count, int categories) {
    Random random(12);
    return list(count, [&](std::string& out, int i) {
        const int category = random.below(categories) + 1;
        const int id = 100000 + i;
        const int year = 1960 + random.below(65);
        // Ratings run from 0.0 to 9.0 in tenths: a draw of 73 gives 7.3, and 3.65 on the scale of
        // five.
        const double rating = random.below(91) / 10.0;
        // Drawn once and kept, so that name and title differ only by the year.
        const std::string name = title(random, 1 + random.below(4));
        out += fmt::format(R"({{"num":{},"name":)", i + 1);
        put_string(out, fmt::format("{} ({})", name, year));
        out += R"(,"title":)";
        put_string(out, name);
        out += fmt::format(R"(,"year":"{}","stream_type":"movie","stream_id":{},"stream_icon":)", year, id);
        put_string(out, fmt::format("http://image.example.tv/t/p/w600_and_h900_bestv2/{:08x}{:08x}.jpg",
                                    random.next(), random.next()));
        out += fmt::format(R"(,"rating":"{:.1f}","rating_5based":{},"added":"{}","is_adult":0,)", rating,
                           json_text::format_double(rating / 2), 1600000000 + i * 37);
        out += fmt::format(R"("category_id":"{}","category_ids":[{}],"container_extension":"{}",)", category,
                           category, EXTENSIONS[static_cast<std::size_t>(i) % EXTENSIONS.size()]);
        out += R"("custom_sid":null,"direct_source":""})";
    });
}

std::string series(int count, int categories) {
    Random random(13);
    return list(count, [&](std::string& out, int i) {
        const int category = random.below(categories) + 1;
        const int id = 5000 + i;
        const int year = 1990 + random.below(35);
        const double rating = random.below(91) / 10.0;
        const std::string name = title(random, 1 + random.below(3));
        out += fmt::format(R"({{"num":{},"name":)", i + 1);
        put_string(out, fmt::format("{} ({})", name, year));
        out += R"(,"title":)";
        put_string(out, name);
        out += fmt::format(R"(,"year":"{}","stream_type":"series","series_id":{},"cover":)", year, id);
        put_string(out, fmt::format("http://image.example.tv/t/p/w600_and_h900_bestv2/{:08x}.jpg", random.next()));
        out += R"(,"plot":)";
        std::string plot;
        // The length, 25 to 49 words, is drawn once in the initialiser; drawn in the condition, it
        // would change at every turn.
        for (int w = 0, n = 25 + random.below(25); w < n; ++w) {
            if (w) plot += ' ';
            plot += random.word();
        }
        plot += '.';
        put_string(out, plot);
        out += R"(,"cast":)";
        put_string(out, fmt::format("{} {}, {} {}, {} {}", random.word(), random.word(), random.word(),
                                    random.word(), random.word(), random.word()));
        out += R"(,"director":)";
        put_string(out, fmt::format("{} {}", random.word(), random.word()));
        out += R"(,"genre":)";
        put_string(out, GENRES[static_cast<std::size_t>(random.below(static_cast<int>(GENRES.size())))]);
        // The fixed digits keep the date valid without padding: months are 01 to 09 and days 10 to
        // 19, so draws of 2 and 7 give "-03-17".
        out += fmt::format(R"(,"releaseDate":"{}-0{}-1{}","last_modified":"{}","rating":"{:.1f}",)", year,
                           1 + random.below(9), random.below(10), 1650000000 + i * 53, rating);
        out += fmt::format(R"("rating_5based":{},"backdrop_path":[)", json_text::format_double(rating / 2));
        put_string(out, fmt::format("http://image.example.tv/t/p/w1280/{:08x}.jpg", random.next()));
        out += fmt::format(R"(],"youtube_trailer":"","episode_run_time":"{}","category_id":"{}",)",
                           20 + random.below(40), category);
        out += fmt::format(R"("category_ids":[{}]}})", category);
    });
}

}  // namespace zelvo::test::catalogue
