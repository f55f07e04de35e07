/*
 * Runs a heap inside guest memory, from a given guest address to the end of the accessible part.
 * Its bookkeeping lies in the heap itself and links fragments by offsets from the heap start, with
 * 0 as none. alloc takes a fragment from power-of-two bins and splits it; free joins it with its
 * free neighbours. init_heap must succeed first: until then heap_alloc gives null and heap_free
 * does nothing. No lock is taken, so calls must not overlap. The two exports convert between host
 * pointers and guest addresses.
 */
#include "mavlen/heap.h"

#include "mavlen.h"
#include "mavlen_core/rdram.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace mavlen {
namespace {

HeapPlacement placed;
bool heap_ready = false;

// Bookkeeping offsets from the heap start (host-order values).
constexpr std::uint32_t bins = 0x00;
// Bit b is set exactly while bin b has a fragment. The 32 list heads of 4 bytes each fill the
// space before it.
constexpr std::uint32_t bin_mask = 0x80;
constexpr std::uint32_t capacity_field = 0x88;
constexpr std::uint32_t allocated_field = 0x8C;
constexpr std::uint32_t peak_field = 0x90;
constexpr std::uint32_t peak_request_field = 0x94;
constexpr std::uint32_t oom_field = 0x98;
// Fragments start after the header, so no fragment has offset 0 and 0 can end a list.
constexpr std::uint32_t first_fragment = 0xA0;
constexpr std::uint32_t header_bytes = 0xA0;
// Fragment fields.
constexpr std::uint32_t next_field = 0x00;
constexpr std::uint32_t prev_field = 0x04;
constexpr std::uint32_t size_field = 0x08;
constexpr std::uint32_t used_field = 0x0C;
// These links lie in the first 8 bytes of the caller's block, so they mean something only while
// the fragment is free.
constexpr std::uint32_t free_next = 0x10;
constexpr std::uint32_t free_prev = 0x14;
constexpr std::uint32_t block_header = 16;

std::uint32_t get(const std::uint8_t* heap, std::uint32_t offset) {
    std::uint32_t value;
    std::memcpy(&value, heap + offset, 4);
    return value;
}
void put(std::uint8_t* heap, std::uint32_t offset, std::uint32_t value) { std::memcpy(heap + offset, &value, 4); }
std::uint64_t get64(const std::uint8_t* heap, std::uint32_t offset) {
    std::uint64_t value;
    std::memcpy(&value, heap + offset, 8);
    return value;
}

// Bin b holds sizes from 32 << b up to just under twice that: 32 goes to bin 0, 64 and 96 to bin
// 1, 128 to bin 2. The size must be at least 32, or the result wraps.
unsigned bin_of(std::uint32_t size) { return static_cast<unsigned>(std::bit_width(size / 32u)) - 1u; }

// Pushes the fragment at the head of its bin, so the one freed last is reused first. Its size must
// be final by now, as it selects the bin.
void insert_free(std::uint8_t* heap, std::uint32_t f) {
    const unsigned b = bin_of(get(heap, f + size_field));
    const std::uint32_t head = get(heap, bins + 4 * b);
    put(heap, f + free_next, head);
    put(heap, f + free_prev, 0);
    if (head != 0) put(heap, head + free_prev, f);
    put(heap, bins + 4 * b, f);
    put(heap, bin_mask, get(heap, bin_mask) | (1u << b));
}

// Finds the bin from the size, so it must run before the size changes. A previous link of 0 means
// that the fragment is the list head.
void remove_free(std::uint8_t* heap, std::uint32_t f) {
    const unsigned b = bin_of(get(heap, f + size_field));
    const std::uint32_t next = get(heap, f + free_next);
    const std::uint32_t prev = get(heap, f + free_prev);
    if (prev != 0) {
        put(heap, prev + free_next, next);
    } else {
        put(heap, bins + 4 * b, next);
    }
    if (next != 0) put(heap, next + free_prev, prev);
    if (get(heap, bins + 4 * b) == 0) put(heap, bin_mask, get(heap, bin_mask) & ~(1u << b));
}

// Lower fragment `low` takes in its address-order successor `high`.
void absorb(std::uint8_t* heap, std::uint32_t low, std::uint32_t high) {
    // Changes only sizes and address-order links; free fragments must be off their bins before
    // this call.
    put(heap, low + size_field, get(heap, low + size_field) + get(heap, high + size_field));
    put(heap, high + size_field, 0);
    const std::uint32_t after = get(heap, high + next_field);
    put(heap, low + next_field, after);
    if (after != 0) put(heap, after + prev_field, low);
}

} // namespace

namespace heap_arena {

bool init(std::uint8_t* base, std::uint32_t size) {
    // 192 is the 160-byte header plus one smallest fragment of 32.
    if (base == nullptr || reinterpret_cast<std::uintptr_t>(base) % 16 != 0 || size < 192) return false;
    // Whole multiples of 32 up to 2 GiB: a size of 1000 leaves 840 after the header, cut to 832.
    const std::uint32_t capacity = std::min<std::uint32_t>(size - header_bytes, 0x80000000u) & ~31u;
    std::memset(base, 0, 0x84);
    std::memset(base + capacity_field, 0, header_bytes - capacity_field);
    put(base, capacity_field, capacity);
    std::memset(base + first_fragment, 0, 0x18);
    put(base, first_fragment + size_field, capacity);
    insert_free(base, first_fragment);
    return true;
}

std::uint32_t alloc(std::uint8_t* base, std::uint32_t amount) {
    // Recorded before any test, so failed requests count too; check relies on this.
    put(base, peak_request_field, std::max(get(base, peak_request_field), amount));
    if (amount == 0) return 0;
    const std::uint32_t capacity = get(base, capacity_field);
    auto fail = [&] {
        const std::uint64_t count = get64(base, oom_field) + 1;
        std::memcpy(base + oom_field, &count, 8);
        return 0u;
    };
    // Tested before the header is added, so that amount + block_header can't overflow.
    if (amount > capacity - block_header) return fail();
    // A request of 100 needs 116 with its header and gets 128. The smallest fragment is 32, since
    // even 1 byte needs 17.
    const std::uint32_t fragment_bytes = std::bit_ceil(amount + block_header);
    const unsigned lowest = bin_of(fragment_bytes);
    // Drops the bins that are too small: for 128, bins 0 and 1. The fragments in each bin left are
    // large enough, so the head of the lowest one serves without a search through the list.
    const std::uint32_t candidates = get(base, bin_mask) & ~((1u << lowest) - 1u);
    if (candidates == 0) return fail();
    const unsigned b = static_cast<unsigned>(std::countr_zero(candidates));
    const std::uint32_t f = get(base, bins + 4 * b);
    remove_free(base, f);
    const std::uint32_t size = get(base, f + size_field);
    // Sizes are multiples of 32, so the remainder is either 0 or a full fragment. Taking 128 from
    // 832 puts 704 back.
    if (size - fragment_bytes >= 32) {
        const std::uint32_t rest = f + fragment_bytes;
        const std::uint32_t after = get(base, f + next_field);
        std::memset(base + rest, 0, 0x18);
        put(base, rest + next_field, after);
        put(base, rest + prev_field, f);
        put(base, rest + size_field, size - fragment_bytes);
        if (after != 0) put(base, after + prev_field, rest);
        put(base, f + next_field, rest);
        put(base, f + size_field, fragment_bytes);
        insert_free(base, rest);
    }
    const std::uint32_t allocated = get(base, allocated_field) + get(base, f + size_field);
    put(base, allocated_field, allocated);
    put(base, peak_field, std::max(get(base, peak_field), allocated));
    base[f + used_field] = 1;
    return f + block_header;
}

void free(std::uint8_t* base, std::uint32_t block) {
    if (block == 0) return;
    std::uint32_t f = block - block_header;
    base[f + used_field] = 0;
    // Must come before the merges, which change the size that alloc had added.
    put(base, allocated_field, get(base, allocated_field) - get(base, f + size_field));
    const std::uint32_t p = get(base, f + prev_field);
    const std::uint32_t n = get(base, f + next_field);
    // Each free neighbour leaves its bin before it is absorbed. After the lower merge, f moves to
    // the lower fragment, so the joined whole is inserted once and no two free fragments stay
    // adjacent.
    if (n != 0 && base[n + used_field] == 0) {
        remove_free(base, n);
        absorb(base, f, n);
    }
    if (p != 0 && base[p + used_field] == 0) {
        remove_free(base, p);
        absorb(base, p, f);
        f = p;
    }
    insert_free(base, f);
}

// Tests the header only, without walking the fragments: mask against list heads, then the counters
// against each other.
bool check(const std::uint8_t* base) {
    const std::uint32_t mask = get(base, bin_mask);
    for (unsigned b = 0; b < 32; ++b) {
        if (((mask >> b) & 1u) != (get(base, bins + 4 * b) != 0 ? 1u : 0u)) return false;
    }
    const HeapStats s = stats(base);
    if (s.capacity < 32 || s.capacity > 0x80000000u || s.capacity % 32 != 0) return false;
    if (s.allocated % 32 != 0 || s.peak_allocated % 32 != 0) return false;
    if (s.allocated > s.peak_allocated || s.peak_allocated > s.capacity) return false;
    // If nothing ever failed, each request plus its header fit, so the largest must be below the
    // capacity.
    if (s.out_of_memory == 0 && s.peak_request >= s.capacity) return false;
    if (s.peak_request == 0 && s.out_of_memory == 0) return s.allocated == 0 && s.peak_allocated == 0;
    // A request of 0 alone serves nothing; any served one left a fragment behind.
    if (s.out_of_memory == 0 && s.peak_allocated != 0 && s.peak_allocated < s.peak_request + block_header)
        return false;
    return true;
}

HeapStats stats(const std::uint8_t* base) {
    return {get(base, capacity_field), get(base, allocated_field), get(base, peak_field),
            get(base, peak_request_field), get64(base, oom_field)};
}

} // namespace heap_arena

HeapPlacement heap_placement(std::uint32_t guest_start) {
    // Rounds up to 16 bytes: 0x80400009 becomes 0x80400010, at host offset 0x400010.
    const std::uint32_t start = (guest_start + 15u) & ~15u;
    const std::uint32_t offset = start - 0x80000000u;
    return {offset, rdram_accessible_size - offset};
}

void init_heap(std::uint8_t* rdram, std::uint32_t guest_start) {
    placed = heap_placement(guest_start);
    std::printf("Initializing mavlen heap at offset 0x%08X with size 0x%08X\n", placed.host_offset, placed.size);
    // An offset past the accessible memory would have wrapped the size to a huge value, so the
    // offset is tested before init writes anything.
    heap_ready = placed.host_offset < rdram_accessible_size &&
                 heap_arena::init(rdram + placed.host_offset, placed.size);
}

HeapPlacement current_heap() { return placed; }

void* heap_alloc(std::uint8_t* rdram, std::uint32_t size) {
    if (!heap_ready) return nullptr;
    std::uint8_t* heap = rdram + placed.host_offset;
    const std::uint32_t block = heap_arena::alloc(heap, size);
    return block == 0 ? nullptr : heap + block;
}

void heap_free(std::uint8_t* rdram, void* block) {
    if (block == nullptr || !heap_ready) return;
    std::uint8_t* heap = rdram + placed.host_offset;
    const auto* at = static_cast<std::uint8_t*>(block);
    // A pointer outside the heap would have the free write anywhere in the host.
    if (at < heap + first_fragment + block_header || at >= heap + placed.size) return;
    heap_arena::free(heap, static_cast<std::uint32_t>(at - heap));
}

void mavlen_alloc_export(std::uint8_t* rdram, mavlen_context* ctx) {
    void* block = heap_alloc(rdram, static_cast<std::uint32_t>(ctx->r4));
    const std::uint32_t guest =
        block == nullptr ? 0u
                         : static_cast<std::uint32_t>(static_cast<std::uint8_t*>(block) - rdram) + 0x80000000u;
    // Sign-extended, as MIPS keeps 32-bit values in 64-bit registers: 0x80400030 becomes
    // 0xFFFFFFFF80400030. Null stays 0.
    ctx->r2 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(guest)));
}

void mavlen_free_export(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t address = static_cast<std::uint32_t>(ctx->r4);
    // Guest null must stop here; the subtraction below would turn it into a non-null host pointer.
    if (address == 0) return;
    heap_free(rdram, rdram + (address - 0x80000000u));
}

} // namespace mavlen
