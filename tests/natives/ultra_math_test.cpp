// The 64-bit arithmetic natives against the cross compiler's libgcc routines,
// which run in unicorn on the same operands.
#include "osmantle/ultra_math.h"

#include "mips_harness/elf_file.h"
#include "mips_harness/unicorn_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using std::int64_t;
using std::uint32_t;
using std::uint64_t;

// Checks the 64-bit divide, remainder, multiply, shift and float conversion natives by running the
// same operands through libgcc routines in an emulated MIPS machine. Operand generators mix edge
// values with seeded random ones; the oracle takes them in batches and returns raw register words,
// and each native runs on a fresh context whose result registers are compared bit for bit. Where
// libgcc gives no usable answer, fixed expected values are used instead. Operands and oracle
// results are matched by index, so both must be built in the same order.
constexpr uint64_t kInt64Min = 0x8000000000000000ull;
constexpr uint64_t kInt64Max = 0x7FFFFFFFFFFFFFFFull;
constexpr uint64_t kAllOnes = ~0ull;

uint32_t high(uint64_t v) {
    return static_cast<uint32_t>(v >> 32);
}
uint32_t low(uint64_t v) {
    return static_cast<uint32_t>(v);
}
// Gives the 64-bit register form of a 32-bit word: 0x80000000 becomes 0xFFFFFFFF80000000, and
// 0x7FFFFFFF stays as it is.
gpr sign_extend(uint32_t word) {
    return static_cast<gpr>(static_cast<int64_t>(static_cast<std::int32_t>(word)));
}

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIX64, v);
    return text;
}

// One call of a libgcc routine: argument registers and f12.
struct OracleCall {
    uint32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    float f12 = 0.0f;
};
struct OracleResult {
    // v0 is the high word and v1 the low word.
    uint64_t v0_v1;
    uint64_t f0_double_bits; // the f1:f0 pair
    // A float result is in f0 alone, which is also the low word of the pair above. Which field
    // means something depends on the routine called.
    uint32_t f0_bits;
};

// The high word of each operand goes in the lower-numbered register, as big-endian MIPS passes
// 64-bit arguments: a = 0x100000002 gives a0 = 1 and a1 = 2.
OracleCall operands(uint64_t a, uint64_t b) {
    return {high(a), low(a), high(b), low(b)};
}

// The libgcc routines, run by the batch driver of the oracle ELF, which enters
// each one as abicalls code expects ($t9 holding its address).
class LibgccOracle {
public:
    LibgccOracle() {
        std::string error;
        auto elf = mips_harness::ElfFile::load(LIBGCC_ORACLE_ELF, &error);
        if (!elf) throw std::runtime_error("oracle ELF: " + error);
        elf_ = std::move(*elf);
        machine_.load(elf_);
    }

    // Rounding mode as the FCSR field: 0 nearest, 1 toward zero, 2 up, 3 down.
    std::vector<OracleResult> run(const char* routine, const std::vector<OracleCall>& calls, uint32_t rounding = 0) {
        const uint32_t batch = address("oracle_batch");
        const uint32_t target = address(routine);
        // Only the two low bits of FCSR, the rounding field, are replaced. They are cleared again
        // after the last batch, so a later run starts from nearest.
        machine_.set_fcsr((machine_.fcsr() & ~3u) | rounding);
        std::vector<OracleResult> results;
        results.reserve(calls.size());
        // Splits the calls into batches of at most 4096 records; 10000 calls run as 4096, 4096 and
        // 1808. Results are appended batch by batch, so result i belongs to call i. An empty list
        // runs nothing.
        for (std::size_t first = 0; first < calls.size(); first += kChunk) {
            const std::size_t count = std::min(kChunk, calls.size() - first);
            // In a record, bytes 0 to 15 hold the four argument words and 16 to 19 hold f12. The
            // driver's answers are read from 20 (v0), 24 (v1), 32 (f1) and 36 (f0). These offsets
            // must agree with the driver in the oracle ELF.
            std::vector<std::uint8_t> bytes(count * kRecordSize, 0);
            for (std::size_t i = 0; i < count; ++i) {
                const OracleCall& c = calls[first + i];
                std::uint8_t* r = &bytes[i * kRecordSize];
                put(r + 0, c.a0);
                put(r + 4, c.a1);
                put(r + 8, c.a2);
                put(r + 12, c.a3);
                put(r + 16, std::bit_cast<uint32_t>(c.f12));
            }
            machine_.write(kRecords, bytes);
            const auto r = machine_.call(batch, {target, kRecords, static_cast<uint32_t>(count)}, count * 1000 + 100);
            if (!r.ok) throw std::runtime_error(std::string(routine) + " batch did not finish: " + r.error);
            bytes = machine_.read(kRecords, static_cast<uint32_t>(count * kRecordSize));
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* rec = &bytes[i * kRecordSize];
                // The word at 36 is used twice: as the low half of the double and as the whole
                // float.
                results.push_back({(uint64_t{get(rec + 20)} << 32) | get(rec + 24),
                                   (uint64_t{get(rec + 32)} << 32) | get(rec + 36), get(rec + 36)});
            }
        }
        machine_.set_fcsr(machine_.fcsr() & ~3u);
        return results;
    }

private:
    // A full batch takes 4096 * 40 = 163840 bytes, so the records reach from 0x80100000 up to
    // 0x80128000 in the emulated memory.
    static constexpr std::size_t kChunk = 4096;
    static constexpr std::size_t kRecordSize = 40;
    static constexpr uint32_t kRecords = 0x80100000;

    // Stores the word most significant byte first, whatever the host's byte order: 0x12345678
    // becomes 12 34 56 78. get() is its inverse.
    static void put(std::uint8_t* p, uint32_t v) {
        p[0] = std::uint8_t(v >> 24);
        p[1] = std::uint8_t(v >> 16);
        p[2] = std::uint8_t(v >> 8);
        p[3] = std::uint8_t(v);
    }
    static uint32_t get(const std::uint8_t* p) {
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    // A missing symbol throws, so a misspelled routine name ends the test with its name rather
    // than calling a wrong address.
    uint32_t address(const char* name) const {
        const auto a = elf_.symbol_address(name);
        if (!a) throw std::runtime_error(std::string("oracle ELF lacks ") + name);
        return *a;
    }

    mips_harness::ElfFile elf_;
    mips_harness::UnicornMachine machine_{2u << 20};
};

// Register state as the game leaves it: each word of a pair sign-extended, as
// 32-bit code produces them.
struct Registers {
    gpr r4, r5, r6, r7;
};
Registers game_registers(uint64_t a, uint64_t b) {
    return {sign_extend(high(a)), sign_extend(low(a)), sign_extend(high(b)), sign_extend(low(b))};
}

mavlen_context run(mavlen_func_t native, const Registers& regs, float f12 = 0.0f) {
    // Each call gets a new context, so nothing left in a register by one native can affect the
    // next.
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    ctx.r4 = regs.r4;
    ctx.r5 = regs.r5;
    ctx.r6 = regs.r6;
    ctx.r7 = regs.r7;
    ctx.f12.fl = f12;
    native(nullptr, &ctx); // none of them touches emulated RAM
    return ctx;
}

// Compares r2:r3 with the oracle's v0:v1, each register sign-extended from its word.
::testing::AssertionResult same_result(const mavlen_context& ctx, uint64_t expected) {
    // Compares whole 64-bit registers, so a correct low word with a wrong upper half fails. For an
    // expected 0x80000000, r2 must be 0 and r3 must be 0xFFFFFFFF80000000.
    if (ctx.r2 == sign_extend(high(expected)) && ctx.r3 == sign_extend(low(expected))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "r2 " << hex(ctx.r2) << " r3 " << hex(ctx.r3) << ", expected "
                                         << hex(expected);
}

// Joins the low words of r2 and r3 and drops their upper halves, so the value can serve as the
// expected argument of same_result.
uint64_t native_pair(mavlen_func_t native, uint64_t a, uint64_t b) {
    const mavlen_context ctx = run(native, game_registers(a, b));
    return (uint64_t{low(ctx.r2)} << 32) | low(ctx.r3);
}

// Values at the edges of every path the routines take.
std::vector<uint64_t> extremes() {
    std::vector<uint64_t> v = {0,
                               1,
                               2,
                               3,
                               10,
                               0x7FFFFFFF,
                               0x80000000,
                               0xFFFFFFFF,
                               0x100000000,
                               0x100000001,
                               0x1FFFFFFFF,
                               0xFFFFFFFF00000000,
                               kInt64Max,
                               kInt64Min,
                               kInt64Min + 1,
                               kAllOnes,
                               kAllOnes - 1,
                               0x123456789ABCDEF0};
    // Adds a power of two, the value just below it and its negation. For k = 32 these are
    // 0x100000000, 0xFFFFFFFF and 0xFFFFFFFF00000000. Some repeat values from the list above,
    // which does no harm.
    for (int k : {4, 16, 31, 32, 33, 48, 62, 63}) {
        v.push_back(1ull << k);
        v.push_back((1ull << k) - 1);
        v.push_back(0 - (1ull << k));
    }
    return v;
}

// Random operands of every size and sign, a quarter of them with a zero high word.
uint64_t random_operand(std::mt19937_64& rng) {
    // The shifts by a random count vary the number of significant bits; plain 64-bit random values
    // would nearly always have a large high word.
    switch (rng() % 4) {
    case 0:
        return rng();
    case 1:
        return rng() >> (rng() % 64);
    case 2:
        return 0 - (rng() >> (rng() % 64));
    default:
        return rng() & 0xFFFFFFFF;
    }
}

std::vector<std::pair<uint64_t, uint64_t>> operand_pairs() {
    const auto edge = extremes();
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    // Pairs each of the 42 edge values with all of them, 1764 pairs. The random pairs and the 40
    // mixed pairs per edge value bring the total to 23444. Zero divisors are among them, so
    // callers that divide must remove those.
    for (uint64_t a : edge) {
        for (uint64_t b : edge) pairs.emplace_back(a, b);
    }
    // The fixed seed makes a failure repeatable from run to run.
    std::mt19937_64 rng(0x64B17);
    for (int i = 0; i < 20000; ++i) pairs.emplace_back(random_operand(rng), random_operand(rng));
    for (uint64_t e : edge) {
        for (int i = 0; i < 20; ++i) {
            pairs.emplace_back(e, random_operand(rng));
            pairs.emplace_back(random_operand(rng), e);
        }
    }
    return pairs;
}

class UltraMathTest : public ::testing::Test {
protected:
    // The ELF is loaded once and the machine is shared by the tests of this suite, instead of
    // being set up again for each test.
    static void SetUpTestSuite() { oracle_ = std::make_unique<LibgccOracle>(); }
    static void TearDownTestSuite() { oracle_.reset(); }
    static std::unique_ptr<LibgccOracle> oracle_;
};
std::unique_ptr<LibgccOracle> UltraMathTest::oracle_;

struct PairRoutine {
    const char* name;
    mavlen_func_t native;
    const char* libgcc;
    bool divides; // libgcc traps on a zero divisor
};

TEST_F(UltraMathTest, DivisionRemainderAndProductMatchLibgcc) {
    const PairRoutine routines[] = {
        {"unsigned divide", __ull_div_mavlen, "__udivdi3", true},
        {"signed divide", __ll_div_mavlen, "__divdi3", true},
        {"unsigned remainder", __ull_rem_mavlen, "__umoddi3", true},
        {"multiply", __ll_mul_mavlen, "__muldi3", false},
    };
    for (const auto& routine : routines) {
        std::vector<std::pair<uint64_t, uint64_t>> pairs = operand_pairs();
        // Must happen before the calls are built, because pairs, calls and expected are matched by
        // index. Division by zero has its own known-answer test below.
        if (routine.divides) std::erase_if(pairs, [](const auto& p) { return p.second == 0; });
        std::vector<OracleCall> calls;
        for (const auto& [a, b] : pairs) calls.push_back(operands(a, b));
        const auto expected = oracle_->run(routine.libgcc, calls);
        // Stops a routine after ten mismatches, so that one broken native does not print thousands
        // of lines.
        int failures = 0;
        for (std::size_t i = 0; i < pairs.size() && failures < 10; ++i) {
            const auto [a, b] = pairs[i];
            const bool same = same_result(run(routine.native, game_registers(a, b)), expected[i].v0_v1);
            EXPECT_TRUE(same) << routine.name << " " << hex(a) << ", " << hex(b);
            failures += !same;
        }
    }
}

TEST_F(UltraMathTest, ShiftsMatchLibgccForEveryCount) {
    const struct {
        const char* name;
        mavlen_func_t native;
        const char* libgcc;
    } routines[] = {
        {"logical right shift", __ull_rshift_mavlen, "__lshrdi3"},
        {"left shift", __ll_lshift_mavlen, "__ashldi3"},
    };
    std::vector<uint64_t> values = extremes();
    std::mt19937_64 rng(0x5417);
    for (int i = 0; i < 40; ++i) values.push_back(random_operand(rng));
    // Counts from 64 on, and any high word of the count, act by the count's low six bits.
    std::vector<uint64_t> counts;
    // Covers each count that libgcc defines; the loop below adds larger ones. For example 100 acts
    // as 36, 0xFF as 63 and 0x0000000500000003 as 3.
    for (uint64_t n = 0; n < 64; ++n) counts.push_back(n);
    for (uint64_t n :
         {64ull, 65ull, 100ull, 127ull, 0xFFull, 0xFFFFFFFFull, 0x0000000500000003ull, 0xFFFFFFFF00000020ull}) {
        counts.push_back(n);
    }
    for (const auto& routine : routines) {
        // The count's place differs: libgcc takes it in a2, while the native gets a 64-bit count
        // in r6 and r7 with the low word in r7.
        std::vector<OracleCall> calls;
        for (uint64_t a : values) {
            // libgcc takes the count as an int after the 64-bit operand, and only 0 to 63.
            for (uint64_t n : counts) calls.push_back({high(a), low(a), low(n) & 63});
        }
        const auto expected = oracle_->run(routine.libgcc, calls);
        // Runs through the results in the order the calls were pushed, so both nested loops must
        // keep values outside and counts inside.
        std::size_t i = 0;
        for (uint64_t a : values) {
            for (uint64_t n : counts) {
                EXPECT_TRUE(same_result(run(routine.native, game_registers(a, n)), expected[i++].v0_v1))
                    << routine.name << " " << hex(a) << " by " << hex(n);
            }
        }
    }
}

// Integers just around the points where a float or double rounds one way or
// the other, including those that a conversion through double would round twice.
std::vector<uint64_t> rounding_edges() {
    std::vector<uint64_t> v = extremes();
    for (int top = 24; top < 64; ++top) {
        // The significand widths of float and double, counting the implicit leading bit.
        for (int mantissa : {24, 53}) {
            // An integer with no more bits than the significand converts exactly, and the shift
            // below would have a negative count.
            if (top < mantissa) continue;
            const uint64_t lead = 1ull << top;
            const uint64_t half_ulp = 1ull << (top - mantissa);
            // The three bases differ in the last bits of the significand, so ties occur with an
            // even and an odd neighbour below. For top = 24 and mantissa = 24, 0x1000001 rounds
            // down to 0x1000000 in nearest mode, while 0x1000003 rounds up to 0x1000004.
            for (uint64_t base : {lead, lead | (half_ulp << 1), lead | (half_ulp << 2)}) {
                // Takes the exact halfway point and the integers on both sides. 2^63 + 2^39 + 1
                // must round up to a float in nearest mode; going through double first loses the
                // 1, leaves a tie and rounds down to 2^63.
                for (uint64_t x : {base | half_ulp, (base | half_ulp) + 1, (base | half_ulp) - 1}) {
                    v.push_back(x);
                    // The negated value tests the signed conversion below zero; the unsigned ones
                    // read it as a large number.
                    v.push_back(0 - x);
                }
            }
        }
    }
    std::mt19937_64 rng(0xF10A7);
    for (int i = 0; i < 10000; ++i) v.push_back(random_operand(rng));
    return v;
}

TEST_F(UltraMathTest, IntegerToFloatConversionsMatchLibgccInEveryRoundingMode) {
    const auto values = rounding_edges();
    std::vector<OracleCall> calls;
    for (uint64_t a : values) calls.push_back(operands(a, 0));
    // Indexed by the FCSR rounding value passed to the oracle, so the order must stay nearest,
    // toward zero, up, down.
    const int host_modes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    for (uint32_t mode = 0; mode < 4; ++mode) {
        const auto to_d = oracle_->run("__floatundidf", calls, mode);
        const auto to_f = oracle_->run("__floatundisf", calls, mode);
        const auto signed_to_f = oracle_->run("__floatdisf", calls, mode);
        int failures = 0;
        for (std::size_t i = 0; i < values.size() && failures < 10; ++i) {
            const uint64_t a = values[i];
            // The game's rounding mode lives in the host's, as translated code keeps it.
            std::fesetround(host_modes[mode]);
            const mavlen_context d = run(__ull_to_d_mavlen, game_registers(a, 0));
            const mavlen_context f = run(__ull_to_f_mavlen, game_registers(a, 0));
            const mavlen_context sf = run(__ll_to_f_mavlen, game_registers(a, 0));
            // Restored before the comparisons, so that the test's own code and the next oracle run
            // do not work under the changed mode.
            std::fesetround(FE_TONEAREST);
            // Compares bit patterns rather than values, so a last-bit difference or the sign of a
            // zero counts as a mismatch.
            const bool same = d.f0.u64 == to_d[i].f0_double_bits && f.f0.u32l == to_f[i].f0_bits &&
                              sf.f0.u32l == signed_to_f[i].f0_bits;
            EXPECT_EQ(d.f0.u64, to_d[i].f0_double_bits) << "unsigned to double " << hex(a) << " mode " << mode;
            EXPECT_EQ(f.f0.u32l, to_f[i].f0_bits) << "unsigned to float " << hex(a) << " mode " << mode;
            EXPECT_EQ(sf.f0.u32l, signed_to_f[i].f0_bits) << "signed to float " << hex(a) << " mode " << mode;
            failures += !same;
        }
    }
}

TEST_F(UltraMathTest, FloatToSignedMatchesLibgccInRange) {
    // The fractions tell truncation from rounding: 0.99999994 must give 0, and 2.5 and -2.5 must
    // give 2 and -2. The last value, -2^63, is the lowest one still in range.
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 0.5f,
                                 -0.5f,
                                 0.99999994f,
                                 1.0f,
                                 -1.0f,
                                 1.5f,
                                 -1.5f,
                                 2.5f,
                                 -2.5f,
                                 4294967296.0f,
                                 -4294967296.0f,
                                 1e-40f /* subnormal */,
                                 std::bit_cast<float>(0x5EFFFFFFu), // largest float below 2^63
                                 std::bit_cast<float>(0xDEFFFFFFu),
                                 -9223372036854775808.0f};
    std::mt19937 rng(0xF2);
    for (int i = 0; i < 20000; ++i) {
        // Any sign and mantissa, magnitudes below 2^63.
        const uint32_t exponent = rng() % 190;
        values.push_back(std::bit_cast<float>(static_cast<uint32_t>((rng() & 0x807FFFFFu) | (exponent << 23))));
    }
    std::vector<OracleCall> calls;
    for (float f : values) calls.push_back({.f12 = f});
    const auto expected = oracle_->run("__fixsfdi", calls);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The empty braces zero the integer registers, since the operand is passed in f12.
        EXPECT_TRUE(same_result(run(__f_to_ll_mavlen, {}, values[i]), expected[i].v0_v1)) << "float " << values[i];
    }
}

// What libgcc leaves unanswered (it traps on a zero divisor, and its result
// outside the range of the type is not defined) and what the routines themselves
// promise, as known answers.
TEST(UltraMathKnownAnswers, ZeroDivisorAndThe32BitShortcut) {
    // In the cases with both high words zero, 0xFFFFFFFE over 0x80000000 must give 1. Treating the
    // low words as signed would make it -2 over -2147483648, which is 0.
    const struct {
        const char* what;
        mavlen_func_t native;
        uint64_t a, b, expected;
    } cases[] = {
        // A zero divisor gives what the CPU's divide gives: all ones (1 for a negative
        // signed dividend) and a remainder equal to the dividend.
        {"unsigned divide by zero", __ull_div_mavlen, 0x123456789, 0, kAllOnes},
        {"unsigned divide small by zero", __ull_div_mavlen, 7, 0, kAllOnes},
        {"signed divide by zero", __ll_div_mavlen, 0x123456789, 0, kAllOnes},
        {"signed divide negative by zero", __ll_div_mavlen, 0 - 5ull, 0, 1},
        {"signed divide small by zero", __ll_div_mavlen, 7, 0, kAllOnes},
        {"unsigned remainder by zero", __ull_rem_mavlen, 0xFEDCBA9876543210, 0, 0xFEDCBA9876543210},
        {"unsigned remainder small by zero", __ull_rem_mavlen, 7, 0, 7},
        // Operands whose high words are both zero divide as unsigned 32-bit values.
        {"signed divide, both high words zero", __ll_div_mavlen, 0xFFFFFFFF, 1, 0xFFFFFFFF},
        {"signed divide, both high words zero", __ll_div_mavlen, 0xFFFFFFFE, 0x80000000, 1},
        {"signed divide, both high words zero", __ll_div_mavlen, 0x80000000, 0xFFFFFFFF, 0},
        // The most negative value over -1 wraps.
        {"signed divide overflow", __ll_div_mavlen, kInt64Min, kAllOnes, kInt64Min},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same_result(run(c.native, game_registers(c.a, c.b)), c.expected)) << c.what << " " << hex(c.a);
    }
}

TEST(UltraMathKnownAnswers, FloatToSignedOutOfRangeGivesTheLargestValue) {
    // The first value, 2^63, is the next float after the largest one in the range test. Negative
    // values, infinities and NaN are expected to give the same positive maximum, so the sign of
    // the input is not kept.
    for (float f : {9223372036854775808.0f, -9.3e18f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_TRUE(same_result(run(__f_to_ll_mavlen, {}, f), kInt64Max)) << f;
    }
}

// Only the low word of each argument register counts, whatever the upper half holds.
TEST(UltraMathKnownAnswers, UpperHalvesOfArgumentRegistersAreIgnored) {
    const uint64_t a = 0xFFFFFFFF00000007, b = 0x0000000100000002;
    // Fills the upper halves with patterns that are not sign extensions: r4 becomes
    // 0xDEADBEEFFFFFFFFF and r6 becomes 0x8000000000000001.
    const Registers dirty = {0xDEADBEEF00000000ull | high(a), 0x1234567800000000ull | low(a),
                             0x8000000000000000ull | high(b), 0x100000000ull | low(b)};
    for (mavlen_func_t native : {__ull_div_mavlen, __ll_div_mavlen, __ull_rem_mavlen, __ll_mul_mavlen,
                                 __ull_rshift_mavlen, __ll_lshift_mavlen}) {
        const mavlen_context ctx = run(native, dirty);
        // The expected value comes from the same native with properly extended registers, so this
        // checks only that the upper halves make no difference. For the shifts, the count is b's
        // low word, 2.
        EXPECT_TRUE(same_result(ctx, native_pair(native, a, b)));
    }
    EXPECT_EQ(run(__ull_to_d_mavlen, dirty).f0.d, static_cast<double>(a));
}

} // namespace
