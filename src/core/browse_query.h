#pragma once

#include "core/catalogue_record.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zelvo {

class Database;

// Pieces of the catalogue logic that the live, films and series pages share; no widgets.
namespace browse_query {

// The ids that the parental setting hides on one page ("live", "movies" or "series"), each in its
// text form (12 -> "12", null -> "None"). A setting that is not JSON, not an object, or whose entry
// for the page is not a list hides nothing. Errors of the database reach the caller.
std::unordered_set<std::string> hidden_category_ids(Database& db, const std::string& data_type);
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

// int() of the record's added (a number, or text holding a decimal integer); 0 when it is missing or
// does not convert.
std::int64_t added_key(const boost::json::object& record);
// name_text without the white space around it, lower-cased: the key of the name sorts.
std::string trimmed_name_key(const boost::json::object& record);

// The orders of a page's sort selector.
enum class SortMode { newest_first, name_ascending, name_descending };
// Sorts in place, stable in every mode (a descending sort keeps ties in their order); each record's
// key is worked out once. newest_first: by added_key, descending; the name modes by trimmed_name_key.
void sort_records(std::vector<CatalogueRecord>& records, SortMode mode);

// The objects of the list whose name_key contains the text lower-cased, in list order. The text is
// taken as given (not trimmed).
std::vector<CatalogueRecord> search_by_name(const CataloguePayload& owner, const boost::json::array& items,
                                            std::string_view text);
// The name_key of every element of the list, in order ("" for elements that are not objects): a
// search index worked out once per payload, off the GUI thread.
std::vector<std::string> name_keys(const boost::json::array& items);
// search_by_name with the keys of name_keys(items).
std::vector<CatalogueRecord> search_by_name(const CataloguePayload& owner, const boost::json::array& items,
                                            std::string_view text, const std::vector<std::string>& keys);

// --- Series page: ids are compared as text ---

// The text a series is filed under: its category_id in text form, "None" when missing or null.
std::string series_filing_key(const boost::json::object& record);
// How many series are filed under each key, in one pass; elements that are not objects and keys
// that are empty text count nowhere.
std::unordered_map<std::string, long long> series_counts(const boost::json::array& series);
// A favourite that the series page lists: type "series", or no type (missing, null or empty) and a
// series_id member.
bool is_series_favorite(const boost::json::object& entry);
// The text id a history entry names a series by: series_id, or stream_id when series_id is missing,
// empty or zero.
std::string series_history_id(const boost::json::object& record);
// Text id (series_history_id) -> position of the first object with it, built in one pass.
std::unordered_map<std::string, std::size_t> series_id_index(const boost::json::array& series);

}  // namespace browse_query
}  // namespace zelvo
