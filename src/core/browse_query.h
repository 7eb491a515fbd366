#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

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

// Whether a favourite or history entry is of a kind ("live", ...): its `type` or its `stream_type`
// is that text. Entries that are not objects are of no kind.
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
