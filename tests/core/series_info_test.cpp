/*
 * Checks the functions that turn a series answer, as loosely typed JSON, into what is shown and
 * stored: seasons, sorted episodes, titles, running times, pictures, history records and
 * favourites. Most tests are tables of JSON text and expected result, parsed and compared in a
 * loop. Numbers may come as text, fields may be null or of the wrong type, and the tables fix what
 * each such form gives. The last test goes further and follows favourites through FavoritesManager
 * up to loading them again in a new manager.
 */
#include "core/series_info.h"

#include "core/browse_query.h"
#include "core/favorites_manager.h"
#include "support/test_env.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace json = boost::json;
namespace info = zelvo::series_info;
using zelvo::FavoritesManager;

namespace {

// Throws when the text is not valid JSON or not an object, so a mistyped case stops the test
// instead of passing as an empty record.
json::object object_of(const char* text) { return json::parse(text).as_object(); }

// Writes each season as key=number x count, so "02=2x1" is key "02", number 2, one episode. That
// shows key and number apart in one string.
std::vector<std::string> season_rows(const info::SeasonList& list) {
    std::vector<std::string> rows;
    for (const auto& s : list.seasons)
        rows.push_back(s.key + "=" + std::to_string(s.number) + "x" + std::to_string(s.episode_count));
    return rows;
}

std::vector<std::string> ids_of(const info::EpisodeList& list) {
    std::vector<std::string> ids;
    // The list holds pointers to episodes, not copies, so the JSON value it was made from has to
    // outlive it.
    for (const json::object* episode : list.episodes) ids.push_back(info::history_item_id(*episode));
    return ids;
}

}  // namespace

TEST(SeriesInfo, SeasonsAreOrderedByNumberAndKeepTheirOwnKey) {
    // "02" keeps its key, so its own episodes are counted and listed; equal numbers keep the answer's
    // order; a season that is no list, or elements that are no records, count nothing.
    const json::object episodes = object_of(R"({
        "10": [{"id": 1}], "2": [{"id": 2}, {"id": 3}], "1": [], "x": [{"id": 4}], "02": [{"id": 5}],
        "3": {"id": 6}, "4": [7, null, {"id": 8}]
    })");
    const info::SeasonList list = info::seasons(episodes);
    // Sorting is by value, so "10" comes last, while sorting as text would put it before "2". "2"
    // stays ahead of "02" because both are 2 and it came first. Season "3" is an object and counts
    // 0; season "4" counts just its one record of three elements.
    EXPECT_EQ(season_rows(list), (std::vector<std::string>{"1=1x0", "2=2x2", "02=2x1", "3=3x0", "4=4x1", "10=10x1"}));
    // The season with key "x" is left out of the rows and reported here, without stopping the
    // others.
    EXPECT_EQ(list.invalid_keys,
              (std::vector<std::string>{"Invalid season key 'x': invalid literal for int() with base 10: 'x'"}));
}

TEST(SeriesInfo, AListOfSeasonListsReadsAsSeasonsKeyedByPosition) {
    struct Case {
        const char* episodes;
        std::optional<std::vector<std::string>> rows;  // none: no seasons at all
    };
    // An empty list is a valid answer with no seasons, while a string or null gives no map at all.
    // An element that is no list still takes up its position: "x" in second place becomes season 1
    // with 0 episodes, so the third list keeps key "2".
    const Case cases[] = {
        {R"([[{"id": 1}, {"id": 2}], [{"id": 3}]])", std::vector<std::string>{"0=0x2", "1=1x1"}},
        {R"([[], "x", [3, {"id": 4}]])", std::vector<std::string>{"0=0x0", "1=1x0", "2=2x1"}},
        {R"([])", std::vector<std::string>{}},
        {R"({"1": [{"id": 1}], "0": []})", std::vector<std::string>{"0=0x0", "1=1x1"}},
        {R"("x")", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.episodes);
        const std::optional<json::object> seasons = info::season_map(json::parse(c.episodes));
        ASSERT_EQ(seasons.has_value(), c.rows.has_value());
        // The assertion above has made both sides agree, so leaving here means that no seasons
        // were expected either.
        if (!seasons) continue;
        EXPECT_EQ(season_rows(info::seasons(*seasons)), *c.rows);
    }
    // The position's key finds the season's own episodes.
    const auto seasons = info::season_map(json::parse(R"([[{"id": "a"}], [{"id": "b"}, {"id": "c"}]])"));
    ASSERT_TRUE(seasons);
    // Key "1" is the second list, since positions count from 0.
    EXPECT_EQ(ids_of(info::sorted_episodes(seasons->at("1"))), (std::vector<std::string>{"b", "c"}));
}

TEST(SeriesInfo, EpisodesSortStablyByNumber) {
    struct Case {
        const char* season;
        std::vector<std::string> ids;
        std::optional<std::string> error;
    };
    // A missing or null number sorts as 0, so d and e come first, then 1, 2 and "10" as ten. 2.9
    // is cut to 2 and goes ahead of 3, and the equal 3 and "3" keep their order. One number that
    // cannot be read, "abc" or a list, leaves the whole season in the order of the answer and sets
    // the error. Elements that are no records are dropped, and a season that is no list gives no
    // episodes.
    const Case cases[] = {
        {R"([{"id": "a", "episode_num": "10"}, {"id": "b", "episode_num": 2}, {"id": "c", "episode_num": 1},
             {"id": "d"}, {"id": "e", "episode_num": null}])",
         {"d", "e", "c", "b", "a"}, std::nullopt},
        {R"([{"id": "a", "episode_num": 3}, {"id": "b", "episode_num": "3"}, {"id": "c", "episode_num": 2.9}])",
         {"c", "a", "b"}, std::nullopt},
        {R"([{"id": "a", "episode_num": 2}, {"id": "b", "episode_num": "abc"}, {"id": "c", "episode_num": 1}])",
         {"a", "b", "c"}, "invalid literal for int() with base 10: 'abc'"},
        {R"([{"id": "a", "episode_num": 2}, {"id": "b", "episode_num": [1]}, {"id": "c", "episode_num": 1}])",
         {"a", "b", "c"},
         "int() argument must be a string, a bytes-like object or a real number, not 'list'"},
        {R"([5, {"id": "a", "episode_num": 2}, "x", {"id": "b", "episode_num": 1}])", {"b", "a"}, std::nullopt},
        {R"({"id": "a"})", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.season);
        // Kept in a named variable because the episode list points into it.
        const json::value season = json::parse(c.season);
        const info::EpisodeList list = info::sorted_episodes(season);
        EXPECT_EQ(ids_of(list), c.ids);
        EXPECT_EQ(list.sort_error, c.error);
    }
}

TEST(SeriesInfo, EpisodeTitles) {
    // The number prefix is left out for a missing, null, empty or numeric 0 value, but the text
    // "0" is not empty and gives "0. ". Once there is a prefix, a missing title leaves just "4. ".
    // Numbers print as they came, so 4.0 stays "4.0".
    const std::pair<const char*, const char*> cases[] = {
        {R"({"episode_num": 3, "title": "Pilot"})", "3. Pilot"},
        {R"({"title": "Pilot"})", "Pilot"},
        {R"({"episode_num": "", "title": "Pilot"})", "Pilot"},
        {R"({"episode_num": 0, "title": "Pilot"})", "Pilot"},
        {R"({"episode_num": null, "title": "Pilot"})", "Pilot"},
        {R"({"episode_num": "0", "title": "Pilot"})", "0. Pilot"},
        {R"({"episode_num": 4})", "4. "},
        {R"({"episode_num": 4, "title": null})", "4. "},
        {R"({"episode_num": 4.0, "title": 7})", "4.0. 7"},
    };
    for (const auto& [episode, title] : cases) {
        SCOPED_TRACE(episode);
        EXPECT_EQ(info::episode_title(object_of(episode)), title);
    }
}

TEST(SeriesInfo, RunningTimes) {
    struct Case {
        const char* episode;
        std::string text;
        std::optional<std::string> error;
    };
    // A filled duration text wins over the seconds. Otherwise 3725 seconds are 1 hour, 2 minutes
    // and 5 seconds, "01:02:05"; 2700 seconds have no hours and give "45:00"; hours may grow past
    // two digits. Numeric 0 means unknown and gives no text, while the text "0" is read and gives
    // "00:00". 12.5 is cut to 12, but the text "12.5" is an error, as is a negative value.
    const Case cases[] = {
        {R"({"duration": "00:45:00", "duration_secs": 100})", "00:45:00", std::nullopt},
        {R"({"duration": "", "duration_secs": 3725})", "01:02:05", std::nullopt},
        {R"({"duration": null, "duration_secs": 2700})", "45:00", std::nullopt},
        {R"({"duration_secs": 59})", "00:59", std::nullopt},
        {R"({"duration_secs": 360000})", "100:00:00", std::nullopt},
        {R"({"duration_secs": "125"})", "02:05", std::nullopt},
        {R"({"duration_secs": "0"})", "00:00", std::nullopt},
        {R"({"duration_secs": 12.5})", "00:12", std::nullopt},
        {R"({"duration_secs": 0})", "", std::nullopt},
        {R"({"duration_secs": ""})", "", std::nullopt},
        {R"({"duration_secs": null})", "", std::nullopt},
        {R"({})", "", std::nullopt},
        {R"({"duration_secs": "abc"})", "", "invalid literal for int() with base 10: 'abc'"},
        {R"({"duration_secs": "12.5"})", "", "invalid literal for int() with base 10: '12.5'"},
        {R"({"duration_secs": -5})", "", "negative running time: -5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.episode);
        const info::Duration duration = info::running_time(object_of(c.episode));
        EXPECT_EQ(duration.text, c.text);
        // Text and error are checked together: where an error is expected the text is empty, and
        // an unknown time has neither.
        EXPECT_EQ(duration.error, c.error);
    }
}

TEST(SeriesInfo, PictureAddresses) {
    // The picture inside "info" comes first and "cover" second. An empty picture falls through to
    // the cover, and an "info" that is a list instead of an object is passed over.
    const std::pair<const char*, const char*> thumbnails[] = {
        {R"({"info": {"movie_image": "http://h/m.jpg"}, "cover": "http://h/c.jpg"})", "http://h/m.jpg"},
        {R"({"info": {"movie_image": ""}, "cover": "http://h/c.jpg"})", "http://h/c.jpg"},
        {R"({"info": [], "cover": "http://h/c.jpg"})", "http://h/c.jpg"},
        {R"({"info": {"movie_image": null}})", ""},
        {R"({})", ""},
    };
    for (const auto& [episode, url] : thumbnails) EXPECT_EQ(info::thumbnail_url(object_of(episode)), url) << episode;

    // Same rule one level up: "cover" first, and "stream_icon" when the cover is empty.
    const std::pair<const char*, const char*> posters[] = {
        {R"({"cover": "c", "stream_icon": "s"})", "c"},
        {R"({"cover": "", "stream_icon": "s"})", "s"},
        {R"({"cover": null})", ""},
    };
    for (const auto& [record, url] : posters) EXPECT_EQ(info::poster_url(object_of(record)), url) << record;
}

TEST(SeriesInfo, InfoTextsTakeTheirDefaultOnlyWhenMissingOrNull) {
    const json::value values = json::parse(R"({"rating": "", "genre": null, "cast": 8.5})");
    // Unlike titles and pictures, an empty string is kept here as a value of its own.
    EXPECT_EQ(info::info_text(values, "rating", "N/A"), "");
    EXPECT_EQ(info::info_text(values, "genre", "N/A"), "N/A");
    EXPECT_EQ(info::info_text(values, "plot", "-"), "-");
    EXPECT_EQ(info::info_text(values, "cast", "-"), "8.5");
    // A container that is no object has no fields, so the default is returned.
    EXPECT_EQ(info::info_text(json::parse("[1]"), "cast", "-"), "-");
}

TEST(SeriesInfo, StreamExtensionAndHistoryId) {
    // Missing, null and empty extensions all become "mp4". The id is always compared as text, so 5
    // and "5" give the same history id, and a missing or null id gives an empty one.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {R"({"id": 5, "container_extension": "mkv"})", "mkv", "5"},
        {R"({"id": "5"})", "mp4", "5"},
        {R"({"id": null, "container_extension": ""})", "mp4", ""},
        {R"({"container_extension": null})", "mp4", ""},
    };
    for (const auto& [episode, extension, id] : cases) {
        SCOPED_TRACE(episode);
        EXPECT_EQ(zelvo::browse_query::stream_extension(object_of(episode)), extension);
        EXPECT_EQ(info::history_item_id(object_of(episode)), id);
    }
}

TEST(SeriesInfo, WatchedEpisodeIsFoundByItsIdAsText) {
    using Outcome = info::EpisodeLookup::Outcome;
    // A null title marks the cases in which no episode may be returned.
    struct Case {
        const char* answer;
        const char* episode_id;
        Outcome outcome;
        const char* title;  // of the episode found
    };
    // Seasons are searched in the order of the answer, not by number: with "2" listed ahead of
    // "1", the match in season 2 wins. The id 5.0 reads as "5.0" and does not match "5", so the
    // search goes on to the next record. not_found means there were seasons to search, even if
    // empty; no_episodes means the answer has no usable "episodes" at all.
    const Case cases[] = {
        {R"({"episodes": {"1": [{"id": 4, "title": "a"}, {"id": 5, "title": "b"}]}})", "5", Outcome::found, "b"},
        {R"({"episodes": {"2": [{"id": "5", "title": "two"}], "1": [{"id": 5, "title": "one"}]}})", "5",
         Outcome::found, "two"},
        {R"({"episodes": {"1": "x", "2": [3, {"id": 5.0, "title": "f"}, {"id": 5, "title": "i"}]}})", "5",
         Outcome::found, "i"},
        {R"({"episodes": {}})", "5", Outcome::not_found, nullptr},
        {R"({"episodes": {"1": [{"title": "no id"}]}})", "5", Outcome::not_found, nullptr},
        {R"({"info": {}})", "5", Outcome::no_episodes, nullptr},
        // Seasons numbered from 0 come as a list of season lists, searched in their order.
        {R"({"episodes": [[{"id": 4, "title": "zero"}], [{"id": 5, "title": "one"}]]})", "5", Outcome::found,
         "one"},
        {R"({"episodes": [[], "x", [{"id": "5", "title": "two"}]]})", "5", Outcome::found, "two"},
        {R"({"episodes": []})", "5", Outcome::not_found, nullptr},
        {R"({"episodes": "x"})", "5", Outcome::no_episodes, nullptr},
        {R"([])", "5", Outcome::no_episodes, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The lookup returns a pointer into this value, so it has to live until the title is
        // compared.
        const json::value answer = json::parse(c.answer);
        const info::EpisodeLookup lookup = info::find_episode(answer, c.episode_id);
        EXPECT_EQ(lookup.outcome, c.outcome);
        if (c.title) {
            // Stops the test here, as the next line follows the pointer.
            ASSERT_NE(lookup.episode, nullptr);
            EXPECT_EQ(lookup.episode->at("title"), c.title);
        } else {
            EXPECT_EQ(lookup.episode, nullptr);
        }
    }
}

TEST(SeriesInfo, DisplayTitles) {
    // A record with an episode_id comes from the history, where the name may already hold the
    // title. "Show - Pilot" with the title "Pilot" is therefore left alone, while "Second" is
    // added behind it. Without a title such a record keeps its name, but a plain series record
    // still gets the trailing " - ".
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {R"({"name": "Show", "series_id": 1})", R"({"title": "Pilot"})", "Show - Pilot"},
        {R"({"name": "Show"})", R"({})", "Show - "},
        {R"({})", R"({"title": "Pilot"})", "Unknown - Pilot"},
        {R"({"name": null})", R"({"title": "Pilot"})", "Unknown - Pilot"},
        // From the history: the stored name already ends with the episode's title.
        {R"({"name": "Show - Pilot", "episode_id": "7"})", R"({"title": "Pilot"})", "Show - Pilot"},
        {R"({"name": "Show - Pilot", "episode_id": "7"})", R"({"title": "Second"})", "Show - Pilot - Second"},
        {R"({"name": "Show - Pilot", "episode_id": "7"})", R"({})", "Show - Pilot"},
    };
    for (const auto& [record, episode, title] : cases) {
        SCOPED_TRACE(std::string(record) + " " + episode);
        EXPECT_EQ(info::display_title(object_of(record), object_of(episode)), title);
    }
}

TEST(SeriesInfo, EpisodeMetadataKeysInOrder) {
    // The series_id keeps its JSON type, 12 or "12", and is null when missing; the episode_id is
    // turned into text, empty when missing. The picture follows the poster rule, with the cover
    // first.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {R"({"name": "Show", "cover": "http://c", "stream_icon": "http://s", "series_id": 12})",
         R"({"id": 501, "title": "Pilot"})",
         R"({"type":"series","name":"Show - Pilot","stream_icon":"http://c","series_id":12,"episode_id":"501"})"},
        {R"({"name": "Show", "cover": "", "stream_icon": "http://s", "series_id": "12"})", R"({"title": "T"})",
         R"({"type":"series","name":"Show - T","stream_icon":"http://s","series_id":"12","episode_id":""})"},
        {R"({"name": "Show"})", R"({"id": "9"})",
         R"({"type":"series","name":"Show - ","stream_icon":"","series_id":null,"episode_id":"9"})"},
    };
    for (const auto& [record, episode, expected] : cases) {
        SCOPED_TRACE(record);
        // Comparing the serialized text also fixes the order of the keys, which a comparison of
        // two objects would not.
        EXPECT_EQ(json::serialize(info::episode_metadata(object_of(record), object_of(episode))), expected);
    }
}

TEST(SeriesInfo, FavoriteEntryOfASeries) {
    // The series_id is copied to stream_id when there is none; a stream_id already there stays, as
    // with 3 beside series_id 12. The type is always set to series, replacing "live" in its place.
    // With neither id, no stream_id is made up.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name": "S", "series_id": 12, "cover": "c"})",
         R"({"name":"S","series_id":12,"cover":"c","stream_id":12,"type":"series"})"},
        {R"({"stream_id": 3, "type": "live", "series_id": 12})", R"({"stream_id":3,"type":"series","series_id":12})"},
        // A card of the watch history: the favourite stands for the series, not the episode.
        {R"({"type": "series", "name": "S - P", "stream_icon": "i", "series_id": 12, "episode_id": "501"})",
         R"({"type":"series","name":"S - P","stream_icon":"i","series_id":12,"stream_id":12})"},
        {R"({"name": "S"})", R"({"name":"S","type":"series"})"},
    };
    for (const auto& [record, expected] : cases) {
        SCOPED_TRACE(record);
        EXPECT_EQ(json::serialize(info::favorite_entry(object_of(record))), expected);
    }
}

TEST(SeriesInfo, SeriesFavouritesLeaveOtherKindsWithTheSameIdAlone) {
    FavoritesManager favorites;
    favorites.add_favorite(object_of(R"({"stream_id": 12, "type": "live", "name": "Channel"})"));
    favorites.add_favorite(object_of(R"({"stream_id": 13, "name": "Film"})"));
    using Kind = FavoritesManager::Kind;
    // Id 12 belongs to a live channel and 13 to an entry without type or series_id, so neither
    // counts as a series.
    EXPECT_FALSE(favorites.is_favorite(12, Kind::series));
    EXPECT_FALSE(favorites.is_favorite(13, Kind::series));

    favorites.add_favorite(info::favorite_entry(object_of(R"({"name": "Show", "series_id": 12})")), Kind::series);
    // Numbers are compared by value, so 12.0 finds 12, but the text "12" is a different id.
    EXPECT_TRUE(favorites.is_favorite(12.0, Kind::series));
    EXPECT_FALSE(favorites.is_favorite("12", Kind::series));
    // Already there: not added twice.
    favorites.add_favorite(info::favorite_entry(object_of(R"({"name": "Show", "series_id": 12})")), Kind::series);
    // Channel, film and one show; the channel shares id 12 with the show and both stay.
    EXPECT_EQ(favorites.get_favorites().size(), 3u);

    // An older entry without type counts as a series when it names one.
    favorites.add_favorite(object_of(R"({"stream_id": 14, "series_id": 14, "name": "Old"})"));
    EXPECT_TRUE(favorites.is_favorite(14, Kind::series));

    favorites.remove_favorite(12, Kind::series);
    // No series has id 13, so this must leave the film in place. The call for 12 above takes the
    // show and not the channel.
    favorites.remove_favorite(13, Kind::series);
    favorites.remove_favorite(14, Kind::series);
    EXPECT_EQ(json::serialize(favorites.get_favorites()),
              R"([{"stream_id":12,"type":"live","name":"Channel"},{"stream_id":13,"name":"Film"}])");
    // A new manager reads the list back from storage. Nothing here saves explicitly, so adding and
    // removing have to store the list themselves.
    EXPECT_EQ(json::serialize(FavoritesManager().load_favorites()), json::serialize(favorites.get_favorites()));
}
