// A translated function replaced by a jump patch: its callers assume
// nothing of what the original body left in registers.
#include "mavlen/mods/jump_patch.h"

#include "mavlen.h"

#include <gtest/gtest.h>

extern "C" {
void pie_callee(uint8_t* rdram, mavlen_context* ctx);
void pie_caller(uint8_t* rdram, mavlen_context* ctx);
}

namespace {

// What the original does, after writing over every register the calling
// convention lets a function change.
extern "C" void clobbering_replacement(uint8_t*, mavlen_context* ctx) {
    asm volatile(
        "mov $0x5a5a5a5a5a5a5a5a, %%rax\n\t"
        "mov %%rax, %%rcx\n\t"
        "mov %%rax, %%rdx\n\t"
        "mov %%rax, %%rsi\n\t"
        "mov %%rax, %%r8\n\t"
        "mov %%rax, %%r9\n\t"
        "mov %%rax, %%r10\n\t"
        "mov %%rax, %%r11\n\t"
        "movq %%rax, %%xmm0\n\t"
        "movq %%rax, %%xmm1\n\t"
        :
        :
        : "rax", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "memory");
    ctx->r2 = ctx->r4 + 1;
}

TEST(JumpPatchCallers, ReplacedCalleeLeavesItsCallersResultUnchanged) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    std::uint64_t regs[8] = {3, 1000, 70000, 5, 9, 123456, 77, 0x12345};
    std::uint64_t* slots[8] = {&ctx.r4, &ctx.r5, &ctx.r6, &ctx.r7, &ctx.r8, &ctx.r9, &ctx.r10, &ctx.r11};
    for (int i = 0; i < 8; ++i) *slots[i] = regs[i];
    const std::uint64_t expected = (regs[0] + 1) + regs[0] * 3 + regs[1] * 5 + regs[2] * 7 + regs[3] * 11 +
                                   regs[4] * 13 + regs[5] * 17 + regs[6] * 19 + regs[7] * 23;
    pie_caller(nullptr, &ctx);
    ASSERT_EQ(ctx.r3, expected);

    const auto saved = mavlen::mods::save_patched_bytes(reinterpret_cast<const void*>(&pie_callee));
    mavlen::mods::write_jump_patch(reinterpret_cast<void*>(&pie_callee),
                                   reinterpret_cast<const void*>(&clobbering_replacement));
    ctx.r2 = ctx.r3 = 0;
    pie_caller(nullptr, &ctx);
    EXPECT_EQ(ctx.r3, expected);
    mavlen::mods::restore_patched_bytes(reinterpret_cast<void*>(&pie_callee), saved);
}

} // namespace
