#include "core/channel_set.h"

#include "core/browse_query.h"
#include "core/search_index.h"
#include "utils/py_compat.h"

#include <boost/json/object.hpp>

#include <deque>
#include <unordered_map>

namespace zelvo {

RecordList ChannelSet::search_and_sort(const CataloguePayload& payload, const SearchIndex& index,
                                       const std::string& needle, int sort_mode) const {
    const boost::json::array& items = index.items();
    const auto size = static_cast<std::uint32_t>(items.size());
    const boost::json::array* own_items = own ? &own->get_array() : nullptr;
    const bool sorting = sort_mode == 1 || sort_mode == 2;

    struct Match {
        std::uint32_t position;
        const std::string* key;
    };
    std::vector<Match> matches;
    std::deque<std::string> own_keys;
    std::vector<std::uint32_t> bare;  // catalogue positions of the bare texts taken
    // Positions rising from one to the next: the set is the catalogue's own order.
    bool in_catalogue_order = true;

    const auto consider = [&](std::uint32_t position) {
        const std::string* key = nullptr;
        const boost::json::value* element = nullptr;
        if (position < size) {
            key = index.folded(position);
            element = &items[position];
        } else if (own_items && position - size < own_items->size()) {
            element = &(*own_items)[position - size];
            if (auto name = SearchIndex::folded_name(*element)) {
                own_keys.push_back(std::move(*name));
                key = &own_keys.back();
            }
        }
        if (!key || !browse_query::key_holds(*key, needle)) return;  // neither a record nor a bare text
        if (position >= size || (!matches.empty() && position <= matches.back().position)) in_catalogue_order = false;
        if (position < size && element->is_string()) bare.push_back(position);
        matches.push_back({position, key});
    };
    switch (kind) {
    case Kind::all:
        for (std::uint32_t position = 0; position < size; ++position) consider(position);
        break;
    case Kind::category:
        if (const auto* positions = index.in_category(category_key)) {
            for (std::size_t position : *positions) consider(static_cast<std::uint32_t>(position));
        }
        break;
    case Kind::listed:
        for (std::uint32_t position : listed) consider(position);
        break;
    }

    std::vector<std::uint32_t> order;
    order.reserve(matches.size());
    if (sorting && in_catalogue_order && kind != Kind::listed) {
        // Catalogue elements in catalogue order: the index's name order restricted to the matches is
        // their stable sort, so nothing is sorted per keystroke. A listed set is a few dozen records,
        // cheaper sorted than walked against the whole catalogue.
        std::vector<char> taken(size, 0);
        for (const Match& match : matches) taken[match.position] = 1;
        const auto& by_name = index.by_name();
        const auto& runs = index.name_runs();
        const std::size_t run_count = runs.size() - 1;
        for (std::size_t r = 0; r < run_count; ++r) {
            // Descending goes by runs of equal names, each kept in its own order.
            const std::size_t run = sort_mode == 1 ? r : run_count - 1 - r;
            for (std::size_t k = runs[run]; k < runs[run + 1]; ++k) {
                if (taken[by_name[k]]) order.push_back(static_cast<std::uint32_t>(by_name[k]));
            }
        }
    } else {
        if (sorting) {
            const auto key = [](const Match& match) -> const std::string& { return *match.key; };
            if (sort_mode == 1) py::sort_asc(matches, key);
            else py::sort_desc(matches, key);
        }
        for (const Match& match : matches) order.push_back(match.position);
    }

    if (bare.empty()) return RecordList(payload, &items, own, std::move(order));
    // Bare texts become records of the list's own, after the copies the set already holds.
    auto records = std::make_shared<boost::json::value>(own_items ? boost::json::array(*own_items, {}) : boost::json::array());
    auto& array = records->get_array();
    std::unordered_map<std::uint32_t, std::uint32_t> own_position;
    for (std::uint32_t position : bare) {
        const auto& text = items[position].get_string();
        own_position.emplace(position, static_cast<std::uint32_t>(size + array.size()));
        array.push_back(boost::json::object{{"name", text}, {"stream_id", text}});
    }
    for (std::uint32_t& position : order) {
        if (const auto found = own_position.find(position); found != own_position.end()) position = found->second;
    }
    return RecordList(payload, &items, std::move(records), std::move(order));
}

}  // namespace zelvo
