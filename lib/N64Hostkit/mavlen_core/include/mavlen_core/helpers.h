#pragma once
// Argument and result accessors for natives, which read the register context
// by the game's calling convention.
#include "mavlen.h"

#include <cstdint>
#include <string>

namespace mavlen {

// The low 32 bits of r4 to r7.
template <int index>
std::uint32_t get_arg(std::uint8_t* rdram, mavlen_context* ctx) {
    static_assert(index >= 0 && index < 4, "only the register arguments");
    (void)rdram;
    if constexpr (index == 0) return static_cast<std::uint32_t>(ctx->r4);
    else if constexpr (index == 1) return static_cast<std::uint32_t>(ctx->r5);
    else if constexpr (index == 2) return static_cast<std::uint32_t>(ctx->r6);
    else return static_cast<std::uint32_t>(ctx->r7);
}

// The word of a stack argument: the fifth argument is at sp + 16.
inline std::uint32_t get_stack_arg(std::uint8_t* rdram, mavlen_context* ctx, std::uint32_t offset) {
    return mavlen_load_word(rdram, ctx->r29 + offset);
}

// r2 := value sign-extended; returns the value.
inline std::int32_t set_return(mavlen_context* ctx, std::int32_t value) {
    ctx->r2 = static_cast<gpr>(static_cast<std::int64_t>(value));
    return value;
}

// A 64-bit result: high half in r2, low half in r3, each sign-extended.
inline void set_return_u64(mavlen_context* ctx, std::uint64_t value) {
    ctx->r2 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(value >> 32)));
    ctx->r3 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

// The NUL-terminated string at the guest address in r4.
void read_rdram_string(std::string& out, std::uint8_t* rdram, mavlen_context* ctx);

} // namespace mavlen
