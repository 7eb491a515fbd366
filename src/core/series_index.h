#pragma once

#include "core/browse_query.h"

#include <boost/json/array.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelvo {

// What the series page's counts, rows view, selections and search need of one series list, worked
// out once per payload off the GUI thread, as positions into the list: each series' search key, the
// ranks of its sort keys, the series filed under each key, the first series of each history id and
// the newest fifty. Positions only ever name objects of the list.
class SeriesIndex {
public:
    using Group = std::pair<std::string, std::vector<std::uint32_t>>;

    // series must outlive the index and stay unchanged (a catalogue payload never changes).
    explicit SeriesIndex(const boost::json::array& series);

    const boost::json::array& items() const { return *items_; }
    // browse_query::series_counts of the list.
    const std::unordered_map<std::string, long long>& counts() const { return counts_; }
    // The series of each filing key, keys in order of first appearance, each in list order.
    const std::vector<Group>& groups() const { return groups_; }
    // The group of one filing key; null when nothing is filed under it.
    const std::vector<std::uint32_t>* group(const std::string& key) const;
    // The first series whose series_history_id is that text.
    std::optional<std::uint32_t> with_history_id(const std::string& id) const;
    // The newest series by added_key, at most RECENTLY_ADDED of them; equal keys in list order.
    const std::vector<std::uint32_t>& newest() const { return newest_; }
    static constexpr std::size_t RECENTLY_ADDED = 50;
    // The series whose search key holds the needle (browse_query::search_needle), in list order.
    std::vector<std::uint32_t> matches(const std::string& needle) const;
    // browse_query::sort_records over positions: stable in every mode, without working out a key.
    void sort(std::vector<std::uint32_t>& positions, browse_query::SortMode mode) const;

private:
    const boost::json::array* items_;
    std::vector<bool> is_record_;
    std::vector<std::string> keys_;
    // Per position, the rank of its trimmed name key and of its added key (ascending; equal keys share
    // a rank): comparing ranks is comparing keys.
    std::vector<std::uint32_t> name_rank_;
    std::vector<std::uint32_t> added_rank_;
    std::unordered_map<std::string, long long> counts_;
    std::vector<Group> groups_;
    std::unordered_map<std::string, std::size_t> group_of_;
    std::unordered_map<std::string, std::uint32_t> by_history_id_;
    std::vector<std::uint32_t> newest_;
};

}  // namespace zelvo
