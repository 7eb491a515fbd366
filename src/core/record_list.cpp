/*
 * Turns a place in the list into a record handle only when it is asked for, so a long list costs
 * one 32-bit position per entry.
 */
#include "core/record_list.h"

#include <stdexcept>

namespace zelvo {

RecordList::RecordList(CataloguePayload catalogue, const boost::json::array* items, CataloguePayload own,
                       std::vector<std::uint32_t> positions)
    : catalogue_(std::move(catalogue)), items_(items), own_(std::move(own)), positions_(std::move(positions)) {}

RecordList::RecordList(std::vector<CatalogueRecord> records) : by_handle_(true), handles_(std::move(records)) {}

CatalogueRecord RecordList::operator[](std::size_t index) const {
    if (by_handle_) return handles_[index];
    const std::size_t position = positions_[index];
    // With 100 catalogue elements, position 99 is the catalogue's last and position 100 is element
    // 0 of own_; without items_ each position counts straight into own_.
    const std::size_t in_catalogue = items_ ? items_->size() : 0;
    const auto record = position < in_catalogue ? CatalogueRecord::of(catalogue_, (*items_)[position])
                                                : CatalogueRecord::of(own_, own_->get_array()[position - in_catalogue]);
    return record ? *record : CatalogueRecord();
}

CatalogueRecord RecordList::at(std::size_t index) const {
    if (index >= size()) throw std::out_of_range("RecordList::at");
    return (*this)[index];
}

}  // namespace zelvo
