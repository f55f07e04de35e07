// Render flags the flush computes for a draw call's shader description, without a
// GPU: the blender class (bits 5 and 6) from the two blender cycles and the LOD
// scaling bit (28).
#include "gpu/render_to_ram.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Lumra;

// Runs one draw call through completeDrawCalls in a workload of one framebuffer pair and one
// projection, then reads back the flags of its shader description. high and low become the upper
// and lower halves of otherMode. With withConfig false the state is given no enhancement
// configuration, so scaleLOD has no effect.
std::uint32_t flagsOf(std::uint32_t high, std::uint32_t low, std::uint32_t extendedFlags, bool scaleLOD,
                      bool withConfig = true) {
    std::vector<std::uint8_t> rdram(1 << 16);
    State state(rdram.data(), std::uint32_t(rdram.size()), nullptr, nullptr);
    EnhancementConfiguration config;
    config.textures.scaleLOD = scaleLOD;
    if (withConfig) state.enhancementConfig = &config;
    Workload w;
    w.addFramebufferPair(0x100000, 0, 2, 320, 0);
    FramebufferPair& pair = w.framebufferPairs[0];
    pair.addProjection(0, 4);
    DrawCall call{};
    call.index = 0;
    call.otherMode = (std::uint64_t(high) << 32) | low;
    call.extendedFlags = extendedFlags;
    pair.lastProjection().addDrawCall(call);
    w.drawCallCount = 1;
    completeDrawCalls(state, w, false);
    return w.framebufferPairs[0].projections[0].drawCalls[0].shaderDescription.flags;
}

// Blender inputs of cycle 1 (P1 A1 M1 B1) and cycle 2 (P2 A2 M2 B2) in the low word.
std::uint32_t blender(std::uint32_t p1, std::uint32_t a1, std::uint32_t m1, std::uint32_t b1, std::uint32_t p2,
                      std::uint32_t a2, std::uint32_t m2, std::uint32_t b2) {
    // Each input takes two bits, cycle 1 above cycle 2 within each pair. The values are not
    // masked, so one above 3 would spill into the neighbouring field. For example, (0, 0, 1, 0, 0,
    // 0, 1, 0) sets bits 22 and 20, giving 0x00500000.
    return p1 << 30 | p2 << 28 | a1 << 26 | a2 << 24 | m1 << 22 | m2 << 20 | b1 << 18 | b2 << 16;
}

TEST(RenderFlags, BlenderClassOfTheTwoCycles) {
    const std::uint32_t oneCycle = 0, twoCycle = 1u << 20, copy = 2u << 20, forceBlend = 1u << 14;
    struct Case {
        const char* name;
        std::uint32_t high, low, bits;
    };
    // The last three rows repeat the first row's blender inputs, so their zero shows that the
    // cycle type decides as well.
    const Case cases[] = {
        {"two cycles, memory as M in both, all else 0", twoCycle, blender(0, 0, 1, 0, 0, 0, 1, 0), 1u << 5},
        {"two cycles, memory as M, P1 the blend colour, A1 shade", twoCycle, blender(2, 2, 1, 0, 0, 1, 1, 0), 1u << 6},
        {"two cycles, memory read by a non-standard second cycle", twoCycle, blender(0, 0, 0, 0, 1, 0, 0, 2), 0},
        {"two cycles, standard blends without memory", twoCycle, blender(0, 0, 0, 0, 0, 0, 0, 1), 0},
        {"one cycle with force blend", oneCycle, blender(0, 0, 1, 0, 0, 0, 1, 0) | forceBlend, 0},
        {"one cycle", oneCycle, blender(0, 0, 1, 0, 0, 0, 1, 0), 0},
        {"copy mode", copy, blender(0, 0, 1, 0, 0, 0, 1, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both class bits are compared together, so a row expecting bit 5 also fails when bit 6 is
        // set.
        EXPECT_EQ(flagsOf(c.high, c.low, 0, false) & (3u << 5), c.bits);
    }
}

TEST(RenderFlags, LODScalingNeedsTextureLODAndTheOptionOrTheCallsFlag) {
    const std::uint32_t lod = 1u << 16;
    EXPECT_EQ(flagsOf(lod, 0, 0, true) & (1u << 28), 1u << 28);
    EXPECT_EQ(flagsOf(lod, 0, 8, false) & (1u << 28), 1u << 28);
    EXPECT_EQ(flagsOf(lod, 0, 0, false) & (1u << 28), 0u);
    EXPECT_EQ(flagsOf(0, 0, 8, true) & (1u << 28), 0u);
    // With no configuration at all, the call's own flag is enough.
    EXPECT_EQ(flagsOf(lod, 0, 8, false, false) & (1u << 28), 1u << 28);
}

} // namespace
