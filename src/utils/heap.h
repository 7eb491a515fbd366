#pragma once

namespace zelvo::heap {

// Gives the memory that freed allocations leave in the allocator's arenas back to the system: glibc
// keeps it, so a process that let go of a whole catalogue would stay as large as before. Takes tens
// of milliseconds on a large process and locks each arena in turn: call it off the GUI thread, once a
// large release is done. Calls made while one runs are served by one more pass of that one.
//
// A program that links this also has, from its start, every block of 16 MiB or more mapped apart and
// given back the moment it is freed (see heap.cpp).
void give_back_freed_memory();

}  // namespace zelvo::heap
