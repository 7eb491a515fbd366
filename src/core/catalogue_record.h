#pragma once

#include "core/catalogue_payload.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QMetaType>

#include <optional>

namespace zelvo {

// One record of a catalogue as list items and page lists hold it: the payload that owns it plus the
// record's place inside it, so that items never copy records and never outlive what they point into.
// Keep a record beyond the list (a favourite being added, history metadata, what a dialog acts on
// after exec) as own_copy(): a plain copy of the object would allocate from the payload's arena.
class CatalogueRecord {
public:
    CatalogueRecord() = default;

    // A handle on an element of owner's payload; none when the element is not an object.
    static std::optional<CatalogueRecord> of(const CataloguePayload& owner, const boost::json::value& element);
    // A record that is not in any catalogue (a favourite copy, history metadata), with an owner of its own.
    static CatalogueRecord owned(boost::json::object record);

    bool valid() const { return record_ != nullptr; }
    // Only for a valid record.
    const boost::json::object& object() const { return *record_; }
    const boost::json::object* operator->() const { return record_; }
    const CataloguePayload& owner() const { return owner_; }
    // A copy with storage of its own, safe to keep and to change.
    boost::json::object own_copy() const;

    // Same record of the same payload.
    friend bool operator==(const CatalogueRecord& a, const CatalogueRecord& b) { return a.record_ == b.record_; }

    // Makes the type known to Qt's meta-type system; may be called any number of times.
    static void register_meta_type();

private:
    CatalogueRecord(CataloguePayload owner, const boost::json::object* record)
        : owner_(std::move(owner)), record_(record) {}

    CataloguePayload owner_;
    const boost::json::object* record_ = nullptr;
};

}  // namespace zelvo

Q_DECLARE_METATYPE(zelvo::CatalogueRecord)
