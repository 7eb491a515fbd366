/*
 * Holds the user's entries in memory and rewrites the whole file after each change. Managers whose
 * paths give the same store key work on one shared Store, so a change made through one shows in
 * the others. Loading keeps just the objects and notes whether something was left out; that note
 * makes the next save move the old file aside before writing. The lookups compare ids as JSON
 * values, either over the whole list or within one kind, and the kind is worked out from the
 * entry's own members.
 */
#include "core/favorites_manager.h"

#include "utils/py_compat.h"

#include "core/save_failures.h"
#include "core/store_file.h"
#include "utils/json_text.h"
#include "utils/logger.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace zelvo {

// The path is the store key, not the string the caller gave, so messages and file access agree for
// all holders.
struct FavoritesManager::Store {
    std::string path;
    boost::json::array favorites;
    // The file on disk held something the list does not (bad JSON, a wrong shape, entries that are no
    // objects): it is moved aside before the first save replaces it.
    bool set_aside_pending = false;
};

namespace {

struct Loaded {
    boost::json::array favorites;
    bool incomplete = false;
};

// A read failure is silent: the file stays as it is until the first change.
Loaded load_file(const std::string& path) {
    Loaded loaded;
    store_file::ReadResult read = store_file::read_json(path);
    // No file is a complete load of nothing, so the first save has nothing to set aside.
    if (!read.exists) return loaded;
    if (!read.value || !read.value->is_array()) {
        loaded.incomplete = true;
        return loaded;
    }
    // Objects are moved out of the read result. A file holding [{"stream_id": 1}, 5] gives one
    // entry and an incomplete load.
    for (boost::json::value& element : read.value->get_array()) {
        if (element.is_object()) loaded.favorites.push_back(std::move(element));
        else loaded.incomplete = true;
    }
    return loaded;
}

// The result refers into the entry or to the static null, so it lasts no longer than the entry. An
// entry without a stream_id and one with a null stream_id look the same to the callers.
const boost::json::value& id_of(const boost::json::value& entry) {
    static const boost::json::value null_id;
    if (const boost::json::object* object = entry.if_object()) {
        if (const boost::json::value* id = object->if_contains("stream_id")) return *id;
    }
    return null_id;
}

// An entry of the kind with that id. A series entry added with the record's own stream_id, other than
// its series_id, still has to be found by the series' id, or it could never be removed.
bool is_entry_of(const boost::json::value& entry, const boost::json::value& id, FavoritesManager::Kind kind) {
    // Goes first because it also rejects elements that are not objects, which get_object() below
    // relies on.
    if (!FavoritesManager::is_of_kind(entry, kind)) return false;
    if (py::equals(id_of(entry), id)) return true;
    // With type "series", stream_id 7 and series_id 42, the entry answers to both 7 and 42; a film
    // with the same members answers to 7 alone.
    if (kind != FavoritesManager::Kind::series) return false;
    const boost::json::value* series_id = entry.get_object().if_contains("series_id");
    return series_id && py::equals(*series_id, id);
}

}  // namespace

FavoritesManager::FavoritesManager(std::string filepath) : filepath_(std::move(filepath)) {
    const std::string key = store_file::store_key(filepath_);
    store_ = store_file::shared_store<Store>(key, [&] {
        auto store = std::make_shared<Store>();
        store->path = key;
        Loaded loaded = load_file(key);
        store->favorites = std::move(loaded.favorites);
        store->set_aside_pending = loaded.incomplete;
        return store;
    });
}

// Reads the disk again and leaves the shared list untouched, so the result can differ from
// get_favorites() after a failed save.
boost::json::array FavoritesManager::load_favorites() const { return load_file(store_->path).favorites; }

bool FavoritesManager::save_favorites() {
    // Returns false so that each failing step can leave with one return. The message stays in
    // last_error_ after a later save succeeds.
    const auto failed = [this](const std::string& reason) {
        last_error_ = "Error saving favorites: " + store_->path + ": " + reason;
        ZPRINT_LOGGED("core.favorites", last_error_);
        SaveFailures::instance().report(UserStore::favorites, QString::fromStdString(store_->path),
                                        QString::fromStdString(reason));
        return false;
    };
    // The old file must be out of the way before the write replaces it. If moving it fails,
    // nothing is written and the flag stays set, so the next save tries again.
    if (store_->set_aside_pending) {
        if (auto error = store_file::set_aside(store_->path)) return failed(*error);
        store_->set_aside_pending = false;
    }
    const std::string text = json_text::dump(store_->favorites, json_text::Style{.indent = 4, .ensure_ascii = true});
    if (auto error = store_file::write_atomically(store_->path, text)) return failed(*error);
    return true;
}

void FavoritesManager::add_favorite(const boost::json::object& movie_data) {
    const boost::json::value* id = movie_data.if_contains("stream_id");
    // A missing id counts as null, so a second entry without an id is taken for a repeat of the
    // first.
    if (is_favorite(id ? *id : boost::json::value())) return;
    store_->favorites.push_back(movie_data);
    save_favorites();
}

void FavoritesManager::remove_favorite(const boost::json::value& stream_id) {
    const boost::json::value id = stream_id;  // the caller may pass the id of a stored entry
    boost::json::array& favorites = store_->favorites;
    // remove_if shifts entries while it compares, so a reference into the list could change its
    // value halfway; hence the copy above.
    favorites.erase(std::remove_if(favorites.begin(), favorites.end(),
                                   [&](const boost::json::value& entry) { return py::equals(id_of(entry), id); }),
                    favorites.end());
    save_favorites();
}

bool FavoritesManager::is_favorite(const boost::json::value& stream_id) const {
    for (const boost::json::value& entry : store_->favorites) {
        if (py::equals(id_of(entry), stream_id)) return true;
    }
    return false;
}

// With type "other", an entry is live if its stream_type is "live" and of no kind otherwise, even
// with a series_id. With type "" and a series_id it is a series, unless stream_type is "live".
std::optional<FavoritesManager::Kind> FavoritesManager::kind_of(const boost::json::object& entry) {
    const auto is_text = [](const boost::json::value* value, std::string_view text) {
        return value && value->is_string() && value->get_string() == text;
    };
    const bool live_stream = is_text(entry.if_contains("stream_type"), "live");
    const boost::json::value* type = entry.if_contains("type");
    if (type && py::truthy(*type)) {
        if (is_text(type, "live")) return Kind::live;
        if (is_text(type, "movie")) return Kind::movie;
        if (is_text(type, "series")) return Kind::series;
        if (live_stream) return Kind::live;
        return std::nullopt;
    }
    if (live_stream) return Kind::live;
    if (entry.contains("series_id")) return Kind::series;
    return Kind::movie;
}

// An empty optional equals no kind, so an entry without a kind fails for each of them.
bool FavoritesManager::is_of_kind(const boost::json::object& entry, Kind kind) { return kind_of(entry) == kind; }

bool FavoritesManager::is_of_kind(const boost::json::value& entry, Kind kind) {
    const boost::json::object* object = entry.if_object();
    return object && is_of_kind(*object, kind);
}

void FavoritesManager::add_favorite(const boost::json::object& entry, Kind kind) {
    const boost::json::value* id = entry.if_contains("stream_id");
    if (is_favorite(id ? *id : boost::json::value(), kind)) return;
    store_->favorites.push_back(entry);
    save_favorites();
}

void FavoritesManager::remove_favorite(const boost::json::value& stream_id, Kind kind) {
    const boost::json::value id = stream_id;  // the caller may pass the id of a stored entry
    boost::json::array& favorites = store_->favorites;
    favorites.erase(std::remove_if(favorites.begin(), favorites.end(),
                                   [&](const boost::json::value& entry) { return is_entry_of(entry, id, kind); }),
                    favorites.end());
    // Saves even when no entry matched.
    save_favorites();
}

bool FavoritesManager::is_favorite(const boost::json::value& stream_id, Kind kind) const {
    for (const boost::json::value& entry : store_->favorites) {
        if (is_entry_of(entry, stream_id, kind)) return true;
    }
    return false;
}

const boost::json::array& FavoritesManager::get_favorites() const { return store_->favorites; }

bool FavoritesManager::clear_favorites() {
    store_->favorites.clear();
    return save_favorites();
}

}  // namespace zelvo
