// The live generator on hand-assembled functions with known answers from the
// processor's manual: register 0, the partial loads and stores, division
// edge cases, relocations read from the section table when the code runs,
// jump tables, the FPU rounding mode and register mode, runtime calls, hooks,
// and the forms it refuses.
#include "decoder_config.h"
#include "mips_tools.h"
#include "one_section.h"
#include "runner.h"

#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <functional>
#include <sstream>

using namespace N64Mavlen;
using namespace jit_test;
using translator_test::assemble_lines;

namespace {

constexpr std::uint32_t kBase = 0x80001000;
constexpr std::uint32_t kSectionSize = 0x1000;
constexpr std::uint32_t kData = 0x80100000;

std::uint64_t sext(std::uint32_t v) { return std::uint64_t(std::int64_t(std::int32_t(v))); }

std::vector<std::uint64_t>& hook_calls() {
    static std::vector<std::uint64_t> calls;
    return calls;
}
void record_hook(std::uint8_t*, mavlen_context* ctx, std::uint64_t slot) {
    // The slot and the register the hook sees, to show where it ran.
    hook_calls().push_back(slot << 32 | std::uint32_t(ctx->r2));
}

class Live : public ::testing::Test {
protected:
    Live() {
        inputs = runtime_inputs(nullptr);
        inputs.local_section_addresses = local_table.data();
        inputs.run_hook = &record_hook;
        mavlen_init_context(&ctx);
        hook_calls().clear();
        triggered_events().clear();
    }

    std::size_t add(std::uint32_t vram, const std::vector<std::string>& lines) {
        return section.add_words("function_" + std::to_string(context.functions.size()), vram, assemble_lines(lines));
    }

    LiveGeneratorOutput translate() {
        testing::internal::CaptureStdout();
        auto out = translate_live(context, inputs);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(out.good);
        return out;
    }

    // Translates, then runs function `index` on the fixture's context.
    void run(const LiveGeneratorOutput& out, std::size_t index) {
        ASSERT_TRUE(out.good);
        out.functions[index](rdram(), &ctx);
    }

    translator_test::TranslatorDecoderConfig decoder_;
    translator_test::OneSection section{kBase, kSectionSize};
    TranslationContext& context = section.context;
    std::vector<std::int32_t> local_table{std::int32_t(kBase)};
    LiveGeneratorInputs inputs;
    mavlen_context ctx;
};

TEST_F(Live, RegisterZeroReadsZeroAndIsNeverWritten) {
    add(kBase, {"addiu $0, $4, 5", "addu $2, $0, $4", "lw $0, 0($5)", "or $3, $0, $0", "jr $31", "nop"});
    ctx.r0 = 0x1234;  // nothing in the context may stand in for register 0
    ctx.r3 = 99;
    ctx.r4 = 7;
    ctx.r5 = sext(kData);
    run(translate(), 0);
    EXPECT_EQ(ctx.r0, 0x1234u);
    EXPECT_EQ(ctx.r2, 7u);
    EXPECT_EQ(ctx.r3, 0u);
}

TEST_F(Live, PartialWordLoadsMergeIntoTheRegister) {
    struct Case {
        const char* op;
        std::uint32_t offset;
        std::uint64_t expected;
    };
    // Memory holds the bytes 81 22 33 44; the register starts as AABBCCDD.
    const Case cases[] = {
        {"lwl", 0, 0xFFFFFFFF81223344ull}, {"lwl", 1, 0x223344DDull}, {"lwl", 2, 0x3344CCDDull},
        {"lwl", 3, 0x44BBCCDDull},         {"lwr", 3, 0xFFFFFFFF81223344ull}, {"lwr", 2, 0xFFFFFFFFAA812233ull},
        {"lwr", 1, 0xFFFFFFFFAABB8122ull}, {"lwr", 0, 0xFFFFFFFFAABBCC81ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " at offset " + std::to_string(c.offset));
        context.functions.clear();
        context.functions_by_vram.clear();
        context.section_functions[0].clear();
        add(kBase, {std::string(c.op) + " $2, " + std::to_string(c.offset) + "($4)", "jr $31", "nop"});
        write_guest(rdram(), kData, {0x81, 0x22, 0x33, 0x44});
        ctx.r2 = sext(0xAABBCCDD);
        ctx.r4 = sext(kData);
        run(translate(), 0);
        EXPECT_EQ(ctx.r2, c.expected);
    }
}

TEST_F(Live, PartialWordStoresLeaveTheUncoveredBytes) {
    struct Case {
        const char* op;
        std::uint32_t offset;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"swl", 0, {0xAA, 0xBB, 0xCC, 0xDD}}, {"swl", 1, {0x11, 0xAA, 0xBB, 0xCC}}, {"swl", 2, {0x11, 0x22, 0xAA, 0xBB}},
        {"swl", 3, {0x11, 0x22, 0x33, 0xAA}}, {"swr", 3, {0xAA, 0xBB, 0xCC, 0xDD}}, {"swr", 2, {0xBB, 0xCC, 0xDD, 0x44}},
        {"swr", 1, {0xCC, 0xDD, 0x33, 0x44}}, {"swr", 0, {0xDD, 0x22, 0x33, 0x44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " at offset " + std::to_string(c.offset));
        context.functions.clear();
        context.functions_by_vram.clear();
        context.section_functions[0].clear();
        add(kBase, {std::string(c.op) + " $5, " + std::to_string(c.offset) + "($4)", "jr $31", "nop"});
        write_guest(rdram(), kData, {0x11, 0x22, 0x33, 0x44, 0x55});
        ctx.r4 = sext(kData);
        ctx.r5 = sext(0xAABBCCDD);
        run(translate(), 0);
        EXPECT_EQ(read_guest(rdram(), kData, 4), c.expected);
        EXPECT_EQ(read_guest(rdram(), kData + 4, 1), std::vector<std::uint8_t>{0x55});
    }
}

TEST_F(Live, DivisionEdgeCasesGiveTheProcessorsResults) {
    struct Case {
        const char* op;
        std::uint64_t rs, rt, lo, hi;
    };
    const std::uint64_t min64 = 0x8000000000000000ull;
    const Case cases[] = {
        {"div", 7, 0, ~0ull, 7},
        {"div", sext(0xFFFFFFF9), 0, 1, sext(0xFFFFFFF9)},
        {"div", sext(0x80000000), sext(0xFFFFFFFF), sext(0x80000000), 0},
        {"div", sext(0xFFFFFFF9), 2, sext(0xFFFFFFFD), sext(0xFFFFFFFF)},
        {"divu", 7, 0, ~0ull, 7},
        {"divu", sext(0xFFFFFFF9), 0, ~0ull, sext(0xFFFFFFF9)},
        {"divu", sext(0xFFFFFFF9), 2, sext(0x7FFFFFFC), 1},
        {"ddiv", min64, ~0ull, min64, 0},
        {"ddiv", 5, 0, ~0ull, 5},
        {"ddiv", min64, 0, 1, min64},
        {"ddivu", min64, 0, ~0ull, min64},
        {"ddivu", ~0ull, 3, 0x5555555555555555ull, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        context.functions.clear();
        context.functions_by_vram.clear();
        context.section_functions[0].clear();
        add(kBase, {std::string(c.op) + " $0, $4, $5", "mflo $2", "mfhi $3", "jr $31", "nop"});
        ctx.r4 = c.rs;
        ctx.r5 = c.rt;
        run(translate(), 0);
        EXPECT_EQ(ctx.r2, c.lo);
        EXPECT_EQ(ctx.r3, c.hi);
    }
}

TEST_F(Live, RelocationsReadTheSectionTableWhenTheCodeRuns) {
    // lui/addiu build the address; lui/lw load through it.
    context.sections[0].relocatable = true;
    add(kBase, {"lui $2, 0", "addiu $2, $2, 0", "lui $5, 0", "lw $3, 0($5)", "jr $31", "nop"});
    const std::uint32_t offset = 0x10;
    for (std::uint32_t i = 0; i < 4; ++i) {
        SectionReloc r;
        r.address = kBase + 4 * i;
        r.target_section_offset = offset;
        r.type = i % 2 == 0 ? R_MIPS_HI16 : R_MIPS_LO16;
        context.sections[0].relocs.push_back(r);
    }
    const auto out = translate();
    // Addresses whose low half has bit 15 set need the high half raised by one.
    for (std::uint32_t load_address : {0x80108000u, 0x8010FFF0u, 0x80200000u}) {
        SCOPED_TRACE(load_address);
        local_table[0] = std::int32_t(load_address);
        write_guest(rdram(), load_address + offset, {0xCA, 0xFE, 0xF0, 0x0D});
        run(out, 0);
        EXPECT_EQ(ctx.r2, sext(load_address + offset));
        EXPECT_EQ(ctx.r3, sext(0xCAFEF00D));
    }
}

// The failing function is left open by the driver; the next one (and the
// end of the output) close it without its flow, which went with it.
TEST_F(Live, RelocationOnAnInstructionWithoutImmediateFails) {
    add(kBase, {"addu $2, $4, $5", "jr $31", "nop"});
    add(kBase + 0x100, {"subu $2, $4, $5", "jr $31", "nop"});
    SectionReloc r;
    r.address = kBase;
    r.type = R_MIPS_LO16;
    context.sections[0].relocatable = true;
    context.sections[0].relocs.push_back(r);
    EXPECT_FALSE(translate_live(context, inputs).good);
    std::vector<std::size_t> left_out;
    const LiveGeneratorOutput out = translate_live(context, inputs, &left_out);
    EXPECT_EQ(left_out, std::vector<std::size_t>{0});
    ctx.r4 = 9;
    ctx.r5 = 4;
    run(out, 1);
    EXPECT_EQ(ctx.r2, 5u);
}

TEST_F(Live, RoundingModeReadsBackWhatWasWritten) {
    add(kBase, {"ctc1 $4, $31", "cfc1 $2, $31", "add.s $f0, $f12, $f14", "jr $31", "nop"});
    const auto out = translate();
    for (std::uint32_t mode : {2u, 3u, 1u, 0u}) {
        ctx.r4 = mode;
        ctx.f12.fl = 1.0f;
        ctx.f14.fl = std::ldexp(1.0f, -30);  // inexact: rounds by the mode
        run(out, 0);
        const int host_mode = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(ctx.r2, mode);
        static const int host_modes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
        EXPECT_EQ(host_mode, host_modes[mode]);
        const float expected = mode == 2 ? std::nextafter(1.0f, 2.0f) : 1.0f;
        EXPECT_EQ(ctx.f0.fl, expected);
    }
}

// Every float-to-integer conversion row against the support header's macros,
// in every rounding mode, on values at and past the integer limits.
TEST_F(Live, ConversionsAgreeWithTheSupportHeader) {
    add(kBase, {"cvt.w.s $f0, $f12", "round.w.s $f2, $f12", "trunc.w.s $f4, $f12", "ceil.w.s $f6, $f12",
                "floor.w.s $f8, $f12", "cvt.w.d $f10, $f14", "round.w.d $f16, $f14", "trunc.w.d $f18, $f14",
                "ceil.w.d $f20, $f14", "floor.w.d $f22, $f14", "cvt.l.s $f24, $f12", "cvt.l.d $f26, $f14",
                "jr $31", "nop"});
    const auto out = translate();
    const float singles[] = {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 2147483520.0f, 2147483648.0f, -2147483648.0f,
                             -2147483904.0f, 9.3e18f, -9.3e18f, NAN, INFINITY, -INFINITY, 1e-40f, 123.75f};
    const double doubles[] = {0.5, 1.5, 2.5, -2.5, 2147483647.5, 2147483647.4, -2147483648.5, -2147483648.7,
                              -2147483649.0, 9.3e18, NAN, -INFINITY, 1e-310, -77.25};
    const int modes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    for (int mode : modes) {
        for (std::size_t i = 0; i < std::size(singles); ++i) {
            const float s = singles[i];
            const double d = doubles[i % std::size(doubles)];
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << s << ", " << d);
            ctx.f12.fl = s;
            ctx.f14.d = d;
            std::fesetround(mode);
            run(out, 0);
            const std::int32_t w[] = {CVT_W_S(s), ROUND_W_S(s), TRUNC_W_S(s), CEIL_W_S(s), FLOOR_W_S(s),
                                      CVT_W_D(d), ROUND_W_D(d), TRUNC_W_D(d), CEIL_W_D(d), FLOOR_W_D(d)};
            const std::int64_t l[] = {CVT_L_S(s), CVT_L_D(d)};
            std::fesetround(FE_TONEAREST);
            const fpr* f = &ctx.f0;
            const int w_registers[] = {0, 2, 4, 6, 8, 10, 16, 18, 20, 22};
            for (std::size_t k = 0; k < std::size(w_registers); ++k)
                EXPECT_EQ(std::int32_t(f[w_registers[k]].u32l), w[k]) << "f" << w_registers[k];
            EXPECT_EQ(std::int64_t(f[24].u64), l[0]);
            EXPECT_EQ(std::int64_t(f[26].u64), l[1]);
        }
    }
}

// Odd FPU registers are reached through f_odd, which the register mode moves
// (the status write swaps it); it is read after any call of the operation.
TEST_F(Live, OddFpuRegistersFollowTheRegisterModeAcrossCalls) {
    add(kBase, {"mtc0 $6, $12", "mtc1 $5, $f1", "lwc1 $f3, 0($4)", "cvt.w.s $f5, $f12", "swc1 $f3, 4($4)",
                "jr $31", "nop"});
    const auto out = translate();
    constexpr std::uint32_t kMapped = 0x00400000;
    tlb_entries[1] = TlbEntry{0x1E000, 0x10000, kMapped, kData - 0x80000000u, MAVLEN_INVALID_PAGE};
    mavlen::refresh_tlb_views();
    for (bool fr : {false, true}) {
        SCOPED_TRACE(fr ? "FR = 1" : "FR = 0");
        mavlen_init_context(&ctx);
        write_guest(rdram(), kData, {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0});
        ctx.r4 = kMapped;  // each access goes through the mapping
        ctx.r5 = 0xABCD;
        ctx.r6 = fr ? 1u << 26 : 0;
        ctx.f12.fl = NAN;  // the conversion's out-of-range path calls a routine
        run(out, 0);
        const std::uint32_t f1 = fr ? ctx.f1.u32l : ctx.f0.u32_upper;
        const std::uint32_t f3 = fr ? ctx.f3.u32l : ctx.f2.u32_upper;
        const std::uint32_t f5 = fr ? ctx.f5.u32l : ctx.f4.u32_upper;
        EXPECT_EQ(f1, 0xABCDu);
        EXPECT_EQ(f3, 0x12345678u);
        EXPECT_EQ(f5, 0x7FFFFFFFu);
        EXPECT_EQ(read_guest(rdram(), kData + 4, 4), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
    }
    tlb_entries[1] = TlbEntry{};
    mavlen::refresh_tlb_views();
}

TEST_F(Live, JumpTablesDispatchOnTheEntryOffset) {
    // A table of three entries at 0x80001800, reached as the compiler reaches it.
    add(kBase, {"sltiu $1, $4, 3", "beqz $1, out", "sll $2, $4, 2", "lui $1, 0x8000", "addu $1, $1, $2",
                "lw $1, 0x1800($1)", "jr $1", "nop", "case0: jr $31", "addiu $2, $0, 10", "case1: jr $31",
                "addiu $2, $0, 11", "case2: jr $31", "addiu $2, $0, 12", "out: jr $31", "addiu $2, $0, 99"});
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t target = kBase + 32 + 8 * i;
        for (int b = 0; b < 4; ++b) context.image[0x800 + 4 * i + std::uint32_t(b)] = std::uint8_t(target >> (24 - 8 * b));
    }
    const auto out = translate();
    for (std::uint32_t i = 0; i < 4; ++i) {
        ctx.r4 = i;
        run(out, 0);
        EXPECT_EQ(ctx.r2, i < 3 ? 10 + i : 99u);
    }
}

using LiveDeathTest = Live;

// The runtime's traps print to standard output; death tests read standard error.
void run_with_stdout_on_stderr(LiveFunction function, mavlen_context& ctx) {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    function(rdram(), &ctx);
}

TEST_F(LiveDeathTest, JumpRegisterPastTheTableReachesSwitchError) {
    // No bounds check before the dispatch: index 3 is past the table.
    add(kBase, {"sll $2, $4, 2", "lui $1, 0x8000", "addu $1, $1, $2", "lw $1, 0x1800($1)", "jr $1", "nop",
                "case0: jr $31", "addiu $2, $0, 10", "case1: jr $31", "addiu $2, $0, 11"});
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t target = kBase + 24 + 8 * i;
        for (int b = 0; b < 4; ++b) context.image[0x800 + 4 * i + std::uint32_t(b)] = std::uint8_t(target >> (24 - 8 * b));
    }
    const auto out = translate();
    ASSERT_TRUE(out.good);
    ctx.r4 = 1;
    out.functions[0](rdram(), &ctx);
    EXPECT_EQ(ctx.r2, 11u);
    ctx.r4 = 3;
    EXPECT_EXIT(run_with_stdout_on_stderr(out.functions[0], ctx), testing::ExitedWithCode(1),
                "Switch-case out of bounds in function_0 at 0x80001010 for jump table at 0x80001800");
}

TEST_F(LiveDeathTest, BreakEndsTheProcessWithItsAddress) {
    add(kBase, {"nop", "break", "jr $31", "nop"});
    const auto out = translate();
    ASSERT_TRUE(out.good);
    EXPECT_EXIT(run_with_stdout_on_stderr(out.functions[0], ctx), testing::ExitedWithCode(1),
                "Encountered break at original vram 0x80001004");
}

std::uint64_t native_calls = 0;
void counting_native(std::uint8_t*, mavlen_context* ctx) {
    ++native_calls;
    ctx->r2 = ctx->r4 * 3;
}

// Live code reaches guest memory by one addition; an address that is neither
// direct nor mapped ends with the failed lookup's warning, not a host crash.
TEST_F(Live, UnmappedAccessesEndWithTheLookupWarning) {
    add(kBase, {"lw $2, 0($4)", "sd $2, 8($4)", "jr $31", "nop"});
    const auto out = translate();
    for (const std::uint32_t address : {0x00500000u, 0xA0000000u}) {
        ctx.r4 = sext(address);
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                run(out, 0);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "Lookup failed. Defaulting to original address");
    }
}

void tripling_native(std::uint8_t*, mavlen_context* ctx) {
    ++native_calls;
    ctx->r2 = ctx->r4 * 4;
}

// An indirect call finds its target in the runtime's function table, or
// through the lookup where the table has nothing: outside the direct segment,
// off the word grid, or nothing at all (its error).
TEST_F(Live, CallsThroughTheFunctionLookup) {
    mavlen::overlays::add_loaded_function(0x80400000, &counting_native);
    mavlen::overlays::add_loaded_function(0x0F000100, &tripling_native);
    mavlen::overlays::add_loaded_function(0x80400002, &tripling_native);
    add(kBase, {"addiu $29, $29, -24", "sw $31, 16($29)", "jalr $25", "addiu $4, $0, 5", "lw $31, 16($29)",
                "jr $31", "addiu $29, $29, 24"});
    const auto out = translate();
    const std::pair<std::uint32_t, std::uint64_t> cases[] = {
        {0x80400000, 15}, {0x0F000100, 20}, {0x80400002, 20}};
    for (const auto& [target, result] : cases) {
        SCOPED_TRACE(target);
        mavlen_init_context(&ctx);
        ctx.r25 = sext(target);
        ctx.r29 = sext(0x80200000);
        native_calls = 0;
        run(out, 0);
        EXPECT_EQ(native_calls, 1u);
        EXPECT_EQ(ctx.r2, result);
    }
    // A function put in the place of another is the one called.
    mavlen::overlays::add_loaded_function(0x80400000, &tripling_native);
    ctx.r25 = sext(0x80400000);
    run(out, 0);
    EXPECT_EQ(ctx.r2, 20u);
    ctx.r25 = sext(0x80400100);
    EXPECT_EXIT(run(out, 0), ::testing::ExitedWithCode(1), "Failed to find function at 0x80400100");
}

// The most used registers of a function live in host registers; the context
// stays the authority for callees, which may change it.
void bump_r4(std::uint8_t*, mavlen_context* ctx) {
    ctx->r4 += 1000;
    ctx->f12.d *= 2.0;
}

TEST_F(Live, RegisterCopiesFollowChangesMadeByCallees) {
    mavlen::overlays::add_loaded_function(0x80400010, &bump_r4);
    // r4 and f12 are used often enough to be kept in host registers.
    add(kBase, {"addiu $29, $29, -24", "sw $31, 16($29)", "addu $4, $4, $4", "addu $4, $4, $4",
                "add.d $f12, $f12, $f12", "add.d $f12, $f12, $f12", "jalr $25", "nop", "addu $2, $4, $4",
                "add.d $f0, $f12, $f12", "lw $31, 16($29)", "jr $31", "addiu $29, $29, 24"});
    ctx.r4 = 1;
    ctx.f12.d = 1.0;
    ctx.r25 = sext(0x80400010);
    ctx.r29 = sext(0x80200000);
    run(translate(), 0);
    EXPECT_EQ(ctx.r2, 2u * (4 + 1000));
    EXPECT_EQ(ctx.f0.d, 2.0 * (4.0 * 2.0));
}

// A local call reloads the copies of what the callee may change, and that
// includes what its own callees change, through a cycle of calls (A calls B,
// which calls A again).
TEST_F(Live, CopiesFollowWhatCalleesOfCalleesChange) {
    // The caller uses s1 often enough to keep it in a host register.
    add(kBase, {"addiu $29, $29, -24", "sw $31, 16($29)", "addu $17, $17, $17", "addu $17, $17, $17",
                "jal 0x80001100", "nop", "addu $2, $17, $17", "lw $31, 16($29)", "jr $31", "addiu $29, $29, 24"});
    // A only calls B.
    add(kBase + 0x100, {"addiu $29, $29, -24", "sw $31, 16($29)", "jal 0x80001200", "nop", "lw $31, 16($29)",
                        "jr $31", "addiu $29, $29, 24"});
    // B changes s1, then calls A again while a0 counts down.
    add(kBase + 0x200, {"addiu $29, $29, -24", "sw $31, 16($29)", "addiu $17, $17, 1000", "beq $4, $0, out",
                        "addiu $4, $4, -1", "jal 0x80001100", "nop", "out: lw $31, 16($29)", "jr $31",
                        "addiu $29, $29, 24"});
    ctx.r4 = 2;
    ctx.r17 = 1;
    ctx.r29 = sext(0x80200000);
    run(translate(), 0);
    // s1 = 4, then three passes through B.
    EXPECT_EQ(ctx.r17, 3004u);
    EXPECT_EQ(ctx.r2, 6008u);
}

// A write of an odd register through f_odd lands in half of an even slot,
// whose copy must follow (FR = 0: f13 is the high word of f12).
TEST_F(Live, CopiesOfFloatingRegistersFollowWritesThroughTheOddPointer) {
    add(kBase, {"add.d $f12, $f12, $f12", "add.d $f12, $f12, $f12", "mtc1 $4, $f13", "lwc1 $f15, 0($5)",
                "add.d $f0, $f12, $f12", "add.d $f2, $f14, $f14", "add.d $f14, $f14, $f14", "jr $31", "nop"});
    write_guest(rdram(), kData, {0x40, 0x08, 0x00, 0x00});
    ctx.r4 = 0x40000000;  // the high word of 2.0
    ctx.r5 = sext(kData);
    ctx.f12.d = 1.0;
    ctx.f14.d = 0.0;
    run(translate(), 0);
    // f12 = 4.0, then its high word becomes that of 2.0; f14 = 0.0, then 3.0.
    EXPECT_EQ(ctx.f12.d, 2.0);
    EXPECT_EQ(ctx.f0.d, 4.0);
    EXPECT_EQ(ctx.f2.d, 6.0);
    EXPECT_EQ(ctx.f14.d, 6.0);
}

// The same slot read and written through f_odd while its copy holds a value
// the context has not seen yet.
TEST_F(Live, AccessesThroughTheOddPointerSeeTheCopiesOfTheirSlots) {
    // Read, then written; and written without a read before.
    add(kBase, {"add.d $f12, $f12, $f14", "add.d $f12, $f12, $f14", "mfc1 $2, $f13", "mtc1 $4, $f13",
                "add.d $f0, $f12, $f12", "jr $31", "nop"});
    add(kBase + 0x100, {"add.d $f12, $f12, $f14", "add.d $f12, $f12, $f14", "mtc1 $4, $f13",
                        "add.d $f0, $f12, $f12", "jr $31", "nop"});
    const auto out = translate();
    const auto sum = std::bit_cast<std::uint64_t>(1.0 + 0.1 + 0.1);
    const double patched = std::bit_cast<double>(std::uint64_t(0x40000000) << 32 | (sum & 0xFFFFFFFF));
    for (std::size_t function = 0; function < 2; ++function) {
        SCOPED_TRACE(function);
        ctx.f12.d = 1.0;
        ctx.f14.d = 0.1;
        ctx.r2 = 0;
        ctx.r4 = 0x40000000;
        run(out, function);
        if (function == 0) {
            EXPECT_EQ(ctx.r2, sext(std::uint32_t(sum >> 32)));
        }
        EXPECT_EQ(ctx.f12.d, patched);
        EXPECT_EQ(ctx.f0.d, 2.0 * patched);
    }
}

// A 32-bit result in a host register keeps only its low half right until
// something reads all 64 bits: doubleword shifts, stores and compares, the
// other side of a label, a return. Each register is named often enough to be
// kept in a host register.
TEST_F(Live, WordResultsReadWholeAreSignExtended) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::uint64_t r2, r3;
    };
    const std::string uses[] = {"addu $8, $2, $2", "addu $8, $8, $2"};
    auto body = [&](std::vector<std::string> first, std::vector<std::string> then) {
        first.insert(first.end(), std::begin(uses), std::end(uses));
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    // r4 = 0x7FFFFFFF, r5 = 1, r6 and r7 hold values that are no words.
    const Case cases[] = {
        {"a doubleword shift", body({"addu $2, $4, $5"}, {"dsra32 $3, $2, 0", "jr $31", "nop"}),
         0xFFFFFFFF80000000ull, ~0ull},
        {"a shift by nothing of a doubleword", body({"sll $2, $6, 0"}, {"dsrl32 $3, $2, 0", "jr $31", "nop"}),
         0xFFFFFFFF80000003ull, 0xFFFFFFFFull},
        {"a compare with a doubleword", body({"addiu $2, $5, 2"}, {"sltu $3, $2, $7", "jr $31", "nop"}), 3, 1},
        {"a branch on a doubleword",
         body({"addiu $2, $5, 2"}, {"beq $2, $7, out", "addiu $3, $0, 1", "addiu $3, $3, 10", "out: jr $31", "nop"}),
         3, 11},
        {"an arithmetic shift", body({"addu $2, $4, $5"}, {"sra $3, $2, 4", "jr $31", "nop"}), 0xFFFFFFFF80000000ull,
         0xFFFFFFFFF8000000ull},
        {"a doubleword store", body({"addu $2, $4, $5"}, {"sd $2, 0($9)", "ld $3, 0($9)", "jr $31", "nop"}),
         0xFFFFFFFF80000000ull, 0xFFFFFFFF80000000ull},
        {"a bitwise operation", body({"subu $2, $0, $5"}, {"xor $3, $2, $7", "jr $31", "nop"}), ~0ull,
         ~0x100000003ull},
        {"a label that a doubleword also reaches",
         {"dsll32 $2, $5, 0", "bne $5, $0, join", "nop", "addiu $2, $0, 7", "join: addu $8, $2, $2", "addu $8, $8, $2",
          "dsrl32 $3, $2, 0", "jr $31", "nop"},
         0x100000000ull, 1},
        {"a loop around",
         body({"addiu $3, $0, 3", "loop: addu $2, $4, $3"},
              {"addiu $3, $3, -1", "bne $3, $0, loop", "dsra32 $10, $2, 0", "daddu $3, $3, $10", "jr $31", "nop"}),
         0xFFFFFFFF80000000ull, ~0ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context.functions.clear();
        context.functions_by_vram.clear();
        context.section_functions[0].clear();
        add(kBase, c.lines);
        mavlen_init_context(&ctx);
        ctx.r4 = 0x7FFFFFFF;
        ctx.r5 = 1;
        ctx.r6 = 0x180000003ull;
        ctx.r7 = 0x100000003ull;
        ctx.r9 = sext(kData);
        run(translate(), 0);
        EXPECT_EQ(ctx.r2, c.r2);
        EXPECT_EQ(ctx.r3, c.r3);
    }
}

// A branch on a set-on-compare's register may use the compare's flags, but
// not once the register has changed in between.
TEST_F(Live, ASetOnCompareChangedBeforeItsBranchIsTestedAgain) {
    add(kBase, {"sltu $2, $4, $5", "addiu $2, $2, -1", "bne $2, $0, out", "nop", "addiu $3, $0, 11",
                "addu $8, $2, $2", "addu $8, $8, $2", "out: jr $31", "nop"});
    ctx.r3 = 0;
    ctx.r4 = 1;
    ctx.r5 = 2;
    run(translate(), 0);
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(ctx.r3, 11u);
}

TEST_F(Live, HooksRunAtEntryAndBeforeEveryReturn) {
    add(kBase, {"bne $4, $0, other", "addiu $2, $0, 1", "jr $31", "addiu $2, $0, 2", "other: jr $31",
                "addiu $2, $0, 3"});
    inputs.entry_hooks = {{0, 7}};
    inputs.return_hooks = {{0, 9}};
    const auto out = translate();
    ctx.r2 = 100;
    ctx.r4 = 0;
    run(out, 0);
    ctx.r4 = 1;
    run(out, 0);
    EXPECT_EQ(hook_calls(), (std::vector<std::uint64_t>{7ull << 32 | 100, 9ull << 32 | 2, 7ull << 32 | 2,
                                                       9ull << 32 | 3}));
}

TEST_F(Live, EventsCarryTheBaseIndex) {
    add(kBase, {"jal 0", "nop", "jr $31", "nop"});
    SectionReloc r;
    r.address = kBase;
    r.type = R_MIPS_26;
    r.target_section = SectionEvent;
    r.symbol_index = 2;
    r.reference_symbol = true;
    context.sections[0].relocs.push_back(r);
    inputs.base_event_index = 40;
    run(translate(), 0);
    EXPECT_EQ(triggered_events(), std::vector<std::uint32_t>{42});
}

// The forms the generator cannot emit leave the whole output failed.
TEST(LiveRefusals, UnsupportedFormsFailTheOutput) {
    using O = OperandKind;
    using U = UnaryOpKind;
    using T = TwoOperandOpKind;
    InstructionOperands plain;
    plain.rd = 2;
    plain.rs = 4;
    plain.rt = 5;
    InstructionOperands relocated = plain;
    relocated.reloc_type = R_MIPS_LO16;
    const TwoOperandOperation addu{T::Add32, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false};
    const BranchCondition beq{T::Equal, {U::None, U::None}, {O::Rs, O::Rt}, false, false};
    struct Case {
        const char* what;
        std::function<void(LiveGenerator&)> emit;
        bool good;
    };
    const Case cases[] = {
        {"a plain addu", [&](LiveGenerator& g) { g.write_two_operand_op(addu, plain); }, true},
        {"AlwaysTrue",
         [&](LiveGenerator& g) {
             g.write_two_operand_op({T::AlwaysTrue, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, false, false}, plain);
         },
         false},
        {"a high-word operand",
         [&](LiveGenerator& g) { g.write_unary_op({U::None, O::Rt, O::FsHi32, false, false}, plain); }, false},
        {"a low-word input of a two-operand row",
         [&](LiveGenerator& g) {
             g.write_two_operand_op({T::Add32, O::Rd, {U::None, U::None}, {O::FsLo32, O::Rt}, false, false}, plain);
         },
         false},
        {"low-word output and input", [&](LiveGenerator& g) {
             g.write_unary_op({U::None, O::FdLo32, O::FsLo32, false, false}, plain);
         }, false},
        {"an operand-only kind as operation",
         [&](LiveGenerator& g) { g.write_unary_op({U::ToU32, O::Rd, O::Rs, false, false}, plain); }, false},
        {"lui of a register", [&](LiveGenerator& g) { g.write_unary_op({U::Lui, O::Rt, O::Rs, false, false}, plain); },
         false},
        {"a relocated register operation", [&](LiveGenerator& g) { g.write_two_operand_op(addu, relocated); }, false},
        {"a call by name", [&](LiveGenerator& g) { g.call_by_name("static_0_80001000"); }, false},
        {"a branch inside a branch",
         [&](LiveGenerator& g) {
             g.begin_branch(beq, plain);
             g.begin_branch(beq, plain);
             g.end_branch();
         },
         false},
        {"a branch closed twice",
         [&](LiveGenerator& g) {
             g.begin_branch(beq, plain);
             g.end_branch();
             g.end_branch();
         },
         false},
        {"a goto to a label never placed", [&](LiveGenerator& g) { g.jump_to_label(LabelId::address(0x80001234)); }, false},
        {"a syscall without a handler", [&](LiveGenerator& g) { g.system_call(0x80001000); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveGeneratorInputs inputs = runtime_inputs(nullptr);
        inputs.syscall_handler = nullptr;
        LiveGenerator generator(1, inputs);
        generator.begin_function("f", 0);
        c.emit(generator);
        TranslationContext context;
        generator.return_from_function(context, 0);
        generator.end_function();
        const LiveGeneratorOutput out = generator.finish();
        EXPECT_EQ(out.good, c.good);
        EXPECT_EQ(out.functions.empty(), !c.good);
    }
}

} // namespace
