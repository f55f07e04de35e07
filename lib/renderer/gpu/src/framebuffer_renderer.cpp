/*
 * Turns the draw calls of framebuffer pairs into flat draw commands, then records those commands
 * as GPU clears, compute passes and draws. The work runs in a fixed order: resetFramebuffers()
 * empties the lists, addFramebuffer() appends one entry per pair, uploadRendererBuffers() fills
 * the shared buffers and descriptor sets, and recordFramebuffer() replays an entry into the
 * worker's command list. A command's position in drawCommands ties these stages together: it also
 * finds the command's render indices, its texture batch and the value pushed to the shaders. The
 * rectangle helpers at the top place fixed-point rectangles on a scaled, possibly wider output,
 * and both clears and draws go through them. Dummy images and a zeroed buffer fill bindings that
 * have no resource of their own.
 */
#include "gpu/framebuffer_renderer.h"

#include "lumra/common/conversions.h"
#include "raster_shader_uber.h"
#include "shader_library.h"
#include "workers/render_worker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace Lumra {

using namespace tavel;

namespace {

// An origin up to 2047 is a position across the native width in 1024ths, so 0 is the left edge,
// 512 the centre and 1024 the right edge. Larger values, such as the 2048 tested further down,
// mean that no origin was set.
bool isOrigin(std::uint16_t o) { return o <= 2047; }

// The anchor is the x that stays in place when a rectangle is narrowed by the aspect factor. The
// weight blends from the screen centre (0) to the origin itself (1): with width 320, origin 1024
// and weight 0.5 it is 320 * 0.5 + 0.5 * 160 = 240. Without an origin it is the centre.
float viewportAnchor(std::uint16_t origin, std::int32_t nativeWidth, float weight) {
    if (!isOrigin(origin)) return float(nativeWidth) * 0.5f;
    return float(nativeWidth * std::int32_t(origin) / 1024) * weight + (1.0f - weight) * (float(nativeWidth) / 2.0f);
}

// The same anchor in whole native pixels. An odd width shows the difference: 321 without an origin
// gives 160 here and 160.5 in viewportAnchor().
float scissorAnchor(std::uint16_t origin, std::int32_t nativeWidth, float weight) {
    if (!isOrigin(origin)) return float(nativeWidth / 2);
    return float(std::lroundf(float(nativeWidth * std::int32_t(origin) / 1024) * weight +
                              (1.0f - weight) * (float(nativeWidth) / 2.0f)));
}

// Boxes are left, top, right, bottom with the right and bottom edges excluded, so equal edges
// already cover no pixel.
bool emptyScissor(const std::array<std::int32_t, 4>& s) { return s[0] >= s[2] || s[1] >= s[3]; }

} // namespace

std::array<std::int32_t, 4> fixedRectToScissor(const FixedRect& rect, const float scale[2], std::int32_t nativeWidth,
                                               float factor, float originWeight, std::int32_t offset,
                                               std::uint16_t leftOrigin, std::uint16_t rightOrigin) {
    // A null rectangle gives an empty box, which stays empty through later intersections and makes
    // the recorder skip the command.
    if (rect.isNull()) return {0, 0, 0, 0};
    const float left = float(rect.left(true)), top = float(rect.top(true));
    const float right = float(rect.right(true)), bottom = float(rect.bottom(true));
    const float al = scissorAnchor(leftOrigin, nativeWidth, originWeight);
    const float ar = scissorAnchor(rightOrigin, nativeWidth, originWeight);
    // The left edge rounds down and the right edge up, so a pixel that is partly covered stays
    // inside the box.
    std::int32_t l = std::int32_t(std::floor(((left - al) * factor + al) * scale[0]));
    std::int32_t r = std::int32_t(std::ceil(((right - ar) * factor + ar) * scale[0]));
    const std::int32_t t = std::int32_t(std::lroundf(top * scale[1]));
    const std::int32_t b = std::int32_t(std::lroundf(bottom * scale[1]));
    const std::int32_t step = std::int32_t(std::lroundf(scale[1]));
    // Edges with an origin are pulled back to a multiple of the rounded vertical scale and then
    // moved by the offset: 83 with step 4 and offset 1 becomes 83 - (3 + 1) = 79. The step is zero
    // for a scale below one half, and the test keeps that from becoming a division by zero.
    if (isOrigin(leftOrigin) && step != 0) l -= (l % step) + offset;
    if (isOrigin(rightOrigin) && step != 0) r -= (r % step) + offset;
    return {l, t, r, b};
}

// Floating-point counterpart of fixedRectToScissor(), used to place geometry instead of clipping
// it. Both edges round to the nearest pixel, and the size is the difference of the rounded edges,
// so rectangles that share an edge and its origin still meet without a gap.
RenderViewport fixedRectToViewport(const FixedRect& rect, const float scale[2], std::int32_t nativeWidth, float factor,
                                   float originWeight, float offset, std::uint16_t leftOrigin,
                                   std::uint16_t rightOrigin) {
    // The size is zero but the depth range is still 0 to 1.
    if (rect.isNull()) return RenderViewport{0, 0, 0, 0, 0, 1};
    const float left = float(rect.left(true)), top = float(rect.top(true));
    const float right = float(rect.right(true)), bottom = float(rect.bottom(true));
    const float al = viewportAnchor(leftOrigin, nativeWidth, originWeight);
    const float ar = viewportAnchor(rightOrigin, nativeWidth, originWeight);
    float x = std::round(((left - al) * factor + al) * scale[0]);
    float x2 = std::round(((right - ar) * factor + ar) * scale[0]);
    // The snapping uses the exact vertical scale, not a rounded step as the scissor does, so a
    // fractional scale such as 2.5 snaps to multiples of 2.5.
    if (isOrigin(leftOrigin)) x -= std::fmod(x, scale[1]) + offset;
    if (isOrigin(rightOrigin)) x2 -= std::fmod(x2, scale[1]) + offset;
    const float y = std::round(top * scale[1]), y2 = std::round(bottom * scale[1]);
    return RenderViewport{x, y, x2 - x, y2 - y, 0.0f, 1.0f};
}

// Intersects the box with the viewport, whose edges are rounded outwards so that partly covered
// pixels survive. When the two don't overlap, the result has its edges crossed, which
// emptyScissor() reports as empty.
std::array<std::int32_t, 4> clampScissorToViewport(const std::array<std::int32_t, 4>& s, const RenderViewport& v) {
    return {std::max(s[0], std::int32_t(std::floor(v.x))), std::max(s[1], std::int32_t(std::floor(v.y))),
            std::min(s[2], std::int32_t(std::ceil(v.x + v.width))), std::min(s[3], std::int32_t(std::ceil(v.y + v.height)))};
}

// Collects plain pointers for the recorder. They are borrowed, so the uber shader has to outlive
// the returned table.
RasterUberPipelines uberPipelinesOf(const RasterShaderUber& uber) {
    // The pipelines are copied by position, so these checks pin the array sizes and the meaning of
    // the index: the first flag is bit 0, the second bit 1 and the third bit 2. A reordered index
    // would otherwise select a wrong variant without any error.
    static_assert(RasterShaderUber::VariantCount == 8 && RasterShaderUber::PostBlendCount == 3);
    static_assert(RasterShaderUber::pipelineIndex(true, false, false) == 1 &&
                  RasterShaderUber::pipelineIndex(false, true, false) == 2 &&
                  RasterShaderUber::pipelineIndex(false, false, true) == 4);
    RasterUberPipelines out;
    out.layout = uber.pipelineLayout.get();
    for (std::uint32_t i = 0; i < RasterShaderUber::VariantCount; i++) out.pipelines[i] = uber.pipelines[i].get();
    for (std::uint32_t i = 0; i < RasterShaderUber::PostBlendCount; i++) out.overlays[i] = uber.postBlendPipelines[i].get();
    return out;
}

// Starts a new set of pairs and has to run before the first addFramebuffer(). Commands and render
// indices are cleared together because they share their numbering.
void FramebufferRenderer::resetFramebuffers(const RenderMultisampling& multisampling) {
    drawCommands.clear();
    renderIndices.clear();
    // Entries are reused by count and stay in the vector, so their descriptor sets and parameter
    // buffers survive from one set of pairs to the next.
    framebufferEntryCount = 0;
    sampleCount_ = std::max<std::uint32_t>(1, multisampling.sampleCount);
    // The depth dummy is built for one sample count. When that count changes, the dummies are
    // dropped here and uploadRendererBuffers() makes new ones.
    if (colorDummy_ != nullptr && dummySampleCount_ != sampleCount_) updateMultisampling();
}

// Releases the framebuffer before the depth image it is attached to. The null colour dummy is what
// tells uploadRendererBuffers() to create the whole group again.
void FramebufferRenderer::updateMultisampling() {
    depthDummyFramebuffer_.reset();
    colorDummy_.reset();
    depthDummy_.reset();
    tmemDummy_.reset();
    dummyBuffer_.reset();
    dummiesReady_ = false;
}

namespace {

// What a pair's draws are placed with: the target's size at the output scale,
// its centre, the bars of a wider output, and the aspect correction.
struct PairPlacement {
    // These references and the scale pointer reach into the caller's inputs and workload, so a
    // placement must not outlive them.
    const FramebufferPairInputs& in;
    const FramebufferPair& pair;
    const DrawData& d;
    const float* scale;
    // All are in output pixels or clip units, worked out once per pair. For scale {4, 3} and a
    // native width of 320, W is 1280, Nx is 640 and R is 0.75.
    float W, H, Nx, Ny, B, P[2], R, O, l;
    std::int32_t misalign;

    explicit PairPlacement(const FramebufferPairInputs& inputs)
        : in(inputs), pair(inputs.workload->framebufferPairs[inputs.pairIndex]), d(inputs.workload->drawData),
          scale(inputs.scale) {
        W = scale[0] * float(in.nativeWidth);
        H = float(in.targetHeight);
        Nx = W / 2.0f;
        Ny = H / 2.0f;
        // Width of one side bar: half the output less half of what the native image covers at the
        // vertical scale. With scale {4, 3} and width 320 that is 640 - 480 = 160 pixels. Equal
        // scales leave no bar.
        B = W / 2.0f - 0.5f * scale[1] * float(in.nativeWidth);
        // Clip space spans two units over the output, so 1 / W is half a pixel. The vertical one
        // is negative because clip y points up while pixel rows run down.
        P[0] = 1.0f / W;
        P[1] = -1.0f / H;
        R = scale[1] / scale[0];
        O = in.originWeight;
        l = 1.0f;
        const float aw = float(pair.scissorArea.width(false, true)), ah = float(pair.scissorArea.height(false, true));
        // The aspect correction applies when the pair's scissor area has roughly the native shape,
        // within a tenth. A 320 by 240 area on a 4:3 native and 16:9 target gives l = 0.75. A
        // square 64 by 64 area is off by a quarter and keeps l = 1, so it is not narrowed. The
        // height test avoids dividing by zero.
        if (ah > 0.0f && std::fabs(aw / ah / in.nativeAspect - 1.0f) < 0.1f) l = in.nativeAspect / in.targetAspect;
        // The scissor helper works in whole pixels, so the fraction of the misalignment is dropped
        // here.
        misalign = std::int32_t(in.misalignment);
    }

    // Compares the left and right edges alone; a rectangle of any height can span the area.
    bool spansArea(const FixedRect& r) const { return r.ulx <= pair.scissorArea.ulx && r.lrx >= pair.scissorArea.lrx; }
};

// Where a projection's draws land: the screen scale and offset of its vertices,
// its aspect factor and, for the RSP's projections, its viewport.
struct ProjectionPlacement {
    // The defaults leave vertices where they are. placeProjection() replaces the offset with at
    // least the half-pixel shift.
    float screenScale[2] = {1.0f, 1.0f};
    float screenOffset[2] = {0.0f, 0.0f};
    float k = 1.0f;
    RenderViewport projectionViewport{};
    bool rsp = false;
};

// Works out the placement shared by the draws of one projection. Projection types 1 and 2 look up
// their own viewport; other types keep a scale of 1, the half-pixel offset and the pair's aspect
// factor, and their projectionViewport stays at its defaults.
ProjectionPlacement placeProjection(const PairPlacement& pp, const Projection& p) {
    const FramebufferPairInputs& in = pp.in;
    const FramebufferPair& pair = pp.pair;
    const DrawData& d = pp.d;
    const float* scale = pp.scale;
    const float W = pp.W, Nx = pp.Nx, B = pp.B, R = pp.R, O = pp.O, l = pp.l;
    const float* P = pp.P;
    ProjectionPlacement out;
    // These pointers and references alias the result, so the assignments below fill it in
    // directly.
    float* screenScale = out.screenScale;
    float* screenOffset = out.screenOffset;
    screenOffset[0] = P[0];
    screenOffset[1] = P[1];
    float& k = out.k;
    k = l;
    RenderViewport& projectionViewport = out.projectionViewport;
    out.rsp = p.type == 1 || p.type == 2;
    const bool rsp = out.rsp;
    if (rsp) {
        // One index selects the viewport, clip ratios and origin, so these three arrays run in
        // parallel.
        const std::uint32_t t = p.transformsIndex;
        const RSPViewport& vp = d.viewports[t];
        const ClipRatio& cr = d.clipRatios[t];
        const std::uint16_t o = d.viewportOrigins[t];
        // Corners are in quarter pixels, the unit of FixedRect. With translate 160 and scale 160,
        // a ratio of 1 gives 0 and a ratio of -1 gives 320 * 4 = 1280.
        auto corner = [](float translate, float ratio, float s) { return std::int32_t(std::lroundf((translate - ratio * s) * 4.0f)); };
        std::int32_t x0 = corner(vp.translate[0], cr.v[0], vp.scale[0]), y0 = corner(vp.translate[1], cr.v[1], vp.scale[1]);
        std::int32_t x1 = corner(vp.translate[0], cr.v[2], vp.scale[0]), y1 = corner(vp.translate[1], cr.v[3], vp.scale[1]);
        // A negative viewport scale or ratio swaps the corners, so they are sorted before the
        // rectangle is built.
        const FixedRect V(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
        const FixedRect Y = V.intersection(p.scissorRect);
        // The part of the viewport left by the scissor has to reach both sides of the pair's area
        // for the projection to count as full width.
        const bool covers = !Y.isEmpty() && Y.ulx <= pair.scissorArea.ulx && Y.lrx >= pair.scissorArea.lrx;
        // A full-width view that is wider than tall and has no origin uses the whole output: its
        // factor is 1 and its vertices are not narrowed.
        if (!Y.isEmpty() && covers && o == 2048 && Y.width(true, true) > Y.height(true, true)) {
            k = 1.0f;
        } else {
            k = l;
            // Other views are narrowed to the native proportions. With scale {4, 3} the factor R
            // is 0.75, which leaves the side bars free.
            screenScale[0] = R;
            // An origin then slides the narrowed image inside the output. At full weight, origin
            // 512 cancels to no shift, 0 moves it left by one bar and 1024 right by one bar. A bar
            // of 160 with a half width of 640 is a shift of 0.25 in clip space. The last term
            // restores the half-pixel offset that this assignment overwrites.
            if (o <= 2047)
                screenOffset[0] = (float(o) * B * O / 512.0f + (1.0f - O) * B - B) / Nx + 1.0f / W;
        }
        // Uses the same factor and origin as the vertices, so clamping a draw's scissor to this
        // viewport clips where the geometry really lands. No misalignment is passed, as none goes
        // into the vertex offset.
        projectionViewport = fixedRectToViewport(V, scale, in.nativeWidth, k, O, 0.0f, o, o);
    }
    return out;
}

// A fill-mode rectangle: a clear of its rectangle, clipped to the scissor.
DrawCommand fillCommand(const PairPlacement& pp, const DrawCall& call) {
    const FramebufferPairInputs& in = pp.in;
    const float* scale = pp.scale;
    const float O = pp.O, l = pp.l;
    const std::int32_t misalign = pp.misalign;
    DrawCommand c;
    c.type = DrawCommandType::Fill;
    // A non-zero highlight replaces the fill colour. It is a single 8-bit RGBA colour, so no
    // alternating columns are set up for it.
    if (call.highlightColor != 0) {
        const float4 v = rgba8ToFloat4(call.highlightColor);
        c.fillColor = {v.x, v.y, v.z, v.w};
    } else if (in.colorTarget != nullptr) {
        // A 16-bit image holds two pixels per fill word: the high half on even
        // columns, the low half on odd ones.
        const float4 v = pp.pair.colorSize == 3 ? rgba8ToFloat4(call.fillColor)
                                                : rgba5551ToFloat4(std::uint16_t(call.fillColor >> 16));
        c.fillColor = {v.x, v.y, v.z, v.w};
        // Two equal halves need one plain clear. The slower column-by-column clear is requested
        // when the halves differ.
        if (pp.pair.colorSize != 3 && (call.fillColor >> 16) != (call.fillColor & 0xFFFF)) {
            const float4 o = rgba5551ToFloat4(std::uint16_t(call.fillColor & 0xFFFF));
            c.fillColorOdd = {o.x, o.y, o.z, o.w};
            c.fillAlternates = true;
        }
    } else {
        // Without a colour target the pair's fills go to the depth image, and the low 16 bits of
        // the fill word are read as a depth value.
        c.fillDepth = depthToFloat(std::uint16_t(call.fillColor & 0xFFFF));
    }
    // A rectangle across the whole area escapes both the narrowing and the misalignment, so a
    // full-screen clear also covers the side bars. With factor 0.75, width 320 and scale 4 it
    // would otherwise cover 160 to 1120 instead of 0 to 1280.
    const bool full = pp.spansArea(call.rect);
    c.fillRect = fixedRectToScissor(call.rect, scale, in.nativeWidth, full ? 1.0f : l, O, full ? 0 : misalign,
                                    call.rectLeftOrigin, call.rectRightOrigin);
    // Bit 1 of the mode turns field drawing on and bit 0 picks the field, so the stored value is 2
    // or 3. Zero stands for all rows.
    c.fieldLines = (call.scissorMode & 2) != 0 ? std::uint8_t(call.scissorMode & 3) : 0;
    c.fillRowHeight = scale[1];
    if (c.fillAlternates) {
        // Column geometry is taken from the rectangle before it is clipped. Clipping first would
        // change the width per column and shift which columns count as even.
        const std::int32_t columns = call.rect.right(true) - call.rect.left(true);
        // The real width per native column is measured, because the aspect factor can make it
        // smaller than the horizontal scale.
        c.fillColumnWidth = columns > 0 ? float(c.fillRect[2] - c.fillRect[0]) / float(columns) : scale[0];
        // The recorder divides by this width and steps by it, so it must stay above zero.
        if (c.fillColumnWidth <= 0.0f) c.fillColumnWidth = scale[0];
        // The origin is moved back one column when the left edge is odd, so that even steps from
        // it are even native columns. With left 5, a box starting at 20 and columns of 4, the
        // origin is 16 and the first drawn column is step 1, which takes the odd half.
        c.fillColumnOrigin = float(c.fillRect[0]) - float(call.rect.left(true) & 1) * c.fillColumnWidth;
    }
    // The RDP clips fills to the scissor as it clips every primitive; in fill
    // mode the scissor's right edge column is drawn, its bottom row is not.
    if (!call.scissor.isNull()) {
        FixedRect scissor = call.scissor;
        // Drops the fraction of the right edge and adds one whole pixel, in quarter-pixel units:
        // 1276 (pixel 319) and 1278 both become 1280 (pixel 320).
        scissor.lrx = (scissor.lrx & ~3) + 4;
        // The scissor is placed with the rectangle's own factor and offset. A different factor
        // would cut into the fill or let it past the edge.
        const std::array<std::int32_t, 4> s =
            fixedRectToScissor(scissor, scale, in.nativeWidth, full ? 1.0f : l, O, full ? 0 : misalign,
                               call.scissorLeftOrigin, call.scissorRightOrigin);
        // The intersection may come out empty; the recorder drops such a fill.
        c.fillRect = {std::max(c.fillRect[0], s[0]), std::max(c.fillRect[1], s[1]), std::min(c.fillRect[2], s[2]),
                      std::min(c.fillRect[3], s[3])};
    }
    return c;
}

} // namespace

// Translates one framebuffer pair into commands and an entry that lists them. It makes no GPU
// calls, so pairs can be added before the buffers are uploaded. For each draw call it visits,
// exactly one render index and one command are appended, even when the command draws nothing;
// skipping one of the two would shift the lookups of all later draws.
void FramebufferRenderer::addFramebuffer(const FramebufferPairInputs& in) {
    // An entry left from an earlier use is taken before the vector grows, and every field set
    // below overwrites what it held.
    if (framebufferEntryCount >= framebufferEntries.size()) framebufferEntries.emplace_back();
    FramebufferEntry& entry = framebufferEntries[framebufferEntryCount++];
    const float* scale = in.scale;
    // The target size goes to the shaders in native pixels: 1280 at scale 4 is 320. draw() also
    // uses these two values to place rectangles.
    entry.params[0] = float(in.targetWidth) / scale[0];
    entry.params[1] = float(in.targetHeight) / scale[1];
    entry.params[2] = scale[0];
    entry.params[3] = scale[1];
    entry.params[4] = in.misalignment;
    entry.colorTarget = in.colorTarget;
    entry.depthTarget = in.depthTarget;
    entry.framebuffer = in.framebuffer;
    entry.readOnlyFramebuffer = in.readOnlyFramebuffer;
    entry.commandLists.clear();
    entry.commandRuns.clear();
    entry.viewport = RenderViewport{0.0f, 0.0f, float(in.targetWidth), float(in.targetHeight), 0.0f, 1.0f};

    const PairPlacement pp(in);
    // The half-pixel shift is kept because draw() takes a small part of it back for rectangles.
    entry.pixelOffset[0] = pp.P[0];
    entry.pixelOffset[1] = pp.P[1];
    const FramebufferPair& pair = pp.pair;
    const DrawData& d = pp.d;
    const float W = pp.W, H = pp.H, Nx = pp.Nx, Ny = pp.Ny, O = pp.O, l = pp.l;
    const float* P = pp.P;

    std::vector<std::uint32_t> indices;
    // Index of the open vertex-test command (the list may move as it grows).
    std::int64_t vertexTest = -1;
    // Next free position in the test's index output, counted from zero for each pair.
    std::uint32_t testIndex = 0;
    std::uint32_t prepared = 0;
    // The budget limits the draw calls taken from this pair. Both loops test it, so preparation
    // can stop in the middle of a projection.
    for (std::uint32_t pi = 0; pi < pair.projectionCount && prepared < in.budget; pi++) {
        const Projection& p = pair.projections[pi];
        // The calls of a skipped projection use neither budget nor command numbers.
        if (p.scissorRect.isNull()) continue;
        const ProjectionPlacement place = placeProjection(pp, p);
        const float* screenScale = place.screenScale;
        const float* screenOffset = place.screenOffset;
        const float k = place.k;
        const RenderViewport& projectionViewport = place.projectionViewport;
        const bool rsp = place.rsp;
        for (std::uint32_t ci = 0; ci < p.drawCallCount && prepared < in.budget; ci++) {
            const DrawCall& call = p.drawCalls[ci];
            // Appended before the call is sorted into a kind, so fills and vertex tests get a slot
            // as well.
            renderIndices.push_back({call.index, call.faceIndicesStart, call.tileIndex, call.tileCount,
                                     call.highlightColor});
            DrawCommand c;
            const std::uint32_t L = call.otherModeLow(), Hm = call.otherModeHigh();
            // The cycle type sits in two bits of the high mode word: 0 and 1 are the one-cycle and
            // two-cycle modes, 2 is copy and 3 is fill.
            const std::uint32_t cycle = (Hm >> 20) & 3;
            // Fill-mode rectangles clear; fill-mode triangles go through the raster
            // program, which draws the fill word carried in the push constants.
            const bool fillRectangle = cycle == 3 && p.type == 3;
            if (!fillRectangle) {
                // A value of 2 closes the open vertex test and 1 opens one. The closing call
                // becomes a command of type None, which records nothing but keeps the numbering
                // intact.
                if (call.vertexTest == 2) {
                    c.type = DrawCommandType::None;
                    vertexTest = -1;
                } else if (call.vertexTest == 1) {
                    c.type = DrawCommandType::VertexTest;
                    c.vertexTest.resolutionScale[0] = scale[0];
                    c.vertexTest.resolutionScale[1] = scale[1];
                    c.vertexTest.vertexIndex = call.vertexTestIndex;
                    // The source starts one triangle after the call's own first index, while the
                    // output starts at the next free position of the test indices.
                    c.vertexTest.srcIndexStart = call.faceIndicesStart + 3;
                    c.vertexTest.dstIndexStart = testIndex;
                    // Grows as later draws join the test. If it is still zero at recording, the
                    // compute pass is skipped.
                    c.vertexTest.indexCount = 0;
                } else {
                    c.description = call.shaderDescription;
                    c.triangleCount = call.triangleCount;
                    if (cycle == 3) {
                        c.fillWord = call.highlightColor != 0 ? call.highlightColor : call.fillColor;
                        // Size 3 marks a 32-bit colour, which a highlight is whatever the target's
                        // own pixel size.
                        c.fillSize = call.highlightColor != 0 ? 3u : pair.colorSize;
                    } else {
                        // The pixel size decides how coverage is written.
                        c.fillSize = pair.colorSize;
                    }
                    c.fieldLines = (call.scissorMode & 2) != 0 ? std::uint8_t(call.scissorMode & 3) : 0;
                    // A specialised pipeline is preferred once the cache has it ready. Until then
                    // the uber shader draws the call with the same description, so a shader that
                    // is still missing does not delay drawing.
                    RasterShader* special =
                        (!in.ubershadersOnly && in.shaderCache != nullptr) ? in.shaderCache->getGPUShader(c.description)
                                                                           : nullptr;
                    if (special != nullptr && special->pipeline() != nullptr) {
                        c.pipeline = special->pipeline();
                    } else if (in.uber != nullptr) {
                        // Copy and fill modes neither test nor write depth.
                        const bool depthMode = cycle < 2;
                        // Depth mode 3 is the decal mode. It gets no depth-test variant because
                        // draw() binds the depth image for such draws to read instead. If neither
                        // source gives a pipeline, the pointer keeps its default and draw() skips
                        // the command when that is null.
                        c.pipeline = in.uber->getPipeline(depthMode && (L & 0x10) && ((L >> 10) & 3) != 3,
                                                          depthMode && (L & 0x20), (L & 0x100) != 0);
                    }
                    // Flag 1 marks a draw made under an open vertex test, flag 2 asks for the
                    // noise overlays and flag 4 selects overlay C for them.
                    if (vertexTest >= 0) c.flags |= 1;
                    float factor = l;
                    std::int32_t scissorOffset = 0;
                    if (rsp) {
                        c.type = DrawCommandType::RSPTriangles;
                        // Under a test the draw reads the test's output. The original start is
                        // kept beside it because the test may turn out not to run at recording.
                        c.start = vertexTest >= 0 ? testIndex : call.faceIndicesStart;
                        c.faceStart = call.faceIndicesStart;
                        factor = k;
                    } else if (p.type == 3) {
                        c.type = DrawCommandType::Rectangle;
                        c.start = call.triangleStart;
                        // A rectangle with an origin on either side is never treated as full, even
                        // when it spans the area.
                        const bool full = call.rectLeftOrigin == 2048 && call.rectRightOrigin == 2048 && pp.spansArea(call.rect);
                        bool samplesFramebuffer = false;
                        for (std::uint32_t t = 0; t < call.tileCount; t++) {
                            // The tile range is checked against the tile list, so a range that
                            // runs past the end is cut short.
                            const std::uint32_t ti = call.tileIndex + t;
                            if (ti < d.callTiles.size() && d.callTiles[ti].fromFramebuffer) samplesFramebuffer = true;
                        }
                        const std::uint8_t m = call.rectCorrection;
                        // Full-width rectangles and those that sample a framebuffer are left
                        // stretched unless the mode is 2; other rectangles are corrected unless
                        // the mode is 1. In mode 0 a full background therefore fills a wide
                        // output, while a small sprite keeps its shape.
                        const bool corrected = (full || samplesFramebuffer) ? m == 2 : m != 1;
                        factor = corrected ? l : 1.0f;
                        const float offset = corrected ? in.misalignment : 0.0f;
                        const RenderViewport rv = fixedRectToViewport(call.rect, scale, in.nativeWidth, factor, O,
                                                                      offset, call.rectLeftOrigin, call.rectRightOrigin);
                        // Converts the pixel rectangle to a clip-space scale and centre. For an
                        // output 1280 wide, a rectangle at 320 of width 640 has scale 0.5 and
                        // centre offset (320 + 320 - 640) / 640 = 0, plus the half pixel. The
                        // vertical line subtracts from Ny because clip y points up.
                        c.screenScale[0] = rv.width / W;
                        c.screenScale[1] = rv.height / H;
                        c.screenOffset[0] = (rv.x + rv.width / 2.0f - Nx) / Nx + P[0];
                        c.screenOffset[1] = (Ny - rv.y - rv.height / 2.0f) / Ny + P[1];
                        if (in.ditherNoise) {
                            // The overlays are for draws whose colour dither mode is noise and
                            // which neither test nor update depth. Flag 4 has no effect without
                            // flag 2.
                            if (((Hm >> 6) & 3) == 2 && !(L & 0x10) && !(L & 0x20)) c.flags |= 2;
                            if (in.ditherNoiseOverlayC) c.flags |= 4;
                        }
                        // The scissor moves by the rectangle's offset in whole pixels, so both
                        // shift together.
                        scissorOffset = std::int32_t(offset);
                    } else {
                        c.type = DrawCommandType::RDPTriangles;
                        c.start = call.triangleStart;
                    }
                    // A rectangle already has its own scale and offset; the other kinds take those
                    // of their projection.
                    if (c.type != DrawCommandType::Rectangle) {
                        c.screenScale[0] = screenScale[0];
                        c.screenScale[1] = screenScale[1];
                        c.screenOffset[0] = screenOffset[0];
                        c.screenOffset[1] = screenOffset[1];
                    }
                    // Copy mode draws the scissor's right edge column, as fill mode does.
                    FixedRect scissor = call.scissor;
                    if (cycle == 2 && !scissor.isNull()) scissor.lrx = (scissor.lrx & ~3) + 4;
                    c.scissor = fixedRectToScissor(scissor, scale, in.nativeWidth, factor, O, scissorOffset,
                                                   call.scissorLeftOrigin, call.scissorRightOrigin);
                    if (rsp) {
                        // The scissor alone may be larger than the RSP viewport, so the overlap of
                        // the two is what clips the draw.
                        c.scissor = clampScissorToViewport(c.scissor, projectionViewport);
                        if (c.flags & 1) {
                            // The test's count and the next free position grow by the same amount,
                            // which keeps the draws packed: after a draw of 10 triangles at
                            // position 0, the next one starts at 30.
                            drawCommands[std::size_t(vertexTest)].vertexTest.indexCount += 3 * call.triangleCount;
                            testIndex += 3 * call.triangleCount;
                        }
                    }
                }
            } else {
                c = fillCommand(pp, call);
            }
            const std::uint32_t index = std::uint32_t(drawCommands.size());
            indices.push_back(index);
            drawCommands.push_back(c);
            // The position is known once the command is in the list, and the draws that follow use
            // it to add their indices to the test.
            if (c.type == DrawCommandType::VertexTest) vertexTest = std::int64_t(index);
            prepared++;
        }
    }
    // A run is an index into commandLists. A pair without commands gets no run, and recording it
    // then does little more than move its targets into their layouts.
    if (!indices.empty()) {
        entry.commandRuns.push_back(std::uint32_t(entry.commandLists.size()));
        entry.commandLists.push_back(std::move(indices));
    }
}

// Writes data into an upload buffer that grows and never shrinks. Growing replaces the buffer
// object, so descriptor sets have to be written after this call. The flags take effect when a
// buffer is created, not on later writes into the same one.
void HostBuffer::write(RenderDevice* device, const void* data, std::uint64_t bytes, std::uint32_t flags) {
    // At least 256 bytes exist even for little or no data, which covers the 256-byte constant
    // binding and gives empty lists a buffer to bind.
    const std::uint64_t needed = std::max<std::uint64_t>(bytes, 256);
    if (buffer == nullptr || capacity < needed) {
        // Adds half again and rounds up to a multiple of 256, so slowly growing data does not
        // cause a new buffer on every write: 1000 bytes give 1500, rounded to 1536.
        capacity = (needed + needed / 2 + 255) / 256 * 256;
        buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(capacity, flags));
    }
    // An empty list may hand over a null pointer, so nothing is mapped or copied.
    if (bytes == 0) return;
    void* mapped = buffer->map();
    std::memcpy(mapped, data, bytes);
    buffer->unmap();
}

// Releases the descriptor sets first. The buffers and dummy images they refer to are members,
// which are destroyed after this body.
FramebufferRenderer::~FramebufferRenderer() {
    framebufferEntries.clear();
    vertexTestSet_.reset();
    tmemSets_.clear();
    textureSets_.clear();
    commonSet_.reset();
}

void FramebufferRenderer::createDummies(RenderWorker* worker) {
    RenderDevice* device = worker->device;
    // The colour dummy also fills the unused entries of the (single-sample) texture arrays.
    colorDummy_ = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    // resetFramebuffers() compares this with the requested count to find out whether the dummies
    // still fit.
    dummySampleCount_ = sampleCount_;
    // The depth dummy has to match the sample count that the shaders read. A multisampled image
    // cannot be filled by a buffer copy, so it is made as a depth target with a framebuffer
    // through which it can be cleared.
    if (sampleCount_ >= 2) {
        RenderMultisampling multisampling;
        multisampling.sampleCount = sampleCount_;
        depthDummy_ = device->createTexture(RenderTextureDesc::DepthTarget(4, 4, RenderFormat::D32_FLOAT, multisampling));
        RenderFramebufferDesc desc;
        desc.depthAttachment = depthDummy_.get();
        depthDummyFramebuffer_ = device->createFramebuffer(desc);
    } else {
        depthDummy_ = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R32_FLOAT));
    }
    tmemDummy_ = device->createTexture(RenderTextureDesc::Texture1D(4096, 1, RenderFormat::R8_UINT));
    dummyBuffer_ = device->createBuffer(RenderBufferDesc::UploadBuffer(4096, RenderBufferFlag::STORAGE));
    void* mapped = dummyBuffer_->map();
    // The zeroed buffer has two uses: it stands in for missing structured buffers and is the copy
    // source that clears the dummy images.
    std::memset(mapped, 0, 4096);
    dummyBuffer_->unmap();
    // The images have no defined contents yet; uploadDummies() fills them on the next recording.
    dummiesReady_ = false;
}

// Writes the parameters and descriptors of one entry. It runs for every entry in use on each
// upload, because a reused entry may have new targets and the dummies may have been created again.
void FramebufferRenderer::bindFramebufferSet(FramebufferEntry& entry) {
    if (entry.framebufferSet == nullptr) {
        entry.framebufferSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device_);
        entry.paramsBuffer = device_->createBuffer(RenderBufferDesc::UploadBuffer(256, RenderBufferFlag::CONSTANT));
    }
    // The block is padded with zeros to the full 256 bytes of the constant buffer.
    float params[64] = {};
    std::memcpy(params, entry.params, sizeof entry.params);
    void* mapped = entry.paramsBuffer->map();
    std::memcpy(mapped, params, 256);
    entry.paramsBuffer->unmap();
    RenderDescriptorSet* set = entry.framebufferSet->descriptorSet.get();
    set->setBuffer(entry.framebufferSet->constantBuffer0, entry.paramsBuffer.get(), 256);
    // The program does not read the framebuffer's colour: a dummy stands in.
    set->setTexture(entry.framebufferSet->texture1, colorDummy_.get(), RenderTextureLayout::SHADER_READ);
    // The layout follows the way the dummy was made: a depth target when multisampled, an ordinary
    // colour-format image otherwise.
    set->setTexture(entry.framebufferSet->gBackgroundDepth, depthDummy_.get(),
                    dummySampleCount_ >= 2 ? RenderTextureLayout::DEPTH_READ : RenderTextureLayout::SHADER_READ);
    // A second set, the same except for the real depth image, serves decal draws and the vertex
    // test. It needs a read-only framebuffer too, because an image cannot be sampled while it is
    // attached for depth writes.
    if (entry.depthTarget != nullptr && entry.depthTarget->texture != nullptr && entry.readOnlyFramebuffer != nullptr) {
        if (entry.depthReadSet == nullptr)
            entry.depthReadSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device_);
        RenderDescriptorSet* read = entry.depthReadSet->descriptorSet.get();
        read->setBuffer(entry.depthReadSet->constantBuffer0, entry.paramsBuffer.get(), 256);
        read->setTexture(entry.depthReadSet->texture1, colorDummy_.get(), RenderTextureLayout::SHADER_READ);
        read->setTexture(entry.depthReadSet->gBackgroundDepth, entry.depthTarget->texture.get(),
                         RenderTextureLayout::DEPTH_READ);
    }
}

// Call this after the last addFramebuffer() and before any recordFramebuffer(): it uploads the
// render indices, sorts the textures of all commands into batches and binds all entries. The
// library, uber table and GPU workload are kept as pointers, so they have to stay alive until
// recording is done.
void FramebufferRenderer::uploadRendererBuffers(RenderWorker* worker, const ShaderLibrary* library,
                                                const RasterUberPipelines* uber, const Workload& workload,
                                                WorkloadGPU& gpu,
                                                const std::vector<const RenderTexture*>& textures,
                                                const std::vector<const RenderTexture*>* tmemTextures) {
    device_ = worker->device;
    library_ = library;
    uber_ = uber;
    gpu_ = &gpu;
    if (colorDummy_ == nullptr) createDummies(worker);
    if (commonSet_ == nullptr) {
        // The array size of the texture sets depends on the device and is what batching has to fit
        // into.
        textureCount_ = ShaderLibrary::rasterTextureSetCount(device_);
        commonSet_ = std::make_unique<FramebufferRendererDescriptorCommonSet>(
            library, device_->getCapabilities().raytracing, device_);
    }
    frameParams.frameCount = frameCount;
    frameParamsBuffer_.write(device_, &frameParams, sizeof frameParams, RenderBufferFlag::CONSTANT);
    renderIndicesBuffer_.write(device_, renderIndices.data(), renderIndices.size() * sizeof(RenderIndices),
                               RenderBufferFlag::STORAGE);
    // A tile's texture index can refer to either list, so the longer one sets the range of slots.
    const std::size_t slotCount = std::max(textures.size(), tmemTextures != nullptr ? tmemTextures->size() : 0);
    // A raw-TMEM tile whose image the caller did not bind samples its decoded texture.
    const std::vector<GPUTile>* source = &workload.drawData.gpuTiles;
    auto hasImage = [&](std::uint32_t i) {
        return tmemTextures != nullptr && i < tmemTextures->size() && (*tmemTextures)[i] != nullptr;
    };
    const auto unbound = [&](const GPUTile& g) { return (g.flags & GPUTileBits::RawTMEM) != 0 && !hasImage(g.textureIndex); };
    if (std::any_of(source->begin(), source->end(), unbound)) {
        // The workload is read-only here, so the raw-TMEM flag is cleared in a copy. The copy is
        // made just when some tile needs it.
        checkedTiles_ = *source;
        for (GPUTile& g : checkedTiles_)
            if (unbound(g)) g.flags &= ~GPUTileBits::RawTMEM;
        source = &checkedTiles_;
    }
    // Batching can renumber the texture indices inside the tiles, so it comes before the tile
    // upload.
    assignTextureBatches(*source, slotCount);
    const std::vector<GPUTile>& tiles = batches_.size() > 1 ? batchTiles_ : *source;
    gpuTilesBuffer_.write(device_, tiles.data(), tiles.size() * sizeof(GPUTile), RenderBufferFlag::STORAGE);

    RenderDescriptorSet* set = commonSet_->descriptorSet.get();
    set->setBuffer(commonSet_->constantBuffer1, frameParamsBuffer_.buffer.get(), 256);
    // A missing buffer is replaced by the zeroed dummy, so each of these bindings refers to an
    // existing buffer. The strides passed below have to match the element sizes that the shaders
    // declare.
    auto structured = [&](std::uint32_t binding, const RenderBuffer* buffer, std::uint32_t stride) {
        const RenderBufferStructuredView view{stride, 0};
        set->setBuffer(binding, buffer != nullptr ? buffer : dummyBuffer_.get(), 0, &view);
    };
    structured(commonSet_->structuredBuffers2[0], gpu.bufferPairs[13].gpuBuffer.get(), 128);
    structured(commonSet_->structuredBuffers2[1], gpu.bufferPairs[17].gpuBuffer.get(), 64);
    structured(commonSet_->structuredBuffers2[2], gpuTilesBuffer_.buffer.get(), 52);
    structured(commonSet_->structuredBuffers2[3], renderIndicesBuffer_.buffer.get(), 20);
    structured(commonSet_->structuredBuffers2[4], gpu.bufferPairs[16].gpuBuffer.get(), 20);
    // Sets are added when there are more batches than before and are kept afterwards, so there may
    // be more sets than batches.
    while (textureSets_.size() < batches_.size()) {
        textureSets_.push_back(
            std::make_unique<FramebufferRendererDescriptorTextureSet>(device_, textureCount_, textureCount_));
        tmemSets_.push_back(
            std::make_unique<FramebufferRendererDescriptorTextureSet>(device_, textureCount_, textureCount_));
    }
    auto entryOf = [](const std::vector<const RenderTexture*>* list, std::uint32_t i) -> const RenderTexture* {
        return list != nullptr && i < list->size() ? (*list)[i] : nullptr;
    };
    for (std::size_t b = 0; b < batches_.size(); b++) {
        FramebufferRendererDescriptorTextureSet& set = *textureSets_[b];
        FramebufferRendererDescriptorTextureSet& tmem = *tmemSets_[b];
        for (std::uint32_t i = 0; i < textureCount_; i++) {
            // Every slot of the array is written. Slots past the end of the batch get an index
            // outside both lists, which entryOf() turns into null and the next lines into a dummy
            // image.
            const std::uint32_t global = i < batches_[b].size() ? batches_[b][i] : 0xFFFFFFFFu;
            const RenderTexture* t = entryOf(&textures, global);
            const RenderTexture* m = entryOf(tmemTextures, global);
            set.descriptorSet->setTexture(set.gTextures + i, t != nullptr ? t : colorDummy_.get(),
                                          RenderTextureLayout::SHADER_READ);
            tmem.descriptorSet->setTexture(tmem.gTextures + i, m != nullptr ? m : tmemDummy_.get(),
                                           RenderTextureLayout::SHADER_READ);
        }
    }
    for (std::uint32_t e = 0; e < framebufferEntryCount; e++) bindFramebufferSet(framebufferEntries[e]);

    // The vertex-test pass reads screen positions and face indices and writes the test indices.
    if (vertexTestSet_ == nullptr) vertexTestSet_ = std::make_unique<FramebufferRendererTransformDescriptorSet>(device_);
    RenderDescriptorSet* test = vertexTestSet_->descriptorSet.get();
    auto testBuffer = [&](std::uint32_t binding, const RenderBuffer* buffer) {
        // Screen positions take 16 bytes per element, the index buffers 4.
        const RenderBufferStructuredView view{buffer == gpu.outputBuffers[0].get() ? 16u : 4u, 0};
        test->setBuffer(binding, buffer != nullptr ? buffer : dummyBuffer_.get(), 0, &view);
    };
    testBuffer(vertexTestSet_->screenPos, gpu.outputBuffers[0].get());
    testBuffer(vertexTestSet_->srcFaceIndices, gpu.bufferPairs[11].gpuBuffer.get());
    testBuffer(vertexTestSet_->dstFaceIndices, gpu.outputBuffers[6].get());
}

// Splits the textures into groups that fit the descriptor array and notes which group each command
// uses. Commands start out in batch 0, which stays right for those that sample nothing.
void FramebufferRenderer::assignTextureBatches(const std::vector<GPUTile>& tiles, std::size_t textureCount) {
    batches_.clear();
    commandBatch_.assign(drawCommands.size(), 0);
    if (textureCount <= textureCount_) {
        // One set, the caller's indices as they stand.
        batches_.emplace_back();
        // Slots equal the caller's indices here, so the tiles need no renumbering.
        for (std::uint32_t i = 0; i < textureCount; i++) batches_.back().push_back(i);
        return;
    }
    // In recording order, a command whose textures do not fit in the open batch
    // beside those already there opens the next one.
    batchTiles_ = tiles;
    // The open batch is held twice: current lists its textures in slot order, and slots maps a
    // texture back to its slot. Both have to change together.
    std::vector<std::uint32_t> current, needed;
    std::unordered_map<std::uint32_t, std::uint32_t> slots;
    // Visits the tiles of a command and stops at the end of the tile list.
    auto tilesOf = [&](std::uint32_t index, auto&& visit) {
        const RenderIndices& ri = renderIndices[index];
        for (std::uint32_t t = ri.rdpTileIndex; t < ri.rdpTileIndex + ri.rdpTileCount && t < tiles.size(); t++) visit(t);
    };
    for (std::uint32_t e = 0; e < framebufferEntryCount; e++) {
        const FramebufferEntry& entry = framebufferEntries[e];
        for (std::uint32_t run : entry.commandRuns) {
            for (std::uint32_t index : entry.commandLists[run]) {
                const DrawCommandType type = drawCommands[index].type;
                // Fills, vertex tests and None commands sample no textures and stay in batch 0.
                if (type != DrawCommandType::RSPTriangles && type != DrawCommandType::RDPTriangles &&
                    type != DrawCommandType::Rectangle)
                    continue;
                // Gathers the command's textures that the open batch lacks, without repeats, so
                // the list's size is exactly the number of new slots needed.
                auto collect = [&] {
                    needed.clear();
                    tilesOf(index, [&](std::uint32_t t) {
                        const std::uint32_t g = tiles[t].textureIndex;
                        if (slots.count(g) == 0 && std::find(needed.begin(), needed.end(), g) == needed.end())
                            needed.push_back(g);
                    });
                };
                collect();
                // With 1024 slots, 1020 taken and 6 new textures, the batch is closed and the
                // command opens the next. The test for an empty batch keeps a command that is too
                // large on its own from closing a batch with nothing in it.
                if (!current.empty() && current.size() + needed.size() > textureCount_) {
                    batches_.push_back(std::move(current));
                    // A moved-from vector is valid but has no promised contents, so it is cleared
                    // before reuse.
                    current.clear();
                    slots.clear();
                    // Collected again because textures found in the closed batch were left out
                    // before, and the new batch has to hold them as well.
                    collect();
                }
                for (std::uint32_t g : needed) {
                    if (current.size() >= textureCount_) break;  // more tiles in one call than the array: not a call the RDP makes
                    slots.emplace(g, std::uint32_t(current.size()));
                    current.push_back(g);
                }
                tilesOf(index, [&](std::uint32_t t) {
                    const auto found = slots.find(tiles[t].textureIndex);
                    // The tile now names a slot in its batch instead of an image in the caller's
                    // list. A texture that found no room falls back to slot 0.
                    batchTiles_[t].textureIndex = found != slots.end() ? found->second : 0u;
                });
                // The open batch is not in the list yet; the list's size is the index it will get.
                commandBatch_[index] = std::uint32_t(batches_.size());
            }
        }
    }
    // The last batch is added even when empty, so at least one texture set exists for
    // bindRasterState() to bind.
    batches_.push_back(std::move(current));
}

namespace {

// Strides of the three vertex streams. Raster streams and transformed RSP vertices use the same
// slots, so one input layout serves both.
const RenderInputSlot vertexSlots[3] = {{0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
                                        {1, 8, RenderInputSlotClassification::PER_VERTEX_DATA},
                                        {2, 16, RenderInputSlotClassification::PER_VERTEX_DATA}};

} // namespace

// Binds the three streams of triangles and rectangles that are drawn without indices. When the
// first stream is missing nothing is bound, and the recorder then skips those draws.
void FramebufferRenderer::bindRasterStreams(RenderCommandList* list) {
    if (gpu_ == nullptr || gpu_->bufferPairs[27].gpuBuffer == nullptr) return;
    RenderVertexBufferView views[3];
    for (int i = 0; i < 3; i++) {
        const BufferPair& p = gpu_->bufferPairs[27 + i];
        views[i] = {p.gpuBuffer.get(), std::uint32_t(p.capacity)};
    }
    list->setVertexBuffers(0, views, 3, vertexSlots);
}

// Binds what all raster draws of an entry share: common data in set 0, textures in set 1, raw TMEM
// in set 2 and the framebuffer in set 3. It starts from batch 0 and the writable-depth set, so a
// caller in another state has to bind over these, as bindLayout() does.
void FramebufferRenderer::bindRasterState(RenderCommandList* list, std::uint32_t entryIndex) {
    FramebufferEntry& entry = framebufferEntries[entryIndex];
    list->setGraphicsPipelineLayout(uber_->layout);
    list->setGraphicsDescriptorSet(commonSet_->descriptorSet.get(), 0);
    list->setGraphicsDescriptorSet(textureSets_[0]->descriptorSet.get(), 1);
    list->setGraphicsDescriptorSet(tmemSets_[0]->descriptorSet.get(), 2);
    list->setGraphicsDescriptorSet(entry.framebufferSet->descriptorSet.get(), 3);
    list->setViewports(entry.viewport);
    bindRasterStreams(list);
}

// The state of one entry's recording: what is bound, the depth image's layout,
// and whether the open vertex test ran.
struct FramebufferRenderer::EntryRecorder {
    // recordFramebuffer() initialises the first six members by position, so their order has to
    // match the braces there.
    FramebufferRenderer& r;
    FramebufferEntry& entry;
    RenderCommandList* list;
    std::uint32_t entryIndex;
    // The image that clears and scissors are cut to: the colour target when there is one,
    // otherwise the depth target. It may be null.
    const RenderTarget* sized;
    bool canDraw;
    bool layoutBound = false;
    DrawCommandType boundKind = DrawCommandType::None;
    const RenderPipeline* boundPipeline = nullptr;
    // No draw can match this starting value, since empty boxes are rejected before the comparison.
    // The first draw therefore sets its scissor.
    std::array<std::int32_t, 4> boundScissor{-1, -1, -1, -1};
    std::uint32_t boundBatch = 0;
    bool depthRead = false;
    bool boundTestIndices = false;
    // Whether the open vertex test wrote its indices; draws after one that could not run take the face indices.
    bool testRan = false;

    // Binds the graphics state for the first draw and again after a compute pass. The tracking
    // members are reset to what bindRasterState() has just bound; otherwise a later draw would
    // wrongly assume its own textures or streams were still in place.
    void bindLayout() {
        r.bindRasterState(list, entryIndex);
        boundBatch = 0;
        layoutBound = true;
        // The raster state comes with the writable-depth set, so the read set goes over it while
        // the depth image is being read.
        if (depthRead) list->setGraphicsDescriptorSet(entry.depthReadSet->descriptorSet.get(), 3);
        boundKind = r.gpu_->bufferPairs[27].gpuBuffer != nullptr ? DrawCommandType::RDPTriangles : DrawCommandType::None;
    }

    // Moves the depth image between writable and readable, and swaps the framebuffer and set 3 to
    // match. The layout, the framebuffer and the descriptor have to agree, so they change together
    // here. A request to read is ignored when the entry has no read set or read-only framebuffer.
    void setDepthState(bool read) {
        if (read == depthRead) return;
        if (read && (entry.depthReadSet == nullptr || entry.readOnlyFramebuffer == nullptr)) return;
        list->barriers(RenderBarrierStage::GRAPHICS,
                       RenderTextureBarrier{entry.depthTarget->texture.get(),
                                            read ? RenderTextureLayout::DEPTH_READ : RenderTextureLayout::DEPTH_WRITE});
        list->setFramebuffer(read ? entry.readOnlyFramebuffer : entry.framebuffer);
        // Before the layout is bound there is nothing to replace; bindLayout() picks the right set
        // from depthRead later.
        if (layoutBound)
            list->setGraphicsDescriptorSet(
                (read ? entry.depthReadSet : entry.framebufferSet)->descriptorSet.get(), 3);
        depthRead = read;
    }

    // RSP triangles read the transformed vertices through an index buffer, either the test's
    // output or the plain face indices. The other kinds use the raster streams and need no index
    // buffer.
    void bindStreams(DrawCommandType kind, bool testIndices) {
        if (kind == DrawCommandType::RSPTriangles) {
            RenderVertexBufferView views[3];
            for (int i = 0; i < 3; i++)
                views[i] = {r.gpu_->outputBuffers[i].get(), std::uint32_t(r.gpu_->outputCapacities[i])};
            const BufferPair& faces = r.gpu_->bufferPairs[11];
            const RenderIndexBufferView index =
                testIndices ? RenderIndexBufferView{r.gpu_->outputBuffers[6].get(), std::uint32_t(r.gpu_->outputCapacities[6]),
                                                    RenderFormat::R32_UINT}
                            : RenderIndexBufferView{faces.gpuBuffer.get(), std::uint32_t(faces.capacity),
                                                    RenderFormat::R32_UINT};
            list->setIndexBuffer(&index);
            list->setVertexBuffers(0, views, 3, vertexSlots);
        } else {
            r.bindRasterStreams(list);
        }
        boundKind = kind;
        boundTestIndices = testIndices;
    }

    // A fill: a clear of its rectangle.
    void fill(const DrawCommand& given) {
        // The scissor's right edge column may lie past the image: clears keep to the target.
        DrawCommand c = given;
        if (sized != nullptr) {
            c.fillRect[2] = std::min(c.fillRect[2], std::int32_t(sized->width));
            c.fillRect[3] = std::min(c.fillRect[3], std::int32_t(sized->height));
        }
        if (emptyScissor(c.fillRect)) return;
        // A depth clear needs the image writable, and an earlier decal draw or vertex test may
        // have left it readable.
        if (entry.colorTarget == nullptr) setDepthState(false);
        // A fill of the entire target is sent as a clear without rectangles.
        const bool whole = sized != nullptr && c.fillRect[0] == 0 && c.fillRect[1] == 0 &&
                           c.fillRect[2] == std::int32_t(sized->width) &&
                           c.fillRect[3] == std::int32_t(sized->height);
        const RenderRect rect{c.fillRect[0], c.fillRect[1], c.fillRect[2], c.fillRect[3]};
        if ((entry.colorTarget != nullptr && c.fillAlternates) || c.fieldLines != 0) {
            // Unequal halves: one clear per half, of every other column; the field
            // scissor: only the rows of its field.
            std::vector<std::array<std::int32_t, 3>> columns;  // x0, x1, half
            if (entry.colorTarget != nullptr && c.fillAlternates) {
                const float w = c.fillColumnWidth;
                // First column that touches the left edge: with origin 16, width 4 and a left edge
                // at 20 it is (20 - 16) / 4 = 1, an odd column.
                const std::int32_t first = std::int32_t(std::floor((float(c.fillRect[0]) - c.fillColumnOrigin) / w));
                for (std::int32_t k = std::max(first, 0);; k++) {
                    // Neighbouring columns round the same shared edge, so they leave neither gap
                    // nor overlap at fractional widths. From origin 0 with width 1.5 the edges are
                    // 0, 2, 3 and 5.
                    const std::int32_t x0 = std::max(std::int32_t(std::lround(c.fillColumnOrigin + float(k) * w)), c.fillRect[0]);
                    const std::int32_t x1 = std::min(std::int32_t(std::lround(c.fillColumnOrigin + float(k + 1) * w)), c.fillRect[2]);
                    if (x0 >= c.fillRect[2]) break;
                    // Columns narrower than a pixel can round to nothing and are left out. The low
                    // bit of the step picks the colour half.
                    if (x1 > x0) columns.push_back({x0, x1, k & 1});
                }
            } else {
                columns.push_back({c.fillRect[0], c.fillRect[2], 0});
            }
            std::vector<std::array<std::int32_t, 2>> rows;
            if (c.fieldLines != 0) {
                // A row is at least one output pixel high, which keeps the division valid and lets
                // the loop advance at small scales.
                const float h = std::max(c.fillRowHeight, 1.0f);
                // Rows are counted from the top of the image, not of the rectangle, so the field a
                // row belongs to does not depend on where the fill starts.
                for (std::int32_t k = std::max(std::int32_t(std::floor(float(c.fillRect[1]) / h)), 0);; k++) {
                    const std::int32_t y0 = std::max(std::int32_t(std::lround(float(k) * h)), c.fillRect[1]);
                    const std::int32_t y1 = std::min(std::int32_t(std::lround(float(k + 1) * h)), c.fillRect[3]);
                    if (y0 >= c.fillRect[3]) break;
                    // Keeps the rows whose parity equals the low bit: a value of 2 fills even rows
                    // and 3 odd ones.
                    if (y1 > y0 && std::uint32_t(k & 1) == (c.fieldLines & 1u)) rows.push_back({y0, y1});
                }
            } else {
                rows.push_back({c.fillRect[1], c.fillRect[3]});
            }
            // Crosses rows with columns and groups the pieces by colour, so at most two clear
            // calls cover all of them. Without alternating columns all pieces are in the first
            // group.
            std::vector<RenderRect> parts[2];
            for (const auto& row : rows)
                for (const auto& column : columns)
                    parts[column[2]].push_back(RenderRect{column[0], row[0], column[1], row[1]});
            const std::array<float, 4>* colors[2] = {&c.fillColor, &c.fillColorOdd};
            for (int half = 0; half < 2; half++) {
                if (parts[half].empty()) continue;
                const std::array<float, 4>& v = *colors[half];
                if (entry.colorTarget != nullptr)
                    list->clearColor(0, RenderColor{v[0], v[1], v[2], v[3]}, parts[half].data(),
                                     std::uint32_t(parts[half].size()));
                else
                    list->clearDepthStencil(true, false, c.fillDepth, 0, parts[half].data(),
                                            std::uint32_t(parts[half].size()));
            }
            return;
        }
        if (entry.colorTarget != nullptr)
            list->clearColor(0, RenderColor{c.fillColor[0], c.fillColor[1], c.fillColor[2], c.fillColor[3]},
                             whole ? nullptr : &rect, whole ? 0 : 1);
        else
            list->clearDepthStencil(true, false, c.fillDepth, 0, whole ? nullptr : &rect, whole ? 0 : 1);
    }

    // The vertex test's compute pass; the graphics state is bound again after it.
    void vertexTest(const DrawCommand& c) {
        // Reset before the checks, so that when this test cannot run its draws do not use indices
        // left by an earlier one.
        testRan = false;
        // A multisampled depth image needs a shader that reads it as such.
        const bool multisampledDepth = entry.depthTarget != nullptr && entry.depthTarget->multisampling.sampleCount >= 2;
        const ShaderRecord& pass = multisampledDepth ? r.library_->rspVertexTestZMS : r.library_->rspVertexTestZ;
        // A test without draws, shader, buffers or readable depth is skipped. The draws under it
        // are then made from the face indices, as if no test had been asked for.
        if (!canDraw || c.vertexTest.indexCount == 0 || pass.pipeline == nullptr ||
            r.gpu_->outputBuffers[0] == nullptr || r.gpu_->outputBuffers[6] == nullptr ||
            r.gpu_->bufferPairs[11].gpuBuffer == nullptr || entry.depthReadSet == nullptr ||
            entry.readOnlyFramebuffer == nullptr)
            return;
        setDepthState(true);
        // The index buffer is made writable for the dispatch and readable for drawing after it.
        // Without the second barrier the draws could fetch indices before the shader has written
        // them.
        list->barriers(RenderBarrierStage::COMPUTE,
                       RenderBufferBarrier{r.gpu_->outputBuffers[6].get(), RenderBufferAccess::WRITE});
        list->setPipeline(pass.pipeline.get());
        list->setComputePipelineLayout(pass.pipelineLayout.get());
        list->setComputePushConstants(0, &c.vertexTest, 0, sizeof(c.vertexTest));
        list->setComputeDescriptorSet(r.vertexTestSet_->descriptorSet.get(), 0);
        list->setComputeDescriptorSet(entry.depthReadSet->descriptorSet.get(), 1);
        list->dispatch(1, 1, 1);
        list->barriers(RenderBarrierStage::GRAPHICS,
                       RenderBufferBarrier{r.gpu_->outputBuffers[6].get(), RenderBufferAccess::READ});
        // The graphics state is bound again before the next draw.
        layoutBound = false;
        // The compute pipeline has replaced the graphics one, so forgetting these values forces
        // the next draw to set its pipeline and scissor again.
        boundPipeline = nullptr;
        boundScissor = {-1, -1, -1, -1};
        testRan = true;
    }

    // A raster draw: state bound as it changes, the push constants, the draw and
    // its noise-dither overlays.
    void draw(const DrawCommand& c, std::uint32_t index) {
        const bool raster = c.type == DrawCommandType::RSPTriangles || c.type == DrawCommandType::RDPTriangles ||
                            c.type == DrawCommandType::Rectangle;
        // Commands of type None end here too. A missing pipeline drops that one draw and recording
        // goes on.
        if (!raster || !canDraw || c.pipeline == nullptr || c.triangleCount == 0) return;
        // A copy's scissor may reach a column past the image: it keeps to the target.
        std::array<std::int32_t, 4> scissor = c.scissor;
        if (sized != nullptr) {
            scissor[2] = std::min(scissor[2], std::int32_t(sized->width));
            scissor[3] = std::min(scissor[3], std::int32_t(sized->height));
        }
        if (emptyScissor(scissor)) return;
        // Rectangles draw from the raster vertex streams as RDP triangles do.
        const DrawCommandType kind =
            c.type == DrawCommandType::RSPTriangles ? DrawCommandType::RSPTriangles : DrawCommandType::RDPTriangles;
        // Without its input buffers a draw is dropped before any state changes.
        if (kind == DrawCommandType::RSPTriangles && (r.gpu_->outputBuffers[0] == nullptr ||
                                                      r.gpu_->bufferPairs[11].gpuBuffer == nullptr))
            return;
        if (kind != DrawCommandType::RSPTriangles && r.gpu_->bufferPairs[27].gpuBuffer == nullptr) return;
        if (!layoutBound) bindLayout();
        // Decal draws read the depth image; draws that update depth write it.
        const std::uint32_t L = c.description.omL;
        // Draws that neither read nor write depth leave the state as it is, which saves a barrier
        // and a framebuffer switch.
        if (((L >> 10) & 3) == 3 && (L & 0x10) != 0)
            setDepthState(true);
        else if ((L & 0x20) != 0)
            setDepthState(false);
        const bool testIndices = kind == DrawCommandType::RSPTriangles && (c.flags & 1) != 0 && testRan;
        // RSP draws also rebind when they switch between test and face indices, because the two
        // lie in different buffers.
        if (boundKind != kind || (kind == DrawCommandType::RSPTriangles && boundTestIndices != testIndices))
            bindStreams(kind, testIndices);
        // The normal start of a tested draw counts within the test's output and would select other
        // triangles in the face indices, so the saved face start replaces it.
        const std::uint32_t start = kind == DrawCommandType::RSPTriangles && (c.flags & 1) != 0 && !testRan
                                        ? c.faceStart : c.start;
        // The tiles' texture indices are slots of this batch, so the matching texture and TMEM
        // sets have to be bound together.
        const std::uint32_t batch = index < r.commandBatch_.size() ? r.commandBatch_[index] : 0u;
        if (batch != boundBatch && batch < r.textureSets_.size()) {
            list->setGraphicsDescriptorSet(r.textureSets_[batch]->descriptorSet.get(), 1);
            list->setGraphicsDescriptorSet(r.tmemSets_[batch]->descriptorSet.get(), 2);
            boundBatch = batch;
        }
        if (scissor != boundScissor) {
            list->setScissors(RenderRect{scissor[0], scissor[1], scissor[2], scissor[3]});
            boundScissor = scissor;
        }
        if (c.pipeline != boundPipeline) {
            list->setPipeline(c.pipeline);
            boundPipeline = c.pipeline;
        }
        // The layout has to match the push constants of the shaders: one index and three words,
        // then the scale and the offset. The command's index selects its render indices there.
        struct {
            std::uint32_t renderIndex, padding[3];
            float screenScale[2], screenOffset[2];
        } constants{index, {0, 0, 0}, {c.screenScale[0], c.screenScale[1]}, {c.screenOffset[0], c.screenOffset[1]}};
        constants.padding[RasterPushBits::FillWordIndex] = c.fillWord;
        constants.padding[RasterPushBits::FillSizeIndex] = c.fillSize;
        constants.padding[RasterPushBits::FieldLinesIndex] = c.fieldLines;
        // RDP triangles alone ask for edge coverage; the bit shares its word with the field value,
        // so it is added with an or.
        if (c.type == DrawCommandType::RDPTriangles)
            constants.padding[RasterPushBits::FieldLinesIndex] |= RasterPushBits::EdgeCoverage;
        if (c.type == DrawCommandType::Rectangle) {
            // Rectangle corners are the unit square in clip space, which the
            // preparation scales and offsets; the vertex stage first maps native
            // pixels to clip space, so the same placement is folded into the
            // constants: x' = ((t + 1) / 2) * res keeps ndc = t * scale + offset.
            // The half-pixel offset puts pixel centres on the texel coordinates the
            // RDP steps to, where interpolation error can floor them to the texel
            // before; a 64th of a pixel less keeps them just inside.
            const float hx = c.screenScale[0] * entry.params[0] / 2.0f;
            // Negative because the vertex stage also flips y; subtracting it from the offset below
            // cancels it the same way.
            const float hy = -c.screenScale[1] * entry.params[1] / 2.0f;
            constants.screenScale[0] = hx;
            constants.screenScale[1] = hy;
            // pixelOffset is half a pixel, so a 32nd of it is the 64th of a pixel described above.
            constants.screenOffset[0] = c.screenOffset[0] - entry.pixelOffset[0] / 32.0f + hx;
            constants.screenOffset[1] = c.screenOffset[1] - entry.pixelOffset[1] / 32.0f - hy;
        }
        list->setGraphicsPushConstants(0, &constants);
        // Shared by the main draw and its overlays, so they cover the same pixels with the same
        // constants.
        auto drawOnce = [&] {
            if (kind == DrawCommandType::RSPTriangles)
                list->drawIndexedInstanced(3 * c.triangleCount, 1, start, 0, 0);
            else
                list->drawInstanced(3 * c.triangleCount, 1, c.start, 0);
        };
        drawOnce();
        // Noise dither after the call: overlay C alone, or A (adds) then B (subtracts).
        if ((c.flags & 2) != 0) {
            const std::array<RenderPipeline*, 2> passes =
                (c.flags & 4) != 0 ? std::array<RenderPipeline*, 2>{r.uber_->overlays[2], nullptr}
                                   : std::array<RenderPipeline*, 2>{r.uber_->overlays[0], r.uber_->overlays[1]};
            for (RenderPipeline* overlay : passes) {
                // A pass without a pipeline is left out; the overlay C case fills its second place
                // with null for this reason.
                if (overlay == nullptr) continue;
                list->setPipeline(overlay);
                // Recorded so that the next draw notices its own pipeline is no longer bound.
                boundPipeline = overlay;
                drawOnce();
            }
        }
    }
};

// The dummy images are zeroed once, so that a dummy read by mistake is at least deterministic.
void FramebufferRenderer::uploadDummies(RenderCommandList* list) {
    if (colorDummy_ != nullptr && !dummiesReady_) {
        // The multisampled depth dummy is cleared through its framebuffer, which changes the bound
        // framebuffer. The caller therefore has to bind its own afterwards.
        if (depthDummyFramebuffer_ != nullptr) {
            list->barriers(RenderBarrierStage::GRAPHICS,
                           RenderTextureBarrier{depthDummy_.get(), RenderTextureLayout::DEPTH_WRITE});
            list->setFramebuffer(depthDummyFramebuffer_.get());
            list->clearDepthStencil(true, false, 0.0f, 0);
            list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE,
                           RenderTextureBarrier{depthDummy_.get(), RenderTextureLayout::DEPTH_READ});
        }
        for (RenderTexture* t : {colorDummy_.get(), depthDummy_.get()}) {
            // Already cleared above, so it must not take the copy path.
            if (t == depthDummy_.get() && depthDummyFramebuffer_ != nullptr) continue;
            const RenderFormat format = t == colorDummy_.get() ? RenderFormat::R8G8B8A8_UNORM : RenderFormat::R32_FLOAT;
            list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier{t, RenderTextureLayout::COPY_DEST});
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(t),
                                    RenderTextureCopyLocation::PlacedFootprint(dummyBuffer_.get(), format, 4, 4, 1, 64));
            list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE,
                           RenderTextureBarrier{t, RenderTextureLayout::SHADER_READ});
        }
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier{tmemDummy_.get(), RenderTextureLayout::COPY_DEST});
        // The image is 4096 single-byte texels, exactly the size of the zeroed buffer.
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(tmemDummy_.get()),
                                RenderTextureCopyLocation::PlacedFootprint(dummyBuffer_.get(), RenderFormat::R8_UINT,
                                                                           4096, 1, 1, 4096));
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE,
                       RenderTextureBarrier{tmemDummy_.get(), RenderTextureLayout::SHADER_READ});
        dummiesReady_ = true;
    }
}

// Records one entry into the worker's command list. The entry has to be prepared and uploaded
// first; without the upload a pair can still clear its targets but not draw.
void FramebufferRenderer::recordFramebuffer(RenderWorker* worker, std::uint32_t entryIndex) {
    FramebufferEntry& entry = framebufferEntries[entryIndex];
    RenderCommandList* list = worker->commandList.get();
    // Comes before the entry's framebuffer is set, because clearing the depth dummy binds another
    // one.
    uploadDummies(list);
    RenderTextureBarrier barriers[2];
    std::uint32_t count = 0;
    if (entry.colorTarget != nullptr) barriers[count++] = {entry.colorTarget->texture.get(), RenderTextureLayout::COLOR_WRITE};
    if (entry.depthTarget != nullptr) barriers[count++] = {entry.depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, count);
    // Bound after the barriers, once both targets are in writable layouts. This matches the
    // recorder's starting state, in which depth is not being read.
    list->setFramebuffer(entry.framebuffer);
    const RenderTarget* sized = entry.colorTarget != nullptr ? entry.colorTarget : entry.depthTarget;
    // Draws need a colour target, so a pair with depth alone records its fills and nothing else.
    const bool canDraw = entry.colorTarget != nullptr && commonSet_ != nullptr && uber_ != nullptr &&
                         uber_->layout != nullptr && gpu_ != nullptr && entry.framebufferSet != nullptr;
    EntryRecorder recorder{*this, entry, list, entryIndex, sized, canDraw};
    for (std::uint32_t run : entry.commandRuns) {
        for (std::uint32_t index : entry.commandLists[run]) {
            // The command list does not grow during recording, so this reference stays valid.
            // Commands run in the order of the original calls, which blending, depth and vertex
            // tests depend on.
            const DrawCommand& c = drawCommands[index];
            if (c.type == DrawCommandType::Fill)
                recorder.fill(c);
            else if (c.type == DrawCommandType::VertexTest)
                recorder.vertexTest(c);
            else
                recorder.draw(c, index);
        }
    }
    // The pair ends with its depth target writable, as the caller expects.
    recorder.setDepthState(false);
    // Set whether or not a command drew anything.
    if (entry.colorTarget != nullptr) entry.colorTarget->dirty = true;
    if (entry.depthTarget != nullptr) entry.depthTarget->dirty = true;
}

} // namespace Lumra
