// Every load and store form of the contract against unicorn running the same
// MIPS instruction: after each access the guest bytes must agree, reading the
// runtime's layout back through its byte rule.
#include "mavlen.h"
#include "mavlen_core/rdram.h"
#include "support/unicorn_oracle.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kWindow = 0x80300000;  // 32 bytes compared around each access
constexpr std::uint32_t kWindowSize = 32;

class MemoryLayout : public runtime_test::UnicornOracle {
protected:
    // If the program cannot be loaded, the fatal failure is passed on to SetUp, and GoogleTest
    // then skips the test body, which would otherwise run on an empty machine.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(load_program(MEMORY_OPS_ELF)); }

    // Both memories get the same guest bytes.
    void seed(std::uint32_t salt) {
        // The generator starts from the salt alone, so the same salt gives the same bytes in every
        // run and a failure can be repeated.
        std::mt19937 gen(salt);
        UnicornOracle::seed(kWindow, kWindowSize, gen);
    }

    void expect_same_guest_bytes(const std::string& what) {
        UnicornOracle::expect_same_guest_bytes(kWindow, kWindowSize, what);
    }
};

// A store as the MIPS function that runs in unicorn and as the runtime's own form. The parameter
// of apply must be called rdram in the lambdas, because the MEM_ macros take no memory argument
// and find it by that name.
struct StoreForm {
    const char* function;
    std::uint32_t alignment;
    std::function<void(std::uint8_t* rdram, gpr base, gpr value)> apply;
};

TEST_F(MemoryLayout, StoresLeaveTheSameBytesAsTheProcessor) {
    const StoreForm forms[] = {
        {"store_byte", 1, [](std::uint8_t* rdram, gpr base, gpr v) { MEM_B(0, base) = static_cast<std::int8_t>(v); }},
        {"store_half", 2, [](std::uint8_t* rdram, gpr base, gpr v) { MEM_H(0, base) = static_cast<std::int16_t>(v); }},
        {"store_word", 4, [](std::uint8_t* rdram, gpr base, gpr v) { MEM_W(0, base) = static_cast<std::int32_t>(v); }},
        {"store_word_left", 1, [](std::uint8_t* rdram, gpr base, gpr v) { do_swl(rdram, 0, base, v); }},
        {"store_word_right", 1, [](std::uint8_t* rdram, gpr base, gpr v) { do_swr(rdram, 0, base, v); }},
    };
    const std::uint32_t values[] = {0x8899AABBu, 0x01234567u, 0xFFFFFFFFu, 0x00000080u};
    for (const StoreForm& form : forms) {
        // Eight offsets cover two whole words, so the unaligned forms meet each of the four byte
        // positions in a word twice. The others step by their alignment: store_half uses 0, 2, 4
        // and 6.
        for (std::uint32_t offset = 0; offset < 8; offset += form.alignment) {
            for (std::uint32_t value : values) {
                // Fresh bytes before each store keep the result of the last one from hiding a
                // write that did not happen.
                seed(offset * 131 + value);
                // The stores fall in bytes 8 to 15 of the window. Bytes 0 to 7 and 16 to 31 should
                // stay as seeded, so a write that strays there is noticed too.
                const std::uint32_t address = kWindow + 8 + offset;
                auto r = machine.call(sym(form.function), {address, value});
                ASSERT_TRUE(r.ok) << r.error;
                // Registers hold addresses and 32-bit values sign-extended.
                const gpr base = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(address)));
                const gpr reg = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
                form.apply(rdram, base, reg);
                expect_same_guest_bytes(std::string(form.function) + " at +" + std::to_string(offset));
            }
        }
    }
}

TEST_F(MemoryLayout, DoublewordStoreOfAnFpuPairMatches) {
    for (std::uint32_t offset : {0u, 8u, 16u}) {
        seed(offset);
        // Each offset gets its own value: 8 is shifted into the byte 0x45 and turns it into 0x4D,
        // giving 0x01234D6789ABCDEF.
        const std::uint64_t value = 0x0123456789ABCDEFull ^ (std::uint64_t{offset} << 40);
        // The pair holds the double with its low word in the even register and its high word in
        // the odd one. In guest memory the high word comes first, so a swap of the halves would
        // show in the comparison.
        machine.set_fpr(12, static_cast<std::uint32_t>(value));
        machine.set_fpr(13, static_cast<std::uint32_t>(value >> 32));
        auto r = machine.call(sym("store_double"), {kWindow + offset});
        ASSERT_TRUE(r.ok) << r.error;
        SD(value, kWindow, offset);
        expect_same_guest_bytes("store_double at +" + std::to_string(offset));
    }
}

// old is what the target register held before the load. Only the left and right forms use it, as
// they replace some of its bytes and keep the rest.
struct LoadForm {
    const char* function;
    std::uint32_t alignment;
    std::function<gpr(std::uint8_t* rdram, gpr base, gpr old)> apply;
};

TEST_F(MemoryLayout, LoadsReadWhatTheProcessorReads) {
    const LoadForm forms[] = {
        {"load_byte", 1, [](std::uint8_t* rdram, gpr base, gpr) -> gpr { return MEM_B(base, 0); }},
        {"load_byte_unsigned", 1, [](std::uint8_t* rdram, gpr base, gpr) -> gpr { return MEM_BU(base, 0); }},
        {"load_half", 2, [](std::uint8_t* rdram, gpr base, gpr) -> gpr { return MEM_H(base, 0); }},
        {"load_half_unsigned", 2, [](std::uint8_t* rdram, gpr base, gpr) -> gpr { return MEM_HU(base, 0); }},
        {"load_word", 4, [](std::uint8_t* rdram, gpr base, gpr) -> gpr { return MEM_W(base, 0); }},
        {"load_word_left", 1, [](std::uint8_t* rdram, gpr base, gpr old) { return do_lwl(rdram, old, base, 0); }},
        {"load_word_right", 1, [](std::uint8_t* rdram, gpr base, gpr old) { return do_lwr(rdram, old, base, 0); }},
    };
    for (const LoadForm& form : forms) {
        for (std::uint32_t offset = 0; offset < 8; offset += form.alignment) {
            seed(offset * 7 + 3);
            const std::uint32_t address = kWindow + 8 + offset;
            // Four different bytes, handed to both sides as the old register value, so that a kept
            // byte in the wrong place changes the result.
            const std::uint32_t old = 0xC1C2C3C4u;
            auto r = machine.call(sym(form.function), {address, old});
            ASSERT_TRUE(r.ok) << r.error;
            const gpr base = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(address)));
            const gpr old_reg = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(old)));
            const gpr got = form.apply(rdram, base, old_reg);
            // The 32-bit oracle gives the low word; the high word must be its sign extension.
            EXPECT_EQ(static_cast<std::uint32_t>(got), r.v0) << form.function << " +" << offset;
            EXPECT_EQ(got, static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(got))))
                << form.function << " +" << offset;
        }
    }
    // The double is tested apart from the table because its oracle result comes back in FPU
    // registers 0 and 1, not in v0. Register 1 is the high word.
    for (std::uint32_t offset : {0u, 8u}) {
        seed(offset + 99);
        auto r = machine.call(sym("load_double"), {kWindow + offset});
        ASSERT_TRUE(r.ok) << r.error;
        const std::uint64_t oracle = (std::uint64_t{machine.fpr(1)} << 32) | machine.fpr(0);
        EXPECT_EQ(LD(kWindow, offset), oracle);
    }
}

} // namespace
