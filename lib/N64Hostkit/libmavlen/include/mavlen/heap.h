#pragma once
// The mod heap: the emulated RAM above the mods' memory, up to the end of its
// read-write part, with the allocator's bookkeeping inside the heap itself.
#include <cstdint>

namespace mavlen {

struct HeapPlacement {
    std::uint32_t host_offset = 0;  // from the start of the emulated RAM
    std::uint32_t size = 0;
};

// Start rounded up to 16 bytes; the heap runs to the end of the 512 MiB.
HeapPlacement heap_placement(std::uint32_t guest_start);

// Places the heap at the guest address and sets its bookkeeping up as one free
// block; a retried boot starts it again from scratch.
void init_heap(std::uint8_t* rdram, std::uint32_t guest_start);
HeapPlacement current_heap();

} // namespace mavlen
