// The other RSP and framebuffer programs on lavapipe against CPU models:
// screen-position modifications, world transforms, smoothed normals, the
// vertex depth test, colour decoding and reinterpretation, and the filters.
#include "shader_gpu_support.h"

#include <cmath>
#include <random>

using namespace tavel;
using namespace Lumra;
using shaders_test::ShaderGpuTest;

// Adds nothing to the base fixture, so its name only groups the tests below. Each test uploads its
// inputs, binds them to a descriptor set, records the work inside `run`, then reads the result
// back and compares it with values worked out on the CPU. Where inputs are random the generator
// has a fixed seed, so a failure can be repeated.
class VertexProgramTest : public ShaderGpuTest {};

// The low bit of a pair's first word picks the kind of change. When clear, the value packs x in
// its high half and y in its low half, both signed and in quarter units; when set, the value is z
// in 1/65536 steps. Vertex 5 gets only an xy pair, which shows that z is left alone.
TEST_F(VertexProgramTest, ModificationsSetXyFromSignedHalvesAndZFromAFraction) {
    // (vertex << 1 | is-z, value) pairs; vertex 2 gets both.
    const std::vector<uint32_t> modifications = {2u << 1, 0xFFF80010u, (2u << 1) | 1, 0x00018000u, 5u << 1, 0x7FFF8000u};
    InputBuffer source = input(modifications);
    // Every component starts at 7, a value none of the modifications produces, so whatever still
    // reads 7 afterwards was not touched.
    std::vector<float> positions(8 * 4, 7.0f);
    auto screen = uploadBuffer(positions.data(), positions.size() * 4, RenderBufferFlag::STORAGE);
    OutputBuffer out = output(positions.size() * 4);
    RSPModifyDescriptorSet set(device.get());
    set.descriptorSet->setBuffer(set.srcModifyPos, source.buffer.get(), 0, nullptr, source.view.get());
    set.descriptorSet->setBuffer(set.screenPos, out.buffer.get());
    // Counts pairs, not words: the six words above make three modifications.
    const uint32_t count = 3;
    // The output buffer must hold the starting positions before the shader edits it in place, so
    // they are copied in first. The barrier between the copy and the dispatch keeps the two writes
    // in order; without it the copy could land on top of the shader's results.
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COPY, RenderBufferBarrier{out.buffer.get(), RenderBufferAccess::WRITE});
        cl.copyBuffer(out.buffer.get(), screen.get());
        cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{out.buffer.get(), RenderBufferAccess::WRITE});
        dispatch(cl, library->rspModify, &count, {set.descriptorSet.get()}, 1);
        copyOut(cl, out);
    });
    const std::vector<float> got = readBuffer<float>(out.readback.get(), positions.size());
    EXPECT_EQ(got[2 * 4 + 0], -2.0f);  // 0xFFF8 = -8, quarter units
    EXPECT_EQ(got[2 * 4 + 1], 4.0f);   // 0x0010 = 16
    EXPECT_EQ(got[2 * 4 + 2], 1.5f);   // 0x18000 / 65536
    EXPECT_EQ(got[2 * 4 + 3], 7.0f);
    // The extremes of the signed range: 0x7FFF is 32767, and 32767 / 4 = 8191.75, while 0x8000 is
    // -32768, giving -8192. Reading the halves as unsigned would turn the second into +8192.
    EXPECT_EQ(got[5 * 4 + 0], 8191.75f);
    EXPECT_EQ(got[5 * 4 + 1], -8192.0f);
    EXPECT_EQ(got[5 * 4 + 2], 7.0f);
    for (uint32_t v : {0u, 1u, 3u, 4u, 6u, 7u})
        for (int k = 0; k < 4; k++) EXPECT_EQ(got[v * 4 + k], 7.0f) << "vertex " << v;
}

namespace {
// Goes to the GPU as raw bytes, so it must stay sixteen packed floats. With the row-vector product
// below, row 3 holds the translation.
struct Matrix { float m[4][4]; };
// Row vector times matrix: out[j] is the sum of v[i] * m[i][j]. A v[3] of 1 brings in the
// translation row and 0 leaves it out. `out` must not be the same array as `v`, because it is
// written while `v` is still being read. Doubles keep the reference's own rounding well below the
// test's tolerances.
void rowMul(const double v[4], const Matrix& m, double out[4]) {
    for (int j = 0; j < 4; j++) {
        out[j] = 0;
        for (int i = 0; i < 4; i++) out[j] += v[i] * m.m[i][j];
    }
}
} // namespace

TEST_F(VertexProgramTest, WorldPositionsNormalsAndVelocities) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // The range covers vertices 3 to 63, leaving some on both sides of it. A start other than zero
    // shows whether the offset is applied to the inputs and outputs alike.
    constexpr uint32_t N = 66, Start = 3, Count = 61;
    std::vector<float> pos(N * 3), vel(N * 3);
    std::vector<int32_t> norm(N * 4);
    std::vector<uint32_t> index(N);
    for (uint32_t i = 0; i < N; i++) {
        for (int k = 0; k < 3; k++) {
            pos[i * 3 + k] = u(rng) * 50;
            vel[i * 3 + k] = u(rng) * 3;
            // Every ninth vertex gets a zero normal to exercise the case that cannot be
            // normalised. Normals take four integers per vertex, with the fourth left at 0, while
            // positions and velocities are packed in threes.
            norm[i * 4 + k] = (i % 9 == 0) ? 0 : int32_t(u(rng) * 127);
        }
        // Neighbouring vertices use different matrices, so a shader that ignored the index buffer
        // would fail on half of them.
        index[i] = i % 2;
    }
    // Three sets of two matrices: world, normal and previous world, in that order. They are
    // independent random values, so the normal set is not really the inverse transpose of the
    // first; binding or reading the wrong set therefore shows up as a wrong result.
    Matrix mats[3][2];
    // Identity plus noise of up to 0.4 in the first three columns. The last column stays 0, 0, 0,
    // 1, so a position keeps w = 1 through the product.
    for (auto& set : mats)
        for (Matrix& m : set)
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) m.m[r][c] = (r == c ? 1.0f : 0.0f) + (c < 3 ? u(rng) * 0.4f : 0.0f);
    InputBuffer bPos = input(pos, RenderFormat::R32_FLOAT), bVel = input(vel, RenderFormat::R32_FLOAT),
                bNorm = input(norm, RenderFormat::R32_SINT), bIndex = input(index);
    auto world = uploadBuffer(mats[0], sizeof(mats[0]), RenderBufferFlag::STORAGE);
    auto invT = uploadBuffer(mats[1], sizeof(mats[1]), RenderBufferFlag::STORAGE);
    auto prev = uploadBuffer(mats[2], sizeof(mats[2]), RenderBufferFlag::STORAGE);
    OutputBuffer dPos = output(N * 16), dNorm = output(N * 16), dVel = output(N * 16);
    // Cleared so that the final check can tell an unwritten vertex, which reads 0, from a written
    // one.
    clear(dPos);
    WorkloadComputeDescriptorSet set(device.get());
    RenderDescriptorSet* d = set.descriptorSet.get();
    d->setBuffer(set.srcPos, bPos.buffer.get(), 0, nullptr, bPos.view.get());
    d->setBuffer(set.srcVel, bVel.buffer.get(), 0, nullptr, bVel.view.get());
    d->setBuffer(set.srcNorm, bNorm.buffer.get(), 0, nullptr, bNorm.view.get());
    d->setBuffer(set.srcIndices, bIndex.buffer.get(), 0, nullptr, bIndex.view.get());
    d->setBuffer(set.worldMats, world.get());
    d->setBuffer(set.invTWorldMats, invT.get());
    d->setBuffer(set.prevWorldMats, prev.get());
    d->setBuffer(set.dstPos, dPos.buffer.get());
    d->setBuffer(set.dstNorm, dNorm.buffer.get());
    d->setBuffer(set.dstVel, dVel.buffer.get());
    // Positional initialisers for the shader's constants: the vertex range first, then the
    // previous and current frame fractions, which the model below repeats as 0.2 and 0.6.
    const struct { uint32_t start, count; float prev, cur; } constants = {Start, Count, 0.2f, 0.6f};
    run([&](RenderCommandList& cl) {
        for (OutputBuffer* b : {&dPos, &dNorm, &dVel})
            cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{b->buffer.get(), RenderBufferAccess::WRITE});
        // Rounds up to whole groups of 64 vertices: (61 + 63) / 64 = 1. Plain division would give
        // 0 groups and nothing would run.
        dispatch(cl, library->rspWorld, &constants, {d}, (Count + 63) / 64);
        for (OutputBuffer* b : {&dPos, &dNorm, &dVel}) copyOut(cl, *b);
    });
    const std::vector<float> gp = readBuffer<float>(dPos.readback.get(), N * 4), gn = readBuffer<float>(dNorm.readback.get(), N * 4),
                             gv = readBuffer<float>(dVel.readback.get(), N * 4);
    for (uint32_t i = Start; i < Start + Count; i++) {
        const uint32_t m = index[i];
        // Positions carry w = 1 so the matrix can move them; normals carry w = 0 so translation
        // has no effect.
        double cur[4] = {0, 0, 0, 1}, before[4] = {0, 0, 0, 1}, n[4] = {0, 0, 0, 0};
        for (int k = 0; k < 3; k++) {
            // The input position is the one at the end of the step, so an earlier moment is found
            // by stepping back along the velocity. Fraction 0.6 steps back 0.4 of it and fraction
            // 0.2 steps back 0.8.
            cur[k] = pos[i * 3 + k] - vel[i * 3 + k] * (1 - 0.6);
            before[k] = pos[i * 3 + k] - vel[i * 3 + k] * (1 - 0.2);
            n[k] = norm[i * 4 + k];
        }
        double p[4], q[4], wn[4];
        rowMul(cur, mats[0][m], p);
        rowMul(before, mats[2][m], q);
        rowMul(n, mats[1][m], wn);
        const double length = std::sqrt(wn[0] * wn[0] + wn[1] * wn[1] + wn[2] * wn[2]);
        // A zero normal has length 0, and dividing by that would give NaN, so the expected xyz is
        // 0 instead. The fourth component is 1 either way.
        const bool zero = n[0] == 0 && n[1] == 0 && n[2] == 0;
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(gp[i * 4 + k], p[k], 1e-3) << "position of " << i;
            // The velocity is the difference of two transformed points, each with its own frame's
            // matrix, so it includes the matrix's motion as well as the vertex's. Its w comes out
            // as 1 - 1 = 0.
            EXPECT_NEAR(gv[i * 4 + k], p[k] - q[k], 1e-3) << "velocity of " << i;
            const double wantNormal = k == 3 ? 1.0 : zero ? 0.0 : wn[k] / length;
            EXPECT_NEAR(gn[i * 4 + k], wantNormal, 1e-5) << "normal of " << i;
        }
    }
    EXPECT_EQ(gp[0], 0.0f) << "vertices before the range are not written";
}

TEST_F(VertexProgramTest, SmoothNormalsAverageFacesThatShareAPlaceAndColour) {
    // Two faces meeting along an edge at a right angle, plus a face far away and
    // one collapsed to a point; vertex 3 sits on vertex 1's place with another colour.
    const std::vector<float> worldPos = {0, 0, 0, 1,  10, 0, 0, 1,  0, 10, 0, 1,  10, 0, 0.5f, 1,
                                         0, 0, 0, 1,  0, 0, 10, 1,  50, 50, 50, 1, 51, 50, 50, 1,
                                         50, 51, 50, 1};
    const std::vector<uint32_t> colors = {1, 1, 1, 2, 1, 1, 1, 1, 1};
    // The leading 99 is filler that the start index of 1 must skip; it names no existing vertex.
    // Twelve indices follow, three for each of four faces.
    const std::vector<uint32_t> faces = {99, 0, 1, 2, /* face 1 */ 4, 5, 1, /* far */ 6, 7, 8, /* point */ 6, 6, 6};
    auto bPos = uploadBuffer(worldPos.data(), worldPos.size() * 4, RenderBufferFlag::STORAGE);
    auto bCol = uploadBuffer(colors.data(), colors.size() * 4, RenderBufferFlag::STORAGE);
    auto bFaces = uploadBuffer(faces.data(), faces.size() * 4, RenderBufferFlag::STORAGE);
    OutputBuffer out = output(9 * 16);
    // A vertex that no face refers to then reads as zero in all four components, which the last
    // check relies on.
    clear(out);
    FramebufferRendererBufferDescriptorSet set(device.get());
    set.descriptorSet->setBuffer(set.srcWorldPos, bPos.get());
    set.descriptorSet->setBuffer(set.srcCol, bCol.get());
    set.descriptorSet->setBuffer(set.srcFaceIndices, bFaces.get());
    set.descriptorSet->setBuffer(set.dstWorldNorm, out.buffer.get());
    const uint32_t constants[2] = {1, 12};
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{out.buffer.get(), RenderBufferAccess::WRITE});
        dispatch(cl, library->rspSmoothNormal, constants, {set.descriptorSet.get()}, 1);
        copyOut(cl, out);
    });
    const std::vector<float> got = readBuffer<float>(out.readback.get(), 9 * 4);
    // Where both faces meet, the unit normals (0, 0, 1) and (0, 1, 0) add up to (0, 1, 1), which
    // normalises to (0, s, s). Both cross products have length 100, so weighting by area would
    // give the same answer and this test does not tell the two apart.
    const double s = std::sqrt(0.5);
    // Face 0 (0, 1, 2) faces +z, face 1 (4, 5, 1) faces -y... its normal is cross((0,0,10), (10,0,0)) = (0, 100, 0).
    auto expect = [&](uint32_t v, double x, double y, double z) {
        EXPECT_NEAR(got[v * 4 + 0], x, 1e-5) << "vertex " << v;
        EXPECT_NEAR(got[v * 4 + 1], y, 1e-5) << "vertex " << v;
        EXPECT_NEAR(got[v * 4 + 2], z, 1e-5) << "vertex " << v;
        EXPECT_EQ(got[v * 4 + 3], 1.0f) << "vertex " << v;
    };
    expect(0, 0, s, s);  // shares its place with vertex 4 of face 1
    expect(1, 0, s, s);  // in both faces
    expect(2, 0, 0, 1);
    expect(5, 0, 1, 0);
    // Vertex 6 is also in the face 6, 6, 6, whose cross product is zero. Normalising that face by
    // itself would bring in NaN.
    expect(6, 0, 0, 1);  // the collapsed face adds nothing
    expect(8, 0, 0, 1);
    for (int k = 0; k < 4; k++) EXPECT_EQ(got[3 * 4 + k], 0.0f) << "vertex 3 is in no face";
}

TEST_F(VertexProgramTest, VertexDepthTestCollapsesHiddenFaces) {
    const uint32_t W = 8, H = 8;
    std::vector<float> depth(W * H, 0.5f);
    // The one texel nearer than the rest. Vertex 0's depth of 0.3 lies behind 0.25 but in front of
    // 0.5, so the test fails if a neighbouring texel is read.
    depth[3 * W + 6] = 0.25f;
    auto background = texture2D(W, H, RenderFormat::R32_FLOAT, depth.data());
    // Vertex 0 at pixel (6, 3) behind the background, vertex 1 at (1, 1) in front.
    const std::vector<float> screen = {12.5f, 6.5f, 0.3f, 1, 2.5f, 2.5f, 0.3f, 1};
    auto bScreen = uploadBuffer(screen.data(), screen.size() * 4, RenderBufferFlag::STORAGE);
    std::vector<uint32_t> src(12);
    // Source indices run from 100 to 111, so none can be mistaken for the 0 written to a collapsed
    // face, and each shows where it was copied from.
    for (uint32_t i = 0; i < 12; i++) src[i] = 100 + i;
    auto bSrc = uploadBuffer(src.data(), src.size() * 4, RenderBufferFlag::STORAGE);
    OutputBuffer dst = output(12 * 4);
    FramebufferRendererTransformDescriptorSet transform(device.get());
    FramebufferRendererDescriptorFramebufferSet framebuffer(device.get());
    transform.descriptorSet->setBuffer(transform.screenPos, bScreen.get());
    transform.descriptorSet->setBuffer(transform.srcFaceIndices, bSrc.get());
    transform.descriptorSet->setBuffer(transform.dstFaceIndices, dst.buffer.get());
    framebuffer.descriptorSet->setTexture(framebuffer.gBackgroundDepth, background.get(), RenderTextureLayout::SHADER_READ);
    // The scale takes screen positions to background pixels: 12.5 * 0.5 = 6.25 and 6.5 * 0.5 =
    // 3.25, which fall in pixel (6, 3). Each entry tests one vertex and decides the fate of six
    // indices, or two triangles.
    struct { float scale[2]; uint32_t vertex, srcStart, dstStart, count; } constants[2] = {
        {{0.5f, 0.5f}, 0, 0, 0, 6}, {{0.5f, 0.5f}, 1, 6, 6, 6}};
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{dst.buffer.get(), RenderBufferAccess::WRITE});
        // The two dispatches need no barrier between them because they write separate parts of the
        // buffer, elements 0 to 5 and 6 to 11.
        for (const auto& c : constants) {
            dispatch(cl, library->rspVertexTestZ, &c, {transform.descriptorSet.get(), framebuffer.descriptorSet.get()}, 1);
        }
        copyOut(cl, dst);
    });
    const std::vector<uint32_t> got = readBuffer<uint32_t>(dst.readback.get(), 12);
    // Three equal indices make a triangle without area, so hidden faces vanish while the index
    // count stays the same.
    for (uint32_t k = 0; k < 6; k++) EXPECT_EQ(got[k], 0u) << "hidden vertex 0 collapses its faces";
    for (uint32_t k = 6; k < 12; k++) EXPECT_EQ(got[k], 100 + k) << "visible vertex 1 keeps them";
}

namespace {
// Nine 32-bit words filled in by position, so the order of the fields matters. Here `fmt` comes
// before `siz`, the reverse of FbReinterpretCB.
struct FbCommonCB {
    uint32_t offset[2], resolution[2], fmt, siz, ditherPattern, ditherRandomSeed, usesHDR;
};
// Widens five bits to eight by repeating the top bits at the bottom, so 0 stays 0, 16 becomes 132
// and 31 becomes 255. The argument must be at most 31.
uint8_t expand5(uint32_t c) { return uint8_t((c << 3) | (c >> 2)); }
} // namespace

TEST_F(VertexProgramTest, ColourWordsDecodeByFormatAndSize) {
    constexpr uint32_t W = 8, H = 4;
    std::mt19937 rng(6);
    std::vector<uint32_t> words(W * H);
    for (uint32_t& w : words) w = rng();
    // Two columns and one row larger than the decoded area, which leaves room for the {2, 1}
    // offset passed in the constants.
    auto color = storageTexture(W + 2, H + 1, RenderFormat::R32G32B32A32_FLOAT);
    auto depth = storageTexture(W + 2, H + 1, RenderFormat::R32_FLOAT);
    auto flags = storageTexture(W + 2, H + 1, RenderFormat::R32_UINT);
    RAMUploadDescriptorSet upload(device.get());
    TexturePoolDescriptorSet pool(device.get());
    pool.descriptorSet->setTexture(pool.gOutputChangeColor, color.get(), RenderTextureLayout::GENERAL);
    pool.descriptorSet->setTexture(pool.gOutputChangeDepth, depth.get(), RenderTextureLayout::GENERAL);
    pool.descriptorSet->setTexture(pool.gOutputChangeBoolean, flags.get(), RenderTextureLayout::GENERAL);
    struct Case { uint32_t fmt, siz; };
    // The last case has no decoding branch below, so zeros are expected. The textures are not
    // cleared between cases, so the shader has to write those zeros over the previous case's
    // pixels.
    for (const Case c : {Case{0, 2}, Case{0, 3}, Case{4, 1}, Case{3, 2}}) {
        // Elements hold one pixel each, as the 8-, 16- and 32-bit views give them.
        std::vector<uint32_t> elements = words;
        for (uint32_t& e : elements) e &= c.siz == 1 ? 0xFFu : c.siz == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        InputBuffer in = input(elements);
        upload.descriptorSet->setBuffer(upload.gNewInput, in.buffer.get(), 0, nullptr, in.view.get());
        const FbCommonCB constants = {{2, 1}, {W, H}, c.fmt, c.siz, 0, 0, 0};
        run([&](RenderCommandList& cl) {
            dispatch(cl, library->fbChangesDecode, &constants, {upload.descriptorSet.get(), pool.descriptorSet.get()}, 1, 1);
        });
        const std::vector<float> got = readTexture<float>(color.get(), W + 2, H + 1, RenderFormat::R32G32B32A32_FLOAT);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                const uint32_t word = elements[y * W + x];
                uint8_t want[4] = {0, 0, 0, 0};
                if (c.siz == 2 && c.fmt == 0) {
                    // Big-endian 16-bit pixel in the low half of the element.
                    const uint32_t v = ((word & 0xFF) << 8) | ((word >> 8) & 0xFF);
                    // For example, element 0x01F8 swaps to 0xF801: red is 31, green and blue are 0
                    // and the alpha bit is set, giving 255, 0, 0, 255.
                    want[0] = expand5((v >> 11) & 31);
                    want[1] = expand5((v >> 6) & 31);
                    want[2] = expand5((v >> 1) & 31);
                    want[3] = (v & 1) ? 255 : 0;
                } else if (c.siz == 3) {
                    // Bytes in memory order r, g, b, a.
                    for (int k = 0; k < 4; k++) want[k] = uint8_t(word >> (8 * k));
                } else if (c.siz == 1) {
                    // A single byte fills all four channels, alpha included.
                    for (int k = 0; k < 4; k++) want[k] = uint8_t(word & 255);
                }
                // Applies the same offset in a texture W + 2 wide: pixel (0, 0) lands at 1 * 10 +
                // 2 = 12.
                const uint32_t p = (y + 1) * (W + 2) + x + 2;
                for (int k = 0; k < 4; k++) {
                    ASSERT_NEAR(got[p * 4 + k] * 255.0f, float(want[k]), 1e-3) << "format " << c.fmt << " size " << c.siz;
                }
            }
        }
    }
}

namespace {
struct FbReinterpretCB {
    uint32_t resolution[2];
    float sampleScale;
    uint32_t srcSiz, srcFmt, dstSiz, dstFmt, tlutFormat, ditherPattern, ditherRandomSeed, ditherOffset[2], usesHDR;
};
// Thirteen four-byte fields with no padding. A field added or removed here would shift what the
// shader reads after it.
static_assert(sizeof(FbReinterpretCB) == 52);
} // namespace

TEST_F(VertexProgramTest, ReinterpretationRules) {
    constexpr uint32_t W = 8, H = 2;
    // Colours exactly representable as RGBA16 and as 8-bit values.
    std::vector<float> colors(W * H * 4);
    std::mt19937 rng(8);
    for (uint32_t i = 0; i < W * H; i++) {
        // Values made by expand5 give back their five bits when shifted right by 3, so packing
        // them to 16 bits and widening them again loses nothing.
        for (int k = 0; k < 3; k++) colors[i * 4 + k] = expand5(rng() & 31) / 255.0f;
        colors[i * 4 + 3] = (rng() & 1) ? 1.0f : 0.0f;
    }
    auto in = texture2D(W, H, RenderFormat::R32G32B32A32_FLOAT, colors.data());
    // The palette is read from the upper half, starting at byte 2048. Its 256 entries sit 8 bytes
    // apart and fill the remaining 2048 bytes.
    std::vector<uint8_t> tlut(4096);
    for (uint8_t& b : tlut) b = uint8_t(rng());
    auto tlutTexture = tmemTexture(tlut.data());
    auto out = storageTexture(W, H, RenderFormat::R32G32B32A32_FLOAT);
    FramebufferTileDescriptorSet set(device.get());
    set.descriptorSet->setTexture(set.gInputColor, in.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gInputTLUT, tlutTexture.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gOutput, out.get(), RenderTextureLayout::GENERAL);
    auto rgba16 = [&](uint32_t i) {
        uint32_t w = 0;
        // The shift 11 - 5 * k puts red at bit 11, green at 6 and blue at 1, leaving bit 0 for
        // alpha. Opaque white packs to 0xFFFF.
        for (int k = 0; k < 3; k++) w |= (uint32_t(std::lround(colors[i * 4 + k] * 255.0f)) >> 3) << (11 - 5 * k);
        return w | (colors[i * 4 + 3] > 0 ? 1u : 0u); // coverage 7 of an opaque alpha
    };
    // Each call overwrites the same output texture, so the pixels are read back and returned
    // before the next set of rules runs.
    auto reinterpret = [&](const FbReinterpretCB& constants) {
        run([&](RenderCommandList& cl) { dispatch(cl, library->fbReinterpret, &constants, {set.descriptorSet.get()}, 1, 1); });
        return readTexture<float>(out.get(), W, H, RenderFormat::R32G32B32A32_FLOAT);
    };
    // 16-bit RGBA read as 8-bit colour indices through an RGBA16 palette.
    const std::vector<float> indexed = reinterpret({{W, H}, 1.0f, 2, 0, 1, 2, 0x8001, 3, 0, {0, 0}, 0});
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const uint32_t w = rgba16(y * W + x);
            // Even columns take the high byte of the 16-bit pixel and odd columns the low byte.
            // With a sample scale of 1, column x reads source pixel x.
            const uint32_t index = (x & 1) ? (w & 255) : (w >> 8);
            // Entries are big-endian: index 3 reads bytes 2072 and 2073, high byte first.
            const uint32_t entry = (tlut[2048 + index * 8] << 8) | tlut[2048 + index * 8 + 1];
            const uint8_t want[4] = {expand5((entry >> 11) & 31), expand5((entry >> 6) & 31), expand5((entry >> 1) & 31),
                                     uint8_t((entry & 1) ? 255 : 0)};
            for (int k = 0; k < 4; k++) ASSERT_NEAR(indexed[(y * W + x) * 4 + k] * 255.0f, want[k], 1e-3) << x << "," << y;
        }
    }
    // 8-bit intensity-alpha from 8-bit data, half-width sampling: odd columns read green.
    const std::vector<float> ia = reinterpret({{W, H}, 0.5f, 1, 0, 1, 3, 0, 3, 0, {0, 0}, 0});
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            // Columns 0 and 1 read source pixel 0, columns 2 and 3 read pixel 1. The odd or even
            // choice of channel follows the source column, not the output column.
            const uint32_t sx = x / 2;
            const uint32_t v = uint32_t(std::lround(colors[(y * W + sx) * 4 + ((sx & 1) ? 1 : 0)] * 255.0f));
            // The high four bits give intensity and the low four give alpha, each repeated to fill
            // a byte: 0xA5 becomes 0xAA and 0x55.
            const uint32_t i = ((v >> 4) << 4) | (v >> 4), a = ((v & 15) << 4) | (v & 15);
            ASSERT_NEAR(ia[(y * W + x) * 4 + 0] * 255.0f, float(i), 1e-3);
            ASSERT_NEAR(ia[(y * W + x) * 4 + 3] * 255.0f, float(a), 1e-3);
        }
    }
    // No rule: the colour passes unchanged.
    const std::vector<float> same = reinterpret({{W, H}, 1.0f, 2, 0, 2, 0, 0, 3, 0, {0, 0}, 0});
    // Compared exactly, since a plain copy of floats leaves no room for rounding.
    for (uint32_t i = 0; i < W * H * 4; i++) ASSERT_EQ(same[i], colors[i]);
}

TEST_F(VertexProgramTest, TextureFilterWeightsAndTheCornerThatCopiesItsSample) {
    constexpr uint32_t W = 6, H = 5;
    std::vector<float> texels(W * H * 4);
    std::mt19937 rng(10);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (float& t : texels) t = unit(rng);
    auto in = texture2D(W, H, RenderFormat::R32G32B32A32_FLOAT, texels.data());
    auto out = storageTexture(W, H, RenderFormat::R32G32B32A32_FLOAT);
    TextureFilterDescriptorSet set(library.get(), device.get());
    set.descriptorSet->setTexture(set.gInput, in.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gOutput, out.get(), RenderTextureLayout::GENERAL);
    const struct { uint32_t size[2]; float texel[2]; } constants = {{W, H}, {1.0f / W, 1.0f / H}};
    run([&](RenderCommandList& cl) { dispatch(cl, library->textureFilter, &constants, {set.descriptorSet.get()}, 1, 1); });
    const std::vector<float> got = readTexture<float>(out.get(), W, H, RenderFormat::R32G32B32A32_FLOAT);
    // The nearest clamp sampler: a sample is the texel its coordinate falls in.
    auto texel = [&](double x, double y, int c) {
        // Coordinates are in texels, and anything past an edge takes the edge texel: x = 6.5 in a
        // width of 6 reads column 5.
        const int ix = std::clamp(int(std::floor(x)), 0, int(W) - 1), iy = std::clamp(int(std::floor(y)), 0, int(H) - 1);
        return double(texels[(iy * W + ix) * 4 + c]);
    };
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const bool l = x == 0, r = x == W - 1, t = y == 0, b = y == H - 1;
            double w[4];
            auto set4 = [&](double a, double bb, double c, double d) { w[0] = a, w[1] = bb, w[2] = c, w[3] = d; };
            // The weights are for samples A, B, C and D in that order and add up to about 1.
            // Corners have to be tested before single edges, because a corner pixel also satisfies
            // the edge conditions. On the right edge B and D weigh nothing, and on the bottom edge
            // C and D weigh nothing, so samples beyond the image do not count there.
            if (!l && !r && !t && !b) set4(0.519827008, 0.201164007, 0.201164007, 0.0778469965);
            else if (l && t) set4(0.375790387, 0.237227008, 0.237227008, 0.149755582);
            else if (r && t) set4(0.61301738, 0, 0.38698259, 0);
            else if (l && b) set4(0.61301738, 0.38698259, 0, 0);
            else if (r && b) set4(1, 0, 0, 0);
            else if (l) set4(0.44197917, 0.279010415, 0.171038195, 0.107972212);
            else if (r) set4(0.720989585, 0, 0.279010415, 0);
            else if (t) set4(0.44197917, 0.171038195, 0.279010415, 0.107972212);
            else set4(0.720989585, 0.279010415, 0, 0);
            for (int c = 0; c < 4; c++) {
                // After rounding down, A is the pixel itself, B its right neighbour, C the one
                // below and D the one diagonally below right. The small fractions do not change
                // which texel is chosen.
                const double A = texel(x + 0.113017499, y + 0.113017499, c), B = texel(x + 1.5, y + 0.113017231, c),
                             C = texel(x + 0.113017231, y + 1.5, c), D = texel(x + 1, y + 1, c);
                const double want = w[0] * A + w[1] * B + w[2] * C + w[3] * D;
                ASSERT_NEAR(got[(y * W + x) * 4 + c], want, 1e-5) << x << "," << y;
            }
        }
    }
    // With weights 1, 0, 0, 0 the result must equal the source texel bit for bit, so this check
    // allows no tolerance, unlike the loop above.
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(got[((H - 1) * W + W - 1) * 4 + c], texels[((H - 1) * W + W - 1) * 4 + c]) << "bottom-right copies A";
    }
}
