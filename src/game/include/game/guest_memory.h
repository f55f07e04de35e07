#pragma once
// Guest addresses that mods hand to natives: translated like the game's own,
// then checked to lie inside emulated RAM before anything is read or written.
#include "mavlen.h"

#include <cstdint>
#include <optional>

namespace mavlen::game {

// The direct-segment address of [vaddr, vaddr + size) after translation, when
// the whole range lies inside emulated RAM.
inline std::optional<std::uint32_t> checked_range(gpr vaddr, std::uint64_t size, bool translate = true) {
    std::uint32_t addr = static_cast<std::uint32_t>(translate ? _tlb_lookup(vaddr) : vaddr);
    if (addr < MAVLEN_DIRECT_BASE) return std::nullopt;
    std::uint64_t offset = addr - MAVLEN_DIRECT_BASE;
    if (offset > MAVLEN_DIRECT_SIZE || size > MAVLEN_DIRECT_SIZE - offset) return std::nullopt;
    return addr;
}

} // namespace mavlen::game
