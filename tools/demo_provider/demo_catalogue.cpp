/*
 * Serves the answers of a demo TV provider from data held in memory. The constructor generates the
 * channel, film and series lists once, gives names, ids and picture addresses their final form,
 * then builds the id indexes and ready-made JSON texts from them. The query methods are const and
 * only read that state, looking items up through find. Cast, plots, episodes and guide entries are
 * not stored: they are computed from the ids through mix on each call. That is how series_info,
 * has_stream and picture agree on the same episodes without sharing a list.
 */
#include "demo_catalogue.h"

#include "support/catalogue_fixture.h"

#include <QByteArray>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <initializer_list>
#include <string_view>

namespace zelvo::demo {
namespace json = boost::json;
namespace {

// Entries are chosen by position through pick, so adding, removing or reordering one changes which
// titles the guide shows. The declared length has to match the list: with fewer entries the rest
// would be empty titles.
constexpr std::array<std::string_view, 20> PROGRAMMES = {
    "Akşam Haberleri",   "Sabah Kuşağı",     "Dünya Kupası Özetleri", "Belgesel: Anadolu'nun Kuşları",
    "Tagesschau",        "Sportschau Live",  "Новости",               "Вечерний фильм",
    "نشرة الأخبار",      "Kinderprogramm",   "Le Journal",            "Hava Durumu",
    "Müzik Listesi",     "Yemek Atölyesi",   "Talk Show",             "Night Movie",
    "Gece Sineması",     "Doğa ve Yaşam",    "Bilim Saati",           "Tarih Kapısı"};
// 60 is listed twice on purpose of weight: two of the six positions give an hour, so hour-long
// slots come up twice as often as each other length.
constexpr std::array<int, 6> SLOT_MINUTES = {30, 45, 60, 60, 90, 120};
constexpr std::array<std::string_view, 6> GENRES = {"Drama", "Aksiyon / Macera", "Komedi",
                                                    "Gerilim", "Bilim Kurgu", "Belgesel"};
constexpr std::array<std::string_view, 12> PEOPLE = {"Ayşe Yılmaz", "Mehmet Öztürk", "Anna Müller",
                                                     "Jonas Weber", "Ольга Петрова", "Иван Смирнов",
                                                     "Claire Dubois", "Lars Håkansson", "Sara Lind",
                                                     "Kemal Şahin", "Elif Çelik", "Tom Baker"};
constexpr std::array<std::string_view, 6> PLOTS = {
    "A quiet town hides a secret that one stubborn journalist will not let go.",
    "İki eski dost, yıllar sonra aynı davada karşı karşıya gelir.",
    "Eine Familie zieht an die Küste und findet mehr als nur Ruhe.",
    "Команда учёных отправляется на край света в поисках ответа.",
    "A heist planned for years goes wrong in the first five minutes.",
    "Bir şef, kaybettiği tadı bulmak için ülkeyi baştan başa dolaşır."};

// Deterministic, so every run serves the same pictures, plots and guide.
std::uint32_t mix(std::uint64_t value) {
    // These are the steps of the SplitMix64 generator: add a constant, then alternate shifts and
    // multiplications. Neighbouring inputs such as ids 7 and 8 therefore give unrelated results.
    // Overflow is intended, as unsigned arithmetic wraps, and only the low 32 bits are returned.
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>(value ^ (value >> 31));
}

template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& table, std::uint64_t seed) {
    // The same seed and table length always give the same entry. Two tables of equal length picked
    // with one seed also give the same position, so their entries come in fixed pairs. The
    // returned view points into the table, which therefore has to outlive it; the tables above are
    // constants.
    return table[mix(seed) % N];
}

// Accepts a text only if all of it is one number. "12" gives 12, while "", "12x", " 12" and a
// number too large for 64 bits give nothing. A minus sign is accepted, so callers can receive a
// negative id.
std::optional<std::int64_t> to_id(std::string_view text) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars stops quietly at the first character that is not a digit, so the end position has
    // to be checked as well as the error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

// Ids may be JSON numbers or numbers written as text, and both are read alike. A missing key,
// another type or an unreadable text gives 0, so 0 cannot be told apart from "no id".
std::int64_t id_of(const json::object& record, std::string_view key) {
    const json::value* value = record.if_contains(key);
    if (!value) return 0;
    if (value->is_int64()) return value->as_int64();
    if (value->is_string()) return to_id(std::string_view(value->as_string())).value_or(0);
    return 0;
}

// A value that is not a string reads as empty, even a number. Fields stored as numbers or arrays
// have to be read another way, as series_info does with backdrop_path.
std::string text_of(const json::object& record, std::string_view key) {
    const json::value* value = record.if_contains(key);
    return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

std::string local_time(std::time_t when) {
    std::tm parts{};
    // localtime_r fills the caller's own struct, where localtime would share one static buffer
    // between threads. The text is in the time zone of the machine.
    localtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::string base64(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size())).toBase64().toStdString();
}

json::array parse_list(const std::string& text) { return json::parse(text).as_array(); }

// Maps an id to its position in the array rather than to an address, so the index stays right when
// array and index are copied together. It is valid only while the order and the ids stay
// unchanged. If an id occurs twice, the later item wins.
std::map<std::int64_t, std::size_t> index_by(const json::array& items, std::string_view key) {
    std::map<std::int64_t, std::size_t> index;
    for (std::size_t i = 0; i < items.size(); ++i) index[id_of(items[i].as_object(), key)] = i;
    return index;
}

// "TR: Gece Şehir HD" → ("Gece Şehir", "TR")
std::pair<std::string, std::string> channel_parts(const std::string& name) {
    std::string title = name;
    std::string country;
    if (const auto colon = title.find(": "); colon != std::string::npos) {
        // The country has to be taken before the next line overwrites title, since both are cut
        // from the same text.
        country = title.substr(0, colon);
        title = title.substr(colon + 2);
    }
    // At most one quality suffix is removed, and a name without one stays whole. For a marked
    // account "TR: Family Gece HD" gives "Family Gece" and "TR", so the mark stays visible on the
    // logo.
    for (std::string_view suffix : {" FHD", " HD"}) {
        if (title.ends_with(suffix)) {
            title.resize(title.size() - suffix.size());
            break;
        }
    }
    return {title, country};
}

// Gives 1 to 4 seasons. The count depends on the id alone, so each caller gets the same answer; it
// is also computed after the account's offset was added, so it follows the shifted id.
int season_count(std::int64_t series_id) { return 1 + static_cast<int>(mix(series_id) % 4); }
int episode_count(std::int64_t series_id, int season) {
    // Gives 3 to 10 episodes. Multiplying by ten leaves the last digit for the season: series 12,
    // season 3 uses seed 123, which no other series shares while seasons stay below ten.
    return 3 + static_cast<int>(mix(series_id * 10 + season) % 8);
}

// Episode ids carry their series, season and number, so a picture address alone names its episode.
std::int64_t episode_id(std::int64_t series_id, int season, int number) {
    // Series 5, season 2, episode 7 becomes 5207. Readers take it apart again with 5207 / 1000 =
    // 5, 5207 % 1000 / 100 = 2 and 5207 % 100 = 7. This holds only while seasons stay below 10 and
    // episodes below 100, which season_count and episode_count keep to. has_stream and picture
    // rely on the same layout.
    return series_id * 1000 + season * 100 + number;
}

// The name with the account's mark after the first `separator` ("TR: Gece" → "TR: Family Gece"), or
// in front of a name without one.
std::string marked(const std::string& name, std::string_view mark, std::string_view separator = {}) {
    if (mark.empty()) return name;
    std::size_t at = 0;
    if (const auto found = separator.empty() ? std::string::npos : name.find(separator); found != std::string::npos)
        at = found + separator.size();
    return name.substr(0, at) + std::string(mark) + " " + name.substr(at);
}

void mark_names(json::object& record, std::string_view mark, std::initializer_list<std::string_view> keys,
                std::string_view separator = {}) {
    if (mark.empty()) return;
    // The keys given should exist as strings: a missing one would be created here, holding just
    // the mark and a space.
    for (const std::string_view key : keys) record[key] = marked(text_of(record, key), mark, separator);
}

void shift_id(json::object& record, std::string_view key, std::int64_t offset) {
    // With offset 0 the record is left exactly as generated, even if its id is a string. Otherwise
    // the id becomes a JSON integer. Each call adds the offset again, so it may run once per
    // record.
    if (offset) record[key] = id_of(record, key) + offset;
}

// A category list with every name marked; without a mark, the text as generated.
std::string marked_categories(const std::string& text, std::string_view mark) {
    if (mark.empty()) return text;
    json::array categories = parse_list(text);
    // Only the name changes. The category ids stay as generated, so the category_id values in the
    // item lists still match them for an account with a mark. A name with " | " in it gets the
    // mark after that separator.
    for (json::value& item : categories) mark_names(item.as_object(), mark, {"category_name"}, " | ");
    return json::serialize(categories);
}

}  // namespace

// base_url is put directly in front of "/images/...", so it must not end in a slash. The account
// is copied, but its fields are plain pointers: the strings they point to must outlive the
// catalogue, and mark has to be "" rather than null because a string_view is made from it. The
// order below matters too: ids are shifted before they go into addresses, and indexes and texts
// are made last, from the finished records.
DemoCatalogue::DemoCatalogue(std::string base_url, const DemoAccount& account)
    : base_url_(std::move(base_url)), account_(account) {
    const std::string_view mark = account_.mark;
    const std::int64_t offset = account_.id_offset;
    live_categories_ = marked_categories(test::catalogue::live_categories(LIVE_CATEGORIES), mark);
    vod_categories_ = marked_categories(test::catalogue::vod_categories(FILM_CATEGORIES), mark);
    series_categories_ = marked_categories(test::catalogue::series_categories(SERIES_CATEGORIES), mark);

    live_ = parse_list(test::catalogue::live_streams(LIVE_CHANNELS, LIVE_CATEGORIES));
    // Stays false until the first channel that has a logo, which need not be the first channel in
    // the list. That one gets the .svg address and the later ones .png; picture reads the ending
    // back to recognise it.
    bool vector_logo_given = false;
    for (json::value& item : live_) {
        json::object& channel = item.as_object();
        mark_names(channel, mark, {"name"}, ": ");
        shift_id(channel, "stream_id", offset);
        // Channels without a logo stay without one: the list shows its placeholder for them. The first
        // logo comes as SVG, as some providers send theirs.
        if (text_of(channel, "stream_icon").empty()) continue;
        channel["stream_icon"] = fmt::format("{}/images/logo/{}.{}", base_url_, id_of(channel, "stream_id"),
                                             vector_logo_given ? "png" : "svg");
        vector_logo_given = true;
    }
    films_ = parse_list(test::catalogue::vod_streams(FILMS, FILM_CATEGORIES));
    // Both name fields get the mark, since the answers use both: vod_info shows title in its info
    // part and name in movie_data. The address is built from the id after the shift, which is the
    // one picture looks up.
    for (json::value& item : films_) {
        json::object& film = item.as_object();
        mark_names(film, mark, {"name", "title"});
        shift_id(film, "stream_id", offset);
        film["stream_icon"] = fmt::format("{}/images/poster/movie/{}.jpg", base_url_, id_of(film, "stream_id"));
    }
    series_ = parse_list(test::catalogue::series(SERIES, SERIES_CATEGORIES));
    for (json::value& item : series_) {
        json::object& show = item.as_object();
        mark_names(show, mark, {"name", "title"});
        shift_id(show, "series_id", offset);
        const std::int64_t id = id_of(show, "series_id");
        show["cover"] = fmt::format("{}/images/poster/series/{}.jpg", base_url_, id);
        // An array with one address, not a plain string; series_info passes it on in that form.
        show["backdrop_path"] = json::array{fmt::format("{}/images/backdrop/series/{}.jpg", base_url_, id)};
    }

    live_by_id_ = index_by(live_, "stream_id");
    films_by_id_ = index_by(films_, "stream_id");
    series_by_id_ = index_by(series_, "series_id");
    // The full lists are turned into text once, so a request without a category only copies a
    // string. Any later change to the arrays would have to rebuild these texts and the indexes.
    live_text_ = json::serialize(live_);
    films_text_ = json::serialize(films_);
    series_text_ = json::serialize(series_);
}

bool DemoCatalogue::signs_in(const std::string& username, const std::string& password) const {
    // The left sides are std::string, so this compares the characters and not the addresses of the
    // account's pointers. Upper and lower case count as different.
    return username == account_.username && password == account_.password;
}

std::string DemoCatalogue::sign_in(std::time_t now) const {
    const std::string port = base_url_.substr(base_url_.rfind(':') + 1);
    // The dates are relative to now, so each answer shows an account that is 30 days old and has a
    // year left, however long the server runs. They are sent as text, whereas auth and
    // timestamp_now are numbers.
    json::object user_info{
        {"username", account_.username},
        {"password", account_.password},
        {"message", "Welcome to the Zelvo Player demo"},
        {"auth", 1},
        {"status", "Active"},
        {"exp_date", std::to_string(now + 365 * 86400)},
        {"is_trial", "0"},
        {"active_cons", "0"},
        {"created_at", std::to_string(now - 30 * 86400)},
        {"max_connections", "2"},
        {"allowed_output_formats", json::array{"m3u8", "ts"}},
    };
    json::object server_info{
        {"url", "127.0.0.1"},       {"port", port},         {"https_port", ""},
        {"server_protocol", "http"}, {"rtmp_port", ""},      {"timezone", "UTC"},
        {"timestamp_now", now},      {"time_now", local_time(now)},
    };
    return json::serialize(json::object{{"user_info", std::move(user_info)}, {"server_info", std::move(server_info)}});
}

// Copies the matching items into a new array, keeping their order. An unknown category gives "[]".
// The callers handle the empty category_id themselves, because here it would match only items
// whose category is empty or not a string.
std::string DemoCatalogue::filtered(const json::array& items, const std::string& category_id) {
    json::array out;
    for (const json::value& item : items) {
        if (text_of(item.as_object(), "category_id") == category_id) out.push_back(item);
    }
    return json::serialize(out);
}

std::string DemoCatalogue::live_streams(const std::string& category_id) const {
    return category_id.empty() ? live_text_ : filtered(live_, category_id);
}

std::string DemoCatalogue::vod_streams(const std::string& category_id) const {
    return category_id.empty() ? films_text_ : filtered(films_, category_id);
}

std::string DemoCatalogue::series(const std::string& category_id) const {
    return category_id.empty() ? series_text_ : filtered(series_, category_id);
}

// The index and the array have to belong together, as the index only holds positions. The result
// points into the catalogue's own array and must not be kept longer than the catalogue. An id that
// is not a number gives null just like an unknown one, and "007" finds id 7 because the number is
// compared, not the text.
const json::object* DemoCatalogue::find(const std::map<std::int64_t, std::size_t>& index, const json::array& items,
                                        const std::string& id) {
    const auto number = to_id(id);
    if (!number) return nullptr;
    const auto it = index.find(*number);
    return it == index.end() ? nullptr : &items[it->second].as_object();
}

std::string DemoCatalogue::vod_info(const std::string& vod_id) const {
    const json::object* film = find(films_by_id_, films_, vod_id);
    if (!film) return R"({"info":[],"movie_data":[]})";
    const std::int64_t id = id_of(*film, "stream_id");
    const std::string year = text_of(*film, "year");
    // Everything not in the stored record is derived from the id, so a film keeps its cast and
    // plot between calls. The cast uses three neighbouring seeds, for id 5 the seeds 15, 16 and
    // 17, which no other film's cast uses; the picks are independent, so a name can still appear
    // twice. Plot and genre share a seed and both tables have six entries, so each plot goes with
    // one genre. The day stops at 28 to be valid in every month.
    json::object info{
        {"movie_image", text_of(*film, "stream_icon")},
        {"backdrop_path", json::array{fmt::format("{}/images/backdrop/movie/{}.jpg", base_url_, id)}},
        {"name", text_of(*film, "title")},
        {"o_name", text_of(*film, "title")},
        {"plot", pick(PLOTS, static_cast<std::uint64_t>(id))},
        {"cast", fmt::format("{}, {}, {}", pick(PEOPLE, id * 3), pick(PEOPLE, id * 3 + 1), pick(PEOPLE, id * 3 + 2))},
        {"director", pick(PEOPLE, id * 7)},
        {"genre", pick(GENRES, static_cast<std::uint64_t>(id))},
        {"releasedate", fmt::format("{}-{:02}-{:02}", year, 1 + mix(id) % 12, 1 + mix(id + 1) % 28)},
        {"duration_secs", 6},
        {"duration", "00:00:06"},
        {"rating", text_of(*film, "rating")},
        {"country", "Demo"},
    };
    json::object movie_data{
        {"stream_id", id},
        {"name", text_of(*film, "name")},
        {"added", text_of(*film, "added")},
        {"category_id", text_of(*film, "category_id")},
        {"container_extension", text_of(*film, "container_extension")},
        {"custom_sid", ""},
        {"direct_source", ""},
    };
    return json::serialize(json::object{{"info", std::move(info)}, {"movie_data", std::move(movie_data)}});
}

std::string DemoCatalogue::series_info(const std::string& series_id) const {
    const json::object* show = find(series_by_id_, series_, series_id);
    if (!show) return R"({"seasons":[],"info":[],"episodes":[]})";
    const std::int64_t id = id_of(*show, "series_id");
    const std::string cover = text_of(*show, "cover");
    const int seasons = season_count(id);

    json::array season_list;
    json::object episodes;
    // Must follow season_count, episode_count and episode_id exactly, since has_stream accepts an
    // episode by recomputing the same numbers instead of looking at this answer.
    for (int season = 1; season <= seasons; ++season) {
        const int count = episode_count(id, season);
        json::array list;
        for (int number = 1; number <= count; ++number) {
            const std::int64_t episode = episode_id(id, season, number);
            json::object info{
                {"movie_image", fmt::format("{}/images/episode/{}.jpg", base_url_, episode)},
                {"plot", pick(PLOTS, static_cast<std::uint64_t>(episode))},
                {"duration_secs", 6},
                {"duration", "00:00:06"},
                {"rating", text_of(*show, "rating")},
            };
            // The id is sent as text and the episode number as a number. With "mkv" the id forms
            // the file name has_stream accepts, for example "5207.mkv"; another extension here
            // would need the same change there.
            list.push_back(json::object{
                {"id", std::to_string(episode)},
                {"episode_num", number},
                {"title", fmt::format("{} - S{:02}E{:02}", text_of(*show, "title"), season, number)},
                {"container_extension", "mkv"},
                {"info", std::move(info)},
                {"custom_sid", ""},
                {"added", text_of(*show, "last_modified")},
                {"season", season},
                {"direct_source", ""},
            });
        }
        season_list.push_back(json::object{{"season_number", season},
                                           {"name", fmt::format("Season {}", season)},
                                           {"episode_count", count},
                                           {"cover", cover}});
        // Episodes are grouped in an object whose keys are the season numbers as text, "1", "2"
        // and so on. The list can be moved because each pass of the loop starts a new one.
        episodes[std::to_string(season)] = std::move(list);
    }
    // at() expects the key to be present, which holds because the constructor sets backdrop_path
    // on every series. text_of would turn that array into an empty text.
    json::object info{
        {"name", text_of(*show, "name")},
        {"cover", cover},
        {"plot", text_of(*show, "plot")},
        {"cast", text_of(*show, "cast")},
        {"director", text_of(*show, "director")},
        {"genre", text_of(*show, "genre")},
        {"releaseDate", text_of(*show, "releaseDate")},
        {"last_modified", text_of(*show, "last_modified")},
        {"rating", text_of(*show, "rating")},
        {"backdrop_path", show->at("backdrop_path")},
        {"youtube_trailer", ""},
        {"episode_run_time", text_of(*show, "episode_run_time")},
        {"category_id", text_of(*show, "category_id")},
    };
    return json::serialize(
        json::object{{"seasons", std::move(season_list)}, {"info", std::move(info)}, {"episodes", std::move(episodes)}});
}

std::string DemoCatalogue::epg(const std::string& stream_id, std::time_t now) const {
    const json::object* channel = find(live_by_id_, live_, stream_id);
    json::array listings;
    if (channel) {
        const std::int64_t id = id_of(*channel, "stream_id");
        std::tm day{};
        localtime_r(&now, &day);
        day.tm_hour = day.tm_min = day.tm_sec = 0;
        // The schedule starts at yesterday's midnight, so one channel shows the same guide all day.
        std::time_t start = std::mktime(&day) - 86400;
        // Every slot from yesterday's midnight on is walked, including those too old to list,
        // because a slot's start is the sum of all lengths before it. An unknown channel skips all
        // this and gets an empty list.
        for (std::uint64_t slot = 0; start < now + 18 * 3600; ++slot) {
            // Leaves room for 1000 slots per channel, so no two channels share a seed. About 66
            // hours are covered at most, which is some 132 slots even if each took 30 minutes. The
            // seed also serves as the listing's id.
            const std::uint64_t seed = static_cast<std::uint64_t>(id) * 1000 + slot;
            const std::time_t end = start + SLOT_MINUTES[mix(seed) % SLOT_MINUTES.size()] * 60;
            // Keeps programmes that touch the window from six hours back to 18 hours ahead. At
            // 12:00 one running from 05:30 to 06:30 is listed, as it ends after 06:00, and one
            // ending at 06:00 exactly is not.
            if (end > now - 6 * 3600) {
                const std::string_view title = pick(PROGRAMMES, seed);
                // now_playing counts the start but not the end, so at the minute one programme
                // gives way to the next just the new one is marked.
                listings.push_back(json::object{
                    {"id", std::to_string(seed)},
                    {"epg_id", std::to_string(id)},
                    {"title", base64(title)},
                    {"lang", "tr"},
                    {"start", local_time(start)},
                    {"end", local_time(end)},
                    {"description", base64(pick(PLOTS, seed))},
                    {"channel_id", text_of(*channel, "epg_channel_id")},
                    {"start_timestamp", std::to_string(start)},
                    {"stop_timestamp", std::to_string(end)},
                    {"now_playing", start <= now && now < end ? 1 : 0},
                    {"has_archive", 0},
                });
            }
            start = end;
        }
    }
    return json::serialize(json::object{{"epg_listings", std::move(listings)}});
}

// The file is split at its last dot, and a name without a dot is refused. The extension has to be
// the one the catalogue gives out, so a film with the right id but another extension is refused
// too. An unknown kind gives false.
bool DemoCatalogue::has_stream(const std::string& kind, const std::string& file) const {
    const auto dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string id = file.substr(0, dot);
    const std::string extension = file.substr(dot + 1);
    if (kind == "live") return extension == "ts" && find(live_by_id_, live_, id);
    if (kind == "movie") {
        const json::object* film = find(films_by_id_, films_, id);
        return film && text_of(*film, "container_extension") == extension;
    }
    if (kind == "series") {
        const auto episode = to_id(id);
        if (!episode || extension != "mkv") return false;
        const json::object* show = find(series_by_id_, series_, std::to_string(*episode / 1000));
        if (!show) return false;
        const std::int64_t series_id = id_of(*show, "series_id");
        const int season = static_cast<int>(*episode % 1000 / 100);
        const int number = static_cast<int>(*episode % 100);
        // The digits of an id can spell episodes that do not exist, so both parts are checked
        // against the counts. 5011 is refused for season 0, and 5111 for episode 11, as no season
        // has more than 10.
        return season >= 1 && season <= season_count(series_id) && number >= 1 &&
               number <= episode_count(series_id, season);
    }
    return false;
}

std::optional<PictureDescription> DemoCatalogue::picture(const std::string& path) const {
    const auto id_between = [&](std::string_view prefix, std::string_view suffix) -> std::optional<std::string> {
        // The length check keeps prefix and suffix from overlapping and refuses an empty id, as in
        // "/images/logo/.png". What lies between is returned as it stands; find or to_id then
        // decides whether it is a number.
        if (!path.starts_with(prefix) || !path.ends_with(suffix) || path.size() <= prefix.size() + suffix.size())
            return std::nullopt;
        return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    };
    const auto seed_of = [](std::int64_t id) { return mix(static_cast<std::uint64_t>(id)); };

    if (const auto id = id_between("/images/logo/", ".png")) {
        const json::object* channel = find(live_by_id_, live_, *id);
        if (!channel) return std::nullopt;
        auto [title, country] = channel_parts(text_of(*channel, "name"));
        return PictureDescription{PictureDescription::Kind::logo, title, country, seed_of(id_of(*channel, "stream_id"))};
    }
    if (const auto id = id_between("/images/logo/", ".svg")) {
        const json::object* channel = find(live_by_id_, live_, *id);
        // Answers just for the channel that was given the .svg address in the constructor; for
        // other channels this address has no picture.
        if (!channel || !text_of(*channel, "stream_icon").ends_with(".svg")) return std::nullopt;
        return PictureDescription{PictureDescription::Kind::vector_logo, text_of(*channel, "name"), {},
                                  seed_of(id_of(*channel, "stream_id"))};
    }
    if (const auto id = id_between("/images/poster/movie/", ".jpg")) {
        const json::object* film = find(films_by_id_, films_, *id);
        if (!film) return std::nullopt;
        return PictureDescription{PictureDescription::Kind::poster, text_of(*film, "title"), text_of(*film, "year"),
                           seed_of(id_of(*film, "stream_id"))};
    }
    if (const auto id = id_between("/images/backdrop/movie/", ".jpg")) {
        const json::object* film = find(films_by_id_, films_, *id);
        if (!film) return std::nullopt;
        return PictureDescription{PictureDescription::Kind::backdrop, text_of(*film, "title"), text_of(*film, "year"),
                           seed_of(id_of(*film, "stream_id"))};
    }
    // Posters and backdrops of series differ only in prefix and kind, so one body serves both. A
    // path that fits neither prefix goes on to the episode check.
    for (const auto kind : {PictureDescription::Kind::poster, PictureDescription::Kind::backdrop}) {
        const auto prefix = kind == PictureDescription::Kind::poster ? "/images/poster/series/" : "/images/backdrop/series/";
        if (const auto id = id_between(prefix, ".jpg")) {
            const json::object* show = find(series_by_id_, series_, *id);
            if (!show) return std::nullopt;
            return PictureDescription{kind, text_of(*show, "title"), text_of(*show, "year"), seed_of(id_of(*show, "series_id"))};
        }
    }
    if (const auto id = id_between("/images/episode/", ".jpg")) {
        const auto episode = to_id(*id);
        if (!episode) return std::nullopt;
        const json::object* show = find(series_by_id_, series_, std::to_string(*episode / 1000));
        if (!show) return std::nullopt;
        const int season = static_cast<int>(*episode % 1000 / 100);
        const int number = static_cast<int>(*episode % 100);
        // The seed comes from the episode id rather than the series id, so episodes of one series
        // get different colours. Id 5207 gives the caption "S02 · E07" under the title of series
        // 5.
        return PictureDescription{PictureDescription::Kind::episode, text_of(*show, "title"),
                           fmt::format("S{:02} · E{:02}", season, number), seed_of(*episode)};
    }
    return std::nullopt;
}

}  // namespace zelvo::demo
