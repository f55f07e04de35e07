/*
 * Forwards both calls to the shared guest RAM helpers, passing pointer and size as one argument.
 */
#include "emulated_ram.h"

#include "test_support/guest_ram.h"

namespace runtime_test {

std::uint8_t* emulated_ram() { return test_support::guest_ram(); }

void fill_guest(std::uint8_t* rdram, std::uint32_t address, const std::uint8_t* bytes, std::uint32_t size) {
    test_support::write_guest(rdram, address, {bytes, size});
}

} // namespace runtime_test
