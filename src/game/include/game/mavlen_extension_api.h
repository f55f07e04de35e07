#pragma once
// Extension data that mods keep with each game object, in blocks of the mod heap.
#include "mavlen.h"

#include <cstdint>

namespace mavlen::game {

// Discards every kind and its objects, opens registration and creates count kinds.
void mavlen_reset_object_extensions(std::uint32_t count);

// Kinds past this are refused: a mod's kind number cannot make the program grow
// its tables without end.
inline constexpr std::uint32_t max_object_kinds = 16;
// Object types past this are refused for the same reason.
inline constexpr std::uint32_t max_object_types = 0x10000;

} // namespace mavlen::game

MAVLEN_FUNC void mavlen_register_object_extension(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void mavlen_register_object_extension_generic(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void mavlen_clear_object_data(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void mavlen_create_object_data(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void mavlen_destroy_object_data(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void mavlen_get_object_extension_data(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void mavlen_get_object_spawn_index(std::uint8_t* rdram, mavlen_context* ctx);
