#pragma once
// One emulated RAM per test process, reserved the way the runtime start does.
#include "mavlen_core/rdram.h"

#include <cstdint>

namespace runtime_test {

std::uint8_t* emulated_ram();

// Guest bytes [address, address + size) in the console's order.
void fill_guest(std::uint8_t* rdram, std::uint32_t address, const std::uint8_t* bytes, std::uint32_t size);

} // namespace runtime_test
