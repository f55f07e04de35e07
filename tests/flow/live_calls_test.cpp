// Calls between functions of live-translated code keep the caller's copies
// of registers the callee neither reads nor changes in host registers. The
// callees here break the calling convention on purpose: they read and change
// s0, directly or through a callee of their own, and the caller must see it.
#include "decoder_config.h"
#include "mips_tools.h"
#include "one_section.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace N64Mavlen;
using namespace jit_test;
using translator_test::assemble_lines;

namespace {

constexpr std::uint32_t kBase = 0x80001000;

std::uint64_t sext(std::uint32_t v) { return std::uint64_t(std::int64_t(std::int32_t(v))); }

TEST(LiveCalls, CallersSeeWhatCalleesReadAndChange) {
    // s0 = 28, kept in a host register; v0 = callee(s0) + 2 * s0 afterwards.
    const std::vector<std::string> caller = {
        "addiu $29, $29, -24", "sw $31, 16($29)", "addiu $16, $0, 7", "addu $16, $16, $16", "addu $16, $16, $16",
        "jal 0x80001100",      "addu $4, $16, $0", "addu $2, $2, $16", "addu $2, $2, $16", "lw $31, 16($29)",
        "jr $31",              "addiu $29, $29, 24"};
    const std::vector<std::string> leaf_writes_s0 = {"addiu $16, $16, 100", "sll $2, $4, 1", "jr $31", "nop"};
    const struct {
        const char* what;
        std::vector<std::vector<std::string>> callees;  // at 0x80001100, 0x80001200, ...
        std::uint64_t v0, s0;
    } cases[] = {
        {"leaves s0 alone", {{"sll $2, $4, 1", "jr $31", "nop"}}, 56 + 2 * 28, 28},
        {"changes s0", {leaf_writes_s0}, 56 + 2 * 128, 128},
        {"reads s0", {{"addu $2, $16, $16", "jr $31", "nop"}}, 56 + 2 * 28, 28},
        {"changes s0 through its callee",
         {{"addiu $29, $29, -24", "sw $31, 16($29)", "jal 0x80001200", "nop", "lw $31, 16($29)", "jr $31",
           "addiu $29, $29, 24"},
          leaf_writes_s0},
         56 + 2 * 128, 128},
        {"recursion that changes s0 at its end",
         {{"addiu $29, $29, -24", "sw $31, 16($29)", "beq $4, $0, done", "addiu $2, $0, 0", "jal 0x80001100",
           "addiu $4, $4, -1", "addiu $2, $2, 1", "done: lw $31, 16($29)", "addiu $16, $0, 5", "jr $31",
           "addiu $29, $29, 24"}},
         28 + 2 * 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        translator_test::TranslatorDecoderConfig decoder;
        translator_test::OneSection section{kBase, 0x1000};
        section.add_words("caller", kBase, assemble_lines(caller));
        for (std::size_t k = 0; k < c.callees.size(); ++k)
            section.add_words("callee_" + std::to_string(k), kBase + 0x100 * std::uint32_t(k + 1),
                              assemble_lines(c.callees[k]));
        std::vector<std::int32_t> local_table{std::int32_t(kBase)};
        LiveGeneratorInputs inputs = runtime_inputs(nullptr);
        inputs.local_section_addresses = local_table.data();
        testing::internal::CaptureStdout();
        const LiveGeneratorOutput out = translate_live(section.context, inputs);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(out.good);
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        ctx.r29 = sext(0x80200000);
        ctx.r31 = sext(0x80000400);
        out.functions[0](rdram(), &ctx);
        EXPECT_EQ(ctx.r2, c.v0);
        EXPECT_EQ(ctx.r16, c.s0);
    }
}

} // namespace
