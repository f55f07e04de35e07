/*
 * Declares the natives through which mod code creates, queries and destroys containers held on the
 * host. One macro lists the native names, and applying it to a declaring macro yields their
 * prototypes, so list and prototypes cannot drift apart. Mod code reaches a container through its
 * 32-bit handle, and the registration function makes the natives importable by name.
 */
#pragma once
// Host-side containers for mod code: u32 maps, sets and slot maps, and maps and
// slot maps of zero-filled blocks in the mod heap, each named by a handle.
#include "mavlen.h"

#include <cstdint>

namespace mavlen::data_api {

using ContainerHandle = std::uint32_t;

// Registers the 35 natives as base exports, under their "mavlenutil_" names.
void register_data_api_exports();

} // namespace mavlen::data_api

// Applies X to each name with nothing in between, so X must supply its own semicolon or comma. The
// last entry has no trailing backslash; one added after it needs a backslash on the line before.
#define MAVLEN_DATA_API_NATIVES(X)                 \
    X(mavlenutil_create_u32_value_hashmap)         \
    X(mavlenutil_destroy_u32_value_hashmap)        \
    X(mavlenutil_u32_value_hashmap_contains)       \
    X(mavlenutil_u32_value_hashmap_insert)         \
    X(mavlenutil_u32_value_hashmap_get)            \
    X(mavlenutil_u32_value_hashmap_erase)          \
    X(mavlenutil_u32_value_hashmap_size)           \
    X(mavlenutil_create_u32_memory_hashmap)        \
    X(mavlenutil_destroy_u32_memory_hashmap)       \
    X(mavlenutil_u32_memory_hashmap_contains)      \
    X(mavlenutil_u32_memory_hashmap_create)        \
    X(mavlenutil_u32_memory_hashmap_get)           \
    X(mavlenutil_u32_memory_hashmap_erase)         \
    X(mavlenutil_u32_memory_hashmap_size)          \
    X(mavlenutil_create_u32_hashset)               \
    X(mavlenutil_destroy_u32_hashset)              \
    X(mavlenutil_u32_hashset_contains)             \
    X(mavlenutil_u32_hashset_insert)               \
    X(mavlenutil_u32_hashset_erase)                \
    X(mavlenutil_u32_hashset_size)                 \
    X(mavlenutil_create_u32_slotmap)               \
    X(mavlenutil_destroy_u32_slotmap)              \
    X(mavlenutil_u32_slotmap_contains)             \
    X(mavlenutil_u32_slotmap_create)               \
    X(mavlenutil_u32_slotmap_get)                  \
    X(mavlenutil_u32_slotmap_set)                  \
    X(mavlenutil_u32_slotmap_erase)                \
    X(mavlenutil_u32_slotmap_size)                 \
    X(mavlenutil_create_memory_slotmap)            \
    X(mavlenutil_destroy_memory_slotmap)           \
    X(mavlenutil_memory_slotmap_contains)          \
    X(mavlenutil_memory_slotmap_create)            \
    X(mavlenutil_memory_slotmap_get)               \
    X(mavlenutil_memory_slotmap_erase)             \
    X(mavlenutil_memory_slotmap_size)

#define MAVLEN_DATA_API_DECLARE(name) MAVLEN_FUNC void name(std::uint8_t* rdram, mavlen_context* ctx);
// Expands at global scope, outside mavlen::data_api, to one prototype per name. The list macro
// stays defined for files that include this header; only the declaring helper is removed.
MAVLEN_DATA_API_NATIVES(MAVLEN_DATA_API_DECLARE)
#undef MAVLEN_DATA_API_DECLARE
