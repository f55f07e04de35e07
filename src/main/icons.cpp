/*
 * Draws the window icon in code as RGBA bytes. draw_icon takes 16 sample points in each pixel,
 * asks shade for the colour at their distance from the centre, and turns the results into an
 * averaged colour and an alpha value.
 */
#include "port/icons.h"

#include <algorithm>
#include <cmath>

namespace port {
namespace {

struct Rgb {
    float r, g, b;
};

// A disc in the icon's colour with a white ring (the relic) and a darker centre,
// its edges smoothed by 4 x 4 samples per pixel.
Rgb shade(float d, const Rgb& base, bool& inside) {
    // Distances are fractions of the icon's width, so 0.47 is a radius of about 30 of the 64
    // pixels.
    inside = d <= 0.47f;
    if (d >= 0.22f && d <= 0.34f) return {1.0f, 1.0f, 1.0f};
    if (d < 0.12f) return {base.r * 0.45f, base.g * 0.45f, base.b * 0.45f};
    return base;
}

} // namespace

std::vector<std::uint8_t> draw_icon(int number) {
    // Any number other than 2 gets the second colour.
    const Rgb base = number == 2 ? Rgb{0xF7 / 255.0f, 0x9E / 255.0f, 0x08 / 255.0f}
                                 : Rgb{0x1F / 255.0f, 0x63 / 255.0f, 0xC2 / 255.0f};
    std::vector<std::uint8_t> pixels(std::size_t(icon_size) * icon_size * 4, 0);
    constexpr int samples = 4;
    for (int y = 0; y < icon_size; ++y) {
        for (int x = 0; x < icon_size; ++x) {
            float r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const float u = (x + (sx + 0.5f) / samples) / icon_size - 0.5f;
                    const float v = (y + (sy + 0.5f) / samples) / icon_size - 0.5f;
                    bool inside = false;
                    const Rgb c = shade(std::sqrt(u * u + v * v), base, inside);
                    if (!inside) continue;
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    covered += 1;
                }
            }
            std::uint8_t* p = &pixels[(std::size_t(y) * icon_size + x) * 4];
            // Leaves the pixel transparent and avoids dividing by zero below.
            if (covered == 0) continue;
            // Averaging over the covered samples alone keeps edge pixels from darkening; coverage
            // goes into alpha, where 8 of 16 samples give 128.
            p[0] = std::uint8_t(std::lround(r / covered * 255));
            p[1] = std::uint8_t(std::lround(g / covered * 255));
            p[2] = std::uint8_t(std::lround(b / covered * 255));
            p[3] = std::uint8_t(std::lround(covered / (samples * samples) * 255));
        }
    }
    return pixels;
}

} // namespace port
