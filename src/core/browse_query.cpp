/*
 * Turns loosely typed catalogue JSON into the keys by which films and series are filtered, sorted,
 * counted and searched. Ids and names become text first, so a number and its text form can meet,
 * and missing fields get a fallback instead of an error. A search works only if needle and key
 * were folded alike, which search_needle and search_key see to. Films and series file their
 * categories by different rules, so their counters are not interchangeable. NameIndex does the
 * folding and ranking once for a film vector; later sorts and searches then pass positions in that
 * same vector.
 */
#include "core/browse_query.h"

#include "core/catalogue_record.h"
#include "core/category_id.h"
#include "core/database.h"
#include "core/watch_history.h"
#include "utils/json_parse.h"
#include "utils/py_compat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvo::browse_query {

// When unknown is set the setting was not parsed and ids is empty, so empty ids alone do not prove
// that nothing is hidden.
HiddenCategories hidden_category_ids(Database& db, const std::string& data_type) {
    std::string text;
    HiddenCategories hidden;
    hidden.unknown = try_database_read(db, "the hidden categories", [&] {
        // A setting without a value reads as an empty object, which hides nothing.
        text = db.known_setting("hidden_categories", "{}").value_or("{}");
    });
    if (!hidden.unknown) hidden.ids = hidden_category_ids(text, data_type);
    return hidden;
}

// Expects an object that maps a data type to a list of ids: {"a":[5,"7"]} asked for "a" gives "5"
// and "7". Broken JSON, another shape or an absent type gives the empty set, not an exception.
std::unordered_set<std::string> hidden_category_ids(std::string_view setting_text, const std::string& data_type) {
    std::unordered_set<std::string> ids;
    boost::json::value setting;
    try {
        setting = json_parse::parse(setting_text);
    } catch (const std::exception&) {
        return ids;
    }
    const auto* object = setting.if_object();
    if (!object) return ids;
    const auto* list = object->if_contains(data_type);
    if (!list || !list->is_array()) return ids;
    for (const auto& element : list->get_array()) ids.insert(py::str(element));
    return ids;
}

// A bare text serves as both id and name, an object is read by its two fields, and anything else
// gives nullopt. Ids are copied onto the default memory resource, so an entry can outlive the
// payload and does not hold on to its arena.
std::optional<CategoryEntry> category_entry(const boost::json::value& element, std::string_view default_name) {
    if (const auto* text = element.if_string()) {
        return CategoryEntry{boost::json::value(*text, boost::json::storage_ptr()), std::string(*text)};
    }
    const auto* record = element.if_object();
    if (!record) return std::nullopt;
    CategoryEntry entry;
    if (const auto* id = record->if_contains("category_id")) entry.id = boost::json::value(*id, boost::json::storage_ptr());
    const auto* name = record->if_contains("category_name");
    // The default stands in for a missing or null name, but not for an empty one.
    entry.name = (!name || name->is_null()) ? std::string(default_name) : py::str(*name);
    return entry;
}

std::string name_text(const boost::json::object& record) { return shown_text(record, "name"); }

// White space around the name is kept here; sorting by name goes through trimmed_name_key instead.
std::string name_key(const boost::json::object& record) { return py::lower(name_text(record)); }

namespace {

constexpr std::string_view DOT_AFTER_I = "i\xCC\x87";

// Erases the two bytes of the dot and keeps the i, then looks on from just behind it.
std::string without_dot_after_i(std::string text) {
    for (std::size_t at = text.find(DOT_AFTER_I); at != std::string::npos; at = text.find(DOT_AFTER_I, at + 1))
        text.erase(at + 1, 2);
    return text;
}

}  // namespace

// Typed white space is kept and has to match. An empty text gives an empty needle, which is found
// in any key.
std::string search_needle(std::string_view typed) { return without_dot_after_i(py::lower(typed)); }

std::string search_key(const boost::json::object& record) { return without_dot_after_i(name_key(record)); }

// Takes a key that is lower-cased but may still hold the dot; the needle must come from
// search_needle, as it is compared unchanged.
bool key_holds(std::string_view key, std::string_view needle) {
    // Almost no name has the dot: only those are copied. Looked for by its own bytes, which are rare,
    // where an "i" first would stop at every "i".
    if (key.find(DOT_AFTER_I.substr(1)) == std::string_view::npos) return key.find(needle) != std::string_view::npos;
    return without_dot_after_i(std::string(key)).find(needle) != std::string::npos;
}

// Missing and null give the fallback. Other values are shown as they are, so a 0 reads "0".
std::string shown_text(const boost::json::object& record, std::string_view key, std::string_view fallback) {
    const auto* value = record.if_contains(key);
    if (!value || value->is_null()) return std::string(fallback);
    return py::str(*value);
}

std::string stream_extension(const boost::json::object& record) {
    std::string extension = shown_text(record, "container_extension");
    return extension.empty() ? std::string("mp4") : extension;
}

}  // namespace zelvo::browse_query

// ---- Films page ----

namespace zelvo::browse_query {
namespace {

const boost::json::value* member(const boost::json::object& record, std::string_view key) {
    return record.if_contains(key);
}

// int() of a text that is a whole number too large for 64 bits: its sign, else none.
std::optional<int> sign_of_huge_integer_text(std::string_view text) {
    // Accepts what int() takes in Python: outer white space, one sign, and digits with single
    // underscores between them. " -1_000" gives -1, while "1__0" and "_1" give none. Size is not
    // looked at, so the caller must have tried py::to_int first.
    text = py::strip(text);
    int sign = 1;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
    char previous = 0;
    for (char c : text) {
        if (c == '_' ? previous == '_' : (c < '0' || c > '9')) return std::nullopt;
        previous = c;
    }
    return sign;
}

}  // namespace

// Values that py::to_int cannot give are clamped rather than dropped, so they still sort at the
// right end: twenty nines as text give the maximum, with a minus the minimum. A missing field or
// plain words count as 0.
std::int64_t added_key(const boost::json::object& record) {
    const auto* added = member(record, "added");
    if (!added) return 0;
    if (const auto number = py::to_int(*added)) return *number;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    switch (added->kind()) {
        case boost::json::kind::uint64: return max;
        case boost::json::kind::double_: {
            const double d = added->get_double();
            // NaN is greater than nothing, so without this line it would fall through to the
            // minimum.
            if (std::isnan(d)) return 0;
            return d > 0 ? max : min;
        }
        case boost::json::kind::string:
            if (const auto sign = sign_of_huge_integer_text(added->get_string())) return *sign > 0 ? max : min;
            return 0;
        default: return 0;
    }
}

// Gives the digits without leading zeros, as text, so no length can overflow. "0017" becomes "17";
// "-5", "1.5" and " 17" become empty, which sorts as oldest.
std::string strict_added_key(const boost::json::object& record) {
    const auto* added = member(record, "added");
    if (!added) return {};
    std::string text;
    switch (added->kind()) {
        case boost::json::kind::string: text = std::string(added->get_string()); break;
        case boost::json::kind::int64:
        case boost::json::kind::uint64: text = py::str(*added); break;
        default: return {};  // floats, bools, null and containers never read as digits alone
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
    const auto first = text.find_first_not_of('0');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Compares as numbers, and relies on keys having no leading zeros: the shorter one is then the
// smaller, so "9" comes before "10". Equal lengths compare digit by digit.
bool strict_added_less(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::vector<std::size_t> newest_by_strict_added(const std::vector<CatalogueRecord>& records, std::size_t limit) {
    std::vector<std::string> keys;
    keys.reserve(records.size());
    for (const CatalogueRecord& record : records) keys.push_back(strict_added_key(record.object()));
    return newest_by_strict_added(keys, limit);
}

// Returns positions, newest first, and at most limit of them. Keys "5", "", "12", "5" with limit 3
// give 2, 0, 3.
std::vector<std::size_t> newest_by_strict_added(const std::vector<std::string>& keys, std::size_t limit) {
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Keeps the middle iterator of the partial sort within the range when limit is larger than the
    // list.
    const std::size_t count = std::min(limit, order.size());
    // The position breaks ties, which makes the partial sort stable.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(),
                      [&](std::size_t a, std::size_t b) {
                          // The arguments are swapped on purpose: a goes first when b is the
                          // older.
                          if (strict_added_less(keys[b], keys[a])) return true;
                          if (strict_added_less(keys[a], keys[b])) return false;
                          return a < b;
                      });
    order.resize(count);
    return order;
}

std::string trimmed_name_key(const boost::json::object& record) {
    const std::string name = name_text(record);
    // NameIndex folds first and trims second; the two must keep giving the same key, or indexed
    // and direct sorting would differ.
    return py::lower(py::strip(name));
}

namespace {

// Counts one item under its category: a missing or falsy category_id counts nowhere.
void count_category(std::unordered_map<std::string, long long>& counts, const boost::json::object& item) {
    const auto* id = item.if_contains("category_id");
    if (!id || !py::truthy(*id)) return;
    if (auto key = category_key(*id)) ++counts[std::move(*key)];
}

}  // namespace

std::unordered_map<std::string, long long> category_counts(const std::vector<CatalogueRecord>& records) {
    std::unordered_map<std::string, long long> counts;
    for (const CatalogueRecord& record : records) count_category(counts, record.object());
    return counts;
}

bool typed_as(const boost::json::value& entry, std::string_view kind) {
    const auto* object = entry.if_object();
    return object && typed_as(*object, kind);
}

// A mismatch under "type" does not end the search, so an entry also passes on its "stream_type"
// alone. The comparison is exact, case included.
bool typed_as(const boost::json::object& entry, std::string_view kind) {
    for (const char* key : {"type", "stream_type"}) {
        const auto* value = entry.if_contains(key);
        if (value && value->is_string() && value->get_string() == kind) return true;
    }
    return false;
}

// Counts by the rule of category_counts, but raw array elements may be something other than
// objects, and those are skipped.
std::unordered_map<std::string, long long> count_by_category(const boost::json::array& items) {
    std::unordered_map<std::string, long long> counts;
    for (const auto& element : items) {
        if (const auto* object = element.if_object()) count_category(counts, *object);
    }
    return counts;
}

CategoryNames category_names(const boost::json::array& categories) {
    CategoryNames names;
    for (const auto& element : categories) {
        if (const auto* text = element.if_string()) {
            names[*category_key(element)] = std::string(*text);
            continue;
        }
        const auto* record = element.if_object();
        if (!record) continue;
        const auto* id = record->if_contains("category_id");
        // A record without an id is filed as if its id were null.
        const auto key = id ? category_key(*id) : category_key(py::none());
        if (!key) continue;
        const auto* name = record->if_contains("category_name");
        // A nameless category is still entered, with nullopt, so it can be told from an unknown
        // one. When an id comes twice the later name wins.
        names[*key] = (!name || name->is_null()) ? std::nullopt : std::optional<std::string>(py::str(*name));
    }
    return names;
}

// Holds positions, not records, so it fits only this vector in this order and must be rebuilt
// after a sort. When two films share an id, try_emplace keeps the first.
StreamIndex::StreamIndex(const std::vector<CatalogueRecord>& records) {
    first_.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A film without an id has nothing a history entry could name.
        if (const auto* id = records[i]->if_contains("stream_id")) first_.try_emplace(history_item_id(*id), i);
    }
}

std::optional<std::size_t> StreamIndex::find(std::string_view item_id) const {
    const auto found = first_.find(std::string(item_id));
    if (found == first_.end()) return std::nullopt;
    return found->second;
}

// Scans in order and returns a pointer into items, valid only while that array lives unchanged. An
// element without the id is compared as Python's None would be.
const boost::json::value* first_with_text_id(const boost::json::array& items, std::string_view id_key,
                                              const std::string& id_text) {
    for (const auto& element : items) {
        const auto* object = element.if_object();
        if (!object) continue;
        const auto* id = object->if_contains(id_key);
        if (py::str(id ? *id : py::none()) == id_text) return &element;
    }
    return nullptr;
}

}  // namespace zelvo::browse_query

// ---- Series page ----

namespace zelvo::browse_query {
namespace {

template <typename Key>
void sort_by_keys(std::vector<CatalogueRecord>& records, bool descending, Key key_of) {
    using KeyType = decltype(key_of(records.front()));
    // Keys are worked out once per record instead of in each comparison, and paired with the
    // position the record came from.
    std::vector<std::pair<KeyType, std::size_t>> keyed;
    keyed.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) keyed.emplace_back(key_of(records[i]), i);
    // Hands out the key by reference, which spares copying a name at each comparison.
    const auto key = [](const auto& pair) -> const KeyType& { return pair.first; };
    if (descending) {
        py::sort_desc(keyed, key);
    } else {
        py::sort_asc(keyed, key);
    }
    std::vector<CatalogueRecord> sorted;
    sorted.reserve(records.size());
    // A position occurs once in keyed, so no record is moved from twice.
    for (const auto& pair : keyed) sorted.push_back(std::move(records[pair.second]));
    records = std::move(sorted);
}

}  // namespace

void sort_records(std::vector<CatalogueRecord>& records, SortMode mode) {
    if (records.empty()) return;
    if (mode == SortMode::newest_first) {
        sort_by_keys(records, true, [](const CatalogueRecord& r) { return added_key(r.object()); });
    } else {
        // Both name orders share this branch, and the flag picks the direction.
        sort_by_keys(records, mode == SortMode::name_descending,
                     [](const CatalogueRecord& r) { return trimmed_name_key(r.object()); });
    }
}

// Folds each name anew on each call; the overload with keys avoids that for repeated searches. An
// empty needle matches each object in the list.
std::vector<CatalogueRecord> search_by_name(const CataloguePayload& owner, const boost::json::array& items,
                                            std::string_view text) {
    const std::string needle = search_needle(text);
    std::vector<CatalogueRecord> found;
    for (const auto& element : items) {
        const auto* record = element.if_object();
        if (record && search_key(*record).find(needle) != std::string::npos) {
            if (auto handle = CatalogueRecord::of(owner, element)) found.push_back(std::move(*handle));
        }
    }
    return found;
}

std::vector<std::string> name_keys(const boost::json::array& items) {
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (const auto& element : items) {
        const auto* record = element.if_object();
        // A non-object still gets a key, an empty one, so that keys[i] goes on belonging to
        // items[i].
        keys.push_back(record ? search_key(*record) : std::string());
    }
    return keys;
}

std::vector<CatalogueRecord> search_by_name(const CataloguePayload& owner, const boost::json::array& items,
                                            std::string_view text, const std::vector<std::string>& keys) {
    // Keys of another length cannot belong to these items, so the names are folded here instead.
    // Just the length is compared: the caller must pass keys made from this same list.
    if (keys.size() != items.size()) return search_by_name(owner, items, text);
    const std::string needle = search_needle(text);
    std::vector<CatalogueRecord> found;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // With an empty needle the empty key of a non-object matches as well, and
        // CatalogueRecord::of then decides whether it gives a record.
        if (keys[i].find(needle) == std::string::npos) continue;
        if (auto handle = CatalogueRecord::of(owner, items[i])) found.push_back(std::move(*handle));
    }
    return found;
}

// Unlike the film rule, falsy ids are kept: a 0 is filed under "0", and a missing id under "None".
std::string series_filing_key(const boost::json::object& record) {
    const auto* id = record.if_contains("category_id");
    return id ? py::str(*id) : std::string("None");
}

std::unordered_map<std::string, long long> series_counts(const boost::json::array& series) {
    std::unordered_map<std::string, long long> counts;
    for (const auto& element : series) {
        const auto* record = element.if_object();
        if (!record) continue;
        std::string key = series_filing_key(*record);
        // An empty text is the one key left uncounted.
        if (!key.empty()) ++counts[std::move(key)];
    }
    return counts;
}

// Falls back to stream_id when series_id is missing or falsy: series_id 0 with stream_id 42 gives
// "42". Series with neither field share the id "None".
std::string series_history_id(const boost::json::object& record) {
    const auto* series_id = record.if_contains("series_id");
    if (series_id && py::truthy(*series_id)) return py::str(*series_id);
    const auto* stream_id = record.if_contains("stream_id");
    return stream_id ? py::str(*stream_id) : std::string("None");
}

std::unordered_map<std::string, std::size_t> series_id_index(const boost::json::array& series) {
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(series.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
        // The first series with an id keeps it; later duplicates are not reachable through the
        // index.
        if (const auto* record = series[i].if_object()) index.try_emplace(series_history_id(*record), i);
    }
    return index;
}

}  // namespace zelvo::browse_query

// ---- Films rows view and search ----

namespace zelvo::browse_query {

// The names are used in two forms, so the order of steps matters: lower-cased names give the
// ranks, and are then rewritten in place as search keys.
NameIndex::NameIndex(const std::vector<CatalogueRecord>& films) {
    folded_.reserve(films.size());
    std::vector<std::int64_t> added;
    added.reserve(films.size());
    for (const CatalogueRecord& film : films) {
        folded_.push_back(name_key(film.object()));
        added.push_back(added_key(film.object()));
    }
    // Trimming after folding gives trimmed_name_key: case mapping neither makes nor takes white space.
    std::vector<std::string_view> trimmed;
    // These views point into folded_, so it must not change until the name ranks are made.
    trimmed.reserve(folded_.size());
    for (const std::string& name : folded_) trimmed.push_back(py::strip(name));
    name_rank_ = dense_ranks(trimmed);
    added_rank_ = dense_ranks(added);
    // Sorted by the name keys; searched by the search keys from here on.
    for (std::string& name : folded_) name = without_dot_after_i(std::move(name));
}

// Ranks stand in for the names and dates, so a sort compares small integers. Each position must be
// one of the indexed films. With added values 50, 90 and 70, newest_first turns 0, 1, 2 into 1, 2,
// 0.
std::vector<std::size_t> NameIndex::sorted(std::vector<std::size_t> positions, SortMode mode) const {
    const std::vector<std::uint32_t>& ranks = mode == SortMode::newest_first ? added_rank_ : name_rank_;
    const auto key = [&ranks](std::size_t position) { return ranks[position]; };
    if (mode == SortMode::name_ascending) {
        // The other two modes both run downwards and differ only in the ranks chosen above.
        py::sort_asc(positions, key);
    } else {
        py::sort_desc(positions, key);
    }
    return positions;
}

// Gives positions in ascending order, ready for NameIndex::sorted. The index may be null.
std::vector<std::size_t> name_matches(const std::vector<CatalogueRecord>& films, const NameIndex* index,
                                      std::string_view text) {
    const std::string needle = search_needle(text);
    std::vector<std::size_t> found;
    // An index of another size was built from another list, so the names are folded on the spot.
    // Both ways compare search keys and find the same films, provided the index was made from this
    // vector.
    const bool indexed = index && index->size() == films.size();
    for (std::size_t i = 0; i < films.size(); ++i) {
        const bool hit = indexed ? index->folded(i).find(needle) != std::string::npos
                                 : search_key(films[i].object()).find(needle) != std::string::npos;
        if (hit) found.push_back(i);
    }
    return found;
}

}  // namespace zelvo::browse_query
