/*
 * Turns one list of streams into films and prepares each order in which they can be shown. The
 * constructor does the costly work: it keeps the usable records, builds the name and stream
 * indexes over them, then walks each sorted order once to fill the whole list and the category
 * groups together. Later lookups hand out references to those ready lists, and a name search
 * filters a ready order. Positions are indexes into films_, so that vector must not change after
 * the indexes are built.
 */
#include "core/film_catalogue.h"

#include "core/category_id.h"
#include "utils/py_compat.h"

#include <numeric>
#include <utility>

namespace zelvo {
namespace {

using browse_query::SortMode;

constexpr std::array<SortMode, 3> MODES = {SortMode::newest_first, SortMode::name_ascending,
                                           SortMode::name_descending};

// A shared empty list, so that lookups returning a reference have something lasting to refer to.
const FilmCatalogue::Positions& no_films() {
    static const FilmCatalogue::Positions none;
    return none;
}

const std::string& null_key() {
    static const std::string key = *category_key(py::none());
    return key;
}

}  // namespace

FilmCatalogue::FilmCatalogue() = default;

FilmCatalogue::FilmCatalogue(const CataloguePayload& payload, const boost::json::array& streams)
    : total_(streams.size()) {
    films_.reserve(streams.size());
    for (const auto& element : streams) {
        // Elements that give no record are skipped, so positions count films, not list elements:
        // an object, a number and an object give total_ 3 and positions 0 and 1.
        if (auto record = CatalogueRecord::of(payload, element)) films_.push_back(std::move(*record));
    }
    counts_ = browse_query::category_counts(films_);
    for (std::size_t position : browse_query::newest_by_strict_added(films_, RECENTLY_ADDED)) {
        recently_added_.push_back(static_cast<std::uint32_t>(position));
    }
    streams_ = browse_query::StreamIndex(films_);
    names_ = browse_query::NameIndex(films_);

    // Each film's group, found once; the groups are then filled in each order by one walk of it.
    std::vector<std::array<Positions, 3>*> group_of(films_.size(), nullptr);
    std::vector<bool> null_or_missing(films_.size(), false);
    for (std::size_t i = 0; i < films_.size(); ++i) {
        const auto* id = films_[i]->if_contains("category_id");
        if (!id || id->is_null()) null_or_missing[i] = true;
        if (!id) continue;
        // An id that is a list or an object is in no group.
        if (const auto key = category_key(*id)) group_of[i] = &groups_[*key];
    }
    std::vector<std::size_t> everything(films_.size());
    std::iota(everything.begin(), everything.end(), std::size_t{0});
    for (const SortMode mode : MODES) {
        Positions& all = orders_[slot(mode)];
        all.reserve(films_.size());
        // Each group inherits the order of the walk: if it visits 2, 0, 1 and films 0 and 2 share
        // a category, their group reads 2, 0.
        for (const std::size_t position : names_.sorted(everything, mode)) {
            const auto at = static_cast<std::uint32_t>(position);
            all.push_back(at);
            if (group_of[position]) (*group_of[position])[slot(mode)].push_back(at);
            // A film with a null id lands here and in the group of the null key; one without the
            // member lands here alone.
            if (null_or_missing[position]) null_or_missing_[slot(mode)].push_back(at);
        }
    }
}

const FilmCatalogue::Positions& FilmCatalogue::in_order(SortMode mode) const { return orders_[slot(mode)]; }

const FilmCatalogue::Positions& FilmCatalogue::filed_under(const std::string& key, SortMode mode) const {
    // The null key means null or missing here, while in_category() with null finds just the films
    // whose id is present and null.
    if (key == null_key()) return null_or_missing_[slot(mode)];
    const auto group = groups_.find(key);
    return group == groups_.end() ? no_films() : group->second[slot(mode)];
}

const FilmCatalogue::Positions& FilmCatalogue::in_category(const boost::json::value& id, SortMode mode) const {
    const auto key = category_key(id);
    // An id that equals nothing (NaN) has no films, as plain equality finds none.
    if (!key || !py::equals(id, id)) return no_films();
    const auto group = groups_.find(*key);
    return group == groups_.end() ? no_films() : group->second[slot(mode)];
}

FilmCatalogue::Positions FilmCatalogue::name_matches(std::string_view text, SortMode mode) const {
    std::vector<bool> found(films_.size(), false);
    std::size_t count = 0;
    for (const std::size_t position : browse_query::name_matches(films_, &names_, text)) {
        found[position] = true;
        ++count;
    }
    // A walk of the order ready for the mode sorts the matches without a sort.
    Positions matches;
    matches.reserve(count);
    // With matches 0 and 2 and the order 2, 1, 0, the result is 2, 0.
    for (const std::uint32_t position : orders_[slot(mode)]) {
        if (found[position]) matches.push_back(position);
    }
    return matches;
}

FilmSet::FilmSet(std::shared_ptr<const FilmCatalogue> catalogue, std::shared_ptr<const FilmCatalogue::Positions> positions)
    : catalogue_(std::move(catalogue)), positions_(std::move(positions)) {}

FilmSet::FilmSet(std::vector<CatalogueRecord> records) : records_(std::move(records)) {}

// The index is not checked. Positions, when present, take precedence over the set's own records.
CatalogueRecord FilmSet::operator[](std::size_t i) const {
    return positions_ ? catalogue_->films()[(*positions_)[i]] : records_[i];
}

}  // namespace zelvo
