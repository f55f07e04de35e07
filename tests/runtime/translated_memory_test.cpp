// The memory access functions translated at build time and run through the
// runtime beside unicorn running the same MIPS code: on random values and
// addresses, the guest bytes each side leaves must agree, read back through
// the runtime's byte rule.
#include "memory_ops_code.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "support/unicorn_oracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kWindow = 0x80300000;
constexpr std::uint32_t kWindowSize = 64;
constexpr std::uint32_t kStack = 0x80400000;

gpr sext(std::uint32_t v) { return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))); }

class TranslatedMemory : public runtime_test::UnicornOracle {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(load_program(MEMORY_OPS_ELF));
        memory_ops_code_register_overlays();
        mavlen::overlays::init_overlays();
        for (std::uint64_t i = 0; i < memory_ops_code_num_code_sections; ++i) {
            mavlen::overlays::load_overlay(i, static_cast<std::int32_t>(memory_ops_code_section_table[i].ram_addr));
        }
    }
    void TearDown() override { mavlen::overlays::unload_overlays(0, 0xFFFFFFFFu); }

    void seed(std::mt19937& gen) { UnicornOracle::seed(kWindow, kWindowSize, gen); }

    // Runs the translated function found at `address` the way a call from game code would.
    mavlen_context run_translated(std::uint32_t address, std::uint32_t a0, std::uint32_t a1, std::uint64_t f12) {
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        ctx.r29 = sext(kStack);
        ctx.r4 = sext(a0);
        ctx.r5 = sext(a1);
        ctx.f12.u64 = f12;  // FR = 0: f12 is the low word, f13 (its high half) the high word
        get_function(address)(rdram, &ctx);
        return ctx;
    }
};

struct Form {
    const char* function;
    std::uint32_t alignment;
    std::uint32_t span;  // bytes past the address the function may touch
};

TEST_F(TranslatedMemory, StoresLeaveTheBytesTheProcessorLeaves) {
    const Form forms[] = {
        {"store_byte", 1, 1},        {"store_half", 2, 2},        {"store_word", 4, 4},
        {"store_word_left", 1, 4},   {"store_word_right", 1, 4},  {"store_double", 8, 8},
        {"store_mix", 4, 24},
    };
    std::mt19937 gen(20240611);
    for (const Form& form : forms) {
        const std::uint32_t function = sym(form.function);
        for (int trial = 0; trial < 200; ++trial) {
            seed(gen);
            // Untouched bytes stay on both sides of every access.
            const std::uint32_t room = kWindowSize - form.span - 16;
            const std::uint32_t address = kWindow + 8 + static_cast<std::uint32_t>(gen() % room) / form.alignment *
                                                            form.alignment;
            const std::uint32_t offset = address - kWindow;
            const std::uint32_t value = static_cast<std::uint32_t>(gen());
            const std::uint64_t f12 = (std::uint64_t{static_cast<std::uint32_t>(gen())} << 32) | gen();
            machine.set_fpr(12, static_cast<std::uint32_t>(f12));
            machine.set_fpr(13, static_cast<std::uint32_t>(f12 >> 32));
            auto r = machine.call(function, {address, value});
            ASSERT_TRUE(r.ok) << r.error;
            run_translated(function, address, value, f12);

            std::ostringstream what;
            what << form.function << " at +" << offset << " of 0x" << std::hex << value;
            ASSERT_NO_FATAL_FAILURE(expect_same_guest_bytes(kWindow, kWindowSize, what.str()));
        }
    }
}

TEST_F(TranslatedMemory, LoadsReadWhatTheProcessorReads) {
    const Form forms[] = {
        {"load_byte", 1, 1},       {"load_byte_unsigned", 1, 1}, {"load_half", 2, 2},
        {"load_half_unsigned", 2, 2}, {"load_word", 4, 4},       {"load_word_left", 1, 4},
        {"load_word_right", 1, 4},
    };
    std::mt19937 gen(77);
    for (const Form& form : forms) {
        const std::uint32_t function = sym(form.function);
        for (int trial = 0; trial < 100; ++trial) {
            seed(gen);
            const std::uint32_t address =
                kWindow + static_cast<std::uint32_t>(gen() % (kWindowSize - 4)) / form.alignment * form.alignment;
            const std::uint32_t old = static_cast<std::uint32_t>(gen());
            auto r = machine.call(function, {address, old});
            ASSERT_TRUE(r.ok) << r.error;
            const mavlen_context ctx = run_translated(function, address, old, 0);
            // The 32-bit oracle gives the low word; the high word must be its sign extension.
            ASSERT_EQ(ctx.r2, sext(r.v0)) << form.function << " at +" << (address - kWindow);
        }
    }
}

} // namespace
