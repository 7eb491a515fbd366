#include "core/browse_query.h"

#include "core/category_id.h"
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

bool typed_as(const boost::json::value& entry, std::string_view kind) {
    const auto* object = entry.if_object();
    return object && typed_as(*object, kind);
}

bool typed_as(const boost::json::object& entry, std::string_view kind) {
    for (const char* key : {"type", "stream_type"}) {
        const auto* value = entry.if_contains(key);
        if (value && value->is_string() && value->get_string() == kind) return true;
    }
    return false;
}

std::unordered_map<std::string, long long> count_by_category(const boost::json::array& items) {
    std::unordered_map<std::string, long long> counts;
    for (const auto& element : items) {
        const auto* object = element.if_object();
        if (!object) continue;
        const auto* id = object->if_contains("category_id");
        if (!id || !py::truthy(*id)) continue;
        if (auto key = category_key(*id)) ++counts[*key];
    }
    return counts;
}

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
