/*
 * Handles either point into a shared payload or wrap a one-record payload built here; both hold
 * the owner, so the object pointer stays good while the handle lives.
 */
#include "core/catalogue_record.h"

namespace zelvo {

std::optional<CatalogueRecord> CatalogueRecord::of(const CataloguePayload& owner,
                                                   const boost::json::value& element) {
    const boost::json::object* object = element.if_object();
    if (!owner || !object) return std::nullopt;
    return CatalogueRecord(owner, object);
}

CatalogueRecord CatalogueRecord::owned(boost::json::object record) {
    // The empty storage argument forces a copy when the record lives in an arena; one already on
    // default storage is simply moved.
    auto owner = std::make_shared<const boost::json::value>(boost::json::object(std::move(record), {}));
    return CatalogueRecord(owner, &owner->get_object());
}

boost::json::object CatalogueRecord::own_copy() const {
    if (!record_) return {};
    return boost::json::object(*record_, boost::json::storage_ptr());
}

void CatalogueRecord::register_meta_type() { qRegisterMetaType<CatalogueRecord>(); }

}  // namespace zelvo
