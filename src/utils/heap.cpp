#include "utils/heap.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelvo::heap {
namespace {

#if defined(__GLIBC__)
// glibc maps blocks of 128 KiB and more apart at first, and raises that bound to every larger such
// block freed, up to 32 MiB: after the first catalogue download, the large blocks that catalogues and
// downloads pass through are carved out of the arenas between long-lived widgets, where a trim
// cannot give them back, and the process grows with every sign-in. A fixed bound keeps them apart;
// at 16 MiB the buffers of a poster's decoding (about 2 MiB) and of a long text's layout (several
// MiB, on the GUI thread) still come from the arenas, without the page faults and zeroing of a fresh
// mapping each, which at 4 MiB held the window some 40 ms more for a text of 100,000 characters.
// Set as the program loads, before its threads allocate.
[[maybe_unused]] const int large_blocks_apart = ::mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
#endif

}  // namespace

void give_back_freed_memory() {
#if defined(__GLIBC__)
    static std::atomic<unsigned> asked{0};
    if (asked.fetch_add(1) != 0) return;
    // Whatever was freed before a call that came during a pass is there for the next pass.
    unsigned served = 1;
    do {
        ::malloc_trim(0);
    } while (!asked.compare_exchange_strong(served, 0));
#endif
}

}  // namespace zelvo::heap
