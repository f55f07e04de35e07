/*
 * Gives mods host-side containers of 32-bit values: hash maps, a hash set and slot maps, with
 * variants whose values are blocks on the mod heap. A create call puts a container into the slot
 * map of its kind and returns the key as a handle. Later calls pass that handle as argument 0,
 * checked turns it into a reference, and the work is done under the container's own mutex. A bad
 * handle or output address ends the program, while a missing element is an ordinary answer except
 * in mavlenutil_memory_slotmap_get. Heap calls and guest memory writes happen outside the
 * container locks.
 */
#include "game/mavlen_data_api.h"

#include "game/guest_memory.h"
#include "game/mod_heap.h"
#include "slot_map/slot_map.h"
#include "mavlen_core/helpers.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "mavlen_core/error_handling.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

using mavlen::SlotKey;
using mavlen::SlotMap;

constexpr const char* source_file = "src/game/mavlen_data_api";

struct ValueHashmap {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, std::uint32_t> map;
};
// Maps a key to the guest address of a heap block. The container owns these blocks, so whoever
// drops or replaces an entry has to free its address as well.
struct MemoryHashmap {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, std::uint32_t> map;
    // Bytes per block, set once by create_container and the same for the whole container. With 0,
    // heap_alloc returns null, so no element can be created.
    std::uint32_t block_size = 0;
};
struct Hashset {
    std::mutex mutex;
    std::unordered_set<std::uint32_t> set;
};
// Here the map hands out the keys itself, unlike the hash maps, where the mod picks them.
struct U32Slotmap {
    std::mutex mutex;
    SlotMap<std::uint32_t> map;
};
// Holds guest block addresses under keys made by the map. A stored 0 is the placeholder that
// mavlenutil_memory_slotmap_create leaves while it allocates.
struct MemorySlotmap {
    std::mutex mutex;
    SlotMap<std::uint32_t> map;
    std::uint32_t block_size = 0;
};

// Two levels of locking: this mutex guards the table of containers, and the mutex inside a
// container guards its contents. The code here never holds both at once, so there is no lock order
// to respect. References from checked outlive the table lock, so a container must keep its address
// while others are inserted.
template <typename C>
struct ContainerKind {
    std::mutex mutex;
    SlotMap<C> containers;
};

// One table per kind, so a handle has meaning only together with the kind that issued it.
ContainerKind<ValueHashmap> value_hashmaps;
ContainerKind<MemoryHashmap> memory_hashmaps;
ContainerKind<Hashset> hashsets;
ContainerKind<U32Slotmap> u32_slotmaps;
ContainerKind<MemorySlotmap> memory_slotmaps;

// Being noreturn lets checked, checked_word and mavlenutil_memory_slotmap_get dereference right
// after the test without a fallback path.
[[noreturn]] void show_mod_api_error(const char* name, const char* message, int line) {
    osmantle::error_handling::message_box(std::string("Fatal error in mod - ") + name + " : " + message);
    osmantle::error_handling::fatal_exit(source_file, line, name, 1);
}

// The container of handle a0; an invalid handle ends the program (no lock held).
template <typename C>
C& checked(ContainerKind<C>& kind, std::uint8_t* rdram, mavlen_context* ctx, const char* name, int line) {
    C* container;
    {
        std::lock_guard lock(kind.mutex);
        container = kind.containers.find(mavlen::get_arg<0>(rdram, ctx));
    }
    if (container == nullptr) show_mod_api_error(name, "handle is invalid", line);
    return *container;
}

// Inserts an empty container and returns its key. The container holds a mutex and so cannot be
// copied or moved in, which is why it is built in place and gets its block size afterwards.
template <typename C>
std::uint32_t create_container(ContainerKind<C>& kind, std::uint32_t block_size = 0) {
    std::lock_guard lock(kind.mutex);
    SlotKey key = kind.containers.insert();
    // Compiled only for the kinds that have a block_size member; for the others the argument is
    // dropped. The lookup is tested for null because an insert may yield a key that names nothing,
    // and that key is then passed on to the mod.
    if constexpr (requires(C c) { c.block_size; }) {
        if (C* c = kind.containers.find(key)) c->block_size = block_size;
    }
    return key;
}

// Where a stored result goes: a guest word that must lie inside emulated RAM.
std::uint32_t checked_word(std::uint32_t vaddr, const char* name, int line) {
    std::optional<std::uint32_t> addr = mavlen::game::checked_range(static_cast<std::int32_t>(vaddr), 4);
    if (!addr) show_mod_api_error(name, "address is invalid", line);
    return *addr;
}

// A zero-filled block of the heap, or 0 when the heap has none of that size.
std::uint32_t new_block(std::uint8_t* rdram, std::uint32_t size) {
    // A size of 0 also gives null here, so it is answered with 0 just like a full heap.
    void* block = mavlen::game::heap_alloc(rdram, size);
    if (block == nullptr) return 0;
    std::memset(block, 0, size);
    return mavlen::game::guest_address_of(rdram, block);
}

// Turns a guest address back into a host pointer: 0x80001000 becomes rdram + 0x1000. Address 0
// stands for no block and must be skipped, since the subtraction would wrap.
void free_block(std::uint8_t* rdram, std::uint32_t address) {
    if (address != 0) mavlen::game::heap_free(rdram, rdram + (address - 0x80000000u));
}

// Serves the kinds whose elements own no heap memory. The memory kinds have to free their blocks
// first and use their own destroy functions.
template <typename C>
void erase_container(ContainerKind<C>& kind, std::uint8_t* rdram, mavlen_context* ctx, const char* name, int line) {
    // A unique_lock, because it has to be released before the error path shows its message box and
    // exits.
    std::unique_lock lock(kind.mutex);
    if (!kind.containers.erase(mavlen::get_arg<0>(rdram, ctx))) {
        lock.unlock();
        show_mod_api_error(name, "handle is invalid", line);
    }
}

std::int32_t truth(bool v) { return v ? 1 : 0; }

} // namespace

using mavlen::get_arg;
using mavlen::set_return;

// A macro rather than a call, so that __func__ and __LINE__ name the native that was given the bad
// handle. It needs rdram and ctx in scope under exactly these names.
#define CHECKED(kind) checked(kind, rdram, ctx, __func__, __LINE__)

// ---- u32 value hash map

void mavlenutil_create_u32_value_hashmap(std::uint8_t*, mavlen_context* ctx) {
    set_return(ctx, static_cast<std::int32_t>(create_container(value_hashmaps)));
}
void mavlenutil_destroy_u32_value_hashmap(std::uint8_t* rdram, mavlen_context* ctx) {
    erase_container(value_hashmaps, rdram, ctx, __func__, __LINE__);
}
void mavlenutil_u32_value_hashmap_contains(std::uint8_t* rdram, mavlen_context* ctx) {
    ValueHashmap& c = CHECKED(value_hashmaps);
    std::lock_guard lock(c.mutex);
    set_return(ctx, truth(c.map.contains(get_arg<1>(rdram, ctx))));
}
void mavlenutil_u32_value_hashmap_insert(std::uint8_t* rdram, mavlen_context* ctx) {
    ValueHashmap& c = CHECKED(value_hashmaps);
    std::lock_guard lock(c.mutex);
    // Overwrites an existing value and answers 1 only for a new key: inserting (7, 10) gives 1,
    // then (7, 20) gives 0 and leaves 20 stored.
    auto [it, added] = c.map.insert_or_assign(get_arg<1>(rdram, ctx), get_arg<2>(rdram, ctx));
    set_return(ctx, truth(added));
}
void mavlenutil_u32_value_hashmap_get(std::uint8_t* rdram, mavlen_context* ctx) {
    ValueHashmap& c = CHECKED(value_hashmaps);
    // The value is copied out under the lock and written after it is released, because
    // checked_word may end the program. For a missing key the output address is neither checked
    // nor written, and the answer is 0.
    std::optional<std::uint32_t> value;
    {
        std::lock_guard lock(c.mutex);
        auto it = c.map.find(get_arg<1>(rdram, ctx));
        if (it != c.map.end()) value = it->second;
    }
    if (value) mavlen::write_u32(rdram, checked_word(get_arg<2>(rdram, ctx), __func__, __LINE__), *value);
    set_return(ctx, truth(value.has_value()));
}
void mavlenutil_u32_value_hashmap_erase(std::uint8_t* rdram, mavlen_context* ctx) {
    ValueHashmap& c = CHECKED(value_hashmaps);
    std::lock_guard lock(c.mutex);
    set_return(ctx, truth(c.map.erase(get_arg<1>(rdram, ctx)) != 0));
}
void mavlenutil_u32_value_hashmap_size(std::uint8_t* rdram, mavlen_context* ctx) {
    ValueHashmap& c = CHECKED(value_hashmaps);
    std::lock_guard lock(c.mutex);
    set_return(ctx, static_cast<std::int32_t>(c.map.size()));
}

// ---- u32 memory hash map

void mavlenutil_create_u32_memory_hashmap(std::uint8_t* rdram, mavlen_context* ctx) {
    // Argument 0 is the block size in bytes here, not a handle.
    set_return(ctx, static_cast<std::int32_t>(create_container(memory_hashmaps, get_arg<0>(rdram, ctx))));
}
void mavlenutil_destroy_u32_memory_hashmap(std::uint8_t* rdram, mavlen_context* ctx) {
    MemoryHashmap& c = CHECKED(memory_hashmaps);
    // Takes out one entry per round and frees its block with the lock released, so the heap is not
    // entered under the container mutex. The container itself goes last, once it owns nothing.
    for (;;) {
        std::uint32_t address;
        {
            std::lock_guard lock(c.mutex);
            if (c.map.empty()) break;
            auto it = c.map.begin();
            address = it->second;
            c.map.erase(it);
        }
        free_block(rdram, address);
    }
    std::lock_guard lock(memory_hashmaps.mutex);
    memory_hashmaps.containers.erase(get_arg<0>(rdram, ctx));
}
void mavlenutil_u32_memory_hashmap_contains(std::uint8_t* rdram, mavlen_context* ctx) {
    MemoryHashmap& c = CHECKED(memory_hashmaps);
    std::lock_guard lock(c.mutex);
    set_return(ctx, truth(c.map.contains(get_arg<1>(rdram, ctx))));
}
// Answers 1 when a new zeroed block is stored under the key, and 0 when the key already exists or
// the heap gives no block. An existing block stays untouched in that case.
void mavlenutil_u32_memory_hashmap_create(std::uint8_t* rdram, mavlen_context* ctx) {
    MemoryHashmap& c = CHECKED(memory_hashmaps);
    std::uint32_t key = get_arg<1>(rdram, ctx);
    std::uint32_t size;
    {
        std::lock_guard lock(c.mutex);
        if (c.map.contains(key)) {
            set_return(ctx, 0);
            return;
        }
        size = c.block_size;
    }
    std::uint32_t address = new_block(rdram, size);
    // Without a block the key stays absent, so a later get answers 0.
    if (address == 0) {
        set_return(ctx, 0);
        return;
    }
    std::uint32_t replaced = 0;
    {
        std::lock_guard lock(c.mutex);
        // The lock was open during the allocation, so another thread may have added the same key.
        // The block made here then takes its place, and the older one is freed below, after the
        // lock is released.
        auto [it, added] = c.map.try_emplace(key, address);
        if (!added) {
            replaced = it->second;
            it->second = address;
        }
    }
    free_block(rdram, replaced);
    set_return(ctx, 1);
}
void mavlenutil_u32_memory_hashmap_get(std::uint8_t* rdram, mavlen_context* ctx) {
    MemoryHashmap& c = CHECKED(memory_hashmaps);
    std::lock_guard lock(c.mutex);
    auto it = c.map.find(get_arg<1>(rdram, ctx));
    // An answer of 0 clearly means absent, because create stores no entry with address 0.
    set_return(ctx, static_cast<std::int32_t>(it == c.map.end() ? 0 : it->second));
}
void mavlenutil_u32_memory_hashmap_erase(std::uint8_t* rdram, mavlen_context* ctx) {
    MemoryHashmap& c = CHECKED(memory_hashmaps);
    // An optional instead of a plain 0 keeps the answer tied to whether the key was found, and
    // carries the address out of the lock so the block can be freed there.
    std::optional<std::uint32_t> address;
    {
        std::lock_guard lock(c.mutex);
        auto it = c.map.find(get_arg<1>(rdram, ctx));
        if (it != c.map.end()) {
            address = it->second;
            c.map.erase(it);
        }
    }
    if (address) free_block(rdram, *address);
    set_return(ctx, truth(address.has_value()));
}
void mavlenutil_u32_memory_hashmap_size(std::uint8_t* rdram, mavlen_context* ctx) {
    MemoryHashmap& c = CHECKED(memory_hashmaps);
    std::lock_guard lock(c.mutex);
    set_return(ctx, static_cast<std::int32_t>(c.map.size()));
}

// ---- u32 hash set

void mavlenutil_create_u32_hashset(std::uint8_t*, mavlen_context* ctx) {
    set_return(ctx, static_cast<std::int32_t>(create_container(hashsets)));
}
void mavlenutil_destroy_u32_hashset(std::uint8_t* rdram, mavlen_context* ctx) {
    erase_container(hashsets, rdram, ctx, __func__, __LINE__);
}
void mavlenutil_u32_hashset_contains(std::uint8_t* rdram, mavlen_context* ctx) {
    Hashset& c = CHECKED(hashsets);
    std::lock_guard lock(c.mutex);
    set_return(ctx, truth(c.set.contains(get_arg<1>(rdram, ctx))));
}
void mavlenutil_u32_hashset_insert(std::uint8_t* rdram, mavlen_context* ctx) {
    Hashset& c = CHECKED(hashsets);
    std::lock_guard lock(c.mutex);
    // Answers 1 if the value was new and 0 if the set already held it.
    set_return(ctx, truth(c.set.insert(get_arg<1>(rdram, ctx)).second));
}
void mavlenutil_u32_hashset_erase(std::uint8_t* rdram, mavlen_context* ctx) {
    Hashset& c = CHECKED(hashsets);
    std::lock_guard lock(c.mutex);
    set_return(ctx, truth(c.set.erase(get_arg<1>(rdram, ctx)) != 0));
}
void mavlenutil_u32_hashset_size(std::uint8_t* rdram, mavlen_context* ctx) {
    Hashset& c = CHECKED(hashsets);
    std::lock_guard lock(c.mutex);
    set_return(ctx, static_cast<std::int32_t>(c.set.size()));
}

// ---- u32 slot map

void mavlenutil_create_u32_slotmap(std::uint8_t*, mavlen_context* ctx) {
    set_return(ctx, static_cast<std::int32_t>(create_container(u32_slotmaps)));
}
void mavlenutil_destroy_u32_slotmap(std::uint8_t* rdram, mavlen_context* ctx) {
    erase_container(u32_slotmaps, rdram, ctx, __func__, __LINE__);
}
void mavlenutil_u32_slotmap_contains(std::uint8_t* rdram, mavlen_context* ctx) {
    U32Slotmap& c = CHECKED(u32_slotmaps);
    std::lock_guard lock(c.mutex);
    set_return(ctx, truth(c.map.contains(get_arg<1>(rdram, ctx))));
}
void mavlenutil_u32_slotmap_create(std::uint8_t* rdram, mavlen_context* ctx) {
    U32Slotmap& c = CHECKED(u32_slotmaps);
    std::lock_guard lock(c.mutex);
    // The element starts as 0, and the answer is its key; a value is stored later with
    // mavlenutil_u32_slotmap_set.
    set_return(ctx, static_cast<std::int32_t>(c.map.insert(0u)));
}
void mavlenutil_u32_slotmap_get(std::uint8_t* rdram, mavlen_context* ctx) {
    U32Slotmap& c = CHECKED(u32_slotmaps);
    std::optional<std::uint32_t> value;
    {
        std::lock_guard lock(c.mutex);
        // The pointer leads into the map and is good only under the lock, so the value is copied
        // before the lock ends.
        if (const std::uint32_t* v = c.map.find(get_arg<1>(rdram, ctx))) value = *v;
    }
    if (value) mavlen::write_u32(rdram, checked_word(get_arg<2>(rdram, ctx), __func__, __LINE__), *value);
    set_return(ctx, truth(value.has_value()));
}
void mavlenutil_u32_slotmap_set(std::uint8_t* rdram, mavlen_context* ctx) {
    U32Slotmap& c = CHECKED(u32_slotmaps);
    std::lock_guard lock(c.mutex);
    std::uint32_t* v = c.map.find(get_arg<1>(rdram, ctx));
    // Changes existing elements only. An unknown key adds nothing and is answered with 0.
    if (v != nullptr) *v = get_arg<2>(rdram, ctx);
    set_return(ctx, truth(v != nullptr));
}
void mavlenutil_u32_slotmap_erase(std::uint8_t* rdram, mavlen_context* ctx) {
    U32Slotmap& c = CHECKED(u32_slotmaps);
    std::lock_guard lock(c.mutex);
    set_return(ctx, truth(c.map.erase(get_arg<1>(rdram, ctx))));
}
void mavlenutil_u32_slotmap_size(std::uint8_t* rdram, mavlen_context* ctx) {
    U32Slotmap& c = CHECKED(u32_slotmaps);
    std::lock_guard lock(c.mutex);
    set_return(ctx, static_cast<std::int32_t>(c.map.size()));
}

// ---- memory slot map

void mavlenutil_create_memory_slotmap(std::uint8_t* rdram, mavlen_context* ctx) {
    set_return(ctx, static_cast<std::int32_t>(create_container(memory_slotmaps, get_arg<0>(rdram, ctx))));
}
void mavlenutil_destroy_memory_slotmap(std::uint8_t* rdram, mavlen_context* ctx) {
    MemorySlotmap& c = CHECKED(memory_slotmaps);
    for (;;) {
        std::optional<std::uint32_t> address;
        {
            std::lock_guard lock(c.mutex);
            // Removes one element and hands back its address in the same locked step; an empty
            // result means the map is drained. A placeholder 0 may come out too, which free_block
            // ignores.
            address = c.map.take_first();
        }
        if (!address) break;
        free_block(rdram, *address);
    }
    std::lock_guard lock(memory_slotmaps.mutex);
    memory_slotmaps.containers.erase(get_arg<0>(rdram, ctx));
}
void mavlenutil_memory_slotmap_contains(std::uint8_t* rdram, mavlen_context* ctx) {
    MemorySlotmap& c = CHECKED(memory_slotmaps);
    std::lock_guard lock(c.mutex);
    set_return(ctx, truth(c.map.contains(get_arg<1>(rdram, ctx))));
}
// Works in three steps: reserve a key with placeholder 0, allocate without the lock, then lock
// again to store the address. The answer is the key, or invalid_slot_key if the slot map or the
// heap had no room.
void mavlenutil_memory_slotmap_create(std::uint8_t* rdram, mavlen_context* ctx) {
    MemorySlotmap& c = CHECKED(memory_slotmaps);
    SlotKey key;
    std::uint32_t size;
    {
        std::lock_guard lock(c.mutex);
        key = c.map.insert(0u);
        size = c.block_size;
    }
    // Without a valid key no block is requested, since nothing would own it.
    std::uint32_t address = key != mavlen::invalid_slot_key ? new_block(rdram, size) : 0;
    {
        std::lock_guard lock(c.mutex);
        if (address == 0) {
            // No block, no element: the mod gets a key that names nothing.
            c.map.erase(key);
            key = mavlen::invalid_slot_key;
        } else if (std::uint32_t* v = c.map.find(key)) {
            *v = address;
        }
    }
    set_return(ctx, static_cast<std::int32_t>(key));
}
void mavlenutil_memory_slotmap_get(std::uint8_t* rdram, mavlen_context* ctx) {
    MemorySlotmap& c = CHECKED(memory_slotmaps);
    std::optional<std::uint32_t> address;
    {
        std::lock_guard lock(c.mutex);
        if (const std::uint32_t* v = c.map.find(get_arg<1>(rdram, ctx))) address = *v;
    }
    // Unlike the hash map getters, an unknown key is fatal here, and no return value is set. Mods
    // that are unsure have to call mavlenutil_memory_slotmap_contains first.
    if (!address) show_mod_api_error(__func__, "slotmap key is invalid", __LINE__);
    mavlen::write_u32(rdram, checked_word(get_arg<2>(rdram, ctx), __func__, __LINE__), *address);
}
void mavlenutil_memory_slotmap_erase(std::uint8_t* rdram, mavlen_context* ctx) {
    MemorySlotmap& c = CHECKED(memory_slotmaps);
    std::uint32_t key = get_arg<1>(rdram, ctx);
    std::optional<std::uint32_t> address;
    {
        std::lock_guard lock(c.mutex);
        if (const std::uint32_t* v = c.map.find(key)) address = *v;
    }
    // An unknown key is answered with 0 before the heap is touched.
    if (!address) {
        set_return(ctx, 0);
        return;
    }
    free_block(rdram, *address);
    std::lock_guard lock(c.mutex);
    set_return(ctx, truth(c.map.erase(key)));
}
void mavlenutil_memory_slotmap_size(std::uint8_t* rdram, mavlen_context* ctx) {
    MemorySlotmap& c = CHECKED(memory_slotmaps);
    std::lock_guard lock(c.mutex);
    set_return(ctx, static_cast<std::int32_t>(c.map.size()));
}

namespace mavlen::data_api {

void register_data_api_exports() {
// Exports each listed native under its own identifier as a string, so renaming a function also
// changes the name under which mods find it.
#define MAVLEN_DATA_API_REGISTER(name) mavlen::overlays::register_base_export(#name, name);
    MAVLEN_DATA_API_NATIVES(MAVLEN_DATA_API_REGISTER)
#undef MAVLEN_DATA_API_REGISTER
}

} // namespace mavlen::data_api
