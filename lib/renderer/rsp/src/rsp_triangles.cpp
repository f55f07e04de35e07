// Indexed triangles into the draw call under construction, the drawn-area bounds of
// the framebuffer pair, the vertex test and the conditional display-list branches.
#include "lumra/core/draw_attribute.h"
#include "lumra/core/state.h"
#include "lumra/rsp/rsp.h"

#include <cmath>

namespace Lumra {

namespace {

// The 10.2 bounds of a coordinate, or false when it has no integer value (a vertex at
// w = 0 or NaN, or far outside the frame): such a triangle widens no drawn area.
bool fixedBounds(float v, std::int32_t& lower, std::int32_t& upper) {
    // The limit of 2^28 keeps both results inside 32 bits, as multiplying by four then gives at
    // most 2^30.
    if (!std::isfinite(v) || std::fabs(v) > 0x1p28f) return false;
    const auto t = static_cast<std::int32_t>(v);
    const std::int32_t ceil = static_cast<float>(t) < v ? t + 1 : t;
    // The lower bound keeps quarter pixels while the upper one goes up to a whole pixel: 10.3
    // gives 41 and 44, that is 10.25 to 11.
    lower = static_cast<std::int32_t>(v * 4.0f);
    upper = ceil * 4;
    return true;
}

std::int32_t nearest(double v) { return static_cast<std::int32_t>(std::lround(v)); }

} // namespace

// Grows the current pair's scissor, colour and depth areas by one triangle. The scissor area is
// merged before the vertices are looked at, so it grows even when a coordinate has no bounds and
// the rest is skipped.
void RSP::drawnArea(const float4& a, const float4& b, const float4& c) {
    if (raster == nullptr || state->workload == nullptr || state->workload->framebufferPairCount == 0) return;
    const FixedRect s = raster->scissorRect();
    if (s.isNull()) return;
    FramebufferPair& pair = state->workload->currentFramebufferPair();
    pair.scissorArea.merge(s);
    FixedRect r;
    for (const float4* p : {&a, &b, &c}) {
        std::int32_t lx, ux, ly, uy;
        if (!fixedBounds(p->x, lx, ux) || !fixedBounds(p->y, ly, uy)) return;
        r.ulx = std::min(r.ulx, lx);
        r.uly = std::min(r.uly, ly);
        r.lrx = std::max(r.lrx, ux);
        r.lry = std::max(r.lry, uy);
    }
    const RSPViewport& vp = viewport();
    const double sx = vp.scale[0], sy = vp.scale[1], tx = vp.translate[0], ty = vp.translate[1];
    // The clip box in quarter pixels. With translate 160, scale 160 and clip ratios 1 and -1, x
    // runs from 0 to 1280. A negative scale swaps the corners, hence the min and max below.
    const std::int32_t x1 = nearest((tx - clipRatio[0] * sx) * 4), y1 = nearest((ty - clipRatio[1] * sy) * 4);
    const std::int32_t x2 = nearest((tx - clipRatio[2] * sx) * 4), y2 = nearest((ty - clipRatio[3] * sy) * 4);
    const FixedRect v(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    const FixedRect d = r.intersection(s).intersection(v);
    if (d.isNull()) return;
    pair.drawColorRect.merge(d);
    if (otherModeStack[otherModeStackSize - 1].low & 0x20) pair.drawDepthRect.merge(d);
}

// With raw set, a, b and c are workload vertex indices; otherwise they are slots mapped through
// vertexIndices. Nothing is appended until all three have passed, so faceIndices grows by whole
// triangles.
void RSP::drawIndexedTri(std::uint32_t a, std::uint32_t b, std::uint32_t c, bool raw) {
    const std::uint32_t g = geometryMode();
    if ((cullBothMask & ~g) == 0) return;
    if (state->workload == nullptr) return;
    if (raster != nullptr) raster->checkFramebufferPair();
    Workload& w = *state->workload;
    const std::uint32_t type = projectionType();
    // The count is tested first because with zero pairs there is no current one to search. A
    // missing projection submits the running draw call before the new projection is added.
    if (w.framebufferPairCount == 0 || !w.currentFramebufferPair().findLastProjection(viewProjIndex, type)) {
        state->submitDrawCall();
        addProjection(type);
    }
    DrawInputs& in = state->inputs;
    // Texture state is compared here and not when it is set, so a change that is undone before the
    // next triangle marks nothing. The mark has to precede checkDrawCallChange.
    if (in.textureOn != textureOn || in.textureTile != textureTile || in.textureLevels != textureLevels) {
        in.textureOn = textureOn;
        in.textureTile = textureTile;
        in.textureLevels = textureLevels;
        state->markAttributeChanged(DrawAttribute::Texture);
    }
    if (state->checkDrawCallChange()) state->updateDrawCallAttributes();

    std::uint32_t order[3] = {a, b, c};
    // Front culling becomes back culling by reversing the winding, (a, b, c) to (c, b, a), so the
    // facing test below needs one sign only.
    if ((g & cullBothMask) == cullFrontMask) std::swap(order[0], order[2]);
    DrawData& d = w.drawData;
    for (std::uint32_t& index : order) {
        if (!raw) {
            if (index > 255) return;
            // The mark makes modifyVertex copy this entry before changing it, which preserves the
            // values this triangle refers to.
            usedVertices.set(index);
            index = vertexIndices[index];
        }
        if (index >= d.worldIndices.size()) return;
    }
    if (!state->admitTriangles(1)) return;
    for (std::uint32_t index : order) {
        if (raster != nullptr) raster->extendTileTexcoordRange(d.tc[2 * index], d.tc[2 * index + 1]);
        d.faceIndices.push_back(index);
        const std::uint16_t world = d.worldIndices[index];
        DrawCall& call = state->drawCall;
        call.minWorldTransformIndex = std::min(call.minWorldTransformIndex, world);
        call.maxWorldTransformIndex = std::max(call.maxWorldTransformIndex, world);
    }
    bool facing = true;
    if (g & cullBothMask) {
        const float4 &A = d.screenPos[order[0]], &B = d.screenPos[order[1]], &C = d.screenPos[order[2]];
        // With A (0,0), B (0,10) and C (10,0) det is 100 and the triangle faces; zero area counts
        // as facing too. The result decides only whether the drawn area grows, as the indices are
        // already appended.
        const float det = (B.y - A.y) * (C.x - A.x) - (C.y - A.y) * (B.x - A.x);
        facing = det >= 0;  // false for NaN too
    }
    if (facing) drawnArea(d.screenPos[order[0]], d.screenPos[order[1]], d.screenPos[order[2]]);
    state->drawCall.triangleCount += 1;
}

// Draws a degenerate triangle on one vertex with the test state set. The workload index is
// remembered, so endVertexTest reaches the same vertex even if the slot is reloaded in between.
// The second mark keeps later triangles out of the test state.
void RSP::beginVertexTest(std::uint8_t slot) {
    vertexTestMode = 1;
    vertexTestIndex = vertexIndices[slot];
    state->inputs.vertexTest = 1;
    state->inputs.vertexTestIndex = vertexTestIndex;
    state->markAttributeChanged(DrawAttribute::Extended);
    drawIndexedTri(slot, slot, slot, false);
    vertexTestMode = 0;
    state->inputs.vertexTest = 0;
    state->markAttributeChanged(DrawAttribute::Extended);
}

void RSP::endVertexTest() {
    vertexTestMode = 2;
    state->inputs.vertexTest = 2;
    state->inputs.vertexTestIndex = vertexTestIndex;
    state->markAttributeChanged(DrawAttribute::Extended);
    drawIndexedTri(vertexTestIndex, vertexTestIndex, vertexTestIndex, true);
    vertexTestMode = 0;
    state->inputs.vertexTest = 0;
    state->markAttributeChanged(DrawAttribute::Extended);
}

bool RSP::branchTaken() const {
    return forceBranch || (state->enhancementConfig != nullptr && state->enhancementConfig->f3dex.forceBranch);
}

// Leaves the cursor one command before the target, so that a following increment lands on it. An
// unmapped target leaves the cursor alone.
void RSP::jump(std::uint32_t target, DisplayList*& cursor) {
    std::uint8_t* p = state->rdramPointer(fromSegmentedMasked(target), sizeof(DisplayList));
    if (p == nullptr) return;
    cursor = reinterpret_cast<DisplayList*>(p) - 1;
}

void RSP::branchZ(std::uint32_t target, std::uint32_t slot, std::uint32_t depth, DisplayList*& cursor) {
    if (branchTaken()) return jump(target, cursor);
    // Slots past the buffer hold no vertex: the branch is not taken.
    if (slot > 255 || state->workload == nullptr) return;
    const std::uint32_t i = vertexIndices[slot];
    const auto& screen = state->workload->drawData.screenPos;
    if (i >= screen.size()) return;
    // The depth is 16.16 and screen z is scaled by 1024: z 0.5 gives 512, so 0x02000000 does not
    // branch and 0x02010000 does. A NaN z compares false.
    if (static_cast<double>(depth) * 0x1p-16 > static_cast<double>(screen[i].z) * 1024.0) jump(target, cursor);
}

void RSP::branchW(std::uint32_t target, std::uint32_t slot, std::uint32_t value, DisplayList*& cursor) {
    if (branchTaken()) return jump(target, cursor);
    if (slot > 255 || state->workload == nullptr) return;
    const std::uint32_t i = vertexIndices[slot];
    const auto& transformed = state->workload->drawData.transformedPos;
    if (i >= transformed.size()) return;
    // Compares against the clip-space w that addVertices stored, with value taken as a plain
    // integer.
    if (static_cast<float>(value) > transformed[i].w) jump(target, cursor);
}

} // namespace Lumra
