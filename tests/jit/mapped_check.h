#pragma once
// A check shared by the differential tests: the same memory reached through a
// TLB mapping gives what the direct addresses give, in both translated forms.
#include "corpus_inputs.h"
#include "runner.h"
#include "mavlen_core/rdram.h"

#include <gtest/gtest.h>

namespace jit_test {

// Calls each function with a pointer into `buffer` (its first argument),
// once directly and once through a mapped virtual address, live code and C
// form; all runs must return the same and leave the same memory.
inline void expect_same_through_mapping(const Program& program, const std::vector<mavlen_func_t>& live,
                                        const std::vector<mavlen_func_t>& c_forms, const char* buffer_symbol,
                                        const std::vector<const char*>& functions) {
    constexpr std::uint32_t kVirtual = 0x00400000;
    const std::uint32_t buffer = program.address(buffer_symbol);
    // A 64 KiB page pair whose even page holds the buffer.
    const std::uint32_t physical = (buffer - 0x80000000u) & ~0xFFFFu;
    tlb_entries[0] = TlbEntry{0x1E000, 0x10000, kVirtual, physical, MAVLEN_INVALID_PAGE};
    mavlen::refresh_tlb_views();
    section_addresses = const_cast<std::int32_t*>(program.section_addresses.data());
    for (const char* function : functions) {
        SCOPED_TRACE(function);
        const std::size_t index = program.index(function);
        const mavlen_func_t forms[2] = {live[index], c_forms[index]};
        ASSERT_NE(forms[0], nullptr);
        ASSERT_NE(forms[1], nullptr);
        Rng rng(program.address(function));
        for (int n = 0; n < 40; ++n) {
            const std::uint32_t pointer = buffer + 8 * (rng() % 16);
            const std::uint32_t mapped = kVirtual + (pointer - 0x80000000u - physical);
            const Words rest = words(rng, 3);
            std::vector<std::uint8_t> image = program.memory;
            for (std::uint32_t i = 0; i < 512; ++i) image[buffer - program.begin + i] = std::uint8_t(rng());
            gpr results[3];
            std::vector<std::uint8_t> after[3];
            for (int run = 0; run < 3; ++run) {
                write_guest(rdram(), program.begin, image);
                mavlen_context ctx;
                mavlen_init_context(&ctx);
                call_translated(run < 2 ? forms[0] : forms[1], ctx, {run == 0 ? pointer : mapped, rest[0], rest[1], rest[2]});
                results[run] = ctx.r2;
                after[run] = read_guest(rdram(), program.begin, program.end - program.begin);
            }
            ASSERT_EQ(results[1], results[0]) << "live code through the mapping";
            ASSERT_EQ(results[2], results[0]) << "C form through the mapping";
            ASSERT_EQ(after[1], after[0]);
            ASSERT_EQ(after[2], after[0]);
        }
    }
    tlb_entries[0] = TlbEntry{};
    mavlen::refresh_tlb_views();
}

} // namespace jit_test
