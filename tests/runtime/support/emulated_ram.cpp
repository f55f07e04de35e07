#include "emulated_ram.h"

#include <stdexcept>

namespace runtime_test {

std::uint8_t* emulated_ram() {
    static std::uint8_t* rdram = [] {
        std::uint8_t* r = mavlen::reserve_rdram();
        if (r == nullptr) throw std::runtime_error("cannot reserve the emulated RAM");
        return r;
    }();
    return rdram;
}

void fill_guest(std::uint8_t* rdram, std::uint32_t address, const std::uint8_t* bytes, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i) mavlen::write_u8(rdram, address + i, bytes[i]);
}

} // namespace runtime_test
