/*
 * Checks the unicorn harness against host arithmetic and values worked out by hand. The
 * HarnessTest cases start from a freshly loaded sample ELF and mostly call its functions by
 * symbol; two tests instead write instruction words into RAM and call that address. Integer
 * arguments go through call, while floating-point ones are put in registers before it and results
 * read back after.
 */
#include "mips_harness/elf_file.h"
#include "mips_harness/unicorn_machine.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace mips_harness;

namespace {

class HarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        auto loaded = ElfFile::load(SAMPLE_ELF, &error);
        ASSERT_TRUE(loaded) << error;
        elf = std::move(*loaded);
        machine.load(elf);
    }
    std::uint32_t sym(const char* name) {
        auto a = elf.symbol_address(name);
        // A missing symbol fails the test without ending it, and the caller goes on with address
        // 0.
        EXPECT_TRUE(a) << name;
        return a.value_or(0);
    }
    ElfFile elf;
    UnicornMachine machine;
};

TEST_F(HarnessTest, TextIsPlacedAtTheChosenVram) {
    const ElfSection* text = elf.section(".text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->address, 0x80000400u);
    EXPECT_GE(sym("gcd"), 0x80000400u);
    EXPECT_LT(sym("gcd"), 0x80000400u + text->size);
}

TEST_F(HarnessTest, IntegerFunctionMatchesHostComputation) {
    // Includes a zero operand, where the result is the other number, 9, and a value with the top
    // bit set, which would be negative if taken as signed.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{48, 18}, {17, 5}, {0, 9}, {1u << 31, 1u << 20}, {270, 192}};
    for (auto [a, b] : cases) {
        auto r = machine.call(sym("gcd"), {a, b});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.v0, std::gcd(a, b)) << a << "," << b;
        EXPECT_GT(r.instructions, 0u);
    }
}

TEST_F(HarnessTest, StoresLandInBigEndianMemory) {
    machine.track_writes(true);
    auto r = machine.call(sym("fill_squares"), {5});
    ASSERT_TRUE(r.ok) << r.error;
    const std::uint32_t table = sym("table");
    // Entries 0 to 4 become 0, 1, 4, 9 and 16; entries 5 to 7 must still be zero.
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(machine.read32(table + 4 * i), i < 5 ? i * i : 0) << i;
    auto bytes = machine.read(table + 8, 4);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0, 4}));
    // Exactly one word store per entry, so a store anywhere else, the stack included, would fail
    // this.
    ASSERT_EQ(machine.writes().size(), 5u);
    EXPECT_EQ(machine.writes()[2].address, table + 8);
    EXPECT_EQ(machine.writes()[2].size, 4u);
}

TEST_F(HarnessTest, FloatingPointArgumentsAndResults) {
    for (double x : {0.0, 1.0, -2.5, 1e10}) {
        // Under o32 the first two floating-point arguments arrive in $f12 and $f14, and the result
        // returns in $f0.
        machine.set_fpr_double(12, x);
        auto r = machine.call(sym("poly"));
        ASSERT_TRUE(r.ok) << r.error;
        // Compared exactly, so each rounding must match the host's. For -2.5 the steps give -2,
        // then 0, then 0.25.
        EXPECT_EQ(machine.fpr_double(0), ((2.0 * x + 3.0) * x - 5.0) * x + 0.25) << x;
    }
    machine.set_fpr_float(12, 3.0f);
    machine.set_fpr_float(14, -0.5f);
    auto r = machine.call(sym("scale"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(machine.fpr_float(0), 3.0f * -0.5f + 1.5f);
}

TEST_F(HarnessTest, StackArgumentsFollowO32) {
    auto r = machine.call(sym("sum_args"), {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(r.ok) << r.error;
    // Arguments 5 and 6 travel on the stack and account for 25 and 36 of the total of 91.
    EXPECT_EQ(r.v0, 1u + 4 + 9 + 16 + 25 + 36);
}

TEST_F(HarnessTest, RunawayCodeIsReportedNotHung) {
    // An infinite loop at a scratch address: `b .` then its delay-slot nop.
    machine.write32(0x80200000, 0x1000FFFF);
    machine.write32(0x80200004, 0);
    // The branch targets itself, so only the limit of 10,000 instructions ends this call.
    auto r = machine.call(0x80200000, {}, 10'000);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

} // namespace

namespace {
TEST(HarnessFpu, RoundingModeReachesTheCpu) {
    // cvt.w.s $f0, $f12 ; jr ra ; nop, at a scratch address.
    UnicornMachine machine;
    machine.write32(0x80200000, 0x46006024);
    machine.write32(0x80200004, 0x03E00008);
    machine.write32(0x80200008, 0);
    // Modes are nearest, toward zero, up and down. The ties 2.5 to 2 and 3.5 to 4 show rounding to
    // even, and -2.7 to -2 tells mode 1 from mode 3.
    const struct { std::uint32_t mode; float in; std::int32_t out; } cases[] = {
        {0, 2.5f, 2}, {0, 3.5f, 4}, {1, -2.7f, -2}, {2, 2.1f, 3}, {3, 2.9f, 2}, {3, -2.1f, -3},
    };
    for (const auto& c : cases) {
        machine.set_fcsr(c.mode);
        machine.set_fpr_float(12, c.in);
        auto r = machine.call(0x80200000);
        ASSERT_TRUE(r.ok) << r.error;
        // $f0 holds the integer's bits, so it is read as a raw word, not as a float.
        EXPECT_EQ(std::int32_t(machine.fpr(0)), c.out) << "mode " << c.mode << " in " << c.in;
        // These inexact conversions also set flag bits in FCSR, so just the two mode bits are
        // compared.
        EXPECT_EQ(machine.fcsr() & 3, c.mode);
    }
}
} // namespace
