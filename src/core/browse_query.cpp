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

std::unordered_set<std::string> hidden_category_ids(Database& db, const std::string& data_type) {
    const std::string text = db.get_setting("hidden_categories", "{}").value_or("{}");
    return hidden_category_ids(text, data_type);
}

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

std::optional<CategoryEntry> category_entry(const boost::json::value& element, std::string_view default_name) {
    if (const auto* text = element.if_string()) {
        return CategoryEntry{boost::json::value(*text, boost::json::storage_ptr()), std::string(*text)};
    }
    const auto* record = element.if_object();
    if (!record) return std::nullopt;
    CategoryEntry entry;
    if (const auto* id = record->if_contains("category_id")) entry.id = boost::json::value(*id, boost::json::storage_ptr());
    const auto* name = record->if_contains("category_name");
    entry.name = (!name || name->is_null()) ? std::string(default_name) : py::str(*name);
    return entry;
}

std::string name_text(const boost::json::object& record) {
    const auto* name = record.if_contains("name");
    if (!name || name->is_null()) return {};
    return py::str(*name);
}

std::string name_key(const boost::json::object& record) { return py::lower(name_text(record)); }

}  // namespace zelvo::browse_query

// ---- Films page ----

namespace zelvo::browse_query {
namespace {

const boost::json::value* member(const boost::json::object& record, std::string_view key) {
    return record.if_contains(key);
}

// int() of a text that is a whole number too large for 64 bits: its sign, else none.
std::optional<int> sign_of_huge_integer_text(std::string_view text) {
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
            if (std::isnan(d)) return 0;
            return d > 0 ? max : min;
        }
        case boost::json::kind::string:
            if (const auto sign = sign_of_huge_integer_text(added->get_string())) return *sign > 0 ? max : min;
            return 0;
        default: return 0;
    }
}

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

std::vector<std::size_t> newest_by_strict_added(const std::vector<std::string>& keys, std::size_t limit) {
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t count = std::min(limit, order.size());
    // The position breaks ties, which makes the partial sort stable.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(),
                      [&](std::size_t a, std::size_t b) {
                          if (strict_added_less(keys[b], keys[a])) return true;
                          if (strict_added_less(keys[a], keys[b])) return false;
                          return a < b;
                      });
    order.resize(count);
    return order;
}

FilmListKeys::FilmListKeys(const std::vector<CatalogueRecord>& films) {
    strict_added_.reserve(films.size());
    category_ids_.reserve(films.size());
    for (const CatalogueRecord& film : films) {
        strict_added_.push_back(strict_added_key(film.object()));
        category_ids_.push_back(film->if_contains("category_id"));
    }
}

std::vector<std::size_t> FilmListKeys::newest(std::size_t limit) const { return newest_by_strict_added(strict_added_, limit); }

std::vector<std::size_t> FilmListKeys::of_category(const boost::json::value& id) const {
    std::vector<std::size_t> positions;
    if (!category_key(id)) return positions;
    for (std::size_t i = 0; i < category_ids_.size(); ++i) {
        if (category_ids_[i] && py::equals(*category_ids_[i], id)) positions.push_back(i);
    }
    return positions;
}

std::string trimmed_name_key(const boost::json::object& record) {
    const std::string name = name_text(record);
    return py::lower(py::strip(name));
}

bool is_film_favourite(const boost::json::value& entry) {
    const auto* record = entry.if_object();
    if (!record) return false;
    const auto* type = record->if_contains("type");
    if (type && py::truthy(*type)) return py::equals(*type, boost::json::value("movie"));
    if (record->contains("series_id")) return false;
    const auto* stream_type = record->if_contains("stream_type");
    return !stream_type || !py::equals(*stream_type, boost::json::value("live"));
}

std::unordered_map<std::string, long long> category_counts(const std::vector<CatalogueRecord>& records) {
    std::unordered_map<std::string, long long> counts;
    for (const CatalogueRecord& record : records) {
        const auto* id = record->if_contains("category_id");
        if (!id || !py::truthy(*id)) continue;
        if (auto key = category_key(*id)) ++counts[std::move(*key)];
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
        const auto key = id ? category_key(*id) : category_key(py::none());
        if (!key) continue;
        const auto* name = record->if_contains("category_name");
        names[*key] = (!name || name->is_null()) ? std::nullopt : std::optional<std::string>(py::str(*name));
    }
    return names;
}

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

}  // namespace zelvo::browse_query
