// The emulated TLB: mapping through the console-library natives, the search
// rules, the fixed segments and the warnings of failed lookups.
#include "mavlen.h"
#include "mavlen_core/rdram.h"
#include "mavlen_core/tlb.h"
#include "support/emulated_ram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

using runtime_test::emulated_ram;

constexpr std::uint32_t kStack = 0x80020000;

class Tlb : public ::testing::Test {
protected:
    void SetUp() override {
        rdram = emulated_ram();
        osUnmapTLBAll_mavlen(rdram, &ctx);
        mavlen_init_context(&ctx);
        ctx.r29 = kStack;
    }
    void TearDown() override { osUnmapTLBAll_mavlen(rdram, &ctx); }

    // osMapTLB(index, mask, vaddr, even, odd, asid): the last two on the stack.
    void map(std::uint32_t index, std::uint32_t mask, std::uint32_t vaddr, std::uint32_t even, std::uint32_t odd,
             std::int32_t asid = -1) {
        ctx.r4 = index;
        ctx.r5 = mask;
        ctx.r6 = vaddr;
        ctx.r7 = even;
        mavlen::write_u32(rdram, kStack + 16, odd);
        mavlen::write_u32(rdram, kStack + 20, static_cast<std::uint32_t>(asid));
        osMapTLB_mavlen(rdram, &ctx);
    }

    std::uint8_t* rdram = nullptr;
    mavlen_context ctx{};
};

gpr sext(std::uint32_t a) { return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(a))); }

TEST_F(Tlb, PageMasksGiveTheirPageSizes) {
    const std::pair<std::uint32_t, std::uint32_t> masks[] = {
        {0x0, 0x1000},        {0x6000, 0x4000},      {0x1E000, 0x10000},     {0x7E000, 0x40000},
        {0x1FE000, 0x100000}, {0x7FE000, 0x400000},  {0x1FFE000, 0x1000000},
    };
    for (auto [mask, size] : masks) {
        map(3, mask, 0x10000000, 0x00100000, MAVLEN_INVALID_PAGE);
        EXPECT_EQ(tlb_entries[3].page_mask, mask);
        EXPECT_EQ(tlb_entries[3].page_size, size);
        EXPECT_EQ(tlb_entries[3].vaddr, 0x10000000u);
    }
    testing::internal::CaptureStdout();
    map(3, 0x1234, 0x10000000, 0x00100000, MAVLEN_INVALID_PAGE, 5);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[osMapTLB] WARNING: asid is not supported yet. Unpredictable TLB behavior may occur.\n"
              "[osMapTLB] WARNING: unknown page mask 0x00001234. Unpredictable TLB behavior may occur.\n");
    EXPECT_EQ(tlb_entries[3].page_size, 0x1000u);
}

struct SearchCase {
    const char* what;
    std::uint32_t even, odd;
    std::uint32_t vaddr;
    bool maps;
    std::uint32_t paddr;
};

TEST_F(Tlb, SearchFollowsTheEvenAndOddPages) {
    const SearchCase cases[] = {
        {"first byte of the even page", 0x00200000, 0x00300000, 0x0F000000, true, 0x00200000},
        {"last byte of the even page", 0x00200000, 0x00300000, 0x0F000FFF, true, 0x00200FFF},
        {"offset of one page is the odd page", 0x00200000, 0x00300000, 0x0F001000, true, 0x00300000},
        {"last byte of the odd page", 0x00200000, 0x00300000, 0x0F001FFF, true, 0x00300FFF},
        {"one past both pages", 0x00200000, 0x00300000, 0x0F002000, false, 0},
        {"below the mapping", 0x00200000, 0x00300000, 0x0EFFFFFF, false, 0},
        {"even page alone", 0x00200000, MAVLEN_INVALID_PAGE, 0x0F000800, true, 0x00200800},
        {"one past an even page alone", 0x00200000, MAVLEN_INVALID_PAGE, 0x0F001000, false, 0},
        {"odd page below the even page", 0x00500000, 0x00100000, 0x0F000010, true, 0x00500010},
        {"odd page below the even page, second half", 0x00500000, 0x00100000, 0x0F001010, true, 0x00100010},
        {"odd page alone maps the second half", MAVLEN_INVALID_PAGE, 0x00100000, 0x0F001004, true, 0x00100004},
        {"odd page alone leaves the first half", MAVLEN_INVALID_PAGE, 0x00100000, 0x0F000004, false, 0},
    };
    for (const SearchCase& c : cases) {
        map(0, 0, 0x0F000000, c.even, c.odd);
        auto found = mavlen::tlb_search(c.vaddr);
        ASSERT_EQ(found.has_value(), c.maps) << c.what;
        if (c.maps) {
            EXPECT_EQ(*found, c.paddr) << c.what;
            EXPECT_EQ(_tlb_lookup_raw(c.vaddr), c.paddr) << c.what;
            EXPECT_EQ(_tlb_lookup(c.vaddr), sext(c.paddr + 0x80000000u)) << c.what;
        }
    }
}

TEST_F(Tlb, FirstMatchingEntryWinsAndClearedEntriesMapNothing) {
    map(5, 0, 0x20000000, 0x00010000, MAVLEN_INVALID_PAGE);
    map(2, 0, 0x20000000, 0x00020000, MAVLEN_INVALID_PAGE);
    EXPECT_EQ(mavlen::tlb_search(0x20000010).value_or(0), 0x00020010u);
    ctx.r4 = 2;
    osUnmapTLB_mavlen(rdram, &ctx);
    EXPECT_EQ(mavlen::tlb_search(0x20000010).value_or(0), 0x00010010u);
    // Zeroed entries are pages of size 0 at address 0: they translate nothing.
    EXPECT_FALSE(mavlen::tlb_search(0).has_value());
}

TEST_F(Tlb, FailedLookupsWarnAndKeepTheAddress) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(_tlb_lookup(sext(0x12345678)), sext(0x12345678));
    EXPECT_EQ(_tlb_lookup_raw(0x12345678), 0x12345678u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[_tlb_lookup] WARNING: Lookup failed. Defaulting to original address 0x12345678. Mavlen may crash!\n"
              "[_tlb_lookup_raw] WARNING: Lookup failed. Defaulting to original address 0x12345678. Mavlen may "
              "crash!\n");
}

TEST_F(Tlb, FixedSegmentsNeedNoEntry) {
    map(0, 0x1FFE000, 0xA0000000, 0x00400000, MAVLEN_INVALID_PAGE);
    map(1, 0x1FFE000, 0x90000000, 0x00400000, MAVLEN_INVALID_PAGE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(_tlb_lookup_raw(0xA0001234), 0x00001234u);
    EXPECT_EQ(_tlb_lookup_raw(0xBFFFFFFF), 0x1FFFFFFFu);
    EXPECT_EQ(_tlb_lookup_raw(0x80400000), 0x00400000u);
    // All of kseg0 is direct, so the mod heap above 0x90000000 neither searches nor warns.
    for (std::uint32_t a : {0x80000000u, 0x8FFFFFFCu, 0x90000000u, 0x9FFFFFFCu}) {
        EXPECT_EQ(_tlb_lookup(sext(a)), sext(a));
    }
    mavlen::write_u32(rdram, 0x9FFFFFF0, 0x5A5A1234);
    EXPECT_EQ(static_cast<std::uint32_t>(MEM_W(0x9FFFFFF0, 0)), 0x5A5A1234u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Tlb, TranslatedCodeReachesMappedMemory) {
    map(0, 0, 0x00400000, 0x00050000, 0x00060000);
    MEM_W(0x00401010, 0) = 0x11223344;   // odd page, offset 0x10
    MEM_B(0x00400003, 0) = 0x7F;          // even page, byte 3
    EXPECT_EQ(mavlen::read_u32(rdram, 0x80060010), 0x11223344u);
    EXPECT_EQ(mavlen::read_u8(rdram, 0x80050003), 0x7Fu);
    SD(0xAABBCCDD00112233ull, 0x00400FF8, 0);
    EXPECT_EQ(LD(0x80050FF8, 0), 0xAABBCCDD00112233ull);
    ctx.r4 = 0x00401010;
    osVirtualToPhysical_mavlen(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0x00060010u);
}

// Views follow the table's rules: the first matching entry wins where two
// overlap, an invalid page leaves the address to later entries, and a page
// that is unmapped again is gone.
TEST_F(Tlb, MappedViewsFollowTheSearch) {
    map(5, 0, 0x20000000, 0x00010000, 0x00011000);
    map(2, 0, 0x20000000, 0x00020000, MAVLEN_INVALID_PAGE);
    mavlen::write_u32(rdram, 0x80010010, 0x55555555);
    mavlen::write_u32(rdram, 0x80011010, 0x55550001);
    mavlen::write_u32(rdram, 0x80020010, 0x22222222);
    EXPECT_EQ(static_cast<std::uint32_t>(MEM_W(0x20000010, 0)), 0x22222222u);
    EXPECT_EQ(static_cast<std::uint32_t>(MEM_W(0x20001010, 0)), 0x55550001u);  // entry 2 has no odd page
    ctx.r4 = 2;
    osUnmapTLB_mavlen(rdram, &ctx);
    EXPECT_EQ(static_cast<std::uint32_t>(MEM_W(0x20000010, 0)), 0x55555555u);
    // Both views are one memory: a store through one is seen by the other.
    MEM_H(0x20000012, 0) = 0x1234;
    EXPECT_EQ(mavlen::read_u16(rdram, 0x80010012), 0x1234u);
}

using TlbDeathTest = Tlb;

// An access that is neither direct nor mapped reports the failed lookup and
// ends through the fatal path instead of crashing the host.
TEST_F(TlbDeathTest, UnmappedAccessesEndWithTheLookupWarning) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x00400000, "Lookup failed. Defaulting to original address 0x400000"},
        {0xA0000010, "Lookup failed. Defaulting to original address 0xFFFFFFFFA0000010"},
        {0x7FFFFFFC, "Lookup failed. Defaulting to original address 0x7FFFFFFC"},
    };
    for (const auto& [address, warning] : cases) {
        SCOPED_TRACE(warning);
        EXPECT_EXIT(
            {
                std::fprintf(stderr, "%d\n", MEM_W(address, 0));
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "reaches no memory");
        // The warning goes to standard output, as the lookup's own does.
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                MEM_B(address, 3) = 1;
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), warning);
    }
    // Mapped once and unmapped again.
    map(0, 0, 0x00400000, 0x00050000, MAVLEN_INVALID_PAGE);
    MEM_W(0x00400000, 0) = 1;
    osUnmapTLBAll_mavlen(rdram, &ctx);
    EXPECT_EXIT(MEM_W(0x00400000, 0) = 2, ::testing::ExitedWithCode(1), "0x00400000 reaches no memory");
    // A page whose physical place is past the RAM.
    map(0, 0, 0x00400000, 0x3FF00000, MAVLEN_INVALID_PAGE);
    EXPECT_EXIT(MEM_W(0x00400000, 0) = 2, ::testing::ExitedWithCode(1), "reaches no memory");
}

// A forked child writes its own copy of the RAM, as with private memory.
TEST_F(TlbDeathTest, ForkedChildrenKeepTheirWritesToThemselves) {
    map(0, 0, 0x00400000, 0x00050000, MAVLEN_INVALID_PAGE);
    mavlen::write_u32(rdram, 0x80050000, 7);
    EXPECT_EXIT(
        {
            const bool copied = MEM_W(0x00400000, 0) == 7;
            MEM_W(0x00400000, 0) = 8;
            const bool shared = mavlen::read_u32(rdram, 0x80050000) == 8;
            std::exit(copied && shared ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(mavlen::read_u32(rdram, 0x80050000), 7u);
    EXPECT_EQ(static_cast<std::uint32_t>(MEM_W(0x00400000, 0)), 7u);
}

} // namespace
