#pragma once
// Field access of the game records the layer reads and writes.
#include "mavlen/rdram.h"
#include "osmantle/threads.h"

#include <cstdint>

namespace osmantle {

struct GameThreadContext;

inline std::int32_t thread_priority(std::uint8_t* rdram, std::uint32_t t) {
    return mavlen::read_s32(rdram, t + thread_field::priority);
}

inline GameThreadContext* thread_context(std::uint8_t* rdram, std::uint32_t t) {
    return reinterpret_cast<GameThreadContext*>(mavlen::read_native_u64(rdram, t + thread_field::context));
}

inline void set_thread_context(std::uint8_t* rdram, std::uint32_t t, GameThreadContext* context) {
    mavlen::write_native_u64(rdram, t + thread_field::context, reinterpret_cast<std::uint64_t>(context));
}

} // namespace osmantle
