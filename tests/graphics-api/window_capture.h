#pragma once
// A window's pixels as the X server holds them, read back through ImageMagick's
// `import`, for tests that compare what reached the screen.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace gfx_test {

// `Pixel` is any three-byte red, green, blue record. Empty when the capture
// fails or holds fewer pixels than asked for.
template <class Pixel>
std::vector<Pixel> captureX11Window(unsigned long windowId, std::uint32_t width, std::uint32_t height) {
    static_assert(sizeof(Pixel) == 3, "a captured pixel is three bytes");
    char command[160];
    std::snprintf(command, sizeof(command), "import -window 0x%lx -depth 8 rgb:- 2>/dev/null", windowId);
    std::vector<Pixel> pixels(std::size_t(width) * height);
    FILE* pipe = popen(command, "r");
    if (pipe == nullptr) return {};
    const std::size_t read = std::fread(pixels.data(), 3, pixels.size(), pipe);
    pclose(pipe);
    if (read != pixels.size()) return {};
    return pixels;
}

} // namespace gfx_test
