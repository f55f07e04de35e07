#pragma once
// The emulated RAM: its reservation and typed access by guest address for native
// code, with the layout rules of translated code (words in host order, bytes at
// A XOR 3, halfwords at A XOR 2, doublewords high word first).
#include "mavlen.h"

#include <cstdint>
#include <cstring>

namespace mavlen {

constexpr std::uint64_t rdram_reserved_size = 0x100000000ull;  // every 32-bit offset
constexpr std::uint32_t rdram_accessible_size = MAVLEN_DIRECT_SIZE;  // readable and writable

// Reserves 4 GiB without access, puts the RAM at its first 512 MiB and every
// TLB page at its virtual place. Null on failure.
std::uint8_t* reserve_rdram();
bool release_rdram(std::uint8_t* rdram);

// Puts the TLB views of every reserved RAM in line with tlb_entries. The TLB
// natives call it; code that writes the table itself must call it after.
void refresh_tlb_views();

inline std::uint8_t* host_address(std::uint8_t* rdram, std::uint32_t vaddr) {
    return rdram + mavlen_host_offset(vaddr);
}

inline std::uint32_t read_u32(std::uint8_t* rdram, std::uint32_t vaddr) { return mavlen_load_word(rdram, vaddr); }
inline std::int32_t read_s32(std::uint8_t* rdram, std::uint32_t vaddr) {
    return static_cast<std::int32_t>(mavlen_load_word(rdram, vaddr));
}
inline void write_u32(std::uint8_t* rdram, std::uint32_t vaddr, std::uint32_t value) {
    mavlen_store_word(rdram, vaddr, value);
}
inline std::uint16_t read_u16(std::uint8_t* rdram, std::uint32_t vaddr) {
    std::uint16_t v;
    std::memcpy(&v, rdram + (mavlen_host_offset(vaddr) ^ 2), sizeof v);
    return v;
}
inline void write_u16(std::uint8_t* rdram, std::uint32_t vaddr, std::uint16_t value) {
    std::memcpy(rdram + (mavlen_host_offset(vaddr) ^ 2), &value, sizeof value);
}
inline std::uint8_t read_u8(std::uint8_t* rdram, std::uint32_t vaddr) { return rdram[mavlen_host_offset(vaddr) ^ 3]; }
inline void write_u8(std::uint8_t* rdram, std::uint32_t vaddr, std::uint8_t value) {
    rdram[mavlen_host_offset(vaddr) ^ 3] = value;
}
inline std::uint64_t read_u64(std::uint8_t* rdram, std::uint32_t vaddr) { return mavlen_ld(rdram, vaddr); }
inline void write_u64(std::uint8_t* rdram, std::uint32_t vaddr, std::uint64_t value) { mavlen_sd(rdram, value, vaddr); }

// A 64-bit value kept by the host at the host address of a guest field, low word
// at the lower address, instead of in the game's order.
inline std::uint64_t read_native_u64(std::uint8_t* rdram, std::uint32_t vaddr) {
    std::uint64_t v;
    std::memcpy(&v, host_address(rdram, vaddr), sizeof v);
    return v;
}
inline void write_native_u64(std::uint8_t* rdram, std::uint32_t vaddr, std::uint64_t value) {
    std::memcpy(host_address(rdram, vaddr), &value, sizeof value);
}

} // namespace mavlen
