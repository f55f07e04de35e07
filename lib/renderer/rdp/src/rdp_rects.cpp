// Fill and texture rectangles as two template triangles with their screen rectangle,
// raw screen-space triangles, and the texcoord ranges of the draw call's tiles.
#include "lumra/core/draw_attribute.h"
#include "lumra/core/state.h"
#include "lumra/rdp/rdp.h"

#include <cmath>
#include <cstdlib>

namespace Lumra {

namespace {

// Two triangles over the square from -1 to 1, in the order upper left, upper right, lower left,
// then lower right, upper right, lower left. The texcoord tables in drawRect list their pairs in
// the same order, so a change here must be made there too.
constexpr float templatePositions[6][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1},  {-1, -1, 0, 1},
                                           {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}};
constexpr std::uint32_t rectangleProjection = 3;
constexpr std::uint32_t triangleProjection = 4;

// Tests only the upper bit of the two-bit cycle type, so it holds for the values 2 (copy) and 3
// (fill).
bool copyOrFill(std::uint32_t otherModeH) { return (otherModeH >> 21) & 1; }
std::uint32_t cycleType(std::uint32_t otherModeH) { return (otherModeH >> 20) & 3; }

// trunc toward zero, or false when the value has no 32-bit integer (w = 0, NaN).
bool truncated(float v, std::int32_t& out) {
    // Converting an out-of-range float to an integer is undefined in C++, so the test comes before
    // the cast. The bound of 2 to the 29th lies well inside 32 bits.
    if (!std::isfinite(v) || std::fabs(v) > 0x1p29f) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

} // namespace

void RDP::fillRectAligned(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry,
                          const RectAlignment& alignment) {
    // Tested before the low bits are set below, so that rounding cannot turn an inverted rectangle
    // into a drawable one.
    if (lrx < ulx || lry < uly) return;
    if (copyOrFill(otherModeH)) {
        // Coordinates are in quarter pixels. Setting both fraction bits takes in the whole last
        // pixel: 40 (pixel 10) becomes 43 (10.75).
        lrx |= 3;
        lry |= 3;
    }
    drawRect(ulx, uly, lrx, lry, 0, 0, 0, 0, false, alignment);
}

void RDP::textureRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::uint8_t tile,
                      std::int16_t s, std::int16_t t, std::int16_t dsdx, std::int16_t dtdy, bool flip) {
    textureRectAligned(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlignment);
}

void RDP::textureRectAligned(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::uint8_t tile,
                             std::int16_t s, std::int16_t t, std::int16_t dsdx, std::int16_t dtdy, bool flip,
                             const RectAlignment& alignment) {
    DrawInputs& in = state->inputs;
    // The attribute is marked only on a real difference, so a run of rectangles from one tile does
    // not mark the texture as changed each time.
    if (in.textureOn == 0 || in.textureTile != tile || in.textureLevels != 1) {
        in.textureOn = 1;
        in.textureTile = tile;
        in.textureLevels = 1;
        state->markAttributeChanged(DrawAttribute::Texture);
    }
    if (cycleType(otherModeH) == 2) {
        lrx |= 3;
        lry |= 3;
        // Copy mode steps s once per four pixels, while drawRect expects a step per pixel: 4096
        // becomes 1024, one texel per pixel.
        dsdx = static_cast<std::int16_t>(dsdx >> 2);
    }
    drawRect(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, alignment);
}

void RDP::drawRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::int16_t s,
                   std::int16_t t, std::int16_t dsdx, std::int16_t dtdy, bool flip, const RectAlignment& alignment) {
    // The counterpart of the rounding in the callers: the upper left edge drops to its pixel's
    // start, so 42 becomes 40. The alignment offsets come after this and keep their fractions.
    if (copyOrFill(otherModeH)) {
        ulx &= ~3;
        uly &= ~3;
    }
    ulx += alignment.offsetUlx;
    uly += alignment.offsetUly;
    lrx += alignment.offsetLrx;
    lry += alignment.offsetLry;
    const FixedRect scissor = scissorRect();
    // A lower right edge less than five quarter pixels from the scissor's, on either side, snaps
    // to it. With the scissor at 1280, 1276 snaps and 1275 stays. The upper left edge must lie
    // before the scissor's edge, or the snap would invert the rectangle.
    if (state->enhancementConfig != nullptr && state->enhancementConfig->rect.fixRectLR && !scissor.isNull()) {
        if (std::abs(lrx - scissor.lrx) < 5 && ulx < scissor.lrx) lrx = scissor.lrx;
        if (std::abs(lry - scissor.lry) < 5 && uly < scissor.lry) lry = scissor.lry;
    }
    // The origins move the x edges only after the snap, which compares the coordinates as they
    // were before this shift.
    lrx = applyOrigin(lrx, alignment.originRight);
    ulx = applyOrigin(ulx, alignment.originLeft);
    const FixedRect rect(ulx, uly, lrx, lry);
    if (rect.isEmpty() || state->workload == nullptr || !state->admitTriangles(2)) return;
    // This can open a new framebuffer pair, so it has to run before the current pair is fetched.
    // The pending draw call is then submitted before the rectangle fields of the current one are
    // overwritten.
    checkFramebufferPair();
    state->submitDrawCall();
    Workload& w = *state->workload;
    if (w.framebufferPairCount == 0) return;
    FramebufferPair& pair = w.currentFramebufferPair();
    if (!pair.findLastProjection(0, rectangleProjection)) pair.addProjection(0, rectangleProjection);
    if (!scissor.isNull()) {
        pair.scissorArea.merge(scissor);
        const FixedRect clip = scissor.intersection(rect);
        if (!clip.isNull()) {
            pair.drawColorRect.merge(clip);
            if (otherModeL & 0x20) pair.drawDepthRect.merge(clip);
        }
    }
    // The answer is kept because the attributes are updated only after the rectangle's fields are
    // in place.
    const bool changed = state->checkDrawCallChange();
    DrawCall& call = state->drawCall;
    call.minWorldTransformIndex = call.maxWorldTransformIndex = 0;
    call.rect = rect;
    call.rectDsdx = dsdx;
    call.rectDtdy = dtdy;
    call.rectLeftOrigin = alignment.originLeft;
    call.rectRightOrigin = alignment.originRight;
    call.rectCorrection = rectCorrection;
    if (changed) state->updateDrawCallAttributes();

    DrawData& d = w.drawData;
    for (const auto& p : templatePositions) d.triPos.insert(d.triPos.end(), p, p + 4);
    d.triCol.insert(d.triCol.end(), 24, 0.0f);

    std::int32_t width = rect.width(true, true), height = rect.height(true, true);
    // With flip, s advances down the screen and t across it, so each takes the other's pixel
    // count.
    if (flip) std::swap(width, height);
    // In 64 bits: an extended rectangle can be wide enough for the products to leave 32.
    const auto step = [](std::int32_t base, std::int64_t pixels, std::int16_t delta) {
        // The base has 5 fraction bits and the delta 10, so the factors 128 and 4 bring both to 12
        // before the shift returns to 5. A base of 64 (2 texels) over 10 pixels at 1024 gives
        // (8192 + 40960) >> 7 = 384, which is 12 texels.
        return static_cast<std::int32_t>((base * 128 + pixels * delta * 4) >> 7);
    };
    const std::int32_t s1i = step(s, width, dsdx);
    const std::int32_t t1i = step(t, height, dtdy);
    // A top edge off the pixel grid moves both t values by one row's step: a dtdy of 1024 gives 32
    // / 32 = 1 texel.
    const float g = (uly & 3) ? static_cast<float>(dtdy >> 5) / 32.0f : 0.0f;
    const float s0 = s / 32.0f, t0 = t / 32.0f + g, s1 = s1i / 32.0f, t1 = t1i / 32.0f + g;
    const float normal[6][2] = {{s0, t0}, {s1, t0}, {s0, t1}, {s1, t1}, {s1, t0}, {s0, t1}};
    // Differs from the normal table in that the upper right and lower left corners trade
    // texcoords.
    const float flipped[6][2] = {{s0, t0}, {s0, t1}, {s1, t0}, {s1, t1}, {s0, t1}, {s1, t0}};
    for (const auto& tc : flip ? flipped : normal) d.triTc.insert(d.triTc.end(), tc, tc + 2);
    call.triangleCount += 2;

    if (scissor.isNull() || scissor.fullyContains(rect)) {
        extendTileTexcoordRange(s0, t0);
        extendTileTexcoordRange(s1, t1);
        return;
    }
    const FixedRect clip = scissor.intersection(rect);
    if (clip.isNull()) return;
    // Distances are measured from the unclipped rectangle's corner, where s and t apply. If four
    // pixels are cut off on the left, the range starts four steps after s, so only the visible
    // texels count.
    std::int32_t dl = clip.left(true) - rect.left(true), dt = clip.top(true) - rect.top(true);
    std::int32_t dr = clip.right(true) - rect.left(true), db = clip.bottom(true) - rect.top(true);
    if (flip) {
        std::swap(dl, dt);
        std::swap(dr, db);
    }
    const float sA = static_cast<float>(step(s, dl, dsdx)) / 32.0f;
    const float tA = static_cast<float>(step(t, dt, dtdy)) / 32.0f + g;
    const float sB = static_cast<float>(step(s, dr, dsdx)) / 32.0f;
    const float tB = static_cast<float>(step(t, db, dtdy)) / 32.0f + g;
    extendTileTexcoordRange(sA, tA);
    extendTileTexcoordRange(sB, tB);
}

// The arrays hold three vertices per triangle: four floats of position, two of texcoord and four
// of colour for each vertex.
void RDP::drawTriangles(std::uint32_t count, const float* positions, const float* texcoords, const float* colors,
                        std::uint8_t tile, std::uint8_t levelsMinus1) {
    const std::uint8_t levels = static_cast<std::uint8_t>(levelsMinus1 + 1);
    DrawInputs& in = state->inputs;
    if (in.textureOn == 0 || in.textureTile != tile || in.textureLevels != levels) {
        in.textureOn = 1;
        in.textureTile = tile;
        in.textureLevels = levels;
        state->markAttributeChanged(DrawAttribute::Texture);
    }
    if (state->workload == nullptr || !state->admitTriangles(count)) return;
    checkFramebufferPair();
    Workload& w = *state->workload;
    if (w.framebufferPairCount == 0) return;
    FramebufferPair& pair = w.currentFramebufferPair();
    // The pending call is submitted only when the projection has to be added, so consecutive
    // batches can share a draw call.
    if (!pair.findLastProjection(0, triangleProjection)) {
        state->submitDrawCall();
        pair.addProjection(0, triangleProjection);
    }
    const bool changed = state->checkDrawCallChange();
    state->drawCall.minWorldTransformIndex = state->drawCall.maxWorldTransformIndex = 0;
    if (changed) state->updateDrawCallAttributes();
    DrawData& d = w.drawData;
    d.triPos.insert(d.triPos.end(), positions, positions + 12 * count);
    d.triTc.insert(d.triTc.end(), texcoords, texcoords + 6 * count);
    d.triCol.insert(d.triCol.end(), colors, colors + 12 * count);
    state->drawCall.triangleCount += count;

    const FixedRect scissor = scissorRect();
    // The triangles are already in the draw data here; from this point on only the pair's areas
    // are at stake.
    if (scissor.isNull()) return;
    pair.scissorArea.merge(scissor);
    FixedRect box;
    for (std::uint32_t v = 0; v < 3 * count; ++v) {
        const float x = positions[4 * v], y = positions[4 * v + 1];
        std::int32_t lx, ly, ux, uy;
        // The box is in quarter pixels, with the upper bound raised to a whole pixel: x = 10.3
        // gives 41 and 44.
        if (!truncated(4 * x, lx) || !truncated(4 * y, ly) || !truncated(4 * std::ceil(x), ux) ||
            !truncated(4 * std::ceil(y), uy))
            return;  // a vertex without a screen position widens nothing
        box.merge(FixedRect(lx, ly, ux, uy));
    }
    const FixedRect clip = scissor.intersection(box);
    if (clip.isNull()) return;
    pair.drawColorRect.merge(clip);
    if (otherModeL & 0x20) pair.drawDepthRect.merge(clip);
}

// Widens the range of each tile of the current draw call to take in one point, in whole texels.
// The minimum truncates and the maximum rounds up, so s = 2.25 gives 2 and 3. A value that
// truncated() refuses leaves all four bounds alone.
void RDP::extendTileTexcoordRange(float s, float t) {
    if (state->workload == nullptr || state->drawCall.tileCount == 0) return;
    std::int32_t ls, lt, us, ut;
    if (!truncated(s, ls) || !truncated(t, lt) || !truncated(std::ceil(s), us) || !truncated(std::ceil(t), ut)) return;
    auto& tiles = state->workload->drawData.callTiles;
    const std::uint32_t begin = state->drawCall.tileIndex;
    for (std::uint32_t i = begin; i < begin + state->drawCall.tileCount && i < tiles.size(); ++i) {
        DrawCallTile& c = tiles[i];
        c.minS = std::min(c.minS, ls);
        c.minT = std::min(c.minT, lt);
        c.maxS = std::max(c.maxS, us);
        c.maxT = std::max(c.maxT, ut);
    }
}

} // namespace Lumra
