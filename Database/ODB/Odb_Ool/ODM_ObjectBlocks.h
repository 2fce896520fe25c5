// The memory blocks of persistent objects. Each block carries the object's size before it,
// so that a block let go can serve the next object of that size: a thread keeps a few such
// blocks (a walk builds and drops objects of the same classes in turn), poisoned under
// AddressSanitizer while they wait, so a use after the drop is still reported.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ODM {

// An object block of size bytes: a kept one of the size, else one from the heap.
void* takeObjectBlock(std::size_t size);
// Gives a block of takeObjectBlock back (null is accepted): kept, or returned to the heap.
void giveObjectBlock(void* block);

// Blocks taken from the heap since the process started (tests compare differences).
uint64_t objectBlocksFromHeap();

}  // namespace ODM
