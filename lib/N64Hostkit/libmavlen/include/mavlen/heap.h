#pragma once
// The mod heap: the emulated RAM above the mods' memory, up to the end of its
// read-write part, with the allocator's bookkeeping inside the heap itself.
#include <cstdint>

struct mavlen_context;

namespace mavlen {

struct HeapPlacement {
    std::uint32_t host_offset = 0;  // from the start of the emulated RAM
    std::uint32_t size = 0;
};

struct HeapStats {
    std::uint32_t capacity = 0;
    std::uint32_t allocated = 0;
    std::uint32_t peak_allocated = 0;
    std::uint32_t peak_request = 0;
    std::uint64_t out_of_memory = 0;
};

// Start rounded up to 16 bytes; the heap runs to the end of the 512 MiB.
HeapPlacement heap_placement(std::uint32_t guest_start);

// Places the heap at the guest address and sets its bookkeeping up as one free
// block; a retried boot starts it again from scratch.
void init_heap(std::uint8_t* rdram, std::uint32_t guest_start);
HeapPlacement current_heap();

// Host-side operations on the placed heap; null when it cannot serve.
void* heap_alloc(std::uint8_t* rdram, std::uint32_t size);
void heap_free(std::uint8_t* rdram, void* block);

// The allocator over any 16-aligned region whose bookkeeping lives at `base`.
// Blocks are offsets from `base` (0: none). Constant time: bins by power of two.
namespace heap_arena {
bool init(std::uint8_t* base, std::uint32_t size);
std::uint32_t alloc(std::uint8_t* base, std::uint32_t amount);
void free(std::uint8_t* base, std::uint32_t block);
// The bookkeeping's counters and bin mask agree with each other.
bool check(const std::uint8_t* base);
HeapStats stats(const std::uint8_t* base);
} // namespace heap_arena

// The base exports for mods: size in r4 → block's guest address in r2; free r4.
void mavlen_alloc_export(std::uint8_t* rdram, mavlen_context* ctx);
void mavlen_free_export(std::uint8_t* rdram, mavlen_context* ctx);

} // namespace mavlen
