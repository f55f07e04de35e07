// Runtime calls of translated code that stop the game or touch coprocessor 0.
#include "mavlen.h"
#include "mavlen_core/process_exit.h"

#include <cstdint>

#include <cstdio>

namespace {
constexpr std::uint32_t status_fr = 1u << 26;
}

// Reports the function, the address of the jump and its table, then ends the process with status
// 1.
void switch_error(const char* func, std::uint32_t vram, std::uint32_t jtbl) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", func, vram, jtbl);
    mavlen::end_process(1);
}

void do_break(std::uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    mavlen::end_process(1);
}

// Only the FR bit may change. Going from 0 to 0x04000001 switches the FR mode, but bit 0 remains
// in changed, so the value is reported and the process ended.
void cop0_status_write(mavlen_context* ctx, std::uint32_t value) {
    std::uint32_t changed = value ^ ctx->status;
    if (changed & status_fr) {
        ctx->fr_mode = (value & status_fr) ? 1 : 0;
        // On MIPS, odd single-precision registers are the upper halves of the even ones while FR
        // is clear, and separate registers while it is set; f_odd has to follow fr_mode.
        ctx->f_odd = ctx->fr_mode ? &ctx->f1.u32l : &ctx->f0.u32_upper;
        changed &= ~status_fr;
    }
    if (changed != 0) {
        std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
        mavlen::end_process(1);
    }
    ctx->status = value;
}

// Returned signed, so widening it to 64 bits sign-extends the value.
std::int32_t cop0_status_read(mavlen_context* ctx) { return static_cast<std::int32_t>(ctx->status); }

// The game has no syscall; one reaching the runtime is a translation fault.
void mavlen_syscall_handler(std::uint8_t*, mavlen_context*, std::int32_t vram) {
    std::printf("Encountered syscall at original vram 0x%08X\n", static_cast<std::uint32_t>(vram));
    mavlen::end_process(1);
}
