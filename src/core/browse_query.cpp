#include "core/browse_query.h"

#include "core/database.h"
#include "utils/json_parse.h"
#include "utils/py_compat.h"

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

namespace {

// The length of the white-space character that starts text (Python's str.isspace), 0 when none.
std::size_t space_at(std::string_view text) {
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return 1;
    if (text.size() >= 2 && c == 0xC2) {
        const auto d = static_cast<unsigned char>(text[1]);
        return (d == 0x85 || d == 0xA0) ? 2 : 0;
    }
    if (text.size() >= 3 && (c == 0xE1 || c == 0xE2 || c == 0xE3)) {
        const auto d = static_cast<unsigned char>(text[1]);
        const auto e = static_cast<unsigned char>(text[2]);
        const unsigned code = ((c & 0x0Fu) << 12) | ((d & 0x3Fu) << 6) | (e & 0x3Fu);
        const bool space = code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 ||
                           code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000;
        return space ? 3 : 0;
    }
    return 0;
}

std::string_view strip(std::string_view text) {
    while (const std::size_t n = space_at(text)) text.remove_prefix(n);
    // From the back: find the last character start and test it.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const std::string_view last = text.substr(start);
        if (space_at(last) != last.size()) break;
        text.remove_suffix(last.size());
    }
    return text;
}

template <typename Key>
void sort_by_keys(std::vector<CatalogueRecord>& records, bool descending, Key key_of) {
    using KeyType = decltype(key_of(records.front()));
    std::vector<std::pair<KeyType, std::size_t>> keyed;
    keyed.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) keyed.emplace_back(key_of(records[i]), i);
    const auto key = [](const auto& pair) -> const KeyType& { return pair.first; };
    if (descending) {
        py::sort_desc(keyed, key);
    } else {
        py::sort_asc(keyed, key);
    }
    std::vector<CatalogueRecord> sorted;
    sorted.reserve(records.size());
    for (const auto& pair : keyed) sorted.push_back(std::move(records[pair.second]));
    records = std::move(sorted);
}

}  // namespace

std::int64_t added_key(const boost::json::object& record) {
    const auto* added = record.if_contains("added");
    if (!added) return 0;
    return py::to_int(*added).value_or(0);
}

std::string trimmed_name_key(const boost::json::object& record) { return py::lower(strip(name_text(record))); }

void sort_records(std::vector<CatalogueRecord>& records, SortMode mode) {
    if (records.empty()) return;
    if (mode == SortMode::newest_first) {
        sort_by_keys(records, true, [](const CatalogueRecord& r) { return added_key(r.object()); });
    } else {
        sort_by_keys(records, mode == SortMode::name_descending,
                     [](const CatalogueRecord& r) { return trimmed_name_key(r.object()); });
    }
}

std::vector<CatalogueRecord> search_by_name(const CataloguePayload& owner, const boost::json::array& items,
                                            std::string_view text) {
    const std::string needle = py::lower(text);
    std::vector<CatalogueRecord> found;
    for (const auto& element : items) {
        const auto* record = element.if_object();
        if (record && name_key(*record).find(needle) != std::string::npos) {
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
        keys.push_back(record ? name_key(*record) : std::string());
    }
    return keys;
}

std::vector<CatalogueRecord> search_by_name(const CataloguePayload& owner, const boost::json::array& items,
                                            std::string_view text, const std::vector<std::string>& keys) {
    if (keys.size() != items.size()) return search_by_name(owner, items, text);
    const std::string needle = py::lower(text);
    std::vector<CatalogueRecord> found;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (keys[i].find(needle) == std::string::npos) continue;
        if (auto handle = CatalogueRecord::of(owner, items[i])) found.push_back(std::move(*handle));
    }
    return found;
}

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
        if (!key.empty()) ++counts[std::move(key)];
    }
    return counts;
}

bool is_series_favorite(const boost::json::object& entry) {
    const auto* type = entry.if_contains("type");
    if (type && type->is_string() && type->get_string() == "series") return true;
    const bool no_type = !type || type->is_null() || (type->is_string() && type->get_string().empty());
    return no_type && entry.contains("series_id");
}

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
        if (const auto* record = series[i].if_object()) index.try_emplace(series_history_id(*record), i);
    }
    return index;
}

}  // namespace zelvo::browse_query
