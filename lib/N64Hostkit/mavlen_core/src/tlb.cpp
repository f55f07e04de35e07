// The emulated TLB and the address translation of translated code.
#include "mavlen.h"
#include "mavlen_core/helpers.h"
#include "mavlen_core/rdram.h"
#include "mavlen_core/tlb.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

// One table serves both the software lookups below and the host views, so each change to an entry
// is followed by refresh_tlb_views().
TlbEntry tlb_entries[MAVLEN_TLB_ENTRIES] = {};

namespace mavlen {

// An entry covers two pages from vaddr: the even page first, then the odd one.
// A page marked invalid translates nothing, and one past the mapping is outside it.
std::optional<std::uint32_t> tlb_search(std::uint32_t vaddr) {
    // The first match in index order wins. An address that falls on an invalid page does not end
    // the search; a later entry may still translate it.
    for (const TlbEntry& e : tlb_entries) {
        const bool even_valid = e.even_paddr != MAVLEN_INVALID_PAGE;
        const bool odd_valid = e.odd_paddr != MAVLEN_INVALID_PAGE;
        if (!even_valid && !odd_valid) continue;
        // Keeps the unsigned subtraction below from wrapping for addresses under the entry.
        if (vaddr < e.vaddr) continue;
        const std::uint64_t offset = vaddr - e.vaddr;
        // With vaddr 0x10000000 and page_size 0x4000, address 0x10005000 has offset 0x5000: past
        // the even page but below 0x8000, so it lands 0x1000 into the odd page.
        if (offset < e.page_size) {
            if (even_valid) return e.even_paddr + static_cast<std::uint32_t>(offset);
        } else if (offset < 2ull * e.page_size) {
            if (odd_valid) return e.odd_paddr + static_cast<std::uint32_t>(offset - e.page_size);
        }
    }
    return std::nullopt;
}

// The size of one page of the pair is (mask + 0x2000) / 2: mask 0x6000 gives 0x8000 / 2 = 0x4000.
// An unlisted mask warns and falls back to 0x1000.
std::uint32_t page_size_for_mask(std::uint32_t page_mask) {
    switch (page_mask) {
        case 0x0: return 0x1000;
        case 0x6000: return 0x4000;
        case 0x1E000: return 0x10000;
        case 0x7E000: return 0x40000;
        case 0x1FE000: return 0x100000;
        case 0x7FE000: return 0x400000;
        case 0x1FFE000: return 0x1000000;
        default:
            std::printf("[osMapTLB] WARNING: unknown page mask 0x%08X. Unpredictable TLB behavior may occur.\n",
                        page_mask);
            return 0x1000;
    }
}

} // namespace mavlen

gpr _tlb_lookup(gpr vaddr) {
    const std::uint32_t a = static_cast<std::uint32_t>(vaddr);
    // The unsigned subtraction wraps for addresses below the base, so one comparison checks both
    // ends of the direct segment.
    if (a - MAVLEN_DIRECT_BASE < MAVLEN_DIRECT_SIZE) return vaddr;
    if (auto paddr = mavlen::tlb_search(a)) {
        // The physical address is moved into the direct segment, then sign-extended from 32 bits,
        // the form in which a MIPS register holds a 32-bit address.
        return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(*paddr + MAVLEN_DIRECT_BASE)));
    }
    std::printf("[_tlb_lookup] WARNING: Lookup failed. Defaulting to original address 0x%jX. Mavlen may crash!\n",
                static_cast<std::uintmax_t>(vaddr));
    return vaddr;
}

// Unlike _tlb_lookup, this returns a physical address: 0x80001000 and 0xA0001000 both give 0x1000
// without touching the table.
std::uint32_t _tlb_lookup_raw(std::uint32_t vaddr) {
    // kseg0 and kseg1 are unmapped windows onto physical memory.
    if (vaddr - 0x80000000u < 0x40000000u) return vaddr & 0x1FFFFFFFu;
    if (auto paddr = mavlen::tlb_search(vaddr)) return *paddr;
    std::printf("[_tlb_lookup_raw] WARNING: Lookup failed. Defaulting to original address 0x%jX. Mavlen may crash!\n",
                static_cast<std::uintmax_t>(vaddr));
    return vaddr;
}

using mavlen::get_arg;
using mavlen::get_stack_arg;

MAVLEN_FUNC void osMapTLB_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t index = get_arg<0>(rdram, ctx);
    const std::uint32_t page_mask = get_arg<1>(rdram, ctx);
    const std::uint32_t vaddr = get_arg<2>(rdram, ctx);
    const std::uint32_t even = get_arg<3>(rdram, ctx);
    // Under the MIPS O32 convention the first four arguments travel in registers with 16 stack
    // bytes set aside for them, so the fifth starts at 16 and the sixth at 20.
    const std::uint32_t odd = get_stack_arg(rdram, ctx, 16);
    const std::int32_t asid = static_cast<std::int32_t>(get_stack_arg(rdram, ctx, 20));
    if (asid != -1) {
        std::printf("[osMapTLB] WARNING: asid is not supported yet. Unpredictable TLB behavior may occur.\n");
    }
    const std::uint32_t page_size = mavlen::page_size_for_mask(page_mask);
    // The game passes indices 0 to 31; anything else would write past the table.
    if (index >= MAVLEN_TLB_ENTRIES) return;
    // The entry must be stored before the refresh, which rebuilds the host mappings from the
    // table; direct memory accesses would otherwise keep following the old ones.
    tlb_entries[index] = TlbEntry{page_mask, page_size, vaddr, even, odd};
    mavlen::refresh_tlb_views();
}

MAVLEN_FUNC void osUnmapTLB_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t index = get_arg<0>(rdram, ctx);
    if (index >= MAVLEN_TLB_ENTRIES) return;
    tlb_entries[index] = TlbEntry{};
    mavlen::refresh_tlb_views();
}

MAVLEN_FUNC void osUnmapTLBAll_mavlen(std::uint8_t*, mavlen_context*) {
    // All entries are cleared first, so the views are rebuilt once and not per entry.
    for (TlbEntry& e : tlb_entries) e = TlbEntry{};
    mavlen::refresh_tlb_views();
}

MAVLEN_FUNC void osVirtualToPhysical_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return(ctx, static_cast<std::int32_t>(_tlb_lookup_raw(get_arg<0>(rdram, ctx))));
}
