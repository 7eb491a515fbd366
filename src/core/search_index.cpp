/*
 * Walks one JSON array and builds look-up tables that hold positions into it rather than copies of
 * its elements. The constructor files names, ids and categories in a single pass, then sorts the
 * named positions and marks where equal names begin. Afterwards the look-ups only read, and the
 * pointers they give lead into the indexed array or into the index itself.
 */
#include "core/search_index.h"

#include "core/browse_query.h"
#include "core/category_id.h"
#include "utils/py_compat.h"

#include <algorithm>
#include <functional>

namespace zelvo {

std::optional<std::string> SearchIndex::folded_name(const boost::json::value& element) {
    if (const auto* object = element.if_object()) return browse_query::name_key(*object);
    if (const auto* text = element.if_string()) return py::lower(*text);
    return std::nullopt;
}

SearchIndex::SearchIndex(const boost::json::array& items, std::string_view id_key)
    : items_(&items), folded_(items.size()) {
    by_name_.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        folded_[i] = folded_name(items[i]);
        if (folded_[i]) by_name_.push_back(i);
        const auto* object = items[i].if_object();
        if (!object) continue;
        const auto* id = object->if_contains(id_key);
        // try_emplace keeps the position already stored, so the earlier of two objects with the
        // same id wins. An object without the member is filed under the text form of py::none().
        first_by_id_.try_emplace(py::str(id ? *id : py::none()), i);
        if (const auto* category = object->if_contains("category_id")) {
            if (auto key = category_key(*category)) {
                // A falsy id (null, "", 0, false) lists its records but counts nowhere.
                if (py::truthy(*category)) ++counts_[*key];
                by_category_[*key].push_back(i);
            }
        }
    }
    // Byte order of UTF-8 is code-point order.
    std::stable_sort(by_name_.begin(), by_name_.end(),
                     [&](std::size_t a, std::size_t b) { return *folded_[a] < *folded_[b]; });
    // Names a, a, b give the runs 0 and 2 and the closing 3, so run r spans name_runs_[r] up to
    // name_runs_[r + 1].
    for (std::size_t k = 0; k < by_name_.size(); ++k) {
        if (k == 0 || *folded_[by_name_[k]] != *folded_[by_name_[k - 1]]) name_runs_.push_back(k);
    }
    name_runs_.push_back(by_name_.size());
}

const std::vector<std::size_t>* SearchIndex::in_category(const std::string& key) const {
    const auto it = by_category_.find(key);
    return it == by_category_.end() ? nullptr : &it->second;
}

std::optional<std::size_t> SearchIndex::position_of(const boost::json::value* element) const {
    if (items_->empty()) return std::nullopt;
    const boost::json::value* first = items_->data();
    const boost::json::value* last = first + items_->size();
    // std::less gives a total order also over pointers into different arrays.
    if (std::less<>{}(element, first) || !std::less<>{}(element, last)) return std::nullopt;
    // The range check has to come first: subtracting pointers is defined only within one array.
    return static_cast<std::size_t>(element - first);
}

const std::string* SearchIndex::folded(std::size_t position) const {
    const auto& name = folded_[position];
    return name ? &*name : nullptr;
}

const boost::json::value* SearchIndex::first_with_id(const std::string& id_text) const {
    const auto it = first_by_id_.find(id_text);
    return it == first_by_id_.end() ? nullptr : &(*items_)[it->second];
}

}  // namespace zelvo
