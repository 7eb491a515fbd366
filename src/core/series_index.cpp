/*
 * Reads each series object once, derives its keys through browse_query and keeps the results by
 * position. Sort keys are then reduced to integer ranks, from which both the newest list and
 * sort() work without touching the JSON again. The per-position vectors are as long as the list,
 * so positions index them directly; elements that are no objects keep empty slots, and is_record_
 * tells them apart.
 */
#include "core/series_index.h"

#include "utils/py_compat.h"

#include <boost/json/object.hpp>

#include <algorithm>

namespace zelvo {

SeriesIndex::SeriesIndex(const boost::json::array& series) : items_(&series) {
    const std::size_t size = series.size();
    is_record_.resize(size);
    keys_.resize(size);
    std::vector<std::string> names(size);
    std::vector<std::int64_t> added(size, 0);
    for (std::size_t i = 0; i < size; ++i) {
        const auto* record = series[i].if_object();
        if (!record) continue;
        const auto position = static_cast<std::uint32_t>(i);
        is_record_[i] = true;
        keys_[i] = browse_query::search_key(*record);
        names[i] = browse_query::trimmed_name_key(*record);
        added[i] = browse_query::added_key(*record);
        std::string key = browse_query::series_filing_key(*record);
        // A series with an empty filing key still joins a group below but is not counted.
        if (!key.empty()) ++counts_[key];
        // The map stores an index into groups_, not a pointer, because growing groups_ may move
        // its elements. try_emplace copies the key, so it can still be moved into the new group.
        auto [at, fresh] = group_of_.try_emplace(key, groups_.size());
        if (fresh) groups_.emplace_back(std::move(key), std::vector<std::uint32_t>());
        groups_[at->second].second.push_back(position);
        by_history_id_.try_emplace(browse_query::series_history_id(*record), position);
    }
    name_rank_ = browse_query::dense_ranks(names);
    added_rank_ = browse_query::dense_ranks(added);

    std::vector<std::uint32_t> records;
    records.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        if (is_record_[i]) records.push_back(static_cast<std::uint32_t>(i));
    }
    // Only the front needs ordering: of 10,000 series the newest 50 are sorted, and the resize
    // drops the unordered rest.
    const std::size_t count = std::min(RECENTLY_ADDED, records.size());
    // The position breaks ties, which makes the partial sort stable.
    std::partial_sort(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(count), records.end(),
                      [this](std::uint32_t a, std::uint32_t b) {
                          if (added_rank_[a] != added_rank_[b]) return added_rank_[a] > added_rank_[b];
                          return a < b;
                      });
    records.resize(count);
    newest_ = std::move(records);
}

const std::vector<std::uint32_t>* SeriesIndex::group(const std::string& key) const {
    const auto found = group_of_.find(key);
    return found == group_of_.end() ? nullptr : &groups_[found->second].second;
}

std::optional<std::uint32_t> SeriesIndex::with_history_id(const std::string& id) const {
    const auto found = by_history_id_.find(id);
    if (found == by_history_id_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::uint32_t> SeriesIndex::matches(const std::string& needle) const {
    std::vector<std::uint32_t> found;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        // An empty needle is found in every string, so without the is_record_ test it would also
        // return elements that are no objects.
        if (is_record_[i] && keys_[i].find(needle) != std::string::npos) found.push_back(static_cast<std::uint32_t>(i));
    }
    return found;
}

void SeriesIndex::sort(std::vector<std::uint32_t>& positions, browse_query::SortMode mode) const {
    // Each position must come from this index, as the ranks are read without a bounds check. Every
    // mode but newest_first goes by name.
    const std::vector<std::uint32_t>& ranks = mode == browse_query::SortMode::newest_first ? added_rank_ : name_rank_;
    const auto key = [&ranks](std::uint32_t position) { return ranks[position]; };
    if (mode == browse_query::SortMode::name_ascending) py::sort_asc(positions, key);
    else py::sort_desc(positions, key);
}

}  // namespace zelvo
