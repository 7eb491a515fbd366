#pragma once

#include "core/database_failure.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zelvo {

class Database;

// Pieces of the catalogue logic that the live, films and series pages share; no widgets.
namespace browse_query {

// What the parental setting hides on one page ("live", "movies" or "series"): the ids, each in its
// text form (12 -> "12", null -> "None"). A setting that is not JSON, not an object, or whose entry
// for the page is not a list hides nothing. A setting that cannot be read counts as the one last read
// or written; when none is known, unknown says why, and the page lists none of its categories, as
// any of them may be hidden.
struct HiddenCategories {
    std::unordered_set<std::string> ids;
    std::optional<DatabaseFailure> unknown;
};
HiddenCategories hidden_category_ids(Database& db, const std::string& data_type);
// The same, from the setting's text.
std::unordered_set<std::string> hidden_category_ids(std::string_view setting_text, const std::string& data_type);

// What a category element of the provider's list is listed as: a bare text is its own id and name; a
// record has its category_id (null when missing) and category_name (default_name when missing or
// null). Any other element is none and is skipped.
struct CategoryEntry {
    boost::json::value id;  // storage of its own
    std::string name;
};
std::optional<CategoryEntry> category_entry(const boost::json::value& element, std::string_view default_name);

// The text a record's name reads as for search and sort: missing or null is the empty text, a number
// or a bool its text form.
std::string name_text(const boost::json::object& record);
// name_text, lower-cased with the full Unicode mapping; compare such keys as bytes (code-point order).
std::string name_key(const boost::json::object& record);

// Search reads names and the typed text alike: lower-cased, and a U+0307 (combining dot above) after
// "i" dropped, since "İ" lower-cases to "i" + U+0307, which nobody types. Sort keys keep the dot.
// search_needle folds the typed text, search_key a record's name; key_holds tells whether a name_key
// holds a needle, for a key that also serves as a sort key.
std::string search_needle(std::string_view typed);
std::string search_key(const boost::json::object& record);
bool key_holds(std::string_view key, std::string_view needle);

// What a label or painter shows of a record's member: the fallback when the key is missing or holds
// null, else the value's text form (a text as it is, 12 -> "12", true -> "True").
std::string shown_text(const boost::json::object& record, std::string_view key, std::string_view fallback = {});

// The extension of a film's or an episode's stream address: its container_extension in text form,
// "mp4" when missing, null or empty, so that no address ends in ".".
std::string stream_extension(const boost::json::object& record);

}  // namespace browse_query
}  // namespace zelvo

// ---- Films page: added-time keys, names, counts and lookups ----

namespace zelvo {
class CatalogueRecord;
namespace browse_query {

// Each key's rank among all of them, ascending, equal keys sharing one: orders that are then compared
// as small numbers.
template <typename Key>
std::vector<std::uint32_t> dense_ranks(const std::vector<Key>& keys) {
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    std::vector<std::uint32_t> ranks(keys.size());
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[order[i - 1]] < keys[order[i]]) ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

// The default sort key: int() of `added` (0 when missing, null, "" or a value int() refuses, such as
// "12.5"); a number truncated toward zero; a value beyond the 64-bit range saturates at its bound.
std::int64_t added_key(const boost::json::object& record);

// The key that picks the recently added films: `added` in its text form counts only when it is digits
// alone (so 200.0, -5, " 250 " and "12.5" count as 0). The digits come back without leading zeros ("" for
// 0 and for everything that counts as 0) and are compared by value with strict_added_less, without
// converting, so no length of digits can overflow.
std::string strict_added_key(const boost::json::object& record);
bool strict_added_less(std::string_view a, std::string_view b);

// The positions of at most `limit` records with the largest strict key, largest first; equal keys keep
// their input order. A selection, not a sort of the whole list.
std::vector<std::size_t> newest_by_strict_added(const std::vector<CatalogueRecord>& records, std::size_t limit);
// The same over keys already worked out (strict_added_key of each record).
std::vector<std::size_t> newest_by_strict_added(const std::vector<std::string>& keys, std::size_t limit);

// The films' name key: name_text with white space trimmed at both ends, lower-cased.
std::string trimmed_name_key(const boost::json::object& record);

// How many records name each category: the rule of count_by_category, over a film list.
std::unordered_map<std::string, long long> category_counts(const std::vector<CatalogueRecord>& records);

// Category id (by category_key) -> its name: a bare text names itself, a record its `category_name`
// (none when missing or null; a number or bool in its text form). Later ids replace earlier ones;
// other elements, and ids that are lists or objects, add nothing.
using CategoryNames = std::unordered_map<std::string, std::optional<std::string>>;
CategoryNames category_names(const boost::json::array& categories);

// The first record of each stream id, by its history text form (123 and "123" are one id). Built once
// per film list; the records must outlive it.
class StreamIndex {
public:
    StreamIndex() = default;
    explicit StreamIndex(const std::vector<CatalogueRecord>& records);
    // Position in the list the index was built from.
    std::optional<std::size_t> find(std::string_view item_id) const;

private:
    std::unordered_map<std::string, std::size_t> first_;
};
// Whether a history entry is of a kind ("live", ...): its `type` or its `stream_type` is that text
// (favourites have their own rule in FavoritesManager). Entries that are not objects are of no kind.
bool typed_as(const boost::json::value& entry, std::string_view kind);
bool typed_as(const boost::json::object& entry, std::string_view kind);

// How many objects of items carry each category id, keyed by category_key; ids that are missing or
// falsy (null, "", 0, false) count nowhere.
std::unordered_map<std::string, long long> count_by_category(const boost::json::array& items);

// The first object of items (its element) whose id member, in text form, is id_text; a scan for when no index
// is at hand.
const boost::json::value* first_with_text_id(const boost::json::array& items, std::string_view id_key,
                                              const std::string& id_text);

}  // namespace browse_query
}  // namespace zelvo

// ---- Series page: sorts, the name search and ids compared as text ----

#include "core/catalogue_record.h"

namespace zelvo::browse_query {

// The orders of a page's sort selector.
enum class SortMode { newest_first, name_ascending, name_descending };
// Sorts in place, stable in every mode (a descending sort keeps ties in their order); each record's
// key is worked out once. newest_first: by added_key, descending; the name modes by trimmed_name_key.
void sort_records(std::vector<CatalogueRecord>& records, SortMode mode);

// The objects of the list whose search_key contains the text's search_needle, in list order. The text
// is taken as given (not trimmed).
std::vector<CatalogueRecord> search_by_name(const CataloguePayload& owner, const boost::json::array& items,
                                            std::string_view text);
// The search_key of every element of the list, in order ("" for elements that are not objects): a
// search index worked out once per payload, off the GUI thread.
std::vector<std::string> name_keys(const boost::json::array& items);
// search_by_name with the keys of name_keys(items).
std::vector<CatalogueRecord> search_by_name(const CataloguePayload& owner, const boost::json::array& items,
                                            std::string_view text, const std::vector<std::string>& keys);

// The text a series is filed under: its category_id in text form, "None" when missing or null.
std::string series_filing_key(const boost::json::object& record);
// How many series are filed under each key, in one pass; elements that are not objects and keys
// that are empty text count nowhere.
std::unordered_map<std::string, long long> series_counts(const boost::json::array& series);
// The text id a history entry names a series by: series_id, or stream_id when series_id is missing,
// empty or zero.
std::string series_history_id(const boost::json::object& record);
// Text id (series_history_id) -> position of the first object with it, built in one pass.
std::unordered_map<std::string, std::size_t> series_id_index(const boost::json::array& series);

}  // namespace zelvo::browse_query

// ---- Films rows view and search ----

namespace zelvo::browse_query {

// The folded names (search_key) of a film list and its sort keys, worked out once per list. It only
// reads the records, so it may be built on any thread while the list's payload lives.
class NameIndex {
public:
    NameIndex() = default;
    explicit NameIndex(const std::vector<CatalogueRecord>& films);
    std::size_t size() const { return folded_.size(); }
    const std::string& folded(std::size_t position) const { return folded_[position]; }
    // Positions of the list in the order sort_records gives their films (stable: equal keys keep
    // their order in `positions`), without working out a key.
    std::vector<std::size_t> sorted(std::vector<std::size_t> positions, SortMode mode) const;

private:
    std::vector<std::string> folded_;
    // Per position, the rank of its trimmed_name_key and of its added_key among the list's (ascending;
    // equal keys share a rank): comparing ranks is comparing keys.
    std::vector<std::uint32_t> name_rank_;
    std::vector<std::uint32_t> added_rank_;
};

// Positions of the films whose folded name contains the text, folded the same way; in list order.
// With an index of the same list the names are not folded again. Every name contains the empty text.
std::vector<std::size_t> name_matches(const std::vector<CatalogueRecord>& films, const NameIndex* index,
                                      std::string_view text);

}  // namespace zelvo::browse_query
