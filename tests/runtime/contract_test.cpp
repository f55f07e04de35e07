// The register context, emulated RAM layout rules, 64-bit helpers, rounding
// control and relocated references of the translated-code contract.
#include "mavlen.h"
#include "mavlen_core/rdram.h"
#include "support/emulated_ram.h"

#include "mips_harness/elf_file.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

namespace {

using runtime_test::emulated_ram;

TEST(Context, FreshContextIsZeroWithOddRegistersInTheHighHalves) {
    mavlen_context ctx;
    // Filled with a non-zero pattern first, so the zeros checked below must come from the
    // initialiser.
    std::memset(&ctx, 0xAB, sizeof ctx);
    mavlen_init_context(&ctx);
    EXPECT_EQ(ctx.r31, 0u);
    EXPECT_EQ(ctx.f31.u64, 0u);
    EXPECT_EQ(ctx.status, 0u);
    EXPECT_EQ(ctx.fr_mode, 0u);
    ctx.f6.d = 1.5;
    // FR = 0: f7 is the upper half of f6.
    EXPECT_EQ(ctx.f_odd[(7 - 1) * 2], ctx.f6.u32_upper);
    // This is the upper word of the double 4.0. The lower word is already zero from 1.5, so
    // replacing the upper half alone gives exactly 4.0.
    ctx.f_odd[(7 - 1) * 2] = 0x40100000u;
    EXPECT_EQ(ctx.f6.d, 4.0);
}

TEST(Context, StatusWriteOfFrSwitchesOddRegisterView) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    // All four halves differ, so each later read through f_odd shows which register and which half
    // it reached.
    ctx.f4.u64 = 0x1111111122222222ull;
    ctx.f5.u64 = 0x3333333344444444ull;
    cop0_status_write(&ctx, 1u << 26);
    EXPECT_EQ(ctx.fr_mode, 1u);
    EXPECT_EQ(ctx.status, 1u << 26);
    EXPECT_EQ(ctx.f_odd[(5 - 1) * 2], 0x44444444u);  // low half of f5 itself
    cop0_status_write(&ctx, 1u << 26);                // same value: nothing changes
    EXPECT_EQ(ctx.fr_mode, 1u);
    EXPECT_EQ(ctx.f_odd[(5 - 1) * 2], 0x44444444u);
    cop0_status_write(&ctx, 0);
    EXPECT_EQ(ctx.fr_mode, 0u);
    EXPECT_EQ(ctx.f_odd[(5 - 1) * 2], 0x11111111u);  // high half of f4
    EXPECT_EQ(cop0_status_read(&ctx), 0);
}

TEST(Rdram, ReservationOpensExactlyTheFirst512MiB) {
    std::uint8_t* rdram = emulated_ram();
    rdram[0] = 1;
    rdram[mavlen::rdram_accessible_size - 1] = 2;
    EXPECT_EQ(rdram[0], 1);
    EXPECT_EQ(rdram[mavlen::rdram_accessible_size - 1], 2);
    // The store one byte past the accessible range must fault. The death test runs it in a child
    // process, so this process survives.
    EXPECT_DEATH({ rdram[mavlen::rdram_accessible_size] = 3; }, "");
}

TEST(Rdram, SubWordStoresComposeTheBigEndianWord) {
    std::uint8_t* rdram = emulated_ram();
    const std::uint32_t a = 0x80010000;
    mavlen::write_u32(rdram, a, 0);
    MEM_B(a, 1) = 0x12;
    // Within a word, guest byte n lies at host index n ^ 3, so guest offset 1 is host offset 2. A
    // halfword at guest offset 2 fills host offsets 0 and 1, low byte first.
    EXPECT_EQ(rdram[0x10002], 0x12);
    MEM_H(a, 2) = 0x3456;
    EXPECT_EQ(rdram[0x10000], 0x56);
    EXPECT_EQ(rdram[0x10001], 0x34);
    MEM_B(a, 0) = static_cast<std::int8_t>(0x9A);
    EXPECT_EQ(static_cast<std::uint32_t>(MEM_W(a, 0)), 0x9A123456u);
    EXPECT_EQ(static_cast<gpr>(MEM_B(a, 0)), 0xFFFFFFFFFFFFFF9Aull);
    EXPECT_EQ(static_cast<gpr>(MEM_BU(a, 0)), 0x9Aull);
    EXPECT_EQ(static_cast<gpr>(MEM_H(a, 0)), 0xFFFFFFFFFFFF9A12ull);
    EXPECT_EQ(static_cast<gpr>(MEM_HU(a, 2)), 0x3456ull);
    EXPECT_EQ(static_cast<gpr>(MEM_W(a, 0)), 0xFFFFFFFF9A123456ull);
    EXPECT_EQ(static_cast<gpr>(MEM_WU(a, 0)), 0x9A123456ull);
}

TEST(Rdram, DoublewordsAreTwoWordsHighFirst) {
    std::uint8_t* rdram = emulated_ram();
    const gpr base = 0xFFFFFFFF80010100ull;  // sign-extended, as registers hold it
    SD(0x0123456789ABCDEFull, base, 8);
    EXPECT_EQ(mavlen::read_u32(rdram, 0x80010108), 0x01234567u);
    EXPECT_EQ(mavlen::read_u32(rdram, 0x8001010C), 0x89ABCDEFu);
    EXPECT_EQ(mavlen::read_u8(rdram, 0x80010108), 0x01);
    EXPECT_EQ(LD(base, 8), 0x0123456789ABCDEFull);
    // The same doubleword reached from a base that is not sign-extended and a negative offset:
    // 0x8001010C - 4 is 0x80010108.
    EXPECT_EQ(LD(0x8001010C, -4), 0x0123456789ABCDEFull);
}

// The doubleword partial accesses cannot run in the MIPS32 oracle; these are
// the MIPS III manual's byte pictures for a big-endian memory "01 .. 08".
TEST(Rdram, DoublewordPartialAccessesFollowMipsIII) {
    std::uint8_t* rdram = emulated_ram();
    const std::uint32_t a = 0x80010200;
    const gpr old = 0xA1A2A3A4A5A6A7A8ull;
    struct Case {
        std::uint32_t b;
        gpr ldl, ldr;
    };
    const Case cases[] = {
        {0, 0x0102030405060708ull, 0xA1A2A3A4A5A6A701ull},
        {1, 0x02030405060708A8ull, 0xA1A2A3A4A5A60102ull},
        {3, 0x0405060708A6A7A8ull, 0xA1A2A3A401020304ull},
        {5, 0x060708A4A5A6A7A8ull, 0xA1A2010203040506ull},
        {7, 0x08A2A3A4A5A6A7A8ull, 0x0102030405060708ull},
    };
    // ldl moves bytes b to 7 to the top of the register and keeps its low b bytes; ldr moves bytes
    // 0 to b to the bottom and keeps the rest. For b = 3, ldl yields 04 to 08 followed by A6 A7
    // A8, and ldr yields A1 to A4 followed by 01 to 04.
    for (const Case& c : cases) {
        mavlen::write_u64(rdram, a, 0x0102030405060708ull);
        EXPECT_EQ(do_ldl(rdram, old, a, c.b), c.ldl) << c.b;
        EXPECT_EQ(do_ldr(rdram, old, a, c.b), c.ldr) << c.b;
    }
    struct StoreCase {
        std::uint32_t b;
        std::uint64_t sdl, sdr;
    };
    const StoreCase stores[] = {
        {0, 0xA1A2A3A4A5A6A7A8ull, 0xA802030405060708ull},
        {2, 0x0102A1A2A3A4A5A6ull, 0xA6A7A80405060708ull},
        {6, 0x010203040506A1A2ull, 0xA2A3A4A5A6A7A808ull},
        {7, 0x01020304050607A1ull, 0xA1A2A3A4A5A6A7A8ull},
    };
    // The stores mirror the loads: for b = 2, sdl puts A1 to A6 into bytes 2 to 7, and sdr puts A6
    // A7 A8 into bytes 0 to 2.
    for (const StoreCase& c : stores) {
        mavlen::write_u64(rdram, a, 0x0102030405060708ull);
        do_sdl(rdram, a, c.b, old);
        EXPECT_EQ(mavlen::read_u64(rdram, a), c.sdl) << c.b;
        // Memory is reset between the two stores so that sdr does not start from what sdl left.
        mavlen::write_u64(rdram, a, 0x0102030405060708ull);
        do_sdr(rdram, a, c.b, old);
        EXPECT_EQ(mavlen::read_u64(rdram, a), c.sdr) << c.b;
    }
}

TEST(Arithmetic, WideMultiplyAndDivide) {
    gpr lo = 0, hi = 0;
    // -3 * 2^62 equals -2^64 + 2^62, so the high half is -1 and the low half is 2^62.
    DMULT(-3, 0x4000000000000000ll, &lo, &hi);
    EXPECT_EQ(lo, 0x4000000000000000ull);
    EXPECT_EQ(hi, 0xFFFFFFFFFFFFFFFFull);
    // (2^64 - 1)^2 is 2^128 - 2^65 + 1, which leaves 2^64 - 2 in the high half and 1 in the low
    // half.
    DMULTU(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, &lo, &hi);
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, 0xFFFFFFFFFFFFFFFEull);
    DDIV(-7, 2, &lo, &hi);
    EXPECT_EQ(static_cast<std::int64_t>(lo), -3);
    EXPECT_EQ(static_cast<std::int64_t>(hi), -1);
    DDIVU(7, 2, &lo, &hi);
    EXPECT_EQ(lo, 3u);
    EXPECT_EQ(hi, 1u);
    // Neither a zero divisor nor the overflowing quotient may stop the program.
    DDIV(5, 0, &lo, &hi);
    // With a zero divisor the remainder is the dividend; the quotient is left unchecked.
    EXPECT_EQ(hi, 5u);
    // The true quotient, 2^63, does not fit in a signed 64-bit value and wraps back to INT64_MIN.
    DDIV(INT64_MIN, -1, &lo, &hi);
    EXPECT_EQ(lo, static_cast<gpr>(INT64_MIN));
    DDIVU(5, 0, &lo, &hi);
    EXPECT_EQ(hi, 5u);
    EXPECT_EQ(static_cast<gpr>(ADD32(0x7FFFFFFFull, 1)), 0xFFFFFFFF80000000ull);
    EXPECT_EQ(static_cast<gpr>(SUB32(0ull, 1)), 0xFFFFFFFFFFFFFFFFull);
}

TEST(RoundingControl, ControlWordSelectsTheHostRoundingMode) {
    struct Case {
        int mode;
        float in;
        std::int32_t out;
    };
    const Case cases[] = {
        {0, 2.5f, 2},  {0, 3.5f, 4},  {0, -2.5f, -2}, {1, 2.7f, 2},  {1, -2.7f, -2},
        {2, 2.1f, 3},  {2, -2.9f, -2}, {3, 2.9f, 2},  {3, -2.1f, -3},
    };
    // Mode 0 rounds to nearest with ties to even (2.5 gives 2, 3.5 gives 4), 1 toward zero, 2
    // upward and 3 downward.
    for (const Case& c : cases) {
        set_cop1_cs(static_cast<gpr>(c.mode) | 0x01000F80u);  // other bits have no effect
        EXPECT_EQ(get_cop1_cs(), c.mode);
        // Volatile keeps the compiler from converting the constant at build time, where the
        // rounding mode set above would not apply.
        volatile float in = c.in;
        EXPECT_EQ(CVT_W_S(in), c.out) << c.mode << " " << c.in;
        EXPECT_EQ(static_cast<std::int64_t>(CVT_L_D(static_cast<double>(in))), c.out) << c.mode;
    }
    // Puts the host back to nearest, so the mode of the last case does not leak into code that
    // runs later in this process.
    set_cop1_cs(0);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    volatile float big = 3e9f;
    // 3e9 is above the 32-bit range, and the conversion is expected to stop at the largest value.
    EXPECT_EQ(TRUNC_W_S(big), INT32_MAX);
    EXPECT_EQ(TRUNC_W_D(-2.9), -2);
}

// The linker resolves HI16/LO16 pairs for symbols; the relocated forms must give
// the same immediates from a section base and an offset.
TEST(Relocations, RelocatedHalvesMatchTheLinkersPairs) {
    std::string error;
    auto elf = mips_harness::ElfFile::load(RELOCS_ELF, &error);
    ASSERT_TRUE(elf) << error;
    const std::uint32_t base = elf->section(".text")->address;
    struct Case {
        const char* function;
        const char* symbol;
        std::uint32_t addend;
    };
    const Case cases[] = {
        {"addr_near", "near_table", 4},
        {"addr_far", "far_table", 12},
        {"read_far", "far_table", 8},
        {"read_pad_end", "pad_block", 0x7FFC},
    };
    const auto& text = elf->section(".text")->data;
    // Reads one big-endian instruction word from the section bytes; the address must lie inside
    // .text.
    auto word_at = [&](std::uint32_t address) {
        const std::uint32_t o = address - base;
        return (std::uint32_t{text[o]} << 24) | (std::uint32_t{text[o + 1]} << 16) | (std::uint32_t{text[o + 2]} << 8) |
               text[o + 3];
    };
    std::int32_t table[1] = {static_cast<std::int32_t>(base)};
    int32_t* saved = section_addresses;
    section_addresses = table;
    for (const Case& c : cases) {
        const auto* fn = elf->symbol(c.function);
        ASSERT_NE(fn, nullptr);
        const std::uint32_t target = *elf->symbol_address(c.symbol) + c.addend;
        std::uint32_t hi_word = 0, lo_word = 0;
        // Keeps the instruction words whose relocations fall inside the function; types 5 and 6
        // are R_MIPS_HI16 and R_MIPS_LO16. A word still zero afterwards means that no such
        // relocation was found.
        for (const auto& r : elf->relocations()) {
            if (r.offset < fn->value || r.offset >= fn->value + fn->size) continue;
            if (r.type == 5) hi_word = word_at(r.offset);
            if (r.type == 6) lo_word = word_at(r.offset);
        }
        ASSERT_NE(hi_word, 0u) << c.function;
        ASSERT_NE(lo_word, 0u) << c.function;
        const std::uint32_t off = target - base;
        EXPECT_EQ(RELOC_HI16(0, off), hi_word & 0xFFFF) << c.function;
        EXPECT_EQ(static_cast<std::int16_t>(RELOC_LO16(0, off)), static_cast<std::int16_t>(lo_word & 0xFFFF))
            << c.function;
        // Moved elsewhere, the pair still composes the moved target the way the CPU adds it.
        for (std::uint32_t moved : {0x80400000u, 0x80407FF0u, 0x8040FFF8u}) {
            // The moved bases make small offsets cross a 0x8000 or 0x10000 boundary. With base
            // 0x80407FF0 and offset 0x10 the target is 0x80408000, so the high half must be 0x8041
            // and the low half -0x8000.
            table[0] = static_cast<std::int32_t>(moved);
            const std::int32_t hi = static_cast<std::int32_t>(RELOC_HI16(0, off) << 16);
            const std::int16_t lo = static_cast<std::int16_t>(RELOC_LO16(0, off));
            EXPECT_EQ(static_cast<std::uint32_t>(hi + lo), moved + off) << c.function;
            EXPECT_EQ(REF_RELOC_HI16(0, off), RELOC_HI16(0, off));
            // The linked base goes back in because the next case first compares against the
            // immediates in the file.
            table[0] = static_cast<std::int32_t>(base);
        }
    }
    section_addresses = saved;
}

} // namespace
