// The patches' printf with double arguments, in the register and the stack
// places the o32 varargs convention gives them, run translated and in unicorn
// with Status.FR clear and set. The game's formatter moves those doubles
// through FPU register pairs, so with FR set the odd registers stop being the
// upper halves of the even ones: the text and the FPU registers must still
// agree with unicorn's either way.
#include "mips_harness/unicorn_machine.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rom.h"
#include "mavlen/start.h"
#include "patch_tables.h"
#include "patches_code.h"
#include "port/game_registration.h"
#include "port_support.h"
#include "synthgame_code.h"
#include "unicorn_patched_game.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using port_test::ram;
constexpr std::uint32_t printf_address = 0x80804F28;
constexpr std::uint32_t format_address = 0x80620000;
constexpr std::uint32_t status_fr = 1u << 26;

gpr sext(std::uint32_t v) { return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))); }

std::uint64_t bits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

struct Outcome {
    std::string text;
    std::uint32_t v0 = 0;
    std::uint32_t fpr[32] = {};  // each register's 32-bit value as the FPU's mode reads it
};

// Words after the format: a1, a2, a3, then the stack slots from sp + 16.
Outcome translated(const std::vector<std::uint32_t>& words, bool fr) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    if (fr) cop0_status_write(&ctx, ctx.status | status_fr);
    const std::uint32_t sp = 0x80700000;
    ctx.r29 = sext(sp);
    ctx.r4 = sext(format_address);
    gpr* regs[] = {&ctx.r5, &ctx.r6, &ctx.r7};
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i < 3) *regs[i] = sext(words[i]);
        else mavlen::write_u32(ram(), sp + 16 + 4 * static_cast<std::uint32_t>(i - 3), words[i]);
    }
    testing::internal::CaptureStdout();
    mavlen_printf(ram(), &ctx);
    Outcome r;
    r.text = testing::internal::GetCapturedStdout();
    r.v0 = static_cast<std::uint32_t>(ctx.r2);
    const fpr* f = &ctx.f0;
    for (int i = 0; i < 32; ++i) r.fpr[i] = (i & 1) ? ctx.f_odd[(i - 1) * 2] : f[i].u32l;
    return r;
}

Outcome in_unicorn(const std::vector<std::uint32_t>& words, bool fr, const std::vector<std::uint8_t>& format) {
    const std::vector<std::uint8_t> rom = mavlen::read_file(SYNTHGAME_ROM);
    mips_harness::UnicornMachine m(0x10000000);
    load_patched_game(m, rom);
    m.write(format_address, format);
    m.write32(0x8F000000, 0x03E00008);  // the print native: jr ra, played below
    m.write32(0x8F000004, 0);
    Outcome r;
    m.on_reach(0x8F000000, [&r](mips_harness::UnicornMachine& u) {
        const std::vector<std::uint8_t> text = u.read(u.gpr(4), u.gpr(5));
        r.text.append(text.begin(), text.end());
    });
    m.set_status_fr(fr);
    EXPECT_EQ(m.status_fr(), fr);
    std::vector<std::uint32_t> args{format_address};
    args.insert(args.end(), words.begin(), words.end());
    const mips_harness::CallResult c = m.call(printf_address, args, 10'000'000);
    EXPECT_TRUE(c.ok) << c.error;
    EXPECT_EQ(m.status_fr(), fr) << "the mode held through the call";
    r.v0 = c.v0;
    for (int i = 0; i < 32; ++i) r.fpr[i] = m.fpr(i);
    return r;
}

class PrintfFrMode : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        mavlen::set_rom_contents(mavlen::read_file(SYNTHGAME_ROM));
        port::register_game_overlays();
        port::register_game_patches();
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        mavlen::prepare_boot(ram(), &ctx, 0x80000400);
    }
};

TEST_P(PrintfFrMode, DoublesInRegistersAndOnTheStackAgreeWithUnicorn) {
    const bool fr = GetParam();
    // An int in a1, the first double in a2:a3 (high word first), the other
    // two in the stack slots.
    const char text[] = "[fr] %d %f|%.3f|%.1f\n";
    std::vector<std::uint8_t> format(text, text + sizeof text);
    for (std::uint32_t i = 0; i < format.size(); ++i) mavlen::write_u8(ram(), format_address + i, format[i]);
    const double a = 3.25, b = -1234.5678, c = 0.0625;
    const std::vector<std::uint32_t> words = {
        static_cast<std::uint32_t>(-7),
        std::uint32_t(bits(a) >> 32), std::uint32_t(bits(a)),
        std::uint32_t(bits(b) >> 32), std::uint32_t(bits(b)),
        std::uint32_t(bits(c) >> 32), std::uint32_t(bits(c))};
    const Outcome native = translated(words, fr);
    const Outcome oracle = in_unicorn(words, fr, format);
    EXPECT_EQ(native.text, oracle.text);
    EXPECT_EQ(native.v0, oracle.v0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(native.fpr[i], oracle.fpr[i]) << "f" << i;
    if (!fr) {
        EXPECT_EQ(native.text, "[fr] -7 3.250000|-1234.568|0.1\n") << "FR = 0 is the mode the code was built for";
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, PrintfFrMode, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "FR1" : "FR0"; });

} // namespace
