/*
 * Reserves the emulated RAM's whole address range but commits only its accessible front part; a
 * failed commit gives the reservation back.
 */
#include "mavlen/rdram.h"

#include "platform/virtual_memory.h"

namespace mavlen {

std::uint8_t* reserve_rdram() {
    void* base = platform::reserve_memory(rdram_reserved_size);
    if (base == nullptr) return nullptr;
    if (!platform::commit_memory(base, rdram_accessible_size, platform::Protection::read_write)) {
        platform::release_memory(base, rdram_reserved_size);
        return nullptr;
    }
    return static_cast<std::uint8_t*>(base);
}

// Expects the base from reserve_rdram, since the full reserved size is released.
bool release_rdram(std::uint8_t* rdram) { return platform::release_memory(rdram, rdram_reserved_size); }

} // namespace mavlen
