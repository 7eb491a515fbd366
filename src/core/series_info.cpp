/*
 * Reads the provider's loosely typed series JSON into seasons, ordered episodes, display texts and
 * the records that history and favourites store. Values pass through a few shared helpers, so a
 * missing member and a null take the same path and odd types become a fallback, a text or an error
 * message instead of an exception. Episode pointers given back lead into the caller's JSON, which
 * must outlive them and stay unchanged. history_item_id() supplies the id both for stored metadata
 * and for find_episode(), so an episode recorded in the history can be found again in a later
 * answer.
 */
#include "core/series_info.h"

#include "core/browse_query.h"
#include "utils/py_compat.h"

#include <boost/json/array.hpp>

#include <cstdio>

namespace zelvo::series_info {
namespace {

// The member, or null when it is missing.
const boost::json::value& member(const boost::json::object& object, std::string_view key) {
    return py::get(object, key, py::none());
}

// A number, object or null gives an empty text here, which lets the address functions move on to
// their next candidate.
std::string non_empty_text(const boost::json::value& value) {
    if (const boost::json::string* text = value.if_string()) return std::string(*text);
    return {};
}

// Why int() refuses a value that is not null.
std::string int_error(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::string:
            return "invalid literal for int() with base 10: " + py::repr(value);
        case boost::json::kind::array:
            return "int() argument must be a string, a bytes-like object or a real number, not 'list'";
        case boost::json::kind::object:
            return "int() argument must be a string, a bytes-like object or a real number, not 'dict'";
        default: return "integer out of range: " + py::str(value);
    }
}

// Pads but never cuts: 7 becomes "07" and 123 stays "123", so running times of 100 hours and more
// keep all their digits.
std::string two_digits(std::int64_t value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

}  // namespace

std::string info_text(const boost::json::value& info, std::string_view key, std::string_view fallback) {
    // Callers that pass an object have it copied into a temporary value. The text is returned by
    // value, so nothing refers to that temporary afterwards.
    if (!info.is_object()) return std::string(fallback);
    return browse_query::shown_text(info.as_object(), key, fallback);
}

SeasonList seasons(const boost::json::object& episodes) {
    SeasonList list;
    for (const auto& [key, value] : episodes) {
        // A key that is no whole number is reported and skipped, so one bad key does not hide the
        // other seasons.
        const std::optional<std::int64_t> number = py::int_from_text(key);
        if (!number) {
            list.invalid_keys.push_back("Invalid season key '" + std::string(key) +
                                        "': invalid literal for int() with base 10: " + py::repr_text(key));
            continue;
        }
        // A season whose value is no array is still listed, with a count of 0.
        int count = 0;
        if (const boost::json::array* records = value.if_array()) {
            for (const boost::json::value& record : *records) count += record.is_object() ? 1 : 0;
        }
        list.seasons.push_back({std::string(key), *number, count});
    }
    // "2" and "02" both have the number 2 and remain two entries; the kept key tells them apart.
    py::sort_asc(list.seasons, [](const Season& season) { return season.number; });
    return list;
}

std::optional<boost::json::object> season_map(boost::json::value episodes) {
    // The parameter is this function's own value, so its members and elements can be moved out
    // without touching the caller's data.
    if (boost::json::object* seasons = episodes.if_object()) return std::move(*seasons);
    boost::json::array* list = episodes.if_array();
    if (!list) return std::nullopt;
    boost::json::object seasons;
    seasons.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) seasons.emplace(std::to_string(i), std::move((*list)[i]));
    return seasons;
}

EpisodeList sorted_episodes(const boost::json::value& season) {
    EpisodeList list;
    const boost::json::array* records = season.if_array();
    if (!records) return list;
    std::vector<std::int64_t> numbers;
    for (const boost::json::value& record : *records) {
        const boost::json::object* episode = record.if_object();
        if (!episode) continue;
        list.episodes.push_back(episode);
        // After the first number that does not convert, records are still collected but numbers
        // stops growing.
        if (list.sort_error) continue;
        const boost::json::value& number = member(*episode, "episode_num");
        if (number.is_null()) {
            numbers.push_back(0);
        } else if (const std::optional<std::int64_t> whole = py::to_int(number)) {
            numbers.push_back(*whole);
        } else {
            list.sort_error = int_error(number);
        }
    }
    // This return must come before the sort: numbers may now be shorter than the episode list, and
    // indexing it would run past its end.
    if (list.sort_error) return list;

    // Indices are sorted instead of the pointers so that each episode stays paired with its
    // number: numbers 3, 1, 2 give the order 1, 2, 0.
    std::vector<std::size_t> order(list.episodes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    py::sort_asc(order, [&](std::size_t i) { return numbers[i]; });
    std::vector<const boost::json::object*> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order) sorted.push_back(list.episodes[i]);
    list.episodes = std::move(sorted);
    return list;
}

std::string episode_title(const boost::json::object& episode) {
    const std::string title = info_text(episode, "title", "");
    const boost::json::value& number = member(episode, "episode_num");
    static const boost::json::value empty_text = "";
    static const boost::json::value zero = 0;
    // Number 4 with the title "Pilot" gives "4. Pilot"; without a usable number there is no
    // prefix.
    if (number.is_null() || py::equals(number, empty_text) || py::equals(number, zero)) return title;
    return py::str(number) + ". " + title;
}

Duration running_time(const boost::json::object& episode) {
    const boost::json::value& given = member(episode, "duration");
    // A falsy duration such as "" falls through to the seconds.
    if (!given.is_null() && py::truthy(given)) return {py::str(given), std::nullopt};

    const boost::json::value& seconds = member(episode, "duration_secs");
    static const boost::json::value empty_text = "";
    static const boost::json::value zero = 0;
    // Having no seconds is not an error: text and error both stay empty, unlike a value that does
    // not convert.
    if (seconds.is_null() || py::equals(seconds, empty_text) || py::equals(seconds, zero)) return {};
    const std::optional<std::int64_t> whole = py::to_int(seconds);
    if (!whole) return {{}, int_error(seconds)};
    // A negative count would split into a negative hour and read as a time near the hour's end.
    if (*whole < 0) return {{}, "negative running time: " + std::to_string(*whole)};

    // 3725 seconds give 62 minutes and 5 seconds, then 1 hour and 2 minutes, shown as "01:02:05";
    // 125 seconds give "02:05" without an hour part.
    const std::int64_t minutes_total = *whole / 60;
    const std::int64_t secs = *whole % 60;
    const std::int64_t hours = minutes_total / 60;
    const std::int64_t minutes = minutes_total % 60;
    std::string text = two_digits(minutes) + ":" + two_digits(secs);
    if (hours > 0) text = two_digits(hours) + ":" + text;
    return {text, std::nullopt};
}

std::string thumbnail_url(const boost::json::object& episode) {
    std::string url;
    // An info member that is no object is passed over, and the cover is tried instead.
    if (const boost::json::object* info = member(episode, "info").if_object())
        url = non_empty_text(member(*info, "movie_image"));
    if (url.empty()) url = non_empty_text(member(episode, "cover"));
    return url;
}

std::string poster_url(const boost::json::object& record) {
    std::string url = non_empty_text(member(record, "cover"));
    if (url.empty()) url = non_empty_text(member(record, "stream_icon"));
    return url;
}

std::string history_item_id(const boost::json::object& episode) {
    const boost::json::value& id = member(episode, "id");
    // Null is tested first so that it yields an empty id rather than the text form of null.
    return id.is_null() ? std::string() : py::str(id);
}

EpisodeLookup find_episode(const boost::json::value& answer, std::string_view episode_id) {
    const boost::json::object* object = answer.if_object();
    if (!object) return {};
    const boost::json::value& episodes = member(*object, "episodes");
    const auto in_season = [&](const boost::json::value& season) -> const boost::json::object* {
        const boost::json::array* records = season.if_array();
        if (!records) return nullptr;
        for (const boost::json::value& record : *records) {
            const boost::json::object* episode = record.if_object();
            // Both sides are texts, so a numeric id 12 matches "12". An empty episode_id matches
            // the first episode that has no id.
            if (episode && history_item_id(*episode) == episode_id) return episode;
        }
        return nullptr;
    };
    // A list holds the seasons in the order their keys would have had.
    if (const boost::json::object* seasons = episodes.if_object()) {
        for (const auto& [key, season] : *seasons) {
            if (const auto* episode = in_season(season)) return {EpisodeLookup::Outcome::found, episode};
        }
    } else if (const boost::json::array* seasons = episodes.if_array()) {
        for (const boost::json::value& season : *seasons) {
            if (const auto* episode = in_season(season)) return {EpisodeLookup::Outcome::found, episode};
        }
    } else {
        return {};
    }
    // An empty object or list of seasons also ends here: seasons were given, but none holds the
    // episode.
    return {EpisodeLookup::Outcome::not_found, nullptr};
}

std::string display_title(const boost::json::object& record, const boost::json::object& episode) {
    const std::string name = info_text(record, "name", "Unknown");
    const std::string title = info_text(episode, "title", "");
    // A history card already carries a name such as "Show - Pilot"; without this test, playing it
    // again would give "Show - Pilot - Pilot". An episode without a title also leaves the card's
    // name as it is, since every text ends with an empty one.
    if (record.contains("episode_id") && name.ends_with(title)) return name;
    return name + " - " + title;
}

boost::json::object episode_metadata(const boost::json::object& record, const boost::json::object& episode) {
    boost::json::object metadata;
    metadata["type"] = "series";
    // The combined title is stored together with episode_id, the member by which display_title()
    // recognises such a record when it is played again.
    metadata["name"] = display_title(record, episode);
    metadata["stream_icon"] = poster_url(record);
    // The id keeps its JSON type and is null when the record has none, whereas episode_id is
    // stored as text.
    metadata["series_id"] = member(record, "series_id");
    metadata["episode_id"] = history_item_id(episode);
    return metadata;
}

boost::json::object favorite_entry(const boost::json::object& record) {
    boost::json::object entry;
    for (const auto& [key, value] : record) {
        // A card of the history stands for one episode; the favourite stands for the series.
        if (key != "episode_id") entry[key] = value;
    }
    if (!entry.contains("stream_id") && entry.contains("series_id")) {
        boost::json::value id = entry.at("series_id");  // copied first: the insertion may move the members
        entry["stream_id"] = std::move(id);
    }
    // Set after the copy so that it replaces any type the record brought along.
    entry["type"] = "series";
    return entry;
}

}  // namespace zelvo::series_info
