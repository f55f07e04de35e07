#pragma once
// A small CPU rasteriser after the RDP's documented edge walking, for the
// render-to-RAM tests: the three vertices are sorted by y into the high (top),
// middle and low vertex; the major edge runs from high to low, the minor edges
// from high to middle and from middle to low. Each scanline is walked at its
// top: the span between the major and the minor edge there covers the pixels
// whose left edges lie at or right of its left end and left of its right end.
// Shade and depth are planes over the triangle, stepped from each pixel's
// upper-left corner as the RDP steps them with their x and edge gradients.
// The RDP samples four sub-scanlines and the GPU one point per pixel, so
// pixels within a pixel of an edge are marked as near it and left out of
// exact comparisons.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace raster_reference {

struct Vertex {
    float x, y, z;
    std::array<float, 4> color;  // 0..255
};

struct Sample {
    bool covered = false;
    bool nearEdge = false;
    float z = 0.0f;
    std::array<float, 4> color{};
};

inline std::vector<Sample> rasterise(const Vertex (&in)[3], int width, int height) {
    std::vector<Sample> out(std::size_t(width) * std::size_t(height));
    Vertex v[3] = {in[0], in[1], in[2]};
    std::sort(v, v + 3, [](const Vertex& a, const Vertex& b) { return a.y < b.y; });
    const Vertex &h = v[0], &m = v[1], &l = v[2];
    auto edgeX = [](const Vertex& a, const Vertex& b, float y) {
        return b.y == a.y ? a.x : a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
    };
    // The attribute planes: value = a + dx * x + dy * y.
    const float ex1 = m.x - h.x, ey1 = m.y - h.y, ex2 = l.x - h.x, ey2 = l.y - h.y;
    const float det = ex1 * ey2 - ex2 * ey1;
    if (std::fabs(det) < 1e-6f) return out;
    auto plane = [&](float ah, float am, float al, float x, float y) {
        const float d1 = am - ah, d2 = al - ah;
        const float dx = (d1 * ey2 - d2 * ey1) / det, dy = (d2 * ex1 - d1 * ex2) / det;
        return ah + dx * (x - h.x) + dy * (y - h.y);
    };
    for (int py = 0; py < height; py++) {
        const float y = float(py);
        if (y < h.y - 1.0f || y > l.y + 1.0f) continue;
        const bool nearRow = std::fabs(y - h.y) < 1.0f || std::fabs(y - l.y) < 1.0f || y < h.y || y >= l.y;
        const float major = edgeX(h, l, std::clamp(y, h.y, l.y));
        const float minor = y < m.y ? edgeX(h, m, std::clamp(y, h.y, m.y)) : edgeX(m, l, std::clamp(y, m.y, l.y));
        const float left = std::min(major, minor), right = std::max(major, minor);
        for (int px = 0; px < width; px++) {
            const float x = float(px);
            Sample& s = out[std::size_t(py) * width + px];
            const bool inside = !(y < h.y || y >= l.y) && x >= left && x < right;
            const bool near = nearRow || std::fabs(x - left) < 1.0f || std::fabs(x - right) < 1.0f;
            if (!inside && !near) continue;
            if (x < left - 1.0f || x >= right + 1.0f) continue;
            s.covered = inside;
            s.nearEdge = near;
            s.z = plane(h.z, m.z, l.z, x, y);
            for (int c = 0; c < 4; c++) s.color[c] = plane(h.color[c], m.color[c], l.color[c], x, y);
        }
    }
    return out;
}

} // namespace raster_reference
