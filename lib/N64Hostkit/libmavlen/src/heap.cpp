#include "mavlen/heap.h"

#include "mavlen/rdram.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace mavlen {
namespace {

HeapPlacement placed;

// Bookkeeping offsets from the heap start (host-order words).
constexpr std::uint32_t bins = 0x00;
constexpr std::uint32_t bin_mask = 0x80;
constexpr std::uint32_t capacity_field = 0x88;
constexpr std::uint32_t first_fragment = 0xA0;
constexpr std::uint32_t header_bytes = 0xA0;
// Fragment fields.
constexpr std::uint32_t fragment_size = 0x08;
constexpr std::uint32_t free_next = 0x10;
constexpr std::uint32_t free_prev = 0x14;

void put(std::uint8_t* heap, std::uint32_t offset, std::uint32_t value) { std::memcpy(heap + offset, &value, 4); }

} // namespace

HeapPlacement heap_placement(std::uint32_t guest_start) {
    const std::uint32_t start = (guest_start + 15u) & ~15u;
    const std::uint32_t offset = start - 0x80000000u;
    return {offset, rdram_accessible_size - offset};
}

void init_heap(std::uint8_t* rdram, std::uint32_t guest_start) {
    placed = heap_placement(guest_start);
    std::printf("Initializing mavlen heap at offset 0x%08X with size 0x%08X\n", placed.host_offset, placed.size);
    std::uint8_t* heap = rdram + placed.host_offset;
    if (placed.size < 192) return;
    const std::uint32_t capacity = std::min<std::uint32_t>(placed.size - header_bytes, 0x80000000u) & ~31u;
    std::memset(heap, 0, header_bytes);
    put(heap, capacity_field, capacity);
    // One free fragment of the whole capacity, in the bin of its size.
    std::memset(heap + first_fragment, 0, 0x20);
    put(heap, first_fragment + fragment_size, capacity);
    const unsigned bin = std::bit_width(capacity / 32u) - 1u;
    put(heap, first_fragment + free_next, 0);
    put(heap, first_fragment + free_prev, 0);
    put(heap, bins + 4 * bin, first_fragment);
    put(heap, bin_mask, 1u << bin);
}

HeapPlacement current_heap() { return placed; }

} // namespace mavlen
