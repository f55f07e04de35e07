/*
 * Owns the textures a frame is drawn into, together with the views, descriptor sets and
 * framebuffers built on them, and records the clears, copies, resolves and downsampling between
 * them. Drawing into a target marks it dirty, and a resolve does work only while that mark is set.
 * Helper objects are created on first use and live until releaseTextures, which runs whenever the
 * main texture is replaced. Two managers look up targets and framebuffers by the hash of a key;
 * framebuffer entries must be removed when one of their targets changes its texture.
 */
#include "gpu/render_target.h"

#include "raster_pipeline.h"
#include "shader_library.h"
#include "workers/render_worker.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Lumra {

using namespace tavel;

namespace {

// Recording allocates nothing after a thread's first use.
std::vector<RenderTextureBarrier>& textureBarriers() {
    // One list per thread, emptied on each call. A second call before the first list is submitted
    // would wipe it, so callers run their setup and nested resolves first.
    thread_local std::vector<RenderTextureBarrier> barriers;
    barriers.clear();
    return barriers;
}

void submitBarriers(RenderCommandList* list, RenderBarrierStages stages, const std::vector<RenderTextureBarrier>& b) {
    list->barriers(stages, nullptr, 0, b.data(), uint32_t(b.size()));
}

// Halves away from zero.
int64_t nearest(double v) { return int64_t(std::llround(v)); }

// Values below 2, negative ones included, become 1, which keeps a texture from having a zero side;
// the upper end stops at 16384.
uint32_t clampScaled(int64_t v) {
    if (v < 2) return 1;
    if (v > 16384) return 16384;
    return uint32_t(v);
}

void setFullScreenPass(RenderCommandList* list, float x, float y, float w, float h) {
    list->setViewports(RenderViewport{x, y, w, h, 0.0f, 1.0f});
    // Rounds outward so that a fractional viewport keeps its border pixels: x 0.5 with width 3
    // gives a scissor from 0 to 4.
    list->setScissors(RenderRect{int32_t(std::floor(x)), int32_t(std::floor(y)), int32_t(std::ceil(x + w)),
                                 int32_t(std::ceil(y + h))});
}

} // namespace

RenderFormat renderTargetColorFormat(bool usesHDR) { return colorBufferFormat(usesHDR); }
RenderFormat renderTargetDepthFormat() { return RenderFormat::D32_FLOAT; }

// Creates no textures. They appear with the first resize or setup call, so texture is null until
// then.
RenderTarget::RenderTarget(uint32_t addressForName, uint32_t usage, const RenderMultisampling& multisampling,
                           bool usesHDR)
    : multisampling(multisampling), addressForName(addressForName), usage(usage), usesHDR(usesHDR) {}

RenderTarget::~RenderTarget() { releaseTextures(); }

// Releases sets, framebuffers and views before the textures they refer to. The stored size and
// scale stay as they are, and the multiplier is zeroed along with the downsampled texture it
// describes.
void RenderTarget::releaseTextures() {
    copyDescriptorSet.reset();
    resolvedDescriptorSet.reset();
    resolveDescriptorSet.reset();
    downsampleDescriptorSet.reset();
    readbackDescriptorSet.reset();
    textureFramebuffer.reset();
    resolvedFramebuffer.reset();
    dummyTexture.reset();
    downsampledTexture.reset();
    downsampledMultiplier = 0;
    textureView.reset();
    resolvedTextureView.reset();
    resolvedTexture.reset();
    texture.reset();
}

// Targets only grow, and each axis keeps its larger value: 320x240 asked for 200x480 becomes
// 320x480. A true result means the texture was replaced and its contents are gone, so framebuffers
// built on it elsewhere must be dropped.
bool RenderTarget::resize(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    if (newWidth <= width && newHeight <= height) return false;
    const uint32_t w = std::max(width, newWidth);
    const uint32_t h = std::max(height, newHeight);
    if (usage == UsageDepth)
        setupDepth(worker, w, h);
    else
        setupColor(worker, w, h);
    return true;
}

// Replaces the main texture and everything derived from it. Size and format are stored before
// creation, so they are set even if the texture comes out null.
void RenderTarget::createMain(uint32_t newWidth, uint32_t newHeight, bool depth) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    // The description keeps a pointer to it, so it has to live until createTexture has returned.
    RenderClearValue clear;
    RenderTextureDesc desc;
    if (depth) {
        format = renderTargetDepthFormat();
        clear.format = format;
        // Matches the value clearDepth uses, as the color below matches clearColor; a clear with a
        // different value would lose the benefit of the optimized one.
        clear.depthStencil = RenderDepthStencilValue{1.0f, 0};
        desc = RenderTextureDesc::DepthTarget(width, height, format, multisampling);
    } else {
        format = renderTargetColorFormat(usesHDR);
        clear.format = format;
        clear.color = RenderColor{0.0f, 0.0f, 0.0f, 1.0f};
        desc = RenderTextureDesc::ColorTarget(width, height, format, multisampling);
    }
    desc.optimizedClearValue = &clear;
    desc.committed = true;
    texture = device_->createTexture(desc);
    if (texture == nullptr) return;
    RenderTextureViewDesc view;
    view.format = format;
    view.dimension = RenderTextureViewDimension::TEXTURE_2D;
    view.mipLevels = 1;
    view.arraySize = 1;
    textureView = texture->createTextureView(view);
    texture->setName(std::string(depth ? "Render Target Depth #" : "Render Target Color #") +
                     std::to_string(addressForName));
    // Counts successful creations only. The framebuffer manager stores this number in an entry to
    // record which texture the entry was built on.
    textureRevision++;
    // Depth targets get no resolved texture even when multisampled, so resolveTarget returns at
    // once for them.
    if (!depth && multisampling.sampleCount >= 2) {
        RenderTextureDesc resolved = RenderTextureDesc::ColorTarget(width, height, format);
        resolvedTexture = device_->createTexture(resolved);
        if (resolvedTexture != nullptr) {
            resolvedTextureView = resolvedTexture->createTextureView(view);
            resolvedTexture->setName("Render Target Color Resolved #" + std::to_string(addressForName));
        }
    }
}

void RenderTarget::setupColor(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    // Taken from the worker, so a target made outside the manager, which sets the device itself,
    // also has one before textures are created.
    device_ = worker->device;
    createMain(newWidth, newHeight, false);
}

void RenderTarget::setupDepth(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    device_ = worker->device;
    createMain(newWidth, newHeight, true);
}

// A color attachment that goes along with the depth texture. It uses the same size and sample
// count, because attachments of one framebuffer have to agree.
void RenderTarget::setupDummy() {
    if (dummyTexture != nullptr) return;
    dummyTexture = device_->createTexture(
        RenderTextureDesc::ColorTarget(width, height, renderTargetColorFormat(usesHDR), multisampling));
    if (dummyTexture != nullptr) dummyTexture->setName("Render Target Dummy");
}

void RenderTarget::setupColorFramebuffer() {
    // Color and depth setup share this one member, so whichever runs first decides the attachments
    // until releaseTextures clears it. A target must therefore be used as one kind only.
    if (textureFramebuffer != nullptr) return;
    const RenderTexture* colors[] = {texture.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 1;
    textureFramebuffer = device_->createFramebuffer(desc);
}

void RenderTarget::setupDepthFramebuffer() {
    if (textureFramebuffer != nullptr) return;
    // Has to come before the attachment list, which takes the dummy's pointer.
    setupDummy();
    const RenderTexture* colors[] = {dummyTexture.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 1;
    desc.depthAttachment = texture.get();
    textureFramebuffer = device_->createFramebuffer(desc);
}

void RenderTarget::setupResolvedFramebuffer() {
    if (resolvedFramebuffer != nullptr) return;
    const RenderTexture* colors[] = {resolvedTexture.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 1;
    resolvedFramebuffer = device_->createFramebuffer(desc);
}

// Leaves the target's framebuffer bound on the command list, so a caller that was drawing
// elsewhere has to set its own again.
void RenderTarget::clearColor(RenderWorker* worker) {
    setupColorFramebuffer();
    RenderCommandList* list = worker->commandList.get();
    list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{texture.get(), RenderTextureLayout::COLOR_WRITE});
    list->setFramebuffer(textureFramebuffer.get());
    list->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    dirty = true;
}

void RenderTarget::clearDepth(RenderWorker* worker) {
    // Also creates the dummy texture, whose pointer the barriers below need.
    setupDepthFramebuffer();
    RenderCommandList* list = worker->commandList.get();
    auto& barriers = textureBarriers();
    barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
    barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    submitBarriers(list, RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(textureFramebuffer.get());
    // Clears depth only and leaves stencil alone, as the depth format has no stencil part.
    list->clearDepthStencil(true, false, 1.0f, 0);
    dirty = true;
}

// Converts between a color and a depth target by drawing one triangle that samples the source. The
// multisampled shader is chosen by the source's sample count, not by the destination's.
void RenderTarget::copyFromTarget(RenderWorker* worker, RenderTarget* source, uint32_t x, uint32_t y,
                                  uint32_t copyWidth, uint32_t copyHeight, const ShaderLibrary* library) {
    const bool multisampledSource = source->multisampling.sampleCount >= 2;
    const ShaderRecord* record = nullptr;
    auto& barriers = textureBarriers();
    // Only a depth source going into a color target takes this branch. All other pairs are handled
    // as color into depth, so callers have to pass two targets of opposite kinds.
    if (format != renderTargetDepthFormat() && source->format == renderTargetDepthFormat()) {
        record = multisampledSource ? &library->renderTargetCopyDepthToColorMS : &library->renderTargetCopyDepthToColor;
        setupColorFramebuffer();
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    } else {
        record = multisampledSource ? &library->renderTargetCopyColorToDepthMS : &library->renderTargetCopyColorToDepth;
        setupDepthFramebuffer();
        barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    // Cached on the source because it binds the source's texture. The source's releaseTextures
    // drops it with that texture, so it cannot point to an old one.
    if (source->copyDescriptorSet == nullptr) {
        source->copyDescriptorSet = std::make_unique<RenderTargetCopyDescriptorSet>(source->device_);
        source->copyDescriptorSet->descriptorSet->setTexture(source->copyDescriptorSet->gInput, source->texture.get(),
                                                             RenderTextureLayout::SHADER_READ,
                                                             source->textureView.get());
    }
    barriers.push_back({source->texture.get(), RenderTextureLayout::SHADER_READ});
    RenderCommandList* list = worker->commandList.get();
    submitBarriers(list, RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(textureFramebuffer.get());
    list->setViewports(RenderViewport{float(x), float(y), float(copyWidth), float(copyHeight), 0.0f, 1.0f});
    // Takes edges and not sizes: x 10 with copyWidth 20 gives left 10 and right 30.
    list->setScissors(RenderRect{int32_t(x), int32_t(y), int32_t(x + copyWidth), int32_t(y + copyHeight)});
    list->setPipeline(record->pipeline.get());
    list->setGraphicsPipelineLayout(record->pipelineLayout.get());
    list->setGraphicsDescriptorSet(source->copyDescriptorSet->descriptorSet.get(), 0);
    const uint32_t hdr = usesHDR ? 1u : 0u;
    list->setGraphicsPushConstants(0, &hdr, 0, sizeof(hdr));
    // No vertex buffer is bound, so the three vertices have to come from the shader itself.
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    dirty = true;
}

// Draws rows held at native size into the scaled target, starting at rowOffset. The read set must
// bind the textures that the barriers here move to SHADER_READ.
void RenderTarget::copyFromTexture(RenderWorker* worker, const NativeTexture& native, uint32_t w, uint32_t h,
                                   uint32_t rowOffset, const ShaderLibrary* library) {
    const bool depth = usage == UsageDepth;
    const ShaderRecord& record = depth ? library->fbChangesDrawDepth : library->fbChangesDrawColor;
    auto& barriers = textureBarriers();
    if (depth) {
        setupDepthFramebuffer();
        barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    } else {
        setupColorFramebuffer();
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    if (native.valueTexture != nullptr) barriers.push_back({native.valueTexture, RenderTextureLayout::SHADER_READ});
    if (native.changedTexture != nullptr) barriers.push_back({native.changedTexture, RenderTextureLayout::SHADER_READ});
    RenderCommandList* list = worker->commandList.get();
    submitBarriers(list, RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(textureFramebuffer.get());
    const float sx = resolutionScale[0];
    const float sy = resolutionScale[1];
    const float fw = float(w), fh = float(h), fr = float(rowOffset);
    // Scales both axes by the smaller factor and centres the picture on the other axis. With scale
    // 4 by 2, w 320, h 10 and rowOffset 20, the viewport starts at x 320, y 40 and measures
    // 640x20, which leaves 320 free on each side of 1280. With 2 by 4 the rows span 80 to 120, and
    // the picture takes 90 to 110. Equal factors give no offset.
    if (sx > sy)
        setFullScreenPass(list, 0.5f * fw * (sx - sy), fr * sy, fw * sy, fh * sy);
    else
        setFullScreenPass(list, 0.0f, fr * sy + 0.5f * fh * (sy - sx), fw * sx, fh * sx);
    list->setPipeline(record.pipeline.get());
    list->setGraphicsPipelineLayout(record.pipelineLayout.get());
    // The shader gets the unscaled size, since it reads the source at native resolution.
    const uint32_t resolution[2] = {w, h};
    list->setGraphicsPushConstants(0, resolution, 0, sizeof(resolution));
    list->setGraphicsDescriptorSet(native.readSet, 0);
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    dirty = true;
}

// Writes to the resolved texture if this target has one, otherwise to its main texture. It records
// no barriers: the caller must already have put the destination in COLOR_WRITE and the texture in
// the set in SHADER_READ.
void RenderTarget::drawShaderResolve(RenderWorker* worker, RenderDescriptorSet* set, uint32_t x, uint32_t y,
                                     uint32_t w, uint32_t h, const ShaderLibrary* library) {
    RenderCommandList* list = worker->commandList.get();
    if (resolvedTexture != nullptr) {
        setupResolvedFramebuffer();
        list->setFramebuffer(resolvedFramebuffer.get());
    } else {
        setupColorFramebuffer();
        list->setFramebuffer(textureFramebuffer.get());
    }
    list->setPipeline(library->textureResolve.pipeline.get());
    list->setGraphicsPipelineLayout(library->textureResolve.pipelineLayout.get());
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->setViewports(RenderViewport{float(x), float(y), float(w), float(h), 0.0f, 1.0f});
    list->setScissors(RenderRect{int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)});
    list->setGraphicsDescriptorSet(set, 0);
    // Repeats the rectangle for the shader, which does not see the viewport.
    const float constants[4] = {float(x), float(y), float(w), float(h)};
    list->setGraphicsPushConstants(0, constants, 0, sizeof(constants));
    list->drawInstanced(3, 1, 0, 0);
}

// Brings the resolved texture up to date with the multisampled one. It costs nothing for
// single-sampled targets, or when nothing was drawn since the last resolve, so callers may call it
// before each read.
void RenderTarget::resolveTarget(RenderWorker* worker, const ShaderLibrary* library) {
    if (!dirty || resolvedTexture == nullptr) return;
    RenderCommandList* list = worker->commandList.get();
    auto& barriers = textureBarriers();
    // The hardware path needs the resolve layouts and the copy stage, while the shader path
    // samples one texture and draws into the other. Each path therefore submits its own barriers.
    if (library->usesHardwareResolve) {
        barriers.push_back({texture.get(), RenderTextureLayout::RESOLVE_SOURCE});
        barriers.push_back({resolvedTexture.get(), RenderTextureLayout::RESOLVE_DEST});
        submitBarriers(list, RenderBarrierStage::COPY, barriers);
        list->resolveTexture(resolvedTexture.get(), texture.get());
    } else {
        barriers.push_back({texture.get(), RenderTextureLayout::SHADER_READ});
        barriers.push_back({resolvedTexture.get(), RenderTextureLayout::COLOR_WRITE});
        submitBarriers(list, RenderBarrierStage::GRAPHICS, barriers);
        if (resolveDescriptorSet == nullptr) {
            resolveDescriptorSet = std::make_unique<RenderTargetResolveDescriptorSet>(device_);
            resolveDescriptorSet->descriptorSet->setTexture(resolveDescriptorSet->gInput, texture.get(),
                                                            RenderTextureLayout::SHADER_READ, textureView.get());
        }
        drawShaderResolve(worker, resolveDescriptorSet->descriptorSet.get(), 0, 0, width, height, library);
    }
    // Cleared only here, and set again by the clears and copies above; code that draws into the
    // texture by other means has to set it itself.
    dirty = false;
}

// Resolves another target's samples into this one. The shader path puts the main texture in
// COLOR_WRITE, but drawShaderResolve prefers a resolved texture, so this target is expected to be
// single-sampled.
void RenderTarget::resolveFromTarget(RenderWorker* worker, RenderTarget* source, const ShaderLibrary* library) {
    // Covers the area both targets have: a 1280x960 source and a 1280x720 destination give
    // 1280x720.
    const uint32_t w = std::min(source->width, width);
    const uint32_t h = std::min(source->height, height);
    RenderCommandList* list = worker->commandList.get();
    auto& barriers = textureBarriers();
    // A resolve limited to a region needs the device's resolve modes as well. Without them the
    // shader does it, even where whole-texture resolves use the hardware.
    if (library->usesHardwareResolve && worker->device->getCapabilities().resolveModes) {
        barriers.push_back({source->texture.get(), RenderTextureLayout::RESOLVE_SOURCE});
        barriers.push_back({texture.get(), RenderTextureLayout::RESOLVE_DEST});
        submitBarriers(list, RenderBarrierStage::COPY, barriers);
        const RenderRect rect{0, 0, int32_t(w), int32_t(h)};
        list->resolveTextureRegion(texture.get(), 0, 0, source->texture.get(), &rect, RenderResolveMode::AVERAGE);
    } else {
        barriers.push_back({source->texture.get(), RenderTextureLayout::SHADER_READ});
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
        submitBarriers(list, RenderBarrierStage::GRAPHICS, barriers);
        if (source->resolveDescriptorSet == nullptr) {
            source->resolveDescriptorSet = std::make_unique<RenderTargetResolveDescriptorSet>(worker->device);
            source->resolveDescriptorSet->descriptorSet->setTexture(source->resolveDescriptorSet->gInput,
                                                                    source->texture.get(),
                                                                    RenderTextureLayout::SHADER_READ,
                                                                    source->textureView.get());
        }
        drawShaderResolve(worker, source->resolveDescriptorSet->descriptorSet.get(), 0, 0, w, h, library);
    }
    // The pixels now have the source's scale and alignment, so readers of this target need the
    // source's values to map them back.
    resolutionScale[0] = source->resolutionScale[0];
    resolutionScale[1] = source->resolutionScale[1];
    downsampleMultiplier = source->downsampleMultiplier;
    misalignX = source->misalignX;
    downsampleMisalignment = source->downsampleMisalignment;
}

// Shrinks the resolved picture by an integer factor with a compute box filter. The resolve comes
// first, because the filter reads the resolved texture when there is one.
void RenderTarget::downsampleTarget(RenderWorker* worker, const ShaderLibrary* library) {
    resolveTarget(worker, library);
    // A multiplier of 0 counts as 1, which also avoids dividing by zero below.
    const uint32_t m = std::max<uint32_t>(downsampleMultiplier, 1);
    // The output size depends on the multiplier, so a change discards the old texture. A change of
    // the target's own size needs no check, since releaseTextures has already dropped it.
    if (downsampledMultiplier != m) {
        downsampledTexture.reset();
        downsampledMultiplier = 0;
    }
    // Rounds down but never to zero: 1280 with m 4 gives 320, and 3 with m 4 gives 1.
    const uint32_t w = width < m ? 1 : width / m;
    const uint32_t h = height < m ? 1 : height / m;
    if (downsampledTexture == nullptr) {
        downsampledTexture = device_->createTexture(
            RenderTextureDesc::Texture2D(w, h, 1, renderTargetColorFormat(usesHDR), RenderTextureFlag::STORAGE));
        if (downsampledTexture != nullptr) downsampledTexture->setName("Render Target Downsampled");
        downsampledMultiplier = m;
    }
    if (downsampleDescriptorSet == nullptr)
        downsampleDescriptorSet = std::make_unique<TextureDownsampleDescriptorSet>(device_);
    // Written on each call, because the set outlives a downsampled texture replaced after a
    // multiplier change.
    downsampleDescriptorSet->descriptorSet->setTexture(downsampleDescriptorSet->gInput, getResolvedTexture(),
                                                       RenderTextureLayout::SHADER_READ);
    downsampleDescriptorSet->descriptorSet->setTexture(downsampleDescriptorSet->gOutput, downsampledTexture.get(),
                                                       RenderTextureLayout::GENERAL);
    const uint32_t constants[6] = {width, height, m, m, downsampleMisalignment, 0};
    RenderCommandList* list = worker->commandList.get();
    auto& barriers = textureBarriers();
    barriers.push_back({getResolvedTexture(), RenderTextureLayout::SHADER_READ});
    barriers.push_back({downsampledTexture.get(), RenderTextureLayout::GENERAL});
    submitBarriers(list, RenderBarrierStage::COMPUTE, barriers);
    list->setPipeline(library->boxFilter.pipeline.get());
    list->setComputePipelineLayout(library->boxFilter.pipelineLayout.get());
    list->setComputePushConstants(0, constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(downsampleDescriptorSet->descriptorSet.get(), 0);
    // Rounds up to groups of 8, so a partial group at the edge is still run: width 320 needs 40
    // groups, 321 needs 41.
    list->dispatch((w + 7) / 8, (h + 7) / 8, 1);
}

// Gives the scaled size and the shift that lines the widened picture up with whole scale steps.
// For 320x240 at 4 by 3 the size is 1280x720. At the vertical scale the width would be 960, so
// each side has 160 extra pixels. 160 leaves 1 when divided by 3, so misalignX is 2, and 162 is a
// multiple of 3.
ScaledSize RenderTarget::computeScaledSize(uint32_t width, uint32_t height, const float scale[2]) {
    ScaledSize size;
    size.width = clampScaled(nearest(double(width) * scale[0]));
    size.height = clampScaled(nearest(double(height) * scale[1]));
    const uint32_t wy = clampScaled(nearest(double(width) * scale[1]));
    const uint32_t d = (size.width > wy ? size.width - wy : wy - size.width) / 2;
    int64_t s = nearest(scale[1]);
    // Keeps the divisor at 1 or more for small scales, where the remainder would otherwise divide
    // by zero.
    if (s < 2) s = 1;
    // The outer remainder turns a full step into 0: with d 0 and s 3 the inner part gives 3, which
    // must count as no shift.
    size.misalignX = uint32_t((s - int64_t(d) % s) % s);
    return size;
}

// Adjusts the horizontal scale so that the scaled width comes out even. Width 321 at scale 1 gives
// 321, which is raised to 322, so the scale becomes 322/321. The vertical scale passes through
// unchanged, and width must not be 0 because it is the divisor.
void RenderTarget::computeEvenScale(uint32_t width, const float scale[2], float out[2]) {
    const uint32_t b = clampScaled(nearest(double(scale[0]) * width));
    out[0] = float(b + (b & 1u)) / float(width);
    out[1] = scale[1];
}

// Hashes the raw bytes of the key, so padding would count too; two equal keys must agree in each
// byte.
uint64_t RenderTargetKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

// Creates the target on first request, without textures, so a caller has to check for those.
// Overrides win unless ignoreOverride is set. Only the hash is compared, not the key. The pointer
// stays valid until destroyAll, as the map stores unique_ptrs and may rehash freely.
RenderTarget* RenderTargetManager::get(const RenderTargetKey& key, bool ignoreOverride) {
    const uint64_t h = key.hash();
    if (!ignoreOverride) {
        auto it = overrides_.find(h);
        if (it != overrides_.end()) return it->second;
    }
    std::unique_ptr<RenderTarget>& slot = targets_[h];
    if (slot == nullptr) {
        slot = std::make_unique<RenderTarget>(key.address, key.usage, multisampling_, usesHDR_);
        slot->device_ = device_;
    }
    return slot.get();
}

void RenderTargetManager::setOverride(const RenderTargetKey& key, RenderTarget* target) {
    // Keeps a plain pointer without ownership. The target has to outlive the override, or
    // removeOverride must be called first.
    overrides_[key.hash()] = target;
}

void RenderTargetManager::removeOverride(const RenderTargetKey& key) { overrides_.erase(key.hash()); }

// Leaves the overrides registered and ends the life of all targets that get created, so
// framebuffers built on them should be dropped before.
void RenderTargetManager::destroyAll() { targets_.clear(); }

// Builds the framebuffers on the first call for a key and afterwards returns them as they are,
// ignoring the targets passed in. After a target's texture is replaced, destroyAllWithRenderTarget
// has to remove its entries. The returned reference holds until its entry is erased.
RenderFramebufferStorage& RenderFramebufferManager::get(const RenderFramebufferKey& key, RenderTarget* colorTarget,
                                                        RenderTarget* depthTarget) {
    const uint64_t h = XXH3_64bits(&key, sizeof(key));
    std::unique_ptr<RenderFramebufferStorage>& slot = entries_[h];
    if (slot == nullptr) slot = std::make_unique<RenderFramebufferStorage>();
    RenderFramebufferStorage& entry = *slot;
    // Two null targets mark an entry as not filled yet, so at least one target must be given for
    // the result to be cached.
    if (entry.colorTarget == nullptr && entry.depthTarget == nullptr) {
        entry.key = key;
        entry.colorTarget = colorTarget;
        entry.depthTarget = depthTarget;
        entry.colorRevision = colorTarget != nullptr ? colorTarget->textureRevision : 0;
        entry.depthRevision = depthTarget != nullptr ? depthTarget->textureRevision : 0;
        const RenderTexture* colors[] = {colorTarget != nullptr ? colorTarget->texture.get() : nullptr};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colorTarget != nullptr ? colors : nullptr;
        desc.colorAttachmentsCount = colorTarget != nullptr ? 1 : 0;
        desc.depthAttachment = depthTarget != nullptr ? depthTarget->texture.get() : nullptr;
        entry.framebuffer = device_->createFramebuffer(desc);
        // The same attachments with depth read-only, for passes that test against depth without
        // writing it. The description is reused, so this has to follow the creation of the
        // writable one.
        if (depthTarget != nullptr) {
            desc.depthAttachmentReadOnly = true;
            entry.readOnlyDepthFramebuffer = device_->createFramebuffer(desc);
        }
    }
    return entry;
}

// Matches the target as color or depth by pointer only and never reads from it. Erasing returns
// the next iterator, so the loop advances by itself only when the entry is kept.
void RenderFramebufferManager::destroyAllWithRenderTarget(const RenderTarget* target) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second->colorTarget == target || it->second->depthTarget == target)
            it = entries_.erase(it);
        else
            ++it;
    }
}

} // namespace Lumra
