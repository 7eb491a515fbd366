#pragma once

#include "core/catalogue_payload.h"
#include "core/catalogue_record.h"

#include <boost/json/array.hpp>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace zelvo {

// A list that a page shows a batch at a time, as positions rather than records: positions below the
// catalogue list's size are its elements, the others are records of the list's own (copies of
// favourites, history metadata, bare texts turned into records). Worked out off the GUI thread and
// handed over whole; it keeps both payloads alive, and every position names an object. A short list
// made on the GUI thread (a history, the favourites) may hold its records' handles instead.
class RecordList {
public:
    RecordList() = default;
    // catalogue: the payload that holds items (may be null when items is empty); own: an array of
    // records, or null.
    RecordList(CataloguePayload catalogue, const boost::json::array* items, CataloguePayload own,
               std::vector<std::uint32_t> positions);
    explicit RecordList(std::vector<CatalogueRecord> records);

    std::size_t size() const { return by_handle_ ? handles_.size() : positions_.size(); }
    bool empty() const { return size() == 0; }
    // The handle of the record at that place of the list.
    CatalogueRecord operator[](std::size_t index) const;
    CatalogueRecord at(std::size_t index) const;
    CatalogueRecord front() const { return (*this)[0]; }
    CatalogueRecord back() const { return (*this)[size() - 1]; }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CatalogueRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = CatalogueRecord;
        const_iterator() = default;
        const_iterator(const RecordList* list, std::size_t index) : list_(list), index_(index) {}
        CatalogueRecord operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const RecordList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    CataloguePayload catalogue_;
    const boost::json::array* items_ = nullptr;
    CataloguePayload own_;
    std::vector<std::uint32_t> positions_;
    bool by_handle_ = false;
    std::vector<CatalogueRecord> handles_;
};

}  // namespace zelvo
