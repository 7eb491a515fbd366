#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// How the series info of the provider (its info object and its seasons of episodes) is read for the
// details dialog and for playing an episode; no widgets. A JSON null counts as a missing member
// everywhere; other values that are not texts read in their text form.
namespace series_info {

// A member shown as text: missing or null gives the default, a text is as it is, anything else its
// text form (12 -> "12").
std::string info_text(const boost::json::value& info, std::string_view key, std::string_view fallback);

// One entry of the season chooser. The key is kept as the provider wrote it, so that a key such as
// "02" finds its own episodes; the number is what the entry shows and what it is sorted by.
struct Season {
    std::string key;
    std::int64_t number = 0;
    int episode_count = 0;  // episode records (objects) under the key
};
struct SeasonList {
    std::vector<Season> seasons;  // by number, equal numbers in the answer's order
    std::vector<std::string> invalid_keys;  // "Invalid season key '<key>': <reason>", in the answer's order
};
SeasonList seasons(const boost::json::object& episodes);

// The seasons of an answer's `episodes` keyed as seasons: an object as it is, a list of season lists
// (what providers send for seasons numbered from 0) by position ("0", "1", ...); none for anything
// else.
std::optional<boost::json::object> season_map(boost::json::value episodes);

// The episode records of one season (elements that are no objects are left out), ordered by
// episode_num (missing or null counts as 0), equal numbers in the received order. When a number does
// not convert, the received order is kept and sort_error names the reason.
struct EpisodeList {
    std::vector<const boost::json::object*> episodes;
    std::optional<std::string> sort_error;
};
EpisodeList sorted_episodes(const boost::json::value& season);

// "<episode_num>. <title>", or the title alone when the number is missing, null, "" or 0.
std::string episode_title(const boost::json::object& episode);

// The running time: a non-empty `duration` as it is, else `duration_secs` as [hh:]mm:ss. When the
// seconds are given but are no whole, non-negative number the text is empty and error says why.
struct Duration {
    std::string text;
    std::optional<std::string> error;
};
Duration running_time(const boost::json::object& episode);

// The thumbnail address: info.movie_image, else cover; empty when neither is a non-empty text.
std::string thumbnail_url(const boost::json::object& episode);

// The address of the series poster on a series or history record: cover, else stream_icon.
std::string poster_url(const boost::json::object& record);

// The episode's id as text, "" when missing or null: its history item id and its episode_id.
std::string history_item_id(const boost::json::object& episode);

// Where a watched episode stands in the series info. Seasons are visited in the answer's order and
// each season's episodes in list order; ids match as text. No episodes means the answer is no object
// or its `episodes` is neither an object nor a list.
struct EpisodeLookup {
    enum class Outcome { found, not_found, no_episodes };
    Outcome outcome = Outcome::no_episodes;
    const boost::json::object* episode = nullptr;  // into the answer, when found
};
EpisodeLookup find_episode(const boost::json::value& answer, std::string_view episode_id);

// The player title of an episode started from a card record: the series name (or "Unknown"), " - "
// and the episode's title; a record from the history whose name already ends with that title keeps
// its name alone.
std::string display_title(const boost::json::object& record, const boost::json::object& episode);
// The history metadata of the episode: type, name, stream_icon, series_id, episode_id, in this order.
boost::json::object episode_metadata(const boost::json::object& record, const boost::json::object& episode);

// The favourite entry of a series: the record's members in order without a history card's
// episode_id, stream_id from series_id when the record has none, and type "series".
boost::json::object favorite_entry(const boost::json::object& record);

}  // namespace series_info
}  // namespace zelvo
