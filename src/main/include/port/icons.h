#pragma once
// The program's two window icons, drawn here rather than loaded from a file.
#include <cstdint>
#include <vector>

namespace port {

constexpr int icon_size = 64;

// Icon 1 or 2 as icon_size x icon_size RGBA bytes, rows top to bottom.
std::vector<std::uint8_t> draw_icon(int number);

} // namespace port
