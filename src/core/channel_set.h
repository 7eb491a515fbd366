#pragma once

#include "core/catalogue_payload.h"
#include "core/record_list.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

class SearchIndex;

// The channels of one row of the live category list, before search and sort, as positions: what the
// page keeps of a row while the search text and the sort order change.
struct ChannelSet {
    enum class Kind { all, category, listed };
    Kind kind = Kind::all;
    // Kind::category: the category_key of the row's id.
    std::string category_key;
    // Kind::listed, in the row's order: a position in the catalogue list, or the list's size plus k
    // for the k-th element of own.
    std::vector<std::uint32_t> listed;
    // The copies a listed row holds (favourites, history metadata): an array, or null.
    CataloguePayload own;

    // The set searched and sorted as the live page shows it: elements whose folded name holds the
    // needle (browse_query::search_needle of the typed text), bare texts as records {name, stream_id}
    // of their own, other elements dropped; sort_mode 1 is A → Z, 2 is Z → A, both stable by the
    // folded name in code-point order; any other mode keeps the set's order. index is the one of
    // payload's list.
    RecordList search_and_sort(const CataloguePayload& payload, const SearchIndex& index, const std::string& needle,
                               int sort_mode) const;
};

}  // namespace zelvo
