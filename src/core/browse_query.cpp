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

std::string name_text(const boost::json::object& record) { return shown_text(record, "name"); }

std::string name_key(const boost::json::object& record) { return py::lower(name_text(record)); }

std::string shown_text(const boost::json::object& record, std::string_view key, std::string_view fallback) {
    const auto* value = record.if_contains(key);
    if (!value || value->is_null()) return std::string(fallback);
    return py::str(*value);
}

}  // namespace zelvo::browse_query
