#include "utils/heap.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelvo::heap {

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
