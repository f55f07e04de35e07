/*
 * Keeps one emulated RAM for the whole test process and copies guest bytes in and out of it one at
 * a time through the runtime's own byte accessors, which decide where a guest address lies in host
 * memory.
 */
#include "test_support/guest_ram.h"

#include "mavlen_core/rdram.h"

#include <stdexcept>

namespace test_support {

std::uint8_t* guest_ram() {
    // Initialised once, on the first call. If the reservation throws, the static stays
    // uninitialised and the next call tries again.
    static std::uint8_t* const ram = [] {
        std::uint8_t* r = mavlen::reserve_rdram();
        if (r == nullptr) throw std::runtime_error("cannot reserve the emulated RAM");
        return r;
    }();
    return ram;
}

void write_guest(std::uint8_t* ram, std::uint32_t address, std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) mavlen::write_u8(ram, address + std::uint32_t(i), bytes[i]);
}

std::vector<std::uint8_t> read_guest(std::uint8_t* ram, std::uint32_t address, std::uint32_t size) {
    std::vector<std::uint8_t> out(size);
    for (std::uint32_t i = 0; i < size; ++i) out[i] = mavlen::read_u8(ram, address + i);
    return out;
}

void load_sections(std::uint8_t* ram, const mips_elf::ElfFile& elf) {
    for (const auto& segment : elf.load_segments()) {
        std::vector<std::uint8_t> bytes = segment.bytes;
        // Memory beyond the stored bytes is the bss; growing the copy with zeros clears it in the
        // same write.
        bytes.resize(segment.memory_size, 0);
        write_guest(ram, segment.address, bytes);
    }
}

} // namespace test_support
