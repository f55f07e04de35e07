// Doubles passed as varargs and moved through odd FPU registers, run in
// unicorn with Status.FR clear and set, and translated both ways (the live
// generator's code and the C form) in the same mode: with FR set an odd
// register is a register of its own, with FR clear it is the high word of the
// even one below it, and the translated code must follow the mode as unicorn does.
// Each run stays in one mode: across a switch, unicorn keeps an odd register's
// FR = 0 word in that register's own half, where the processor has it in the
// even register's high half (the known answers of the translator's corpus
// cover switches).
#include "fr_varargs_code.h"
#include "mips_harness/unicorn_machine.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cfenv>
#include <cstring>

using namespace jit_test;

namespace {

constexpr std::uint32_t kStatusFr = 1u << 26;

struct Outcome {
    std::uint32_t v0 = 0, v1 = 0;
    std::uint32_t fpr[32] = {};  // each register's word as the mode reads it (what mfc1 gives)
    std::vector<std::uint8_t> image;
};

std::vector<std::uint32_t> arguments(const Program& p, double a, double b, double c) {
    auto hi = [](double d) { return std::uint32_t(std::bit_cast<std::uint64_t>(d) >> 32); };
    auto lo = [](double d) { return std::uint32_t(std::bit_cast<std::uint64_t>(d)); };
    // out, the pad that aligns a to a2:a3, then b and c in the stack slots.
    return {p.address("fr_out"), 0, hi(a), lo(a), hi(b), lo(b), hi(c), lo(c)};
}

Outcome in_unicorn(const Program& p, const std::vector<std::uint32_t>& args, bool fr) {
    mips_harness::UnicornMachine m(kRamSize);  // fresh, so that no upper half is left from another run
    m.write(p.begin, p.memory);
    m.set_status_fr(fr);
    const mips_harness::CallResult r = m.call(p.address("fr_varargs"), args);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(m.status_fr(), fr);
    Outcome o;
    o.v0 = r.v0;
    o.v1 = r.v1;
    for (int i = 0; i < 32; ++i) o.fpr[i] = m.fpr(i);
    o.image = m.read(p.begin, p.end - p.begin);
    return o;
}

Outcome translated(const Program& p, mavlen_func_t function, const std::vector<mavlen_func_t>& form,
                   const std::vector<std::uint32_t>& args, bool fr) {
    register_functions(p.context, form);
    write_guest(rdram(), p.begin, p.memory);
    section_addresses = const_cast<std::int32_t*>(p.section_addresses.data());
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    if (fr) cop0_status_write(&ctx, ctx.status | kStatusFr);
    EXPECT_EQ(ctx.fr_mode, fr ? 1u : 0u);
    call_translated(function, ctx, args);
    std::fesetround(FE_TONEAREST);
    Outcome o;
    o.v0 = std::uint32_t(ctx.r2);
    o.v1 = std::uint32_t(ctx.r3);
    const fpr* f = &ctx.f0;
    for (int i = 0; i < 32; ++i) o.fpr[i] = (i & 1) ? ctx.f_odd[(i - 1) * 2] : f[i].u32l;
    o.image = read_guest(rdram(), p.begin, p.end - p.begin);
    return o;
}

std::string difference(const Outcome& a, const Outcome& b, const Program& p) {
    if (a.v0 != b.v0) return fmt::format("v0: {:08X} vs {:08X}", a.v0, b.v0);
    if (a.v1 != b.v1) return fmt::format("v1: {:08X} vs {:08X}", a.v1, b.v1);
    for (int i = 0; i < 32; ++i)
        if (a.fpr[i] != b.fpr[i]) return fmt::format("f{}: {:08X} vs {:08X}", i, a.fpr[i], b.fpr[i]);
    for (std::size_t i = 0; i < a.image.size(); ++i)
        if (a.image[i] != b.image[i])
            return fmt::format("byte at 0x{:08X}: {:02X} vs {:02X}", p.begin + i, a.image[i], b.image[i]);
    return {};
}

double out_double(const Outcome& o, const Program& p, std::uint32_t offset) {
    std::uint64_t bits = 0;
    for (std::uint32_t i = 0; i < 8; ++i) bits = bits << 8 | o.image[p.address("fr_out") - p.begin + offset + i];
    return std::bit_cast<double>(bits);
}

class FrVarargs : public ::testing::TestWithParam<bool> {};

TEST_P(FrVarargs, OddRegistersFollowTheModeAsInUnicorn) {
    const bool fr = GetParam();
    N64Mavlen::init_live_generation();
    const Program program = load_program(FR_VARARGS_ELF);
    const auto live = translate_live(program.context, runtime_inputs(&program));
    ASSERT_TRUE(live.good);
    std::vector<mavlen_func_t> c_form;
    for (const auto& f : program.context.functions)
        c_form.push_back(table_function(fr_varargs_code_section_table, fr_varargs_code_num_code_sections, f.vram));
    const std::size_t index = program.index("fr_varargs");
    ASSERT_NE(c_form[index], nullptr);

    const struct { double a, b, c; } inputs[] = {
        {3.25, -1234.5678, 0.0625}, {1e300, 1e-300, -7.5}, {-0.0, 2.0, 1.0 / 3.0}, {5.0, 5.0, -2.0}};
    for (const auto& in : inputs) {
        SCOPED_TRACE(fmt::format("a = {}, b = {}, c = {}", in.a, in.b, in.c));
        const auto args = arguments(program, in.a, in.b, in.c);
        const Outcome oracle = in_unicorn(program, args, fr);
        const Outcome from_live = translated(program, live.functions[index], live.functions, args, fr);
        const Outcome from_c = translated(program, c_form[index], c_form, args, fr);
        EXPECT_EQ(difference(from_live, oracle, program), "") << "live vs unicorn";
        EXPECT_EQ(difference(from_c, oracle, program), "") << "C form vs unicorn";
        // The sums each mode computes from the doubles it was given.
        const double sum = in.a + in.b;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(out_double(oracle, program, 8)), std::bit_cast<std::uint64_t>(sum));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(out_double(oracle, program, 16)),
                  std::bit_cast<std::uint64_t>(sum * in.c));
        if (!fr) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(out_double(oracle, program, 0)), std::bit_cast<std::uint64_t>(sum))
                << "with FR clear, f1 is the high word of f0";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, FrVarargs, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "FR1" : "FR0"; });

} // namespace
