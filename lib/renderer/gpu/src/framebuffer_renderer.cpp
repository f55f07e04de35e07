#include "gpu/framebuffer_renderer.h"

#include "lumra/common/conversions.h"
#include "raster_shader_uber.h"
#include "workers/render_worker.h"

#include <cmath>

namespace Lumra {

using namespace tavel;

namespace {

bool isOrigin(std::uint16_t o) { return o <= 2047; }

float viewportAnchor(std::uint16_t origin, std::int32_t nativeWidth, float weight) {
    if (!isOrigin(origin)) return float(nativeWidth) * 0.5f;
    return float(nativeWidth * std::int32_t(origin) / 1024) * weight + (1.0f - weight) * (float(nativeWidth) / 2.0f);
}

float scissorAnchor(std::uint16_t origin, std::int32_t nativeWidth, float weight) {
    if (!isOrigin(origin)) return float(nativeWidth / 2);
    return float(std::lroundf(float(nativeWidth * std::int32_t(origin) / 1024) * weight +
                              (1.0f - weight) * (float(nativeWidth) / 2.0f)));
}

bool emptyScissor(const std::array<std::int32_t, 4>& s) { return s[0] >= s[2] || s[1] >= s[3]; }

} // namespace

std::array<std::int32_t, 4> fixedRectToScissor(const FixedRect& rect, const float scale[2], std::int32_t nativeWidth,
                                               float factor, float originWeight, std::int32_t offset,
                                               std::uint16_t leftOrigin, std::uint16_t rightOrigin) {
    if (rect.isNull()) return {0, 0, 0, 0};
    const float left = float(rect.left(true)), top = float(rect.top(true));
    const float right = float(rect.right(true)), bottom = float(rect.bottom(true));
    const float al = scissorAnchor(leftOrigin, nativeWidth, originWeight);
    const float ar = scissorAnchor(rightOrigin, nativeWidth, originWeight);
    std::int32_t l = std::int32_t(std::floor(((left - al) * factor + al) * scale[0]));
    std::int32_t r = std::int32_t(std::ceil(((right - ar) * factor + ar) * scale[0]));
    const std::int32_t t = std::int32_t(std::lroundf(top * scale[1]));
    const std::int32_t b = std::int32_t(std::lroundf(bottom * scale[1]));
    const std::int32_t step = std::int32_t(std::lroundf(scale[1]));
    if (isOrigin(leftOrigin) && step != 0) l -= (l % step) + offset;
    if (isOrigin(rightOrigin) && step != 0) r -= (r % step) + offset;
    return {l, t, r, b};
}

RenderViewport fixedRectToViewport(const FixedRect& rect, const float scale[2], std::int32_t nativeWidth, float factor,
                                   float originWeight, float offset, std::uint16_t leftOrigin,
                                   std::uint16_t rightOrigin) {
    if (rect.isNull()) return RenderViewport{0, 0, 0, 0, 0, 1};
    const float left = float(rect.left(true)), top = float(rect.top(true));
    const float right = float(rect.right(true)), bottom = float(rect.bottom(true));
    const float al = viewportAnchor(leftOrigin, nativeWidth, originWeight);
    const float ar = viewportAnchor(rightOrigin, nativeWidth, originWeight);
    float x = std::round(((left - al) * factor + al) * scale[0]);
    float x2 = std::round(((right - ar) * factor + ar) * scale[0]);
    if (isOrigin(leftOrigin)) x -= std::fmod(x, scale[1]) + offset;
    if (isOrigin(rightOrigin)) x2 -= std::fmod(x2, scale[1]) + offset;
    const float y = std::round(top * scale[1]), y2 = std::round(bottom * scale[1]);
    return RenderViewport{x, y, x2 - x, y2 - y, 0.0f, 1.0f};
}

std::array<std::int32_t, 4> clampScissorToViewport(const std::array<std::int32_t, 4>& s, const RenderViewport& v) {
    return {std::max(s[0], std::int32_t(std::floor(v.x))), std::max(s[1], std::int32_t(std::floor(v.y))),
            std::min(s[2], std::int32_t(std::ceil(v.x + v.width))), std::min(s[3], std::int32_t(std::ceil(v.y + v.height)))};
}

RasterUberPipelines uberPipelinesOf(const RasterShaderUber& uber) {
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

void FramebufferRenderer::resetFramebuffers() {
    drawCommands.clear();
    renderIndices.clear();
    framebufferEntryCount = 0;
}

void FramebufferRenderer::addFramebuffer(const FramebufferPairInputs& in) {
    if (framebufferEntryCount >= framebufferEntries.size()) framebufferEntries.emplace_back();
    FramebufferEntry& entry = framebufferEntries[framebufferEntryCount++];
    const float* scale = in.scale;
    entry.params[0] = float(in.targetWidth) / scale[0];
    entry.params[1] = float(in.targetHeight) / scale[1];
    entry.params[2] = scale[0];
    entry.params[3] = scale[1];
    entry.params[4] = in.misalignment;
    entry.colorTarget = in.colorTarget;
    entry.depthTarget = in.depthTarget;
    entry.framebuffer = in.framebuffer;
    entry.commandLists.clear();
    entry.commandRuns.clear();
    entry.viewport = RenderViewport{0.0f, 0.0f, float(in.targetWidth), float(in.targetHeight), 0.0f, 1.0f};

    const Workload& w = *in.workload;
    const FramebufferPair& pair = w.framebufferPairs[in.pairIndex];
    const DrawData& d = w.drawData;
    const float W = scale[0] * float(in.nativeWidth);
    const float H = float(in.targetHeight);
    const float Nx = W / 2.0f, Ny = H / 2.0f;
    const float B = W / 2.0f - 0.5f * scale[1] * float(in.nativeWidth);
    const float P[2] = {1.0f / W, -1.0f / H};
    const float R = scale[1] / scale[0];
    const float O = in.originWeight;
    float l = 1.0f;
    {
        const float aw = float(pair.scissorArea.width(false, true)), ah = float(pair.scissorArea.height(false, true));
        if (ah > 0.0f && std::fabs(aw / ah / in.nativeAspect - 1.0f) < 0.1f) l = in.nativeAspect / in.targetAspect;
    }
    const std::int32_t misalign = std::int32_t(in.misalignment);
    auto spansArea = [&](const FixedRect& r) {
        return r.ulx <= pair.scissorArea.ulx && r.lrx >= pair.scissorArea.lrx;
    };

    std::vector<std::uint32_t> indices;
    // Index of the open vertex-test command (the list may move as it grows).
    std::int64_t vertexTest = -1;
    std::uint32_t testIndex = 0;
    std::uint32_t prepared = 0;
    for (std::uint32_t pi = 0; pi < pair.projectionCount && prepared < in.budget; pi++) {
        const Projection& p = pair.projections[pi];
        if (p.scissorRect.isNull()) continue;
        float screenScale[2] = {1.0f, 1.0f};
        float screenOffset[2] = {P[0], P[1]};
        float k = l;
        RenderViewport projectionViewport{};
        const bool rsp = p.type == 1 || p.type == 2;
        if (rsp) {
            const std::uint32_t t = p.transformsIndex;
            const RSPViewport& vp = d.viewports[t];
            const ClipRatio& cr = d.clipRatios[t];
            const std::uint16_t o = d.viewportOrigins[t];
            auto corner = [](float translate, float ratio, float s) { return std::int32_t(std::lroundf((translate - ratio * s) * 4.0f)); };
            std::int32_t x0 = corner(vp.translate[0], cr.v[0], vp.scale[0]), y0 = corner(vp.translate[1], cr.v[1], vp.scale[1]);
            std::int32_t x1 = corner(vp.translate[0], cr.v[2], vp.scale[0]), y1 = corner(vp.translate[1], cr.v[3], vp.scale[1]);
            const FixedRect V(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
            const FixedRect Y = V.intersection(p.scissorRect);
            const bool covers = !Y.isEmpty() && Y.ulx <= pair.scissorArea.ulx && Y.lrx >= pair.scissorArea.lrx;
            if (!Y.isEmpty() && covers && o == 2048 && Y.width(true, true) > Y.height(true, true)) {
                k = 1.0f;
            } else {
                k = l;
                screenScale[0] = R;
                if (o <= 2047)
                    screenOffset[0] = (float(o) * B * O / 512.0f + (1.0f - O) * B - B) / Nx + 1.0f / W;
            }
            projectionViewport = fixedRectToViewport(V, scale, in.nativeWidth, k, O, 0.0f, o, o);
        }
        for (std::uint32_t ci = 0; ci < p.drawCallCount && prepared < in.budget; ci++) {
            const DrawCall& call = p.drawCalls[ci];
            renderIndices.push_back({call.index, call.faceIndicesStart, call.tileIndex, call.tileCount,
                                     call.highlightColor});
            DrawCommand c;
            const std::uint32_t L = call.otherModeLow(), Hm = call.otherModeHigh();
            const std::uint32_t cycle = (Hm >> 20) & 3;
            if (cycle != 3) {
                if (call.vertexTest == 2) {
                    c.type = DrawCommandType::None;
                    vertexTest = -1;
                } else if (call.vertexTest == 1) {
                    c.type = DrawCommandType::VertexTest;
                    c.vertexTest.resolutionScale[0] = scale[0];
                    c.vertexTest.resolutionScale[1] = scale[1];
                    c.vertexTest.vertexIndex = call.vertexTestIndex;
                    c.vertexTest.srcIndexStart = call.faceIndicesStart + 3;
                    c.vertexTest.dstIndexStart = testIndex;
                    c.vertexTest.indexCount = 0;
                } else {
                    c.description = call.shaderDescription;
                    c.triangleCount = call.triangleCount;
                    RasterShader* special =
                        (!in.ubershadersOnly && in.shaderCache != nullptr) ? in.shaderCache->getGPUShader(c.description)
                                                                           : nullptr;
                    if (special != nullptr && special->pipeline() != nullptr) {
                        c.pipeline = special->pipeline();
                    } else if (in.uber != nullptr) {
                        const bool notCopy = cycle != 2;
                        c.pipeline = in.uber->getPipeline(notCopy && (L & 0x10) && ((L >> 10) & 3) != 3,
                                                          notCopy && (L & 0x20), (L & 0x100) != 0);
                    }
                    if (vertexTest >= 0) c.flags |= 1;
                    float factor = l;
                    std::int32_t scissorOffset = 0;
                    if (rsp) {
                        c.type = DrawCommandType::RSPTriangles;
                        c.start = vertexTest >= 0 ? testIndex : call.faceIndicesStart;
                        factor = k;
                    } else if (p.type == 3) {
                        c.type = DrawCommandType::Rectangle;
                        c.start = call.triangleStart;
                        const bool full = call.rectLeftOrigin == 2048 && call.rectRightOrigin == 2048 && spansArea(call.rect);
                        bool samplesFramebuffer = false;
                        for (std::uint32_t t = 0; t < call.tileCount; t++) {
                            const std::uint32_t ti = call.tileIndex + t;
                            if (ti < d.callTiles.size() && d.callTiles[ti].fromFramebuffer) samplesFramebuffer = true;
                        }
                        const std::uint8_t m = call.rectCorrection;
                        const bool corrected = (full || samplesFramebuffer) ? m == 2 : m != 1;
                        factor = corrected ? l : 1.0f;
                        const float offset = corrected ? in.misalignment : 0.0f;
                        const RenderViewport rv = fixedRectToViewport(call.rect, scale, in.nativeWidth, factor, O,
                                                                      offset, call.rectLeftOrigin, call.rectRightOrigin);
                        c.screenScale[0] = rv.width / W;
                        c.screenScale[1] = rv.height / H;
                        c.screenOffset[0] = (rv.x + rv.width / 2.0f - Nx) / Nx + P[0];
                        c.screenOffset[1] = (Ny - rv.y - rv.height / 2.0f) / Ny + P[1];
                        if (in.ditherNoise) {
                            if (((Hm >> 6) & 3) == 2 && !(L & 0x10) && !(L & 0x20)) c.flags |= 2;
                            if (in.ditherNoiseOverlayC) c.flags |= 4;
                        }
                        scissorOffset = std::int32_t(offset);
                    } else {
                        c.type = DrawCommandType::RDPTriangles;
                        c.start = call.triangleStart;
                    }
                    if (c.type != DrawCommandType::Rectangle) {
                        c.screenScale[0] = screenScale[0];
                        c.screenScale[1] = screenScale[1];
                        c.screenOffset[0] = screenOffset[0];
                        c.screenOffset[1] = screenOffset[1];
                    }
                    c.scissor = fixedRectToScissor(call.scissor, scale, in.nativeWidth, factor, O, scissorOffset,
                                                   call.scissorLeftOrigin, call.scissorRightOrigin);
                    if (rsp) {
                        c.scissor = clampScissorToViewport(c.scissor, projectionViewport);
                        if (c.flags & 1) {
                            drawCommands[std::size_t(vertexTest)].vertexTest.indexCount += 3 * call.triangleCount;
                            testIndex += 3 * call.triangleCount;
                        }
                    }
                }
            } else {
                c.type = DrawCommandType::Fill;
                if (call.highlightColor != 0) {
                    const float4 v = rgba8ToFloat4(call.highlightColor);
                    c.fillColor = {v.x, v.y, v.z, v.w};
                } else if (in.colorTarget != nullptr) {
                    const float4 v = pair.colorSize == 3 ? rgba8ToFloat4(call.fillColor)
                                                         : rgba5551ToFloat4(std::uint16_t(call.fillColor & 0xFFFF));
                    c.fillColor = {v.x, v.y, v.z, v.w};
                } else {
                    c.fillDepth = depthToFloat(std::uint16_t(call.fillColor & 0xFFFF));
                }
                const bool full = spansArea(call.rect);
                c.fillRect = fixedRectToScissor(call.rect, scale, in.nativeWidth, full ? 1.0f : l, O,
                                                full ? 0 : misalign, call.rectLeftOrigin, call.rectRightOrigin);
            }
            const std::uint32_t index = std::uint32_t(drawCommands.size());
            indices.push_back(index);
            drawCommands.push_back(c);
            if (c.type == DrawCommandType::VertexTest) vertexTest = std::int64_t(index);
            prepared++;
        }
    }
    if (!indices.empty()) {
        entry.commandRuns.push_back(std::uint32_t(entry.commandLists.size()));
        entry.commandLists.push_back(std::move(indices));
    }
}

void FramebufferRenderer::recordFramebuffer(RenderWorker* worker, std::uint32_t entryIndex) {
    FramebufferEntry& entry = framebufferEntries[entryIndex];
    RenderCommandList* list = worker->commandList.get();
    RenderTextureBarrier barriers[2];
    std::uint32_t count = 0;
    if (entry.colorTarget != nullptr) barriers[count++] = {entry.colorTarget->texture.get(), RenderTextureLayout::COLOR_WRITE};
    if (entry.depthTarget != nullptr) barriers[count++] = {entry.depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, count);
    list->setFramebuffer(entry.framebuffer);
    const RenderTarget* sized = entry.colorTarget != nullptr ? entry.colorTarget : entry.depthTarget;
    for (std::uint32_t run : entry.commandRuns) {
        for (std::uint32_t index : entry.commandLists[run]) {
            const DrawCommand& c = drawCommands[index];
            if (c.type != DrawCommandType::Fill) continue;
            if (emptyScissor(c.fillRect)) continue;
            const bool whole = sized != nullptr && c.fillRect[0] == 0 && c.fillRect[1] == 0 &&
                               c.fillRect[2] == std::int32_t(sized->width) && c.fillRect[3] == std::int32_t(sized->height);
            const RenderRect rect{c.fillRect[0], c.fillRect[1], c.fillRect[2], c.fillRect[3]};
            if (entry.colorTarget != nullptr)
                list->clearColor(0, RenderColor{c.fillColor[0], c.fillColor[1], c.fillColor[2], c.fillColor[3]},
                                 whole ? nullptr : &rect, whole ? 0 : 1);
            else
                list->clearDepthStencil(true, false, c.fillDepth, 0, whole ? nullptr : &rect, whole ? 0 : 1);
        }
    }
    if (entry.colorTarget != nullptr) entry.colorTarget->dirty = true;
    if (entry.depthTarget != nullptr) entry.depthTarget->dirty = true;
}

} // namespace Lumra
