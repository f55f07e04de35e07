#pragma once
// Field access of the game records the layer reads and writes.
#include "mavlen_core/rdram.h"
#include "osmantle/threads.h"

#include <cstdint>
#include <cstring>

namespace osmantle {

struct GameThreadContext;

// A word of emulated RAM (host order) or of the host, as the lists link them.
using LinkWord = std::uint32_t __attribute__((may_alias));

// One game record seen from the host: its fields at fixed offsets from one
// host address, so each access is a single load or store instead of a guest
// address translated again. A record that straddled the top of the 32-bit
// space would run into the inaccessible guard after the reservation and
// fault, as its wrapped addresses would.
struct GuestRecord {
    std::uint8_t* host;

    GuestRecord(std::uint8_t* rdram, std::uint32_t address) : host(mavlen::host_address(rdram, address)) {}

    std::uint32_t u32(std::uint32_t offset) const {
        std::uint32_t v;
        std::memcpy(&v, host + offset, sizeof v);
        return v;
    }
    std::int32_t s32(std::uint32_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    void set_u32(std::uint32_t offset, std::uint32_t value) const { std::memcpy(host + offset, &value, sizeof value); }
    void set_s32(std::uint32_t offset, std::int32_t value) const { set_u32(offset, static_cast<std::uint32_t>(value)); }
    // Halfwords at A XOR 2; the RAM base is page aligned, so the host address's own bit.
    void set_u16(std::uint32_t offset, std::uint16_t value) const {
        auto* at = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(host + offset) ^ 2);
        std::memcpy(at, &value, sizeof value);
    }
    LinkWord* word(std::uint32_t offset) const { return reinterpret_cast<LinkWord*>(host + offset); }
    std::uint64_t native_u64(std::uint32_t offset) const {
        std::uint64_t v;
        std::memcpy(&v, host + offset, sizeof v);
        return v;
    }
};

inline std::int32_t thread_priority(std::uint8_t* rdram, std::uint32_t t) {
    return mavlen::read_s32(rdram, t + thread_field::priority);
}

inline GameThreadContext* thread_context(std::uint8_t* rdram, std::uint32_t t) {
    return reinterpret_cast<GameThreadContext*>(mavlen::read_native_u64(rdram, t + thread_field::context));
}

inline void set_thread_context(std::uint8_t* rdram, std::uint32_t t, GameThreadContext* context) {
    mavlen::write_native_u64(rdram, t + thread_field::context, reinterpret_cast<std::uint64_t>(context));
}

} // namespace osmantle
