// The luminance histogram chain and the RSP vertex program on lavapipe against
// CPU models (the vertex model in double precision).
#include "shader_gpu_support.h"

#include <cmath>
#include <random>

using namespace tavel;
using namespace Lumra;
using shaders_test::ShaderGpuTest;

namespace {

// Constants handed to the counting shader as raw bytes, so the order and width of the members must
// match what the shader declares. The range is passed as its reciprocal, which the caller
// computes.
struct LuminanceHistogramCB {
    uint32_t inputWidth, inputHeight;
    float minLuminance, oneOverLuminanceRange;
};
struct HistogramAverageCB {
    uint32_t pixelCount;
    float minLuminance, luminanceRange, timeDelta, tau;
};

} // namespace

class ComputeProgramTest : public ShaderGpuTest {
protected:
    // Runs clear, histogram and average over an image; returns the 64 bins and
    // the adapted luminance.
    std::pair<std::vector<uint32_t>, float> histogram(const std::vector<float>& rgba, uint32_t w, uint32_t h,
                                                      float minLuminance, float range, float previous, float timeDelta,
                                                      float tau) {
        auto image = texture2D(w, h, RenderFormat::R32G32B32A32_FLOAT, rgba.data());
        // 64 bins of 4 bytes each. The same buffer is bound to all three passes, which is how the
        // counts get from one to the next.
        OutputBuffer bins = output(256);
        auto luminance = storageTexture(1, 1, RenderFormat::R32_FLOAT);
        // The 1x1 texture is input and output at once: the averaging pass reads the previous
        // luminance from it and writes the adapted one back. It is in the GENERAL layout because
        // it is bound as a storage image.
        upload(luminance.get(), 1, 1, RenderFormat::R32_FLOAT, &previous, RenderTextureLayout::GENERAL);
        HistogramClearDescriptorSet clearSet(device.get());
        LuminanceHistogramDescriptorSet countSet(device.get());
        HistogramAverageDescriptorSet averageSet(device.get());
        clearSet.descriptorSet->setBuffer(clearSet.LuminanceHistogram, bins.buffer.get());
        countSet.descriptorSet->setTexture(countSet.HDRTexture, image.get(), RenderTextureLayout::SHADER_READ);
        countSet.descriptorSet->setBuffer(countSet.LuminanceHistogram, bins.buffer.get());
        averageSet.descriptorSet->setBuffer(averageSet.LuminanceHistogram, bins.buffer.get());
        averageSet.descriptorSet->setTexture(averageSet.LuminanceOutput, luminance.get(), RenderTextureLayout::GENERAL);
        const LuminanceHistogramCB countConstants = {w, h, minLuminance, 1.0f / range};
        const HistogramAverageCB averageConstants = {w * h, minLuminance, range, timeDelta, tau};
        run([&](RenderCommandList& cl) {
            // The barriers order the three passes on the shared bins. Without them counting could
            // start before the clear has finished, or averaging could read bins that are still
            // being added to.
            cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{bins.buffer.get(), RenderBufferAccess::WRITE});
            // The clear has no constants. The type argument is spelled out because it cannot be
            // deduced from nullptr.
            dispatch<int>(cl, library->histogramClear, nullptr, {clearSet.descriptorSet.get()}, 1);
            cl.barriers(RenderBarrierStage::COMPUTE,
                        RenderBufferBarrier{bins.buffer.get(), RenderBufferAccess::READ | RenderBufferAccess::WRITE});
            // Rounds up to whole groups of 8 by 8 pixels: a 21 by 13 image needs 3 by 2 groups,
            // which cover 24 by 16. The real size goes along in the constants so that the surplus
            // can be left out of the counts.
            dispatch(cl, library->luminanceHistogram, &countConstants, {countSet.descriptorSet.get()}, (w + 7) / 8,
                     (h + 7) / 8);
            cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{bins.buffer.get(), RenderBufferAccess::READ});
            dispatch(cl, library->histogramAverage, &averageConstants, {averageSet.descriptorSet.get()}, 1);
            copyOut(cl, bins);
        });
        std::vector<uint32_t> counts = readBuffer<uint32_t>(bins.readback.get(), 64);
        const float adapted = readTexture<float>(luminance.get(), 1, 1, RenderFormat::R32_FLOAT)[0];
        return {counts, adapted};
    }
};

TEST_F(ComputeProgramTest, LuminanceHistogramAndAdaptation) {
    // Neither side is a multiple of 8, so the last groups in both directions are partly outside
    // the image.
    constexpr uint32_t W = 21, H = 13;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> hdr(0.0f, 3.0f);
    std::vector<float> rgba(W * H * 4);
    for (uint32_t i = 0; i < W * H; i++) {
        // Every seventh pixel is black, so bin 0 gets at least 39 of the 273 pixels and the
        // average has something to leave out.
        for (int c = 0; c < 3; c++) rgba[i * 4 + c] = (i % 7 == 0) ? 0.0f : hdr(rng);
        rgba[i * 4 + 3] = 1.0f;
    }
    const float minLuminance = 0.25f, range = 2.5f;
    std::vector<uint32_t> expected(64, 0);
    for (uint32_t i = 0; i < W * H; i++) {
        const float L = 0.2127f * rgba[i * 4] + 0.7152f * rgba[i * 4 + 1] + 0.0722f * rgba[i * 4 + 2];
        // Bin 0 is kept for black and the range maps to bins 1 to 63. A luminance of 1.5 gives
        // (1.5 - 0.25) / 2.5 = 0.5, times 62 is 31, plus 1 is bin 32; from 2.75 upwards it is bin
        // 63. The model stays in float and multiplies by the reciprocal as the constants do,
        // because a pixel near a bin edge could otherwise land one bin off.
        const uint32_t bin =
            L < 1e-6f ? 0 : uint32_t(std::clamp((L - minLuminance) * (1.0f / range), 0.0f, 1.0f) * 62.0f) + 1;
        expected[bin]++;
    }
    const float previous = 0.8f, timeDelta = 0.016f, tau = 3.0f;
    auto [bins, adapted] = histogram(rgba, W, H, minLuminance, range, previous, timeDelta, tau);
    EXPECT_EQ(bins, expected);
    double weighted = 0;
    for (uint32_t i = 0; i < 64; i++) weighted += double(expected[i]) * i;
    // Black pixels add nothing to the weighted sum, so they only have to be taken off the divisor.
    const double average = weighted / double(W * H - expected[0]);
    // Undoes the bin mapping: an average bin of 32 gives 31 / 62 * 2.5 + 0.25 = 1.5.
    const double target = (average - 1) / 62 * range + minLuminance;
    // Moves part of the way to the target. With 0.016 * 3 = 0.048 the share is 1 - exp(-0.048),
    // about 4.7 percent, and it cannot overshoot however long the time step is.
    const double want = previous + (target - previous) * (1 - std::exp(-timeDelta * tau));
    EXPECT_NEAR(adapted, want, 1e-5);
}

TEST_F(ComputeProgramTest, AllBlackImageAndEdgeCasesOfTheAdaptation) {
    constexpr uint32_t W = 9, H = 9;
    std::vector<float> black(W * H * 4, 0.0f);
    // Black pixels only: bin 0, average bin 0, target one bin below the range.
    auto [bins, adapted] = histogram(black, W, H, 0.5f, 4.0f, 0.3f, 1.0f, 1000.0f);
    EXPECT_EQ(bins[0], W * H);
    // With no pixel outside bin 0 the divisor would be zero, and the result shows that the average
    // then counts as 0: (0 - 1) / 62 * 4 + 0.5 is about 0.435. The product of time and rate is
    // 1000, so nothing of the previous 0.3 is left.
    EXPECT_NEAR(adapted, 0.5f - 4.0f / 62.0f, 1e-6);
    // No time, no change.
    EXPECT_NEAR(histogram(black, W, H, 0.5f, 4.0f, 0.3f, 0.0f, 3.0f).second, 0.3f, 1e-7);
    // A previous value that is not finite restarts from 1.
    EXPECT_NEAR(histogram(black, W, H, 0.5f, 4.0f, NAN, 0.0f, 3.0f).second, 1.0f, 1e-7);
    EXPECT_NEAR(histogram(black, W, H, 0.5f, 4.0f, INFINITY, 0.0f, 3.0f).second, 1.0f, 1e-7);
    // Never below the floor.
    EXPECT_NEAR(histogram(black, W, H, 0.0f, 4.0f, 0.3f, 1.0f, 1000.0f).second, 1e-6f, 1e-9);
}

namespace {

// Constants of the vertex program. The two weights are passed separately, but the model below uses
// just the current one and takes 1 minus it for the other, so they must add up to 1.
struct RSPProcessCB {
    uint32_t vertexStart, vertexCount;
    float prevFrameWeight, curFrameWeight;
};
struct Viewport { float scale[3], translate[3]; };
struct Fog { float mul, offset; };
// A kc above zero makes posDir a position with kc, kl and kq as attenuation terms; with zero it is
// a direction. In the last record of a vertex's run only col is used, as ambient light.
struct Light { float posDir[3], col[3], colc[3]; uint32_t kc, kl, kq; };
struct LookAt { float x[3], y[3]; };
struct Matrix { float m[4][4]; };
// The arrays are uploaded as they lie in memory, so these sizes are the strides the shader steps
// by. A Light is nine floats and three integers, 48 bytes, with no padding after its
// three-component vectors.
static_assert(sizeof(Viewport) == 24 && sizeof(Light) == 48 && sizeof(LookAt) == 24 && sizeof(Matrix) == 64);

struct Vec4 { double v[4]; };
// Row vector times matrix and matrix times column vector, rows stored in order.
Vec4 rowMul(const double in[4], const Matrix& m) {
    Vec4 r{};
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) r.v[j] += in[i] * m.m[i][j];
    return r;
}
// With a row-vector world matrix W, this product takes a world direction into the space of the
// untransformed normals, since n · (W d) equals (n W) · d. That is why the model never transforms
// the normals themselves.
Vec4 colMul(const Matrix& m, const double in[4]) {
    Vec4 r{};
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) r.v[j] += m.m[j][i] * in[i];
    return r;
}
// A zero vector is left as it is, since dividing by its length would give NaN.
void normalizeIfNotZero(double v[3]) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (int i = 0; i < 3; i++) v[i] /= l;
}

} // namespace

// Fills every input stream, runs the program once and works out each vertex again on the CPU. The
// indices repeat with periods of 2, 3, 4 and 5, so the vertices mix matrices, fog, lights and
// texture modes in many combinations.
TEST_F(ComputeProgramTest, RspVerticesMatchADoublePrecisionModel) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    constexpr uint32_t N = 70; // more than one group
    std::vector<float> pos(N * 3), vel(N * 3), tc(N * 2), tcVel(N * 2);
    std::vector<uint32_t> col(N * 4), vpIdx(N), worldIdx(N), fogIdx(N), lightIdx(N), lightCount(N), lookAtIdx(N);
    std::vector<int32_t> norm(N * 4);
    for (uint32_t i = 0; i < N; i++) {
        for (int k = 0; k < 3; k++) {
            pos[i * 3 + k] = u(rng) * 100.0f;
            vel[i * 3 + k] = u(rng) * 5.0f;
            norm[i * 4 + k] = int32_t(u(rng) * 127.0f);
        }
        for (int k = 0; k < 2; k++) {
            tc[i * 2 + k] = u(rng) * 1000.0f;
            tcVel[i * 2 + k] = u(rng) * 10.0f;
        }
        for (int k = 0; k < 4; k++) col[i * 4 + k] = rng() & 255;
        vpIdx[i] = i % 2;
        worldIdx[i] = i % 3;
        fogIdx[i] = i % 3; // 0: vertex alpha, 1 and 2: fog records 0 and 1
        // Bit 0 turns on generated texture coordinates, bit 1 chooses the arccosine form and the
        // bits above select the look-at record. Vertex 5 gets 1 | 4 = 5, the plain form with
        // record 1. The value 2 has bit 1 without bit 0 and must behave as if generation were off.
        lookAtIdx[i] = std::array<uint32_t, 4>{0, 1, 3, 2}[i % 4] | ((i % 2) << 2);
        lightCount[i] = i % 4; // none, ambient only, one and two lights
        // The count includes the ambient record, so the highest index read is 2 + 3 - 1 = 4,
        // inside the six lights.
        lightIdx[i] = (i % 5 == 0) ? 0 : 2;
    }
    const Viewport viewports[2] = {{{160, 120, 511}, {160, 120, 511}}, {{320, -240, 0.5f}, {320, 240, 0.5f}}};
    const Fog fogs[2] = {{1200.0f, -300.0f}, {400.0f, 20.0f}};
    const Light lights[6] = {
        {{0.3f, -0.8f, 0.5f}, {0.6f, 0.2f, 0.1f}, {}, 0, 0, 0},          // directional
        {{20.0f, 30.0f, -10.0f}, {0.5f, 0.7f, 0.9f}, {}, 16, 0, 0},      // point, factor 2/3
        {{-10.0f, 5.0f, 40.0f}, {0.9f, 0.4f, 0.2f}, {}, 1, 200, 30},     // point
        {{0.0f, 0.0f, 1.0f}, {0.3f, 0.9f, 0.4f}, {}, 0, 0, 0},           // directional
        {{0.1f, 0.2f, 0.3f}, {0.15f, 0.1f, 0.2f}, {}, 0, 0, 0},          // ambient
        {{0, 0, 0}, {0.05f, 0.05f, 0.05f}, {}, 0, 0, 0},
    };
    const LookAt lookAts[2] = {{{1, 0, 0}, {0, 1, 0}}, {{0.6f, 0.8f, 0}, {0, 0.6f, -0.8f}}};
    Matrix vp[2], world[3];
    for (Matrix& m : world) {
        // The noise makes the matrices neither orthogonal nor of unit scale, and it reaches the
        // fourth column as well, so the world position's w is usually not 1 and has to be carried
        // into the projection.
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) m.m[r][c] = (r == c ? 1.0f : 0.0f) + (r < 3 ? u(rng) * 0.3f : 0.0f);
        m.m[3][0] = u(rng) * 10;
        m.m[3][1] = u(rng) * 10;
        m.m[3][2] = u(rng) * 10;
        m.m[3][3] = 1;
    }
    for (Matrix& m : vp) {
        m = {};
        m.m[0][0] = 1.2f;
        m.m[1][1] = 1.6f;
        m.m[2][2] = 1.01f;
        m.m[2][3] = 1.0f;
        m.m[3][2] = 300.0f;
        m.m[3][3] = 250.0f + u(rng) * 10.0f;
    }
    // Vertex 69 lands on w = 0 exactly.
    worldIdx[69] = 0;
    vpIdx[69] = 0;
    const Matrix& w69 = world[0];
    // Choose its position so that z of the world position is -(w offset) / 1.0 along the view's w column.
    {
        // clip.w = world.z + 250-ish * 1 ... solve with a flat position: p = 0, vel = 0 gives world = row 3.
        for (int k = 0; k < 3; k++) pos[69 * 3 + k] = vel[69 * 3 + k] = 0;
        // With position and velocity zero the world position is row 3 of world 0, which ends in w
        // = 1. Clip w is then z * 1 + 1 * (-z), exactly zero. This also changes the projection of
        // the other vertices that use vp[0], which does no harm to the comparison because the
        // model reads the same matrix. It must come before the matrices are uploaded.
        vp[0].m[3][3] = -w69.m[3][2];
    }

    InputBuffer bPos = input(pos, RenderFormat::R32_FLOAT), bVel = input(vel, RenderFormat::R32_FLOAT),
                bTc = input(tc, RenderFormat::R32_FLOAT), bTcVel = input(tcVel, RenderFormat::R32_FLOAT),
                bCol = input(col), bNorm = input(norm, RenderFormat::R32_SINT), bVp = input(vpIdx),
                bWorld = input(worldIdx), bFog = input(fogIdx), bLight = input(lightIdx), bCount = input(lightCount),
                bLookAt = input(lookAtIdx);
    // Uploads an array as a storage buffer. The structured buffers are bound without a view,
    // unlike the typed vertex streams, whose view carries the element format.
    auto structured = [&](const void* data, uint64_t size) {
        return uploadBuffer(data, size, RenderBufferFlag::STORAGE);
    };
    auto sViewport = structured(viewports, sizeof(viewports)), sFog = structured(fogs, sizeof(fogs)),
         sLight = structured(lights, sizeof(lights)), sLookAt = structured(lookAts, sizeof(lookAts)),
         sVp = structured(vp, sizeof(vp)), sWorld = structured(world, sizeof(world));
    // Bytes per vertex: four floats of position, two of texture coordinates and four of colour.
    OutputBuffer dPos = output(N * 16), dTc = output(N * 8), dCol = output(N * 16);

    RSPProcessDescriptorSet set(device.get());
    RenderDescriptorSet* d = set.descriptorSet.get();
    for (auto [index, b] : {std::pair{set.srcPos, &bPos}, {set.srcVel, &bVel}, {set.srcTc, &bTc}, {set.srcTcVel, &bTcVel},
                            {set.srcCol, &bCol}, {set.srcNorm, &bNorm}, {set.srcViewProjIndices, &bVp},
                            {set.srcWorldIndices, &bWorld}, {set.srcFogIndices, &bFog}, {set.srcLightIndices, &bLight},
                            {set.srcLightCounts, &bCount}, {set.srcLookAtIndices, &bLookAt}}) {
        d->setBuffer(index, b->buffer.get(), 0, nullptr, b->view.get());
    }
    d->setBuffer(set.rspViewportVector, sViewport.get());
    d->setBuffer(set.rspFogVector, sFog.get());
    d->setBuffer(set.rspLightVector, sLight.get());
    d->setBuffer(set.rspLookAtVector, sLookAt.get());
    d->setBuffer(set.viewProjTransforms, sVp.get());
    d->setBuffer(set.worldTransforms, sWorld.get());
    d->setBuffer(set.dstPos, dPos.buffer.get());
    d->setBuffer(set.dstTc, dTc.buffer.get());
    d->setBuffer(set.dstCol, dCol.buffer.get());
    const RSPProcessCB constants = {0, N, 0.25f, 0.75f};
    run([&](RenderCommandList& cl) {
        for (OutputBuffer* b : {&dPos, &dTc, &dCol})
            cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{b->buffer.get(), RenderBufferAccess::WRITE});
        // Rounds up to groups of 64: (70 + 63) / 64 is 2. The second group has 58 invocations past
        // the last vertex, which is why the vertex count is among the constants.
        dispatch(cl, library->rspProcess, &constants, {d}, (N + 63) / 64);
        copyOut(cl, dPos);
        copyOut(cl, dTc);
        copyOut(cl, dCol);
    });
    const std::vector<float> gotPos = readBuffer<float>(dPos.readback.get(), N * 4);
    const std::vector<float> gotTc = readBuffer<float>(dTc.readback.get(), N * 2);
    const std::vector<float> gotCol = readBuffer<float>(dCol.readback.get(), N * 4);

    // The tolerance is relative for values above 1 and absolute below. At 2e-4 a screen position
    // of 500 may be off by 0.1, and one of 0.01 by 0.0002.
    auto near = [](double got, double want, double relative, const char* what, uint32_t i) {
        EXPECT_NEAR(got, want, relative * std::max(1.0, std::abs(want))) << what << " of vertex " << i;
    };
    const double cur = constants.curFrameWeight;
    for (uint32_t i = 0; i < N; i++) {
        const Matrix& W = world[worldIdx[i]];
        const Matrix& VP = vp[vpIdx[i]];
        double n[3];
        for (int k = 0; k < 3; k++) n[k] = norm[i * 4 + k] / 127.0;
        double p[4] = {0, 0, 0, 1}, p0[4] = {0, 0, 0, 1};
        for (int k = 0; k < 3; k++) {
            // Steps back along the velocity by the part of the frame still missing: with a weight
            // of 0.75, position 10 and velocity 4 give 10 - 4 * 0.25 = 9. The unmoved position is
            // kept in p0, because the point lights are measured from it.
            p[k] = pos[i * 3 + k] - vel[i * 3 + k] * (1 - cur);
            p0[k] = pos[i * 3 + k];
        }
        const Vec4 wp = rowMul(p, W);
        Vec4 clip = rowMul(wp.v, VP);
        // An exact zero is replaced before fog and the viewport divide by w, so neither of them
        // can produce an infinity.
        if (clip.v[3] == 0) clip.v[3] = 9.99999997e-07;
        double alpha = col[i * 4 + 3] / 255.0;
        if (fogIdx[i] > 0) {
            const Fog& f = fogs[fogIdx[i] - 1];
            // Fog replaces the vertex alpha. Depth behind zero counts as zero before the division.
            // With fog record 0, a depth of 0.3 gives 0.3 * 1200 - 300 = 60, and 60 / 255 is about
            // 0.235.
            alpha = std::clamp((std::max(clip.v[2], 0.0) / clip.v[3] * f.mul + f.offset) / 255.0, 0.0, 1.0);
        }
        double t[2] = {tc[i * 2], tc[i * 2 + 1]};
        const uint32_t l = lookAtIdx[i];
        if ((l & 1) == 0) {
            // Stored coordinates are stepped back like the position. Generated ones are not; their
            // velocity is ignored.
            for (int k = 0; k < 2; k++) t[k] -= tcVel[i * 2 + k] * (1 - cur);
        } else {
            const LookAt& L = lookAts[l >> 2];
            const double lx[4] = {L.x[0], L.x[1], L.x[2], 0}, ly[4] = {L.y[0], L.y[1], L.y[2], 0};
            Vec4 dx = colMul(W, lx), dy = colMul(W, ly);
            normalizeIfNotZero(dx.v);
            normalizeIfNotZero(dy.v);
            // Rounding can push the product of two unit vectors slightly past 1, where the
            // arccosine is not defined.
            const double dd[2] = {std::clamp(n[0] * dx.v[0] + n[1] * dx.v[1] + n[2] * dx.v[2], -1.0, 1.0),
                                  std::clamp(n[0] * dy.v[0] + n[1] * dy.v[1] + n[2] * dy.v[2], -1.0, 1.0)};
            for (int k = 0; k < 2; k++) {
                // Both forms map -1, 0 and 1 to 0, 512 and 1024 and differ in between. The stored
                // coordinate then acts as a scale in 65536ths.
                const double g = (l & 2) ? std::acos(-dd[k]) * 1024.0 / M_PI : (dd[k] + 1) * 512.0;
                t[k] = t[k] / 65536.0 * g;
            }
        }
        double rgb[3];
        if (lightCount[i] == 0) {
            for (int k = 0; k < 3; k++) rgb[k] = col[i * 4 + k] / 255.0;
        } else {
            // The last record of the run is the ambient light and starts the sum. Index 2 with
            // count 3 means ambient 4 plus lights 2 and 3; with a count of 1 the loop does not
            // run.
            const uint32_t last = lightIdx[i] + lightCount[i] - 1;
            for (int k = 0; k < 3; k++) rgb[k] = lights[last].col[k];
            for (uint32_t j = lightIdx[i]; j < last; j++) {
                const Light& light = lights[j];
                double dir[4] = {0, 0, 0, 0};
                double scale;
                if (light.kc > 0) {
                    const Vec4 P = rowMul(p0, W);
                    double delta[3];
                    for (int k = 0; k < 3; k++) delta[k] = light.posDir[k] - P.v[k];
                    // The squared z enters twice, so a delta of (0, 0, 3) gives sqrt(18) and not
                    // 3. The direction divided by it is therefore shorter than 1 whenever z is not
                    // zero, and the attenuation uses the same length.
                    const double dist = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + 2 * delta[2] * delta[2]);
                    double uu[4] = {delta[0], delta[1], delta[2], 0};
                    if (dist > 0)
                        for (int k = 0; k < 3; k++) uu[k] /= dist;
                    const Vec4 dv = colMul(W, uu);
                    // The factor of 4 with the clamp gives full intensity from a product of 0.25
                    // upwards. Directional lights below have no such factor.
                    const double intensity =
                        std::clamp((n[0] * dv.v[0] + n[1] * dv.v[1] + n[2] * dv.v[2]) * 4, 0.0, 1.0);
                    const double attenuation =
                        0.5 + light.kc / 16.0 + light.kl * dist / 32768.0 + light.kq * dist * dist / 524288.0;
                    // The reciprocal wraps instead of being clamped: an attenuation of 0.8 gives
                    // 1.25, which becomes about 0.25. The modulus is just above 1, so that a
                    // factor of exactly 1 is not turned into 0.
                    scale = intensity * std::fmod(1 / attenuation, 1.0000009536743164);
                } else {
                    const double pd[4] = {light.posDir[0], light.posDir[1], light.posDir[2], 0};
                    Vec4 dv = colMul(W, pd);
                    normalizeIfNotZero(dv.v);
                    for (int k = 0; k < 3; k++) dir[k] = dv.v[k];
                    scale = std::max(n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2], 0.0);
                }
                for (int k = 0; k < 3; k++) rgb[k] += light.col[k] * scale;
            }
            // The sum is limited once, after all lights, so the order in which they are added does
            // not matter beyond rounding.
            for (double& c : rgb) c = std::min(c, 1.0);
        }
        const Viewport& v = viewports[vpIdx[i]];
        // The y axis is flipped by dividing by -w: with viewport 0, y / w = 0.5 gives -0.5 * 120 +
        // 120 = 60. Viewport 1 has a negative y scale, which turns it back: -0.5 * -240 + 240 =
        // 360.
        const double s[3] = {clip.v[0] / clip.v[3] * v.scale[0] + v.translate[0],
                             clip.v[1] / -clip.v[3] * v.scale[1] + v.translate[1],
                             clip.v[2] / clip.v[3] * v.scale[2] + v.translate[2]};
        if (i == 69) {
            // Makes sure that the model reached exactly zero and took the replacement; otherwise
            // this vertex would test nothing special. Its screen position is divided by about 1e-6
            // and is too large to compare closely, so only finiteness is required.
            ASSERT_EQ(clip.v[3], 9.99999997e-07) << "the w = 0 vertex is set up";
            for (int k = 0; k < 4; k++) EXPECT_TRUE(std::isfinite(gotPos[i * 4 + k])) << "w = 0 stays finite";
            continue;
        }
        // Tolerances: float arithmetic on the GPU against doubles.
        for (int k = 0; k < 3; k++) near(gotPos[i * 4 + k], s[k], 2e-4, "screen position", i);
        // The fourth component is clip w itself, after the replacement and not divided, so it can
        // be held to a tighter tolerance than the divided ones.
        near(gotPos[i * 4 + 3], clip.v[3], 1e-5, "w", i);
        for (int k = 0; k < 2; k++) near(gotTc[i * 2 + k], t[k], 1e-3, "texture coordinate", i);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(gotCol[i * 4 + k], rgb[k], 2e-4) << "colour of vertex " << i;
        EXPECT_NEAR(gotCol[i * 4 + 3], alpha, 2e-4) << "alpha of vertex " << i;
    }
}
