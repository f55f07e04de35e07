#pragma once
// The CPU model of one frame of the test game (scene.h) and the comparison of a
// captured window with it through the present pass's viewport and scissor: the
// fill, the shaded triangles after the RDP's edge walking and the combiner model,
// the textured rectangle texel by texel. Pixels within a pixel of a triangle edge
// and of the scissor's border are left out; the rest must match within
// `tolerance` levels per channel, and outside the scissor the window is black.
#include "frames/present_pass.h"
#include "lumra/common/vi.h"
#include "raster_reference.h"
#include "rdp_model.h"
#include "testgame/expect.h"

#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace renderer_boot {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Picture {
    std::vector<Rgb> pixels;
    std::vector<bool> nearEdge;
};

inline Rgb expand5551(std::uint16_t c) {
    auto e = [](std::uint32_t v) { return std::uint8_t((v << 3) | (v >> 2)); };
    return {e((c >> 11) & 31), e((c >> 6) & 31), e((c >> 1) & 31)};
}

// The texture as the game fills it: pattern bytes, big-endian texels, alpha bit set.
inline std::vector<std::uint16_t> sceneTexture() {
    const auto bytes = testgame::pattern(TG_SCENE_TEXTURE_SEED, 2 * TG_SCENE_QUAD_SIZE * TG_SCENE_QUAD_SIZE);
    std::vector<std::uint16_t> texels(TG_SCENE_QUAD_SIZE * TG_SCENE_QUAD_SIZE);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]) | 1;
    return texels;
}

inline Picture modelFrame(std::uint32_t n) {
    constexpr int w = int(TG_SCENE_WIDTH), h = int(TG_SCENE_HEIGHT);
    Picture p;
    const std::uint32_t bg = TG_SCENE_BACKGROUND;
    p.pixels.assign(std::size_t(w) * h, Rgb{std::uint8_t(bg >> 24), std::uint8_t(bg >> 16), std::uint8_t(bg >> 8)});
    p.nearEdge.assign(p.pixels.size(), false);
    struct SceneVertex {
        int x, y;
        std::uint32_t rgba;
    };
    const SceneVertex vertices[] = {TG_SCENE_VERTICES};
    for (std::uint32_t t = 0; t < TG_SCENE_TRIANGLES; ++t) {
        raster_reference::Vertex v[3];
        for (int k = 0; k < 3; ++k) {
            const SceneVertex& s = vertices[3 * t + std::uint32_t(k)];
            v[k] = {float(s.x), float(s.y), 0.0f,
                    {float(s.rgba >> 24), float((s.rgba >> 16) & 255), float((s.rgba >> 8) & 255), float(s.rgba & 255)}};
        }
        const auto samples = raster_reference::rasterise(v, w, h);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i].nearEdge) p.nearEdge[i] = true;
            if (!samples[i].covered) continue;
            Lumra::RdpModel::CombinerInputs inputs;
            inputs.shade = {std::int32_t(std::lround(samples[i].color[0])), std::int32_t(std::lround(samples[i].color[1])),
                            std::int32_t(std::lround(samples[i].color[2])), 255};
            const Lumra::RdpModel::Color c = Lumra::RdpModel::combine(TG_SCENE_SHADE_COMBINE_L, TG_SCENE_SHADE_COMBINE_H, 0, inputs);
            p.pixels[i] = {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)};
        }
    }
    const auto texels = sceneTexture();
    const std::uint32_t qx = TG_SCENE_QUAD_X(n), qy = TG_SCENE_QUAD_Y(n);
    for (std::uint32_t j = 0; j < TG_SCENE_QUAD_SIZE; ++j)
        for (std::uint32_t i = 0; i < TG_SCENE_QUAD_SIZE; ++i) {
            const std::size_t at = std::size_t(qy + j) * TG_SCENE_WIDTH + qx + i;
            p.pixels[at] = expand5551(texels[j * TG_SCENE_QUAD_SIZE + i]);
            p.nearEdge[at] = false;
        }
    return p;
}

// The VI registers the game's 32-bit mode gives for a framebuffer.
inline Lumra::VI sceneVI(std::uint32_t framebuffer) {
    Lumra::VI vi;
    vi.status = 0x3203;
    vi.origin = (framebuffer & 0x1FFFFFFFu) + TG_SCENE_WIDTH * 4;
    vi.width = TG_SCENE_WIDTH;
    vi.intr = 2;
    vi.burst = 0x3E52239;
    vi.vSync = 0x20D;
    vi.hSync = 0xC15;
    vi.leap = 0x0C150C15;
    vi.hStart = 0x006C02EC;
    vi.vStart = 0x002501FF;
    vi.vBurst = 0x000E0204;
    vi.xScaleRegister = 0x200;
    vi.yScaleRegister = 0x400;
    return vi;
}

struct Letterbox {
    tavel::RenderViewport viewport;
    tavel::RenderRect scissor;
};

// The present pass's rules at output scale 1, black borders removed.
inline Letterbox letterbox(std::uint32_t w, std::uint32_t h) {
    Letterbox l;
    const float one[2] = {1, 1};
    Lumra::PresentPass::computeViewportAndScissor(w, h, sceneVI(TG_SCENE_FRAMEBUFFER0), one, 1, true, l.viewport,
                                                  l.scissor);
    return l;
}

struct Comparison {
    std::size_t compared = 0, wrong = 0;
    std::string firstWrong;
};

inline Comparison compareWindow(const std::vector<Rgb>& got, std::uint32_t w, std::uint32_t h, const Picture& want,
                                int tolerance) {
    Comparison result;
    if (got.size() != std::size_t(w) * h) {
        result.wrong = 1;
        result.firstWrong = "no capture";
        return result;
    }
    const Letterbox l = letterbox(w, h);
    const tavel::RenderViewport& v = l.viewport;
    const tavel::RenderRect& s = l.scissor;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const int X = int(x), Y = int(y);
            const bool out = X < s.left - 1 || X >= s.right + 1 || Y < s.top - 1 || Y >= s.bottom + 1;
            const bool in = X >= s.left + 1 && X < s.right - 1 && Y >= s.top + 1 && Y < s.bottom - 1;
            Rgb expected{};
            if (in) {
                const float u = (float(x) + 0.5f - v.x) / v.width * float(TG_SCENE_WIDTH);
                const float t = (float(y) + 0.5f - v.y) / v.height * float(TG_SCENE_HEIGHT);
                if (u < 0 || t < 0 || u >= float(TG_SCENE_WIDTH) || t >= float(TG_SCENE_HEIGHT)) continue;
                const std::size_t at = std::size_t(t) * TG_SCENE_WIDTH + std::size_t(u);
                if (want.nearEdge[at]) continue;
                expected = want.pixels[at];
            } else if (!out) {
                continue;
            }
            result.compared++;
            const Rgb c = got[std::size_t(y) * w + x];
            if (std::abs(c.r - expected.r) > tolerance || std::abs(c.g - expected.g) > tolerance ||
                std::abs(c.b - expected.b) > tolerance) {
                if (result.wrong++ == 0)
                    result.firstWrong = "window pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
                                        std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
                                        " instead of " + std::to_string(expected.r) + "," +
                                        std::to_string(expected.g) + "," + std::to_string(expected.b);
            }
        }
    return result;
}

// Upscaled, triangles are walked at the finer grid: pixels whose centre lies
// within `reach` pixels of a triangle's edge (any direction, unlike the native
// model's span ends) are left out at output scales above 1.
inline Picture widenedEdges(Picture p, float reach = 1.5f) {
    struct SceneVertex {
        int x, y;
        std::uint32_t rgba;
    };
    const SceneVertex vertices[] = {TG_SCENE_VERTICES};
    constexpr int w = int(TG_SCENE_WIDTH), h = int(TG_SCENE_HEIGHT);
    for (std::uint32_t t = 0; t < TG_SCENE_TRIANGLES; ++t)
        for (int k = 0; k < 3; ++k) {
            const SceneVertex& a = vertices[3 * t + std::uint32_t(k)];
            const SceneVertex& b = vertices[3 * t + std::uint32_t((k + 1) % 3)];
            const float dx = float(b.x - a.x), dy = float(b.y - a.y);
            const float length2 = dx * dx + dy * dy;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const float px = float(x) + 0.5f - float(a.x), py = float(y) + 0.5f - float(a.y);
                    const float along = std::clamp((px * dx + py * dy) / length2, 0.0f, 1.0f);
                    const float ex = px - along * dx, ey = py - along * dy;
                    if (ex * ex + ey * ey <= reach * reach) p.nearEdge[std::size_t(y) * w + x] = true;
                }
        }
    return p;
}

// The texel (x, y) of the replacement the texture-pack runs give the quad
// (quad_pack.py makes the same).
inline Rgb replacementTexel(std::uint32_t x, std::uint32_t y) {
    return {std::uint8_t((x * 4 + 1) & 255), std::uint8_t((y * 4 + 2) & 255), std::uint8_t(((x * 7 + y * 13) * 3) & 255)};
}

// The frame with the quad's texture replaced by a `size` x `size` image, drawn at
// output scale `scale` and shown through the present pass. Outside the quad the
// frame is the model's; inside, a pixel of the scaled image samples its top-left
// corner, the replacement texel under it (a replacement twice the texture's size
// shows every one of its texels at scale 2). Window pixels within one pixel of the
// quad's border are left out.
inline Comparison compareWindowReplaced(const std::vector<Rgb>& got, std::uint32_t w, std::uint32_t h,
                                        std::uint32_t frame, int scale, std::uint32_t size, int tolerance) {
    Picture want = modelFrame(frame);
    const std::uint32_t qx = TG_SCENE_QUAD_X(frame), qy = TG_SCENE_QUAD_Y(frame);
    for (std::uint32_t j = 0; j < TG_SCENE_QUAD_SIZE; ++j)
        for (std::uint32_t i = 0; i < TG_SCENE_QUAD_SIZE; ++i)
            want.nearEdge[std::size_t(qy + j) * TG_SCENE_WIDTH + qx + i] = true;
    if (scale > 1) want = widenedEdges(std::move(want));
    Comparison result = compareWindow(got, w, h, want, tolerance);
    if (got.size() != std::size_t(w) * h) return result;
    const Letterbox l = letterbox(w, h);
    const tavel::RenderViewport& v = l.viewport;
    const float texels = float(size) / float(TG_SCENE_QUAD_SIZE);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float u = (float(x) + 0.5f - v.x) / v.width * float(TG_SCENE_WIDTH);
            const float t = (float(y) + 0.5f - v.y) / v.height * float(TG_SCENE_HEIGHT);
            // One window pixel of margin inside the quad's border.
            const float margin = float(TG_SCENE_WIDTH) / v.width;
            if (u < float(qx) + margin || t < float(qy) + margin || u >= float(qx + TG_SCENE_QUAD_SIZE) - margin ||
                t >= float(qy + TG_SCENE_QUAD_SIZE) - margin)
                continue;
            const float su = std::floor(u * float(scale)) / float(scale) - float(qx);
            const float tv = std::floor(t * float(scale)) / float(scale) - float(qy);
            const Rgb expected = replacementTexel(std::uint32_t(su * texels), std::uint32_t(tv * texels));
            result.compared++;
            const Rgb c = got[std::size_t(y) * w + x];
            if (std::abs(c.r - expected.r) > tolerance || std::abs(c.g - expected.g) > tolerance ||
                std::abs(c.b - expected.b) > tolerance) {
                if (result.wrong++ == 0)
                    result.firstWrong = "quad pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
                                        std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
                                        " instead of " + std::to_string(expected.r) + "," +
                                        std::to_string(expected.g) + "," + std::to_string(expected.b);
            }
        }
    return result;
}

} // namespace renderer_boot
