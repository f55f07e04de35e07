#pragma once
// Controllers, rumble and the controller pak as the game's library sees them,
// served from the input callbacks and from files in the saves folder.
#include <cstdint>

namespace osmantle::input {

struct StickPosition {
    std::int8_t x = 0;
    std::int8_t y = 0;
};

// A host stick position (each axis about -1 to 1) to the console stick's
// octagonal range: about 82 along an axis, about 69 on each axis diagonally.
StickPosition map_stick(float x, float y);

// How many controllers the controller functions serve (4 after osContInit).
int controller_count();

} // namespace osmantle::input

namespace osmantle::pak {

// The library's pak error numbers.
namespace code {
constexpr std::int32_t ok = 0;
constexpr std::int32_t no_pak = 1;
constexpr std::int32_t no_controller = 4;
constexpr std::int32_t invalid = 5;  // invalid request, no such note, or a file error
constexpr std::int32_t other_device = 11;
} // namespace code

constexpr int max_notes = 16;
constexpr std::uint32_t record_size = 32;
constexpr std::uint32_t capacity_bytes = 0x7B00;

// Whether the channel has a controller with a pak; creates the directory file
// on success. A directory that cannot be created is a file error.
std::int32_t pak_check(int channel);

} // namespace osmantle::pak
