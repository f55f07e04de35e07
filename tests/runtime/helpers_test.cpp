// Argument and result accessors of natives, and strings read from guest memory.
#include "mavlen_core/helpers.h"
#include "mavlen_core/rdram.h"
#include "mavlen_core/tlb.h"
#include "support/emulated_ram.h"

#include <gtest/gtest.h>

namespace {

TEST(Helpers, ArgumentsAreTheLowWordsOfTheArgumentRegisters) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    ctx.r4 = 0xFFFFFFFF80001234ull;
    ctx.r5 = 0x123456789ull;
    ctx.r6 = 7;
    ctx.r7 = 0xFFFFFFFFFFFFFFFFull;
    // get_arg<n> takes register r4 + n and keeps its low 32 bits: the sign-extended
    // 0xFFFFFFFF80001234 gives 0x80001234, and 0x123456789 loses its leading 1.
    EXPECT_EQ(mavlen::get_arg<0>(nullptr, &ctx), 0x80001234u);
    EXPECT_EQ(mavlen::get_arg<1>(nullptr, &ctx), 0x23456789u);
    EXPECT_EQ(mavlen::get_arg<2>(nullptr, &ctx), 7u);
    EXPECT_EQ(mavlen::get_arg<3>(nullptr, &ctx), 0xFFFFFFFFu);
    EXPECT_EQ(mavlen::set_return(&ctx, -2), -2);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFFFFFFFFFEull);
    mavlen::set_return(&ctx, 0x7FFFFFFF);
    EXPECT_EQ(ctx.r2, 0x7FFFFFFFull);
    // A 64-bit result is split over two registers, high word in r2 and low word in r3, each
    // sign-extended on its own. Both halves here have bit 31 set, so both registers get ones on
    // top.
    mavlen::set_return_u64(&ctx, 0x80000001FFFFFFFEull);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF80000001ull);
    EXPECT_EQ(ctx.r3, 0xFFFFFFFFFFFFFFFEull);
}

TEST(Helpers, StringsAreReadInGuestByteOrder) {
    std::uint8_t* rdram = runtime_test::emulated_ram();
    const char text[] = "option_id.v2";
    runtime_test::fill_guest(rdram, 0x80040001, reinterpret_cast<const std::uint8_t*>(text), sizeof text);
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    ctx.r4 = 0xFFFFFFFF80040001ull;
    std::string out = "stale";
    mavlen::read_rdram_string(out, rdram, &ctx);
    EXPECT_EQ(out, "option_id.v2");

    // Through a TLB mapping of the same physical memory.
    ctx.r29 = 0x80020000;
    // The arguments of the mapping: entry 0, page mask 0, virtual page 0x00700000 onto physical
    // 0x00040000. The last two go on the stack at r29 + 0x10 and + 0x14, and leave the odd page
    // invalid.
    ctx.r4 = 0;
    ctx.r5 = 0;
    ctx.r6 = 0x00700000;
    ctx.r7 = 0x00040000;
    mavlen::write_u32(rdram, 0x80020010, MAVLEN_INVALID_PAGE);
    mavlen::write_u32(rdram, 0x80020014, 0xFFFFFFFFu);
    osMapTLB_mavlen(rdram, &ctx);
    ctx.r4 = 0x00700001;
    mavlen::read_rdram_string(out, rdram, &ctx);
    EXPECT_EQ(out, "option_id.v2");
    osUnmapTLBAll_mavlen(rdram, &ctx);

    // A null as first byte must also clear the text that out still holds from the read before.
    mavlen::write_u8(rdram, 0x80040001, 0);
    ctx.r4 = 0x80040001;
    mavlen::read_rdram_string(out, rdram, &ctx);
    EXPECT_EQ(out, "");
}

} // namespace
