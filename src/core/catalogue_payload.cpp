#include "core/catalogue_payload.h"

#include <boost/json/memory_resource.hpp>
#include <boost/json/monotonic_resource.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace zelvo::catalogue_payload {
namespace {

// Hands the arenas their blocks. Large blocks are mapped straight from the system with transparent
// huge pages asked for: a 150,000-film catalogue fills about 150 MB, and faulting that in 4 KB pages
// costs a good part of the parse. A header in front of each block remembers how it was obtained.
class BlockSource final : public boost::json::memory_resource {
    struct Header {
        void* base;
        std::size_t length;
        bool mapped;
    };
    static constexpr std::size_t HEADER = 64;  // keeps every block aligned for any value
    static constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
    static constexpr std::size_t MAP_FROM = std::size_t{4} << 20;

    void* do_allocate(std::size_t n, std::size_t align) override {
        if (align > HEADER) throw std::bad_alloc();
        const std::size_t total = n + HEADER;
        Header header{nullptr, total, false};
        if (total >= MAP_FROM) {
            header.length = (total + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
            header.base = ::mmap(nullptr, header.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (header.base == MAP_FAILED) throw std::bad_alloc();
            // Only a hint: where huge pages are turned off the block is used as it is.
            ::madvise(header.base, header.length, MADV_HUGEPAGE);
            header.mapped = true;
        } else {
            header.base = ::operator new(total);
        }
        new (header.base) Header(header);
        return static_cast<char*>(header.base) + HEADER;
    }

    void do_deallocate(void* p, std::size_t, std::size_t) override {
        const Header header = *reinterpret_cast<const Header*>(static_cast<char*>(p) - HEADER);
        if (header.mapped) ::munmap(header.base, header.length);
        else ::operator delete(header.base);
    }

    bool do_is_equal(const boost::json::memory_resource& other) const noexcept override { return this == &other; }
};

BlockSource& block_source() {
    // Never destroyed: a payload may be let go during the program's exit.
    static BlockSource* source = new BlockSource;
    return *source;
}

// A monotonic arena that counts the blocks it takes, so that how well a size hint fitted can be seen.
// The shared resource that values hold wraps the arena and does not hand it out, so arenas are found
// through a table keyed by that resource.
class Arena final : public boost::json::memory_resource {
public:
    Arena(std::size_t first_block, Arena** made) : values_(first_block, boost::json::storage_ptr(&counted_)) {
        *made = this;
    }
    ~Arena() override {
        if (!key_) return;
        std::lock_guard lock(table_mutex());
        table().erase(key_);
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void attach(const boost::json::memory_resource* key) {
        key_ = key;
        std::lock_guard lock(table_mutex());
        table()[key] = this;
    }

    static ArenaUse use_of(const boost::json::memory_resource* key) {
        std::lock_guard lock(table_mutex());
        const auto found = table().find(key);
        return found == table().end() ? ArenaUse{} : found->second->counted_.use;
    }

private:
    class Counted final : public boost::json::memory_resource {
    public:
        ArenaUse use;  // changed under the table's lock

    private:
        void* do_allocate(std::size_t n, std::size_t align) override {
            void* block = block_source().allocate(n, align);
            std::lock_guard lock(table_mutex());
            ++use.blocks;
            use.bytes += n;
            return block;
        }
        void do_deallocate(void* p, std::size_t n, std::size_t align) override {
            block_source().deallocate(p, n, align);
        }
        bool do_is_equal(const boost::json::memory_resource& other) const noexcept override { return this == &other; }
    };

    static std::mutex& table_mutex() {
        static auto* mutex = new std::mutex;
        return *mutex;
    }
    static std::map<const boost::json::memory_resource*, const Arena*>& table() {
        static auto* arenas = new std::map<const boost::json::memory_resource*, const Arena*>;
        return *arenas;
    }

    void* do_allocate(std::size_t n, std::size_t align) override { return values_.allocate(n, align); }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const boost::json::memory_resource& other) const noexcept override { return this == &other; }

    Counted counted_;  // outlives values_, which hands its blocks back on destruction
    boost::json::monotonic_resource values_;
    const boost::json::memory_resource* key_ = nullptr;
};

}  // namespace
}  // namespace zelvo::catalogue_payload

// Values in an arena are let go with it, not one by one.
template <>
struct boost::json::is_deallocate_trivial<zelvo::catalogue_payload::Arena> {
    static constexpr bool value = true;
};

namespace zelvo::catalogue_payload {

boost::json::storage_ptr make_arena(std::size_t size_hint) {
    const std::size_t first_block = std::max<std::size_t>(size_hint, 64 * 1024);
    Arena* made = nullptr;
    boost::json::storage_ptr arena = boost::json::make_shared_resource<Arena>(first_block, &made);
    made->attach(arena.get());
    return arena;
}

boost::json::storage_ptr make_arena_for_text(std::size_t text_bytes) {
    // The decoded values take about twice the text's size (the first block is then rounded up to a
    // power of two, and only the pages written to take memory).
    return make_arena(text_bytes * 2);
}

ArenaUse arena_use(const boost::json::value& value) { return Arena::use_of(value.storage().get()); }

CataloguePayload share(boost::json::value&& value) {
    // The value holds a counted reference to its arena, so the payload keeps the arena alive.
    return std::make_shared<const boost::json::value>(std::move(value));
}

void register_meta_type() {
    qRegisterMetaType<CataloguePayload>("zelvo::CataloguePayload");
    qRegisterMetaType<CataloguePayload>("CataloguePayload");
}

}  // namespace zelvo::catalogue_payload
