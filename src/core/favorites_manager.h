#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <memory>
#include <optional>
#include <string>

namespace zelvo {

// The favourite channels, films and series of every account, in one JSON list ("favorites.json" in the
// working folder). Every holder of the same file shares one list for the whole process, so a page
// built at an earlier sign-in and the pages of the current one never overwrite each other's changes.
// The file is read when the first holder is built and written whole, atomically, at every change.
// GUI thread only.
class FavoritesManager {
public:
    explicit FavoritesManager(std::string filepath = "favorites.json");

    const std::string& filepath() const { return filepath_; }

    // The entries the file holds now; elements that are not objects are left out. Never fails.
    boost::json::array load_favorites() const;
    // Writes the whole list; a failure prints "Error saving favorites: " and the message, keeps that
    // line as last_error(), gives false, and the list keeps the change for the next save.
    bool save_favorites();
    const std::string& last_error() const { return last_error_; }

    // Appends the entry and saves, unless its stream_id (null when missing) is already a favourite.
    void add_favorite(const boost::json::object& movie_data);
    // Drops every entry with that id and saves.
    void remove_favorite(const boost::json::value& stream_id);
    // Ids are equal JSON values: numbers by value, so 12 and 12.0 match but 12 and "12" do not.
    bool is_favorite(const boost::json::value& stream_id) const;

    // The page an entry belongs to, or none: one rule for every page, so that no entry is listed on
    // two. A truthy type that names a kind decides. Without a type (missing, null, "") an older entry
    // is live by stream_type "live", else a series by a series_id member, else a film. A type that
    // names no kind leaves only stream_type "live".
    enum class Kind { live, movie, series };
    static std::optional<Kind> kind_of(const boost::json::object& entry);
    static bool is_of_kind(const boost::json::object& entry, Kind kind);
    // Elements that are not objects are of no kind.
    static bool is_of_kind(const boost::json::value& entry, Kind kind);
    // add_favorite, remove_favorite and is_favorite limited to entries of one kind, so that a channel,
    // a film and a series sharing an id never answer for, block or remove each other. The entry added
    // is expected to be of that kind. A series entry also answers to the id in its own series_id member,
    // so one stored with the record's own, other stream_id is found and removed by the series' id.
    void add_favorite(const boost::json::object& entry, Kind kind);
    void remove_favorite(const boost::json::value& stream_id, Kind kind);
    bool is_favorite(const boost::json::value& stream_id, Kind kind) const;

    // Every entry in the order of adding; valid until the next change.
    const boost::json::array& get_favorites() const;
    // Whether the emptied list was saved.
    bool clear_favorites();

private:
    struct Store;
    std::string filepath_;
    std::string last_error_;
    std::shared_ptr<Store> store_;
};

}  // namespace zelvo
