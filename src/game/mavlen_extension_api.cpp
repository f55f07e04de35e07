/*
 * Attaches extra memory, requested by mods, to game objects. Mods first register extensions per
 * object kind, either for one object type or for all types, and receive an id. Creating an object
 * then allocates one zeroed block that holds the generic part followed by the part of its type,
 * and returns a handle. A lookup combines handle, type and extension id into a guest address, or
 * 0. The order is reset, registration, then objects: the first create call closes registration for
 * typed extensions.
 */
#include "game/mavlen_extension_api.h"

#include "game/mod_heap.h"
#include "slot_map/slot_map.h"
#include "mavlen_core/helpers.h"
#include "mavlen_core/error_handling.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mavlen::game {
namespace {

constexpr const char* source_file = "src/game/mavlen_extension_api";
// Marks an entry as generic. The generic registration writes the same value as a literal, so the
// two must change together.
constexpr std::uint32_t every_type = 0xFFFFFFFF;
// Blocks stay far below the 512 MiB of emulated RAM, so sums never wrap.
constexpr std::uint64_t max_block_size = 0x01000000;

struct ExtensionEntry {
    std::uint32_t object_type;
    // Counted from the start of the entry's own part, generic or typed. With a generic part of 32
    // bytes, a typed offset of 16 lies 48 bytes into the block.
    std::uint32_t offset;
    std::uint32_t size;  // rounded; lookups never reach past the object's block
};

// One live object. Its sizes are a snapshot from creation, and lookups are checked against them
// rather than against the kind's current totals.
struct ObjectRecord {
    std::uint32_t spawn_index;
    std::uint32_t address;  // 0: no block
    std::uint32_t block_size;
    // The kind's generic size when the block was made: a generic extension
    // registered later has no room in it, and its typed part stays where it is.
    std::uint32_t generic_size;
};

struct ObjectKindData {
    // Indexed by object type: bytes registered so far for that type. A type past the end has none.
    std::vector<std::uint32_t> type_sizes;
    std::uint32_t generic_size = 0;
    // The dummy first entry makes real ids start at 1, which leaves 0 free to mean refused.
    std::vector<ExtensionEntry> extensions{{0, 0, 0}};
    SlotMap<ObjectRecord> objects;
    std::uint32_t spawn_counter = 0;
};

std::vector<std::unique_ptr<ObjectKindData>> kinds;
// Taken by the functions that create, destroy, look up or clear objects. Reset and the two
// registration functions run without it.
std::mutex kinds_mutex;
// False until the first reset, so typed registration before that ends the program.
bool registration_open = false;

// Returns null for an unknown kind, and for any kind before the first reset; callers have to test
// for it.
ObjectKindData* kind_of(std::uint32_t kind) { return kind < kinds.size() ? kinds[kind].get() : nullptr; }

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32. In 32 bits a size near
// 0xFFFFFFFF would wrap to a tiny number and pass the limit; in 64 bits it stays large and is
// refused.
std::uint64_t rounded(std::uint32_t size) { return (std::uint64_t{size} + 15) & ~std::uint64_t{15}; }

// Leaves the record's address as it is, so the record must be dropped afterwards.
void free_block(std::uint8_t* rdram, const ObjectRecord& record) {
    if (record.address != 0) heap_free(rdram, rdram + (record.address - 0x80000000u));
}

} // namespace

void mavlen_reset_object_extensions(std::uint32_t count) {
    // Blocks of the discarded objects belong to a heap that is reset with them.
    kinds.clear();
    registration_open = true;
    // Kinds beyond the limit are not created, and later calls that name them are refused.
    if (count > max_object_kinds) count = max_object_kinds;
    for (std::uint32_t i = 0; i < count; ++i) kinds.push_back(std::make_unique<ObjectKindData>());
}

} // namespace mavlen::game

using namespace mavlen::game;

void mavlen_register_object_extension(std::uint8_t* rdram, mavlen_context* ctx) {
    std::uint32_t k = mavlen::get_arg<0>(rdram, ctx);
    std::uint32_t t = mavlen::get_arg<1>(rdram, ctx);
    std::uint32_t s = mavlen::get_arg<2>(rdram, ctx);
    if (!registration_open) {
        osmantle::error_handling::message_box(
            "Fatal error in mod - attempted to register object extension data after objects have been spawned.");
        osmantle::error_handling::fatal_exit(source_file, __LINE__, "mavlen_register_object_extension", 1);
    }
    ObjectKindData* kind = kind_of(k);
    std::uint64_t size = rounded(s);
    // Id 0 never names an extension, so a refused registration is never found.
    if (kind == nullptr || t >= max_object_types) {
        mavlen::set_return(ctx, 0);
        return;
    }
    std::uint64_t type_size = t < kind->type_sizes.size() ? kind->type_sizes[t] : 0;
    // Tests the largest block this type could need before anything is changed. With 0xFFFFF0 bytes
    // taken, a size of 16 reaches the limit exactly and passes, while 17 is rounded to 32 and
    // refused.
    if (std::uint64_t{kind->generic_size} + type_size + size > max_block_size) {
        std::printf("[mavlen_register_object_extension] WARNING: extension of %u bytes refused\n", s);
        mavlen::set_return(ctx, 0);
        return;
    }
    if (kind->type_sizes.size() <= t) kind->type_sizes.resize(std::size_t{t} + 1, 0);
    // The new extension starts where the earlier ones of this type end: sizes 20 and 8 get offsets
    // 0 and 32, and the type then needs 48 bytes.
    std::uint32_t offset = kind->type_sizes[t];
    kind->type_sizes[t] += static_cast<std::uint32_t>(size);
    kind->extensions.push_back({t, offset, static_cast<std::uint32_t>(size)});
    mavlen::set_return(ctx, static_cast<std::int32_t>(kind->extensions.size() - 1));
}

void mavlen_register_object_extension_generic(std::uint8_t* rdram, mavlen_context* ctx) {
    std::uint32_t k = mavlen::get_arg<0>(rdram, ctx);
    std::uint32_t s = mavlen::get_arg<1>(rdram, ctx);
    ObjectKindData* kind = kind_of(k);
    std::uint64_t size = rounded(s);
    // The generic part is added to the block of each type, so the limit has to hold for the
    // largest one.
    std::uint32_t largest_type = 0;
    if (kind != nullptr)
        for (std::uint32_t v : kind->type_sizes) largest_type = std::max(largest_type, v);
    if (kind == nullptr || std::uint64_t{kind->generic_size} + largest_type + size > max_block_size) {
        mavlen::set_return(ctx, 0);
        return;
    }
    std::uint32_t offset = kind->generic_size;
    kind->generic_size += static_cast<std::uint32_t>(size);
    kind->extensions.push_back({0xFFFFFFFF, offset, static_cast<std::uint32_t>(size)});
    mavlen::set_return(ctx, static_cast<std::int32_t>(kind->extensions.size() - 1));
}

void mavlen_create_object_data(std::uint8_t* rdram, mavlen_context* ctx) {
    std::uint32_t k = mavlen::get_arg<0>(rdram, ctx);
    std::uint32_t t = mavlen::get_arg<1>(rdram, ctx);
    std::lock_guard lock(kinds_mutex);
    // From here on the typed layouts are fixed, even if the kind turns out to be unknown.
    registration_open = false;
    ObjectKindData* kind = kind_of(k);
    if (kind == nullptr) {
        mavlen::set_return(ctx, static_cast<std::int32_t>(mavlen::invalid_slot_key));
        return;
    }
    std::uint32_t total = kind->generic_size + (t < kind->type_sizes.size() ? kind->type_sizes[t] : 0);
    ObjectRecord record{kind->spawn_counter, 0, 0, kind->generic_size};
    if (total != 0) {
        void* block = heap_alloc(rdram, total);
        if (block != nullptr) {
            std::memset(block, 0, total);
            record.address = guest_address_of(rdram, block);
            record.block_size = total;
        } else {
            // The object is still recorded and gets its handle and spawn index; only its extension
            // lookups answer 0.
            std::printf("[mavlen_create_object_data] WARNING: no room for an extension block of %u bytes\n", total);
        }
    }
    // The index is used up even when the insert below fails.
    ++kind->spawn_counter;
    mavlen::SlotKey key = kind->objects.insert(record);
    // No record would own the block, so it goes back to the heap at once.
    if (key == mavlen::invalid_slot_key) free_block(rdram, record);
    mavlen::set_return(ctx, static_cast<std::int32_t>(key));
}

void mavlen_destroy_object_data(std::uint8_t* rdram, mavlen_context* ctx) {
    std::uint32_t k = mavlen::get_arg<0>(rdram, ctx);
    std::uint32_t h = mavlen::get_arg<1>(rdram, ctx);
    std::lock_guard lock(kinds_mutex);
    ObjectKindData* kind = kind_of(k);
    if (kind == nullptr) return;
    ObjectRecord* record = kind->objects.find(h);
    if (record == nullptr) return;
    // Must come before the erase, because record points into the slot map.
    free_block(rdram, *record);
    kind->objects.erase(h);
}

void mavlen_get_object_extension_data(std::uint8_t* rdram, mavlen_context* ctx) {
    std::uint32_t k = mavlen::get_arg<0>(rdram, ctx);
    std::uint32_t t = mavlen::get_arg<1>(rdram, ctx);
    std::uint32_t h = mavlen::get_arg<2>(rdram, ctx);
    std::uint32_t e = mavlen::get_arg<3>(rdram, ctx);
    std::lock_guard lock(kinds_mutex);
    std::uint32_t result = 0;
    ObjectKindData* kind = kind_of(k);
    if (kind != nullptr && e != 0 && e < kind->extensions.size()) {
        const ExtensionEntry& entry = kind->extensions[e];
        const ObjectRecord* record = kind->objects.find(h);
        if ((entry.object_type == every_type || entry.object_type == t) && record != nullptr && record->address != 0) {
            std::uint64_t offset = entry.offset;
            // Generic entries must end inside the generic part, typed ones inside the block. With
            // a generic size of 16 and a block of 48, a typed entry at offset 16 with size 16 ends
            // at 48 and is found. A generic one at offset 16, registered after this object was
            // made, would end at 32 and gives 0.
            std::uint64_t end = entry.object_type == every_type ? record->generic_size : record->block_size;
            if (entry.object_type != every_type) offset += record->generic_size;
            if (offset + entry.size <= end) result = record->address + static_cast<std::uint32_t>(offset);
        }
    }
    mavlen::set_return(ctx, static_cast<std::int32_t>(result));
}

void mavlen_get_object_spawn_index(std::uint8_t* rdram, mavlen_context* ctx) {
    std::uint32_t k = mavlen::get_arg<0>(rdram, ctx);
    std::uint32_t h = mavlen::get_arg<1>(rdram, ctx);
    std::lock_guard lock(kinds_mutex);
    ObjectKindData* kind = kind_of(k);
    const ObjectRecord* record = kind != nullptr ? kind->objects.find(h) : nullptr;
    // Indices count from 0 within a kind; -1 means an unknown kind or handle.
    mavlen::set_return(ctx, record != nullptr ? static_cast<std::int32_t>(record->spawn_index) : -1);
}

void mavlen_clear_object_data(std::uint8_t* rdram, mavlen_context* ctx) {
    std::uint32_t k = mavlen::get_arg<0>(rdram, ctx);
    std::lock_guard lock(kinds_mutex);
    ObjectKindData* kind = kind_of(k);
    if (kind == nullptr) return;
    // Erased one by one, so the blocks go back to the heap and the old handles
    // stay refused instead of naming the next objects.
    while (std::optional<ObjectRecord> record = kind->objects.take_first()) free_block(rdram, *record);
    // The next object of this kind gets spawn index 0 again. Registered extensions stay.
    kind->spawn_counter = 0;
}
