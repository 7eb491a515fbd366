#pragma once

#include "core/browse_query.h"
#include "core/catalogue_payload.h"
#include "core/catalogue_record.h"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelvo {

// What the films page works out of one film list, once, so that no choice, sort or keystroke walks
// the whole list on the GUI thread again: the films as record handles, their counts per category,
// the most recently added, the first film of each stream id, and every film set the page shows (all
// films, each category's, a search's) in each order of the sort box, as positions in films(). It
// only reads the payload, which the records keep alive, and never changes once built: it is built
// on a pool and read from any thread.
class FilmCatalogue {
public:
    using Positions = std::vector<std::uint32_t>;
    // How many films RECENTLY ADDED lists at most.
    static constexpr std::size_t RECENTLY_ADDED = 30;

    // No films.
    FilmCatalogue();
    // The objects of streams (a list inside payload), in order; the other elements only count in total().
    FilmCatalogue(const CataloguePayload& payload, const boost::json::array& streams);

    const std::vector<CatalogueRecord>& films() const { return films_; }
    // Every element of the list, objects or not.
    std::size_t total() const { return total_; }
    // browse_query::category_counts of the films.
    const std::unordered_map<std::string, long long>& counts() const { return counts_; }
    // The newest films by the strict added key (browse_query::newest_by_strict_added), at most
    // RECENTLY_ADDED, newest first.
    const Positions& recently_added() const { return recently_added_; }
    // The first film with this history id (the text form of its stream_id).
    std::optional<std::size_t> find_stream(std::string_view item_id) const { return streams_.find(item_id); }

    // All films, in the order sort_records gives them in this mode.
    const Positions& in_order(browse_query::SortMode mode) const;
    // The films filed under a category_key of their category_id, a missing id filed as null, in the
    // mode's order: the groups of the rows view. Empty for a key no film has.
    const Positions& filed_under(const std::string& key, browse_query::SortMode mode) const;
    // The films whose category_id is present and equals the id (plain equality), in the mode's
    // order; none for an id that is a list or an object.
    const Positions& in_category(const boost::json::value& id, browse_query::SortMode mode) const;
    // The films whose folded name holds the text folded the same way (browse_query::name_matches),
    // in the mode's order. A pass over every name: for a pool, not for the GUI thread.
    Positions name_matches(std::string_view text, browse_query::SortMode mode) const;

private:
    static std::size_t slot(browse_query::SortMode mode) { return static_cast<std::size_t>(mode); }

    std::vector<CatalogueRecord> films_;
    std::size_t total_ = 0;
    std::unordered_map<std::string, long long> counts_;
    Positions recently_added_;
    browse_query::StreamIndex streams_;
    browse_query::NameIndex names_;
    std::array<Positions, 3> orders_;
    // Per category key of a present category_id, its films in each order.
    std::unordered_map<std::string, std::array<Positions, 3>> groups_;
    // The films whose category_id is null or missing, which the rows view files together.
    std::array<Positions, 3> null_or_missing_;
};

// The films a grid lists, in the order shown: positions in one catalogue's films (a category, a
// search result), or records of their own (the favourites, the history's entries). Copies share the
// positions; a set keeps its catalogue, and so the payload, alive.
class FilmSet {
public:
    FilmSet() = default;
    FilmSet(std::shared_ptr<const FilmCatalogue> catalogue, std::shared_ptr<const FilmCatalogue::Positions> positions);
    explicit FilmSet(std::vector<CatalogueRecord> records);

    std::size_t size() const { return positions_ ? positions_->size() : records_.size(); }
    bool empty() const { return size() == 0; }
    // The film at i < size().
    CatalogueRecord operator[](std::size_t i) const;

private:
    std::shared_ptr<const FilmCatalogue> catalogue_;
    std::shared_ptr<const FilmCatalogue::Positions> positions_;
    std::vector<CatalogueRecord> records_;
};

}  // namespace zelvo
