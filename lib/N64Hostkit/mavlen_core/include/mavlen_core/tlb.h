#pragma once
// The TLB search behind the address translation of translated code, and the
// natives that write the table.
#include "mavlen.h"

#include <cstdint>
#include <optional>

namespace mavlen {

// The physical address that the first matching entry gives, in index order.
std::optional<std::uint32_t> tlb_search(std::uint32_t vaddr);

// Bytes per page for a page mask; an unknown mask warns and gives 4 KiB.
std::uint32_t page_size_for_mask(std::uint32_t page_mask);

} // namespace mavlen

MAVLEN_FUNC void osMapTLB_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osUnmapTLB_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osUnmapTLBAll_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osVirtualToPhysical_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
