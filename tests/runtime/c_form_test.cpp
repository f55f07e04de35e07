// The constructs of the C form, as C code compiled with -fwrapv computes them.
#include "mavlen.h"
#include "mavlen_core/rdram.h"
#include "support/emulated_ram.h"

#include <gtest/gtest.h>

MAVLEN_FUNC void c_form_integer(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void c_form_memory(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void c_form_float(std::uint8_t* rdram, mavlen_context* ctx);

namespace {

// Builds a register value from a 32-bit word by copying bit 31 into the upper half, the way 32-bit
// results are held in 64-bit registers.
gpr sext(std::uint32_t v) { return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))); }

TEST(CForm, IntegerConstructsFollowTheInstructionSemantics) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    ctx.r29 = sext(0x80000010);
    ctx.r4 = 0xFFFFFFFFFFFFFFFEull;
    ctx.r5 = sext(0x80000001);
    // Above 31 on purpose, so that the variable shift shows whether its count is masked.
    ctx.r6 = 33;
    // The integer form does not touch memory, so a null RAM pointer is enough.
    c_form_integer(nullptr, &ctx);
    EXPECT_EQ(ctx.r8, sext(0x7FFFFFF8));            // addiu wraps at 32 bits and sign-extends
    EXPECT_EQ(ctx.r9, 0xFFFFFFFF80000000ull);       // lui 0x8000
    EXPECT_EQ(ctx.r10, 1u);                         // sltiu against 0xFFFFFFFFFFFFFFFF
    EXPECT_EQ(ctx.r11, 1u);                         // slt signed
    EXPECT_EQ(ctx.r12, 0x08000000u);                // srl of the zero-extended word
    EXPECT_EQ(ctx.r13, sext(0xC0000000));           // srav by 33 & 31
    EXPECT_EQ(ctx.r14, sext(0x80000000));           // sll sign-extends
    EXPECT_EQ(ctx.r15, 0xFFFEu);                    // andi zero-extends
    // mult: (-2^31 + 1) * 33
    const std::int64_t product = static_cast<std::int64_t>(static_cast<std::int32_t>(0x80000001)) * 33;
    // The product is -70866960351, whose low word is 0x80000021 and whose high word is 0xFFFFFFEF;
    // each is sign-extended on its own.
    EXPECT_EQ(ctx.r16, sext(static_cast<std::uint32_t>(product)));
    EXPECT_EQ(ctx.r17, sext(static_cast<std::uint32_t>(product >> 32)));
    // Division truncates toward zero: the quotient is -65075262 and the remainder -1.
    EXPECT_EQ(static_cast<std::int64_t>(ctx.r18), (-2147483647ll) / 33);
    EXPECT_EQ(static_cast<std::int64_t>(ctx.r19), (-2147483647ll) % 33);
    EXPECT_EQ(ctx.r20, 0xFFFFFFFFFFFFFFFCull);      // high half of (2^64 - 2)^2
    EXPECT_EQ(ctx.r21, sext(static_cast<std::uint32_t>(-33)));
}

TEST(CForm, MemoryConstructsUseTheLayoutRules) {
    std::uint8_t* rdram = runtime_test::emulated_ram();
    std::int32_t table[2] = {0, static_cast<std::int32_t>(0x80123000)};
    // The section table is a global pointer. It is put back right after the call because the local
    // table dies with this test.
    int32_t* saved = section_addresses;
    section_addresses = table;
    const std::uint32_t base = 0x80050000;
    // Clears 32 bytes from base - 4, so bytes that no store reaches, such as +6, +8 and +15, must
    // read back as zero.
    for (std::uint32_t i = 0; i < 32; ++i) mavlen::write_u8(rdram, base - 4 + i, 0);
    // Sits just below the base for the load with offset -4, and has to be written after the
    // clearing loop.
    mavlen::write_u32(rdram, base - 4, 0xCAFEF00D);
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    ctx.r4 = sext(base);
    ctx.r5 = sext(0x11223344);
    ctx.r6 = 0xA5B6;
    ctx.r7 = 0x0102030405060708ull;
    // The filler shows which bytes survive: lwl leaves the lowest EE in place, then lwr replaces
    // it with 0x22.
    ctx.r10 = sext(0xEEEEEEEE);
    c_form_memory(rdram, &ctx);
    section_addresses = saved;
    const std::uint8_t expected[] = {0x11, 0x22, 0x33, 0x44, 0xA5, 0xB6, 0x00, 0xB6, 0x00, 0x11, 0x22, 0x33,
                                     0x22, 0x33, 0x44, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    for (std::uint32_t i = 0; i < sizeof expected; ++i) {
        EXPECT_EQ(mavlen::read_u8(rdram, base + i), expected[i]) << "guest byte +" << i;
    }
    EXPECT_EQ(ctx.r8, 0xB6u);
    EXPECT_EQ(ctx.r9, sext(0xFFFFA5B6));
    EXPECT_EQ(ctx.r10, sext(0x11223322));  // lwl at +9 then lwr at +12 of the word at +12
    EXPECT_EQ(ctx.r11, 0x0102030405060708ull);
    EXPECT_EQ(ctx.r12, sext(0xCAFEF00D));
    // Section 1 at 0x80123000 plus 0x7FF8 is 0x8012AFF8. Its low half is negative as a signed
    // number, so the pair is 0x8013 and 0xAFF8.
    EXPECT_EQ(ctx.r13, sext(0x8012AFF8));
}

TEST(CForm, FloatingConstructs) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    ctx.f12.fl = 1.5f;
    ctx.f14.fl = 2.75f;
    ctx.r4 = static_cast<gpr>(-7);
    ctx.r5 = 3;  // toward -infinity
    c_form_float(nullptr, &ctx);
    EXPECT_EQ(ctx.f0.fl, 1.5f * 2.75f);
    // 1.5 * 2.75 is 4.125, which truncates to 4; the branch that stores it is taken because 1.5 <
    // 2.75.
    EXPECT_EQ(ctx.f4.u32l, 4u);
    EXPECT_EQ(ctx.f4.u32_upper, 0xFFFFFFF9u);  // f5 with FR = 0 is f4's high half
    EXPECT_EQ(ctx.r8, 0u);
    EXPECT_EQ(ctx.f6.fl, -7.0f);
    EXPECT_EQ(ctx.f8.d, static_cast<double>(1.5f * 2.75f));
}

} // namespace
