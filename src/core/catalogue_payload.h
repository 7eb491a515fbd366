#pragma once

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <QMetaType>

#include <cstddef>
#include <memory>

namespace zelvo {

// One catalogue as the data manager hands it out (normally {"categories": [...], "streams": [...]}),
// shared by every page and thread without copies; null means none. It never changes once built, and
// its values live in an arena that the payload keeps alive. Copy a part out with a storage of its own,
// boost::json::value(part, {}): a plain copy allocates from the arena, which is not thread-safe.
using CataloguePayload = std::shared_ptr<const boost::json::value>;

namespace catalogue_payload {

// A fresh arena for the values of one payload. size_hint, when known, is about how many bytes they
// will take, so that a large catalogue lands in one block.
boost::json::storage_ptr make_arena(std::size_t size_hint = 0);
// An arena for the values decoded from text_bytes of JSON text (a cache file or provider answers).
boost::json::storage_ptr make_arena_for_text(std::size_t text_bytes);

// What an arena took from the system: how many blocks and their bytes (reserved, not all touched).
// All zero for a value whose storage is no arena of ours.
struct ArenaUse {
    std::size_t blocks = 0;
    std::size_t bytes = 0;
    bool operator==(const ArenaUse&) const = default;
};
ArenaUse arena_use(const boost::json::value& value);

// The payload of a value built in such an arena.
CataloguePayload share(boost::json::value&& value);

// Makes the type known by name to Qt's meta-type system (queued signals, QVariant); may be called
// any number of times.
void register_meta_type();

}  // namespace catalogue_payload
}  // namespace zelvo

Q_DECLARE_METATYPE(zelvo::CataloguePayload)
