// Known answers for the 64-bit instructions, which unicorn cannot run: each
// hand-assembled function runs translated on chosen 64-bit register values.
#include "wide_kat_code.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "mips_harness/elf_file.h"

#include "test_support/guest_ram.h"

#include <gtest/gtest.h>

namespace {

using u64 = std::uint64_t;
using s64 = std::int64_t;

// Runs translated MIPS functions on chosen 64-bit register values and compares the registers they
// leave with results worked out in the host's own 64-bit and 128-bit arithmetic. The run helper
// builds a fresh context, passes the two arguments in r4 and r5, finds the function by its ELF
// symbol and returns the context for the test to inspect. Guest memory is set up once and shared
// between runs, so a test that depends on its contents must fill it first.
struct Wide : ::testing::Test {
    static std::uint8_t* rdram() {
        // The static initialiser runs on first use, and run calls rdram before get_function, so
        // the code is loaded before its first lookup.
        static std::uint8_t* r = [] {
            std::uint8_t* ram = test_support::guest_ram();
            wide_kat_code_load_at_link_addresses();
            return ram;
        }();
        return r;
    }
    static mavlen_context run(const char* name, u64 a0, u64 a1) {
        static const auto elf = *mips_harness::ElfFile::load(WIDE_KAT_ELF);
        std::uint8_t* ram = rdram();
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        ctx.r4 = a0;
        ctx.r5 = a1;
        // The cast to int32 makes the address negative, so r29 holds 0xFFFFFFFF80200000, the
        // sign-extended form MIPS uses for 32-bit addresses. The stack starts 1 MiB above the
        // buffer of the memory test.
        ctx.r29 = gpr(std::int64_t(std::int32_t(0x80200000)));
        get_function(*elf.symbol_address(name))(ram, &ctx);
        return ctx;
    }
};

// 0x00000000FFFFFFFF is not the sign extension of its low word, so a result wrongly cut to 32 bits
// and extended would turn into all ones.
const u64 values[] = {0, 1, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull,
                      0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0x00000000FFFFFFFFull, 0xFFFFFFFF80000000ull, 63,
                      100};

TEST_F(Wide, Shifts) {
    for (u64 a : values) {
        // A variable shift uses the low six bits of its count: 64 + 5 must act as 5. The expected
        // values mask with 63 because a C++ shift by 64 or more is undefined.
        for (u64 s : {u64(0), u64(1), u64(31), u64(32), u64(63), u64(64 + 5)}) {
            const auto c = run("kat_shifts", a, s);
            EXPECT_EQ(c.r2, a << 36);
            EXPECT_EQ(c.r3, a >> 40);
            // The signed cast makes the shift copy the sign bit: 0x8000000000000000 becomes
            // 0xFFFFFFFF80000000.
            EXPECT_EQ(c.r8, u64(s64(a) >> 32));
            EXPECT_EQ(c.r9, u64(s64(a) >> (s & 63))) << std::hex << a << " " << s;
            EXPECT_EQ(c.r10, a << (s & 63));
            EXPECT_EQ(c.r11, a >> (s & 63));
            EXPECT_EQ(c.r6, a << 3);
            EXPECT_EQ(c.r7, u64(s64(a) >> 7));
        }
    }
}

TEST_F(Wide, AddAndSubtractWrap) {
    for (u64 a : values)
        for (u64 b : values) {
            const auto c = run("kat_add_sub", a, b);
            // Unsigned host arithmetic wraps by definition, so 0x7FFFFFFFFFFFFFFF + 1 gives
            // 0x8000000000000000 without undefined behaviour.
            EXPECT_EQ(c.r2, a + b);
            EXPECT_EQ(c.r3, a - b);
            EXPECT_EQ(c.r8, a - 1);
            EXPECT_EQ(c.r9, a + b) << "dadd does not trap";
            EXPECT_EQ(c.r10, b - a);
        }
}

TEST_F(Wide, MultiplyAndDivide) {
    for (u64 a : values)
        for (u64 b : values) {
            const auto c = run("kat_multiply_divide", a, b);
            // The step through s64 sign-extends the operand; a direct cast from u64 would
            // zero-extend it. With both operands all ones the signed product is 1 with a high half
            // of 0, while the unsigned one has the same low half but a high half of
            // 0xFFFFFFFFFFFFFFFE.
            const __int128 p = __int128(s64(a)) * __int128(s64(b));
            const unsigned __int128 up = (unsigned __int128)a * b;
            EXPECT_EQ(c.r2, u64(p));
            EXPECT_EQ(c.r3, u64(p >> 64));
            EXPECT_EQ(c.r8, u64(up));
            EXPECT_EQ(c.r9, u64(up >> 64));
            // Zero divisor and the overflowing quotient: what the VR4300 gives.
            u64 q, r, uq, ur;
            if (b == 0) {
                // Division by zero is undefined in C++, so the results are spelled out: 100 / 0
                // gives all ones, a negative dividend gives 1, and the remainder is the dividend.
                q = s64(a) < 0 ? 1 : ~u64(0);
                r = a;
                uq = ~u64(0);
                ur = a;
            } else {
                // The most negative value divided by -1 is 2^63, which does not fit, so the
                // quotient wraps back to the dividend and the remainder is 0. The host must not be
                // asked to compute it.
                q = (s64(a) == INT64_MIN && s64(b) == -1) ? a : u64(s64(a) / s64(b));
                r = (s64(a) == INT64_MIN && s64(b) == -1) ? 0 : u64(s64(a) % s64(b));
                uq = a / b;
                ur = a % b;
            }
            EXPECT_EQ(c.r10, q) << std::hex << a << " / " << b;
            EXPECT_EQ(c.r11, r) << std::hex << a << " % " << b;
            EXPECT_EQ(c.r12, uq);
            EXPECT_EQ(c.r13, ur);
        }
}

TEST_F(Wide, DoublewordMemory) {
    const std::uint32_t base = 0x80100000;
    for (u64 v : values) {
        // Byte i holds 0xA0 + i, so an untouched byte can be told by its offset. The fill is
        // repeated for each value because the previous run wrote to the same memory.
        for (std::uint32_t i = 0; i < 32; ++i) mavlen::write_u8(rdram(), base + i, std::uint8_t(0xA0 + i));
        const auto c = run("kat_memory", gpr(std::int64_t(std::int32_t(base))), v);
        EXPECT_EQ(c.r2, v);
        EXPECT_EQ(mavlen::read_u64(rdram(), base), v);
        // sdl at +9 and sdr at +16 store v's bytes at +9 .. +16, high byte first.
        for (std::uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(mavlen::read_u8(rdram(), base + 9 + i), std::uint8_t(v >> (56 - 8 * i))) << i;
        // The neighbours of the unaligned store, +8 and +17, must still hold their fill bytes,
        // 0xA0 + 8 and 0xA0 + 17.
        EXPECT_EQ(mavlen::read_u8(rdram(), base + 8), 0xA8);
        EXPECT_EQ(mavlen::read_u8(rdram(), base + 17), 0xB1);
        EXPECT_EQ(c.r3, v) << "ldl/ldr read the unaligned doubleword back";
        // Guest memory is big-endian, so the word at the lower address is the high half. For
        // 0x8000000000000000, lwu gives 0x80000000 and lw gives 0xFFFFFFFF80000000.
        EXPECT_EQ(c.r8, v >> 32) << "lwu zero-extends";
        EXPECT_EQ(c.r9, u64(s64(std::int32_t(v >> 32)))) << "lw sign-extends";
    }
}

// A register whose value is 64-bit on one path and a 32-bit result on
// another, and 64-bit values that reach it through a copy, a bitwise
// operation, lo or a callee: none of them may be cut to 32 bits.
TEST_F(Wide, ThirtyTwoBitResultsBesideSixtyFourBitValues) {
    auto sext = [](u64 v) { return u64(s64(std::int32_t(std::uint32_t(v)))); };
    for (u64 a : values) {
        // Zero takes one path and the other two values take the other. The last has the same low
        // word as 1 but a full high word, so losing the high half changes the sums and products
        // that use it.
        for (u64 b : {u64(0), u64(1), u64(0xFFFFFFFF00000001ull)}) {
            const auto c = run("kat_narrow_join", a, b);
            const u64 v1 = a & 0xFFFF;
            // For a = 0x0123456789ABCDEF, b = 0 keeps all 64 bits, while b = 1 gives the 32-bit
            // sum 0x89ABCDF0, extended to 0xFFFFFFFF89ABCDF0.
            const u64 v0 = b == 0 ? a : sext(a + 1);
            EXPECT_EQ(c.r2, v0) << std::hex << a << " " << b;
            EXPECT_EQ(c.r3, v1);
            EXPECT_EQ(c.r8, v0);
            // The reverse of r2: here the 32-bit result belongs to b == 0 and the 64-bit value to
            // the other path.
            EXPECT_EQ(c.r9, b == 0 ? sext(a + 2) : a << 32) << std::hex << a << " " << b;
            EXPECT_EQ(c.r10, v1 ^ a);
            EXPECT_EQ(c.r11, v1 & a);
            EXPECT_EQ(c.r12, (b << 32) | v1);
            EXPECT_EQ(c.r13, (b << 32) | v1);

            const auto d = run("kat_narrow_call", a, b);
            EXPECT_EQ(d.r2, a << 32);
            EXPECT_EQ(d.r3, (a << 32) + b) << "the callee's 64-bit value, not the 32-bit one set before the call";
            EXPECT_EQ(d.r10, a * b);
            // The 32-bit product keeps its low word and extends it. For a = 0x00000000FFFFFFFF and
            // b = 0xFFFFFFFF00000001 this is all ones, while the 64-bit product in r10 is
            // 0x00000001FFFFFFFF.
            EXPECT_EQ(d.r11, sext(u64(std::uint32_t(a)) * std::uint32_t(b)));
        }
    }
}

} // namespace
