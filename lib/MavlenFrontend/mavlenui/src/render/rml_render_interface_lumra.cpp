/*
 * Records the UI library's geometry on the CPU during a frame and turns it into GPU draws when the
 * frame ends. Between start and end, RenderGeometry appends transformed vertices, bounds and state
 * to frame_. Then end either draws them straight into the caller's framebuffer, or compares them
 * with last_, redraws the changed rectangle of a kept UI picture and copies or composites that
 * picture over the game. Texture uploads run on a separate copy queue and are waited for at once.
 * The outer class forwards to the implementation and does nothing until init has made one.
 */
#include "mavlenui/rml_render_interface_lumra.h"

#include "rml_ui_colour_ps.h"
#include "rml_ui_composite_ps.h"
#include "rml_ui_ps.h"
#include "rml_ui_vs.h"
#include "textures/texture.h"
#include "textures/texture_cache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

namespace mavlenui {

using namespace tavel;

namespace {

// The offsets must match UiVertex: 16 bytes of position, 4 of colour, 8 of texture coordinates and
// a 4-byte float at 28 make 32 bytes a vertex. The last float is 1 for textured geometry and 0 for
// untextured, which lets both kinds share a draw.
const RenderInputSlot kVertexSlot = {0, sizeof(UiVertex), RenderInputSlotClassification::PER_VERTEX_DATA};
const RenderInputElement kVertexElements[] = {
    {"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"COLOR", 0, 1, RenderFormat::R8G8B8A8_UNORM, 0, 16},
    {"TEXCOORD", 0, 2, RenderFormat::R32G32_FLOAT, 0, 20},
    {"TEXCOORD", 1, 3, RenderFormat::R32_FLOAT, 0, 28},
};

// The projection only: the geometry's translation and transform are applied
// on the CPU, so that geometry under different transforms shares a draw.
struct PushConstants {
    float matrix[16];
};
// Both users copy sizeof(matrix) bytes out of an Rml matrix, and the pipeline layout declares a
// range of this size, so the struct must stay 16 packed floats.
static_assert(sizeof(PushConstants) == 64);

} // namespace

// Rounds a row of 4-byte pixels up to a multiple of 256 bytes. A width of 100 needs 400 bytes and
// gets (400 + 255) / 256 = 2 blocks, so 512; a width of 64 is exactly 256 and stays so.
uint32_t calculate_texture_row_pitch(uint32_t width) { return (width * 4 + 255) / 256 * 256; }

RmlRenderInterface_Lumra_impl::RmlRenderInterface_Lumra_impl(RenderInterface* renderInterface, RenderDevice* device)
    : interface_(renderInterface), device_(device) {
    // Eight samples when the device has them: the UI is drawn into a multisampled
    // target, resolved and composited over the caller's framebuffer.
    const RenderSampleCounts counts = device_->getSampleCountsSupported(TargetFormat);
    sampleCount_ = (counts & RenderSampleCount::COUNT_8) ? 8 : 1;
    // The override is tested as a bit of the supported mask, so an unsupported count is ignored,
    // and 0 or 1 leaves the choice above as it is. It is read once here: the pipelines and the UI
    // picture are built for sampleCount_, so a later change does not reach an object that already
    // exists.
    if (sampleCountOverride() > 1 && (counts & sampleCountOverride()))
        sampleCount_ = sampleCountOverride();

    // Starting sizes only: drawItems calls grow before writing, which replaces a buffer that is
    // too small.
    vertices_.capacity = InitialVertexCapacity;
    vertices_.usage = RenderBufferFlag::VERTEX;
    vertices_.buffer = device_->createBuffer(RenderBufferDesc::UploadBuffer(vertices_.capacity, vertices_.usage));
    indices_.capacity = InitialIndexCapacity;
    indices_.usage = RenderBufferFlag::INDEX;
    indices_.buffer = device_->createBuffer(RenderBufferDesc::UploadBuffer(indices_.capacity, indices_.usage));

    RenderSamplerDesc samplerDesc;
    samplerDesc.minFilter = RenderFilter::LINEAR;
    samplerDesc.magFilter = RenderFilter::LINEAR;
    samplerDesc.mipmapMode = RenderMipmapMode::LINEAR;
    // With clamped addressing the border colour below is not used, and the anisotropy limit has no
    // effect while anisotropy is off.
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = RenderTextureAddressMode::CLAMP;
    samplerDesc.mipLODBias = -0.5f;
    samplerDesc.anisotropyEnabled = false;
    samplerDesc.maxAnisotropy = 16;
    samplerDesc.comparisonEnabled = false;
    samplerDesc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    samplerDesc.minLOD = 0.0f;
    samplerDesc.maxLOD = std::numeric_limits<float>::max();
    sampler_ = device_->createSampler(samplerDesc);

    // Only SPIR-V is compiled here (no DXIL compiler on this platform).
    const RenderShaderFormat format = interface_->getCapabilities().shaderFormat;
    assert(format == RenderShaderFormat::SPIRV);
    vertexShader_ = device_->createShader(rmlUiVSSPIRV, sizeof(rmlUiVSSPIRV), "VSMain", format);
    pixelShader_ = device_->createShader(rmlUiPSSPIRV, sizeof(rmlUiPSSPIRV), "PSMain", format);
    colourShader_ = device_->createShader(rmlUiColourPSSPIRV, sizeof(rmlUiColourPSSPIRV), "PSColour", format);
    compositeShader_ = device_->createShader(rmlUiCompositePSSPIRV, sizeof(rmlUiCompositePSSPIRV), "PSComposite", format);

    // The order of the addDescriptorSet calls below fixes the numbers used when drawing: set 0 is
    // the sampler, set 1 the texture. The sampler is built into the set layout as immutable, so it
    // has to exist before this point.
    samplerSetBuilder_.begin();
    samplerSetBuilder_.addImmutableSampler(1, sampler_.get());
    samplerSetBuilder_.end();
    samplerSet_ = samplerSetBuilder_.create(device_);
    textureSetBuilder_.begin();
    textureSetBuilder_.addTexture(2);
    textureSetBuilder_.end();

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    layoutBuilder.addPushConstant(0, 0, sizeof(PushConstants), RenderShaderStageFlag::VERTEX);
    layoutBuilder.addDescriptorSet(samplerSetBuilder_);
    layoutBuilder.addDescriptorSet(textureSetBuilder_);
    layoutBuilder.end();
    layout_ = layoutBuilder.create(device_);

    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout_.get();
    desc.vertexShader = vertexShader_.get();
    desc.pixelShader = pixelShader_.get();
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = RenderCullMode::NONE;
    desc.depthEnabled = false;
    desc.depthWriteEnabled = false;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = TargetFormat;
    RenderBlendDesc& blend = desc.renderTargetBlend[0];
    // Colour is multiplied by the source alpha while alpha is added as it is, so drawing over a
    // cleared picture stores premultiplied colours. A shader output of 1.0 at alpha 0.5 leaves
    // colour 0.5 * 1.0 + 0.5 * 0 = 0.5 and alpha 1 * 0.5 + 0.5 * 0 = 0.5.
    blend.blendEnabled = true;
    blend.srcBlend = RenderBlend::SRC_ALPHA;
    blend.dstBlend = RenderBlend::INV_SRC_ALPHA;
    blend.blendOp = RenderBlendOperation::ADD;
    blend.srcBlendAlpha = RenderBlend::ONE;
    blend.dstBlendAlpha = RenderBlend::INV_SRC_ALPHA;
    blend.blendOpAlpha = RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = RenderColorWriteEnable::ALL;
    desc.inputSlots = &kVertexSlot;
    desc.inputSlotsCount = 1;
    desc.inputElements = kVertexElements;
    desc.inputElementsCount = 4;
    // This is the textured pipeline for a sampleCount_ of 1. The description is then copied and
    // altered for the others, so a change made to desc carries into the copies taken after it;
    // that is why the composite pipeline sets its sample count back to 1.
    desc.multisampling.sampleCount = 1;
    pipeline_ = device_->createGraphicsPipeline(desc);

    // Untextured geometry takes the program without the texture, and opaque
    // untextured geometry the same picture unblended: the software rasteriser
    // spends most of a frame sampling and blending.
    {
        RenderGraphicsPipelineDesc colour = desc;
        colour.pixelShader = colourShader_.get();
        colour.multisampling.sampleCount = sampleCount_;
        colourPipeline_ = device_->createGraphicsPipeline(colour);
        // With alpha 1 the blend is source * 1 + target * 0, so leaving it out gives the same
        // pixels. This holds only for geometry whose every vertex is opaque, which RenderGeometry
        // checks.
        colour.renderTargetBlend[0].blendEnabled = false;
        opaquePipeline_ = device_->createGraphicsPipeline(colour);
    }
    if (sampleCount_ > 1) {
        // With one sample msPipeline_ stays empty, and texturedPipeline returns pipeline_ instead.
        desc.multisampling.sampleCount = sampleCount_;
        msPipeline_ = device_->createGraphicsPipeline(desc);
    }
    // The UI picture holds colours already multiplied by their alpha: composited
    // texel for pixel as they are, not multiplied again.
    {
        RenderGraphicsPipelineDesc composite = desc;
        composite.pixelShader = compositeShader_.get();
        composite.multisampling.sampleCount = 1;
        composite.renderTargetBlend[0].srcBlend = RenderBlend::ONE;
        compositePipeline_ = device_->createGraphicsPipeline(composite);
        const Rml::ColourbPremultiplied white(255, 255, 255, 255);
        // One oversized triangle covers the whole target without an inner diagonal. Positions are
        // already in clip space, and u = (x + 1) / 2, v = (1 - y) / 2, so the target's bottom
        // right corner (1, -1) reads the texture at (1, 1); the parts with coordinates up to 2
        // fall outside the viewport.
        const UiVertex triangle[3] = {
            {{-1, 1, 0, 1}, white, {0, 0}, 1},
            {{-1, -3, 0, 1}, white, {0, 2}, 1},
            {{3, 1, 0, 1}, white, {2, 0}, 1},
        };
        static_assert(sizeof(triangle) == 96);
        fullscreenTriangle_ = device_->createBuffer(RenderBufferDesc::UploadBuffer(sizeof(triangle), RenderBufferFlag::VERTEX));
        std::memcpy(fullscreenTriangle_->map(), triangle, sizeof(triangle));
        fullscreenTriangle_->unmap();
        // Only the set is made here. ensureLayer points it at a texture each time it makes the UI
        // picture, and composite must not run before that.
        compositeSet_ = textureSetBuilder_.create(device_);
    }

    // Uploads have their own queue, list and fence, so a texture can be filled and finished while
    // the caller's graphics list is still being recorded.
    copyQueue_ = device_->createCommandQueue(RenderCommandListType::COPY);
    copyList_ = copyQueue_->createCommandList();
    copyFence_ = device_->createCommandFence();
}

RmlRenderInterface_Lumra_impl::~RmlRenderInterface_Lumra_impl() {
    // list_ is set only between start and end, so this concerns a frame that was cut short. unmap
    // passes over a buffer that is not mapped.
    if (list_ != nullptr) {
        unmap(vertices_);
        unmap(indices_);
    }
}

uint32_t& RmlRenderInterface_Lumra_impl::sampleCountOverride() {
    // One value shared by all instances, handed out by reference for callers to set before init; 0
    // means no override.
    static uint32_t count = 0;
    return count;
}

namespace {

// Right and bottom are exclusive: a rectangle from 10 to 10 holds no pixel. A reversed one counts
// as empty too.
bool isEmpty(const RenderRect& r) { return r.right <= r.left || r.bottom <= r.top; }

RenderRect intersect(const RenderRect& a, const RenderRect& b) {
    RenderRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet would give reversed edges here. Replacing them with one default
    // rectangle makes all empty results compare equal.
    if (isEmpty(r)) return RenderRect{};
    return r;
}

// The smallest rectangle holding both; an empty one adds nothing.
RenderRect unite(const RenderRect& a, const RenderRect& b) {
    // Without these two tests an empty rectangle at the origin would stretch the result to the top
    // left corner.
    if (isEmpty(a)) return b;
    if (isEmpty(b)) return a;
    return RenderRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                      std::max(a.bottom, b.bottom)};
}

bool operator==(const RenderRect& a, const RenderRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Whether two triangles' insides are apart: some edge's normal separates
// their projections. Long double holds these products and sums of float
// coordinates exactly.
bool apart(const long double (*a)[2], const long double (*b)[2]) {
    // Triangles are convex, so trying the edge normals of both is enough: if none of the six
    // separates them, their insides overlap.
    for (const auto* t : {a, b}) {
        for (int e = 0; e < 3; e++) {
            const long double nx = -(t[(e + 1) % 3][1] - t[e][1]), ny = t[(e + 1) % 3][0] - t[e][0];
            long double minA = 0, maxA = 0, minB = 0, maxB = 0;
            for (int i = 0; i < 3; i++) {
                const long double pa = nx * a[i][0] + ny * a[i][1], pb = nx * b[i][0] + ny * b[i][1];
                minA = i == 0 ? pa : std::min(minA, pa);
                maxA = i == 0 ? pa : std::max(maxA, pa);
                minB = i == 0 ? pb : std::min(minB, pb);
                maxB = i == 0 ? pb : std::max(maxB, pb);
            }
            // Touching counts as apart. The halves (0,0) (1,0) (0,1) and (1,0) (1,1) (0,1) of a
            // square, projected on their shared edge's normal (-1, -1), span -1 to 0 and -2 to -1,
            // which meet only at -1. With a strict comparison, two triangles sharing an edge would
            // count as overlapping and no rectangle would pass.
            if (maxA <= minB || maxB <= minA) return true;
        }
    }
    return false;
}

} // namespace

// Whether a few triangles fill their bounding box without a gap: their areas add
// up to the box's and no two of them overlap (a background's rectangle).
bool RmlRenderInterface_Lumra_impl::coversBounds(const UiVertex* vertices, const int* indices, int count) {
    // Bounds the array and the pairwise test, at most 16 * 15 / 2 = 120 pairs. A false answer for
    // a larger mesh only means that the copy shortcut in end is not taken on its account.
    constexpr int MaxTriangles = 16;
    if (count % 3 != 0 || count / 3 > MaxTriangles) return false;
    long double triangles[MaxTriangles][3][2];
    int n = 0;
    long double x0 = 0, y0 = 0, x1 = 0, y1 = 0, area = 0;
    for (int t = 0; t < count / 3; t++) {
        long double (*tri)[2] = triangles[n];
        for (int k = 0; k < 3; k++) {
            const UiVertex& v = vertices[indices[t * 3 + k]];
            tri[k][0] = v.position[0];
            tri[k][1] = v.position[1];
            const bool first = t == 0 && k == 0;
            x0 = first ? tri[k][0] : std::min(x0, tri[k][0]);
            x1 = first ? tri[k][0] : std::max(x1, tri[k][0]);
            y0 = first ? tri[k][1] : std::min(y0, tri[k][1]);
            y1 = first ? tri[k][1] : std::max(y1, tri[k][1]);
        }
        // The cross product of two edges is twice the signed area, with the sign given by the
        // winding, so the sum below takes its magnitude. Staying with doubled areas avoids a
        // division.
        const long double twice =
            (tri[1][0] - tri[0][0]) * (tri[2][1] - tri[0][1]) - (tri[2][0] - tri[0][0]) * (tri[1][1] - tri[0][1]);
        // n does not move on, so the next triangle reuses this slot. The corners have already been
        // counted in the box.
        if (twice == 0) continue; // covers nothing
        area += twice < 0 ? -twice : twice;
        n++;
    }
    // Twice the box is compared with the doubled sum: a 100 by 50 rectangle of two triangles gives
    // 5000 + 5000 = 2 * 100 * 50. Equal areas alone are not proof, as an overlap could make up for
    // a gap, so the pairs are tested next.
    if (area != 2 * (x1 - x0) * (y1 - y0)) return false;
    for (int i = 0; i < n; i++) {
        for (int j = i + 1; j < n; j++) {
            if (!apart(triangles[i], triangles[j])) return false;
        }
    }
    return true;
}

void RmlRenderInterface_Lumra_impl::start(RenderCommandList* list, int width, int height) {
    // A frame that was never ended left the UI picture as it was before it.
    if (list_ != nullptr) layerValid_ = false;
    // A set list_ marks an open frame. RenderGeometry and end return at once without one.
    list_ = list;
    width_ = width;
    height_ = height;
    // Pixel coordinates with y pointing down: (0, 0) is the top left corner and (width, height)
    // the bottom right. The deep z range leaves room for geometry that a transform moves towards
    // or away from the viewer.
    projection_ = Rml::Matrix4f::ProjectOrtho(0, float(width), float(height), 0, -10000, 10000);
    covered_ = false;
    // Draws of the previous frame have finished when the caller starts the next one.
    replaced_.clear();
    released_.clear();
    // The frame recorded before this one becomes last_, which damage compares with the new one.
    // The swap has to come before the clear, or the record of what the UI picture shows would be
    // lost.
    std::swap(frame_, last_);
    frame_.clear();
}

void RmlRenderInterface_Lumra_impl::ensureLayer() {
    // The picture is kept while the size is the same, since damage relies on what it already
    // holds.
    if (layerFramebuffer_ && width_ == layerWidth_ && height_ == layerHeight_) return;
    // The previous frame's work, which used them, has finished.
    layerFramebuffer_.reset();
    layerTexture_.reset();
    resolveTexture_.reset();
    // A texture needs at least one pixel each way, so a zero size is raised to 1. The size as
    // given is remembered below, so the test above still recognises it next time.
    const uint32_t w = uint32_t(std::max(width_, 1)), h = uint32_t(std::max(height_, 1));
    RenderMultisampling multisampling;
    multisampling.sampleCount = sampleCount_;
    layerTexture_ = device_->createTexture(RenderTextureDesc::ColorTarget(w, h, TargetFormat, multisampling));
    const RenderTexture* colors[] = {layerTexture_.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 1;
    layerFramebuffer_ = device_->createFramebuffer(desc);
    if (sampleCount_ > 1) {
        resolveTexture_ = device_->createTexture(RenderTextureDesc::ColorTarget(w, h, TargetFormat));
        // A multisampled picture is resolved before it is sampled, so the set reads the resolve
        // target; with one sample it reads the picture itself.
        compositeSet_->setTexture(0, resolveTexture_.get(), RenderTextureLayout::SHADER_READ);
    } else {
        compositeSet_->setTexture(0, layerTexture_.get(), RenderTextureLayout::SHADER_READ);
    }
    layerWidth_ = width_;
    layerHeight_ = height_;
    // New textures hold no earlier frame, so damage must answer with the whole area.
    layerValid_ = false;
}

// a must come from frame_ and b from last_, as their offsets index those frames' own arrays.
// Indices are stored relative to their item's first vertex, so an item still matches after others
// were added or removed before it.
bool RmlRenderInterface_Lumra_impl::sameItem(const Item& a, const Item& b) const {
    // The cheap fields go first, and equal counts are what keeps the two comparisons below within
    // both arrays.
    if (a.vertexCount != b.vertexCount || a.indexCount != b.indexCount || a.texture != b.texture ||
        a.set != b.set || !(a.scissor == b.scissor))
        return false;
    // Comparing bytes is stricter than comparing numbers: 0.0 and -0.0 differ here, which costs a
    // redraw but cannot hide a change.
    return std::memcmp(&frame_.vertices[a.firstVertex], &last_.vertices[b.firstVertex],
                       size_t(a.vertexCount) * sizeof(UiVertex)) == 0 &&
           std::memcmp(&frame_.indices[a.firstIndex], &last_.indices[b.firstIndex],
                       size_t(a.indexCount) * sizeof(uint32_t)) == 0;
}

// Where this frame's picture may differ from the last one's. A pixel outside it
// is covered by the same geometry in the same order in both frames: the common
// start and end of the two lists are the same, and so is geometry at the same
// place between them when the two middles are equally long.
RenderRect RmlRenderInterface_Lumra_impl::damage() const {
    const RenderRect full{0, 0, width_, height_};
    if (!layerValid_) return full;
    const std::vector<Item>& now = frame_.items;
    const std::vector<Item>& before = last_.items;
    const size_t n = now.size(), m = before.size();
    size_t head = 0;
    while (head < n && head < m && sameItem(now[head], before[head])) head++;
    // The tail may not reach into the head, or one item would be counted twice. With A A now and A
    // before, head is 1 and nothing is left of the older list, so tail stays 0 and the second A
    // counts as new.
    size_t tail = 0;
    while (tail < n - head && tail < m - head && sameItem(now[n - 1 - tail], before[m - 1 - tail])) tail++;
    RenderRect area{};
    // If A B C D becomes A X C D, head is 1 and tail 2, so only X is paired with B. If it becomes
    // A X Y C D, the middles hold two items and one, the pairing is lost, and the bounds of X, Y
    // and B all count.
    if (n - head - tail == m - head - tail) {
        for (size_t i = head; i < n - tail; i++) {
            // Both bounds are needed: the old place has to be erased and the new one drawn.
            if (!sameItem(now[i], before[i])) area = unite(area, unite(now[i].bounds, before[i].bounds));
        }
    } else {
        for (size_t i = head; i < n - tail; i++) area = unite(area, now[i].bounds);
        for (size_t i = head; i < m - tail; i++) area = unite(area, before[i].bounds);
    }
    return intersect(area, full);
}

void RmlRenderInterface_Lumra_impl::end(RenderCommandList*, RenderFramebuffer* framebuffer) {
    if (list_ == nullptr) return;
    // These figures describe the latest ended frame; drawItems and flush fill them in, and they
    // stay 0 when nothing had to be redrawn.
    drawCount_ = 0;
    redrawnItems_ = 0;
    uploadedVertices_ = 0;
    const RenderRect full{0, 0, width_, height_};
    // Where the UI hides the whole game picture, the kept UI picture is copied
    // over it: no pass over every pixel blends or samples.
    const RenderTexture* target = framebuffer != nullptr ? framebuffer->getColorTexture(0) : nullptr;
    const RenderTextureDesc* targetDesc = target != nullptr ? target->getDesc() : nullptr;
    // copyTexture replaces the whole picture without blending or scaling, so the target must match
    // in format, size, mip count and sample count, and covered_ must say that no game pixel would
    // show through.
    const bool copy = covered_ && targetDesc != nullptr && targetDesc->format == TargetFormat &&
                      targetDesc->dimension == RenderTextureDimension::TEXTURE_2D && targetDesc->mipLevels == 1 &&
                      targetDesc->width == uint32_t(width_) && targetDesc->height == uint32_t(height_) &&
                      targetDesc->multisampling.sampleCount <= 1;
    if (sampleCount_ == 1 && !copy) {
        // Over a game picture that shows through: drawn straight into the
        // caller's framebuffer, as compositing the whole picture costs more on a
        // software rasteriser than drawing it again.
        redrawn_ = full;
        // With layer false, drawItems sets no framebuffer and uses the one the caller has bound.
        // The kept picture misses this frame, so it is marked invalid and the next frame that
        // needs it draws it whole.
        drawItems(full, false);
        layerValid_ = false;
        list_ = nullptr;
        return;
    }
    // This goes before damage, because making new textures clears layerValid_ and so widens the
    // damage to the full area.
    ensureLayer();
    redrawn_ = damage();
    // An unchanged UI records no draws here; the kept picture is simply shown again.
    if (!isEmpty(redrawn_)) drawItems(redrawn_, true);
    layerValid_ = true;
    if (copy) {
        copyLayer(target, framebuffer);
    } else {
        // The picture is transparent outside the items' bounds, so compositing is limited to their
        // union, and left out when there are no items.
        RenderRect content{};
        for (const Item& item : frame_.items) content = unite(content, item.bounds);
        if (!isEmpty(content) && framebuffer != nullptr) composite(framebuffer, content);
    }
    list_ = nullptr;
}

// The whole UI picture, opaque, replaces the framebuffer's colour.
void RmlRenderInterface_Lumra_impl::copyLayer(const RenderTexture* target, RenderFramebuffer* framebuffer) {
    RenderTexture* source = sampleCount_ > 1 ? resolveTexture_.get() : layerTexture_.get();
    // The framebuffer hands out its texture as const, while the barrier and the copy take a
    // mutable one.
    RenderTexture* destination = const_cast<RenderTexture*>(target);
    RenderTextureBarrier toCopy[2] = {{source, RenderTextureLayout::COPY_SOURCE},
                                      {destination, RenderTextureLayout::COPY_DEST}};
    list_->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy, 2);
    list_->copyTexture(destination, source);
    // The target goes back to the colour layout and is bound again, so the caller can go on
    // drawing. The source stays in the copy layout: composite, drawItems and this method each set
    // the layout they need before using it.
    list_->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{destination, RenderTextureLayout::COLOR_WRITE});
    list_->setFramebuffer(framebuffer);
}

// Draws the frame's geometry that reaches into the rectangle, clipped to it:
// into the UI picture, cleared there first, or into the framebuffer bound.
void RmlRenderInterface_Lumra_impl::drawItems(const RenderRect& area, bool layer) {
    // A first pass adds up the sizes so that both buffers grow at most once, before anything is
    // written or bound. It must choose items by the same test as the second pass, or the writes
    // could run past the end.
    uint32_t vertexCount = 0, indexCount = 0;
    for (const Item& item : frame_.items) {
        if (isEmpty(intersect(item.bounds, area))) continue;
        vertexCount += item.vertexCount;
        indexCount += item.indexCount;
    }
    // Writing starts at the beginning again: drawItems runs at most once a frame, and the previous
    // frame's draws no longer read these buffers.
    vertices_.offset = 0;
    indices_.offset = 0;
    grow(vertices_, vertexCount * uint32_t(sizeof(UiVertex)));
    grow(indices_, indexCount * uint32_t(sizeof(uint32_t)));
    map(vertices_);
    map(indices_);

    if (layer) {
        list_->barriers(RenderBarrierStage::GRAPHICS,
                        RenderTextureBarrier{layerTexture_.get(), RenderTextureLayout::COLOR_WRITE});
        list_->setFramebuffer(layerFramebuffer_.get());
        // Only the damaged rectangle is cleared, and also when no item reaches into it: that is
        // how geometry that has gone is erased.
        list_->clearColor(0, RenderColor{0, 0, 0, 0}, &area, 1);
    }
    list_->setGraphicsPipelineLayout(layout_.get());
    list_->setGraphicsDescriptorSet(samplerSet_.get(), 0);
    // Nothing is assumed about what the command list has bound so far, so the first flush sets
    // everything again.
    boundPipeline_ = nullptr;
    buffersBound_ = false;
    batch_ = Batch{};

    auto* outVertices = reinterpret_cast<UiVertex*>(vertices_.mapped);
    auto* outIndices = reinterpret_cast<uint32_t*>(indices_.mapped);
    for (const Item& item : frame_.items) {
        if (isEmpty(intersect(item.bounds, area))) continue;
        // Clipping to the area keeps the rest of the picture untouched; translucent items would
        // otherwise be blended there a second time. The result is not empty, since an item's
        // bounds lie within its scissor.
        const RenderRect scissor = intersect(item.scissor, area);
        // Breaks the batch where the state differs; untextured geometry joins any
        // texture, and opaque geometry a blended batch (not the other way round).
        if (batch_.indexCount != 0 &&
            (!(batch_.scissor == scissor) || (item.set != nullptr && batch_.set != nullptr && item.set != batch_.set) ||
             (batch_.opaque && !item.opaque))) {
            // Under one scissor, an opaque panel, a translucent box, text with texture 5, an
            // opaque box and text with texture 7 make three draws: the panel alone, then the box,
            // the first text and the opaque box together, then the last text.
            flush();
        }
        if (batch_.indexCount == 0) {
            batch_.firstIndex = indices_.offset / sizeof(uint32_t);
            batch_.scissor = scissor;
            batch_.opaque = item.opaque;
        }
        // A blended batch that began without a texture takes on that of the first textured item to
        // join it.
        if (item.set != nullptr) batch_.set = item.set;
        const uint32_t base = vertices_.offset / sizeof(UiVertex);
        std::memcpy(outVertices + base, &frame_.vertices[item.firstVertex], size_t(item.vertexCount) * sizeof(UiVertex));
        uint32_t* indices = outIndices + indices_.offset / sizeof(uint32_t);
        const uint32_t* local = &frame_.indices[item.firstIndex];
        // Items are stored with indices starting at 0. All share one vertex buffer and the draws
        // use a vertex offset of 0, so each index is moved by the number of vertices written
        // before it.
        for (uint32_t i = 0; i < item.indexCount; i++) indices[i] = local[i] + base;
        vertices_.offset += item.vertexCount * uint32_t(sizeof(UiVertex));
        indices_.offset += item.indexCount * uint32_t(sizeof(uint32_t));
        batch_.indexCount += item.indexCount;
        redrawnItems_++;
    }
    // The loop flushes only when the state changes, so the last batch is still open here.
    flush();
    uploadedVertices_ = vertices_.offset / sizeof(UiVertex);
    unmap(vertices_);
    unmap(indices_);

    if (!layer) return;
    if (sampleCount_ > 1) {
        // The resolve covers the whole picture, not just the damage, and needs both textures in
        // their resolve layouts first.
        RenderTextureBarrier toResolve[2] = {{layerTexture_.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                             {resolveTexture_.get(), RenderTextureLayout::RESOLVE_DEST}};
        list_->barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
        list_->resolveTexture(resolveTexture_.get(), layerTexture_.get());
        list_->barriers(RenderBarrierStage::GRAPHICS,
                        RenderTextureBarrier{resolveTexture_.get(), RenderTextureLayout::SHADER_READ});
    } else {
        list_->barriers(RenderBarrierStage::GRAPHICS,
                        RenderTextureBarrier{layerTexture_.get(), RenderTextureLayout::SHADER_READ});
    }
}

// The UI picture over the caller's framebuffer, where the UI drew anything.
void RmlRenderInterface_Lumra_impl::composite(RenderFramebuffer* framebuffer, const RenderRect& area) {
    RenderTexture* source = sampleCount_ > 1 ? resolveTexture_.get() : layerTexture_.get();
    // Asked for again because a frame without damage skips drawItems, and an earlier frame may
    // have left the picture in the copy layout.
    list_->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{source, RenderTextureLayout::SHADER_READ});
    list_->setFramebuffer(framebuffer);
    list_->setPipeline(compositePipeline_.get());
    list_->setGraphicsPipelineLayout(layout_.get());
    list_->setGraphicsDescriptorSet(samplerSet_.get(), 0);
    list_->setGraphicsDescriptorSet(compositeSet_.get(), 1);
    // The viewport spans the whole target so that texels and pixels line up; only the scissor
    // narrows the work to the area.
    list_->setViewports(RenderViewport{0, 0, float(width_), float(height_), 0, 1});
    list_->setScissors(area);
    const RenderVertexBufferView view = {RenderBufferReference(fullscreenTriangle_.get(), 0), 96};
    list_->setVertexBuffers(0, &view, 1, &kVertexSlot);
    // The triangle is given in clip space, so the matrix must leave it as it is.
    PushConstants constants = {};
    const Rml::Matrix4f identity = Rml::Matrix4f::Identity();
    std::memcpy(constants.matrix, identity.data(), sizeof(constants.matrix));
    list_->setGraphicsPushConstants(0, &constants);
    list_->drawInstanced(3, 1, 0, 0);
}

RenderPipeline* RmlRenderInterface_Lumra_impl::texturedPipeline() const {
    return sampleCount_ > 1 ? msPipeline_.get() : pipeline_.get();
}

void RmlRenderInterface_Lumra_impl::map(DynamicBuffer& buffer) {
    // mapped doubles as the flag for being mapped, so repeated calls to map or unmap have no
    // further effect.
    if (buffer.mapped == nullptr) buffer.mapped = static_cast<uint8_t*>(buffer.buffer->map());
}

void RmlRenderInterface_Lumra_impl::unmap(DynamicBuffer& buffer) {
    if (buffer.mapped != nullptr) {
        buffer.buffer->unmap();
        buffer.mapped = nullptr;
    }
}

// Room for `size` bytes from the start; the old buffer lives until the next
// frame starts, as draws of the last frame may read it.
void RmlRenderInterface_Lumra_impl::grow(DynamicBuffer& buffer, uint32_t size) {
    if (size <= buffer.capacity) return;
    unmap(buffer);
    replaced_.push_back(std::move(buffer.buffer));
    // Half as much again is reserved, so 1000000 bytes give a buffer of 1500000 and a UI that
    // grows slowly does not replace it each frame. The old contents are not carried over, so grow
    // has to be called before writing.
    buffer.capacity = uint32_t(uint64_t(size) + size / 2);
    buffer.buffer = device_->createBuffer(RenderBufferDesc::UploadBuffer(buffer.capacity, buffer.usage));
}

void RmlRenderInterface_Lumra_impl::flush() {
    if (batch_.indexCount == 0) return;
    // Buffers, viewport and matrix are the same for all batches of one drawItems call, so the
    // first batch sets them. They are taken after grow, when the buffers are final.
    if (!buffersBound_) {
        const RenderIndexBufferView indexView = {RenderBufferReference(indices_.buffer.get(), 0), indices_.capacity,
                                                 RenderFormat::R32_UINT};
        list_->setIndexBuffer(&indexView);
        const RenderVertexBufferView vertexView = {RenderBufferReference(vertices_.buffer.get(), 0),
                                                   vertices_.capacity};
        list_->setVertexBuffers(0, &vertexView, 1, &kVertexSlot);
        list_->setViewports(RenderViewport{0, 0, float(width_), float(height_), 0, 1});
        PushConstants constants;
        std::memcpy(constants.matrix, projection_.data(), sizeof(constants.matrix));
        list_->setGraphicsPushConstants(0, &constants);
        buffersBound_ = true;
    }
    // Opaque is tested first, and such a batch has no texture: a textured item is not marked
    // opaque, and a blended item makes drawItems start a new batch.
    RenderPipeline* pipeline = batch_.opaque          ? opaquePipeline_.get()
                               : batch_.set == nullptr ? colourPipeline_.get()
                                                       : texturedPipeline();
    if (pipeline != boundPipeline_) {
        list_->setPipeline(pipeline);
        boundPipeline_ = pipeline;
    }
    // Untextured geometry alone: any texture does, it is not sampled.
    if (batch_.set == nullptr) batch_.set = textures_.at(0).set.get();
    list_->setScissors(batch_.scissor);
    list_->setGraphicsDescriptorSet(batch_.set, 1);
    list_->drawIndexedInstanced(batch_.indexCount, 1, batch_.firstIndex, 0, 0);
    drawCount_++;
    // An index count of 0 marks the batch as empty; its first index, scissor and opaque flag are
    // set again by the next item.
    batch_.indexCount = 0;
    batch_.set = nullptr;
}

void RmlRenderInterface_Lumra_impl::RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices,
                                                   int num_indices, Rml::TextureHandle texture,
                                                   const Rml::Vector2f& translation) {
    // Geometry sent outside a frame, or without vertices or indices, is dropped without a trace.
    if (list_ == nullptr || num_vertices <= 0 || num_indices <= 0) return;
    // Handles 0 and 1 are reserved for textures of one pixel, made on first use: white for
    // geometry without a texture, clear for images that are missing.
    if (texture <= 1 && textures_.count(texture) == 0) {
        const uint32_t white = 0xFFFFFFFFu, clear = 0;
        create_texture(texture, reinterpret_cast<const Rml::byte*>(texture == 0 ? &white : &clear),
                       Rml::Vector2i(1, 1));
    }
    auto entry = textures_.find(texture);
    // Reached for a handle that was released or whose texture could not be made.
    if (entry == textures_.end()) return;
    // The clear texture gives colour and alpha 0: blending leaves the target as it is.
    if (texture == 1) return;
    // Indices past the vertices would read other geometry's.
    for (int i = 0; i < num_indices; i++) {
        if (indices[i] < 0 || indices[i] >= num_vertices) return;
    }

    Item item;
    item.scissor = RenderRect{0, 0, width_, height_};
    if (scissorEnabled_) {
        // Clipped to the target: Vulkan refuses negative offsets, and regions of
        // elements partly off screen (or a transformed box's bounds) reach past it.
        const int32_t left = std::clamp(scissorX_, 0, width_), top = std::clamp(scissorY_, 0, height_);
        // With x -20 and width 100 on a target 1280 wide, left is 0 and right 80. The lower limit
        // of left keeps the rectangle from being reversed, so a region wholly off screen becomes
        // empty and the geometry is dropped.
        const int32_t right = std::clamp(scissorX_ + std::max(scissorWidth_, 0), left, width_);
        const int32_t bottom = std::clamp(scissorY_ + std::max(scissorHeight_, 0), top, height_);
        item.scissor = RenderRect{left, top, right, bottom};
    }
    if (isEmpty(item.scissor)) return;
    item.texture = texture;
    item.set = texture == 0 ? nullptr : entry->second.set.get();
    item.opaque = item.set == nullptr;
    // One translucent vertex is enough to need blending, as its alpha is interpolated across its
    // triangles.
    for (int i = 0; i < num_vertices && item.opaque; i++) item.opaque = vertices[i].colour.alpha == 255;

    // The white texture too: a batch of untextured geometry alone binds it.
    if (!entry->second.moved) {
        list_->barriers(RenderBarrierStage::GRAPHICS,
                        RenderTextureBarrier{entry->second.texture.get(), RenderTextureLayout::SHADER_READ});
        // The barrier is needed once for each texture, as it stays in the layout for reading. It
        // is recorded now, ahead of the draws that end will add to the same list.
        entry->second.moved = true;
    }

    const float textured = item.set != nullptr ? 1.0f : 0.0f;
    item.firstVertex = uint32_t(frame_.vertices.size());
    item.vertexCount = uint32_t(num_vertices);
    frame_.vertices.resize(frame_.vertices.size() + size_t(num_vertices));
    // The address is taken after the resize, which may move the array. No vertices are added while
    // out is in use.
    UiVertex* out = &frame_.vertices[item.firstVertex];
    // Starting from the infinities lets the first vertex set all four bounds.
    float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    bool projective = false;
    if (transformed_) {
        for (int i = 0; i < num_vertices; i++) {
            const Rml::Vertex& v = vertices[i];
            const Rml::Vector4f p = transform_ * Rml::Vector4f(v.position.x + translation.x,
                                                               v.position.y + translation.y, 0, 1);
            out[i] = UiVertex{{p.x, p.y, p.z, p.w}, v.colour, {v.tex_coord.x, v.tex_coord.y}, textured};
            // With w other than 1, x and y are not yet pixel positions, so the bounds gathered
            // from them mean nothing and are replaced by the scissor below.
            projective |= p.w != 1.0f;
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    } else {
        for (int i = 0; i < num_vertices; i++) {
            const Rml::Vertex& v = vertices[i];
            const float x = v.position.x + translation.x, y = v.position.y + translation.y;
            out[i] = UiVertex{{x, y, 0, 1}, v.colour, {v.tex_coord.x, v.tex_coord.y}, textured};
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    // Pixels whose centre (or a sample) lies inside the vertices' bounds; under
    // a projection, or with positions out of range, anything within the scissor.
    constexpr float limit = float(1 << 24);
    if (projective || !(x0 >= -limit && x1 <= limit && y0 >= -limit && y1 <= limit)) {
        item.bounds = item.scissor;
    } else {
        // x from 10.2 to 20.5 becomes left 10 and right 21 + 1 = 22. The bounds err on the large
        // side: too large costs some drawing, too small would leave old pixels behind in the kept
        // picture.
        item.bounds = intersect(item.scissor, RenderRect{int32_t(std::floor(x0)), int32_t(std::floor(y0)),
                                                         int32_t(std::ceil(x1)) + 1, int32_t(std::ceil(y1)) + 1});
    }
    if (isEmpty(item.bounds)) {
        // Takes back the vertices just written, so a dropped item leaves nothing in the frame for
        // sameItem or drawItems to step over.
        frame_.vertices.resize(item.firstVertex);
        return;
    }
    item.firstIndex = uint32_t(frame_.indices.size());
    item.indexCount = uint32_t(num_indices);
    // The indices go in unchanged, relative to this item's first vertex; drawItems moves them when
    // it fills the GPU buffer.
    frame_.indices.insert(frame_.indices.end(), indices, indices + num_indices);
    // One covering item is enough for the frame, so the search stops there. What is blended over
    // alpha 1 afterwards leaves a + 1 * (1 - a) = 1, and the picture stays opaque.
    if (!covered_ && item.opaque && !projective && x0 <= 0 && y0 <= 0 && x1 >= float(width_) &&
        y1 >= float(height_) && item.scissor == (RenderRect{0, 0, width_, height_}))
        covered_ = coversBounds(out, indices, num_indices);
    frame_.items.push_back(item);
}

void RmlRenderInterface_Lumra_impl::EnableScissorRegion(bool enable) { scissorEnabled_ = enable; }

// Kept as given, even when negative; RenderGeometry clamps the region when it records an item, so
// a change affects only geometry that follows.
void RmlRenderInterface_Lumra_impl::SetScissorRegion(int x, int y, int width, int height) {
    scissorX_ = x;
    scissorY_ = y;
    scissorWidth_ = width;
    scissorHeight_ = height;
}

void RmlRenderInterface_Lumra_impl::SetTransform(const Rml::Matrix4f* transform) {
    // A null pointer means no transform. The flag below lets RenderGeometry skip the matrix and
    // only add the translation.
    transform_ = transform != nullptr ? *transform : Rml::Matrix4f::Identity();
    transformed_ = !(transform_ == Rml::Matrix4f::Identity());
}

// The image just waits here; it is decoded and uploaded only when LoadTexture asks for its name.
void RmlRenderInterface_Lumra_impl::queue_image(ImageFromBytes image) { queue_.enqueue(std::move(image)); }

void RmlRenderInterface_Lumra_impl::take_queued_images() {
    ImageFromBytes image;
    while (queue_.try_dequeue(image)) {
        // A newer image under a name replaces the older one.
        std::string name = image.name;
        // Textures already made from the older image keep their contents; only later loads see the
        // new one.
        images_[name] = std::move(image);
    }
}

void RmlRenderInterface_Lumra_impl::submit_copy() {
    copyQueue_->executeCommandLists(copyList_.get(), copyFence_.get());
    // Waiting here is what lets callers reuse the staging buffer or free their upload buffer as
    // soon as this returns.
    copyQueue_->waitForCommandFence(copyFence_.get());
}

bool RmlRenderInterface_Lumra_impl::insert_texture(uint64_t handle, std::unique_ptr<RenderTexture> texture) {
    TextureEntry entry;
    entry.set = textureSetBuilder_.create(device_);
    // The set takes the raw pointer before ownership moves into the entry. Both live in the same
    // entry, so they are released together.
    entry.set->setTexture(0, texture.get(), RenderTextureLayout::SHADER_READ);
    entry.texture = std::move(texture);
    textures_[handle] = std::move(entry);
    return true;
}

bool RmlRenderInterface_Lumra_impl::LoadTexture(Rml::TextureHandle& texture_handle, Rml::Vector2i& texture_dimensions,
                                                const Rml::String& source) {
    take_queued_images();
    auto image = images_.find(source);
    if (image == images_.end()) {
        // Documents that name missing images still render.
        texture_handle = 1;
        texture_dimensions = Rml::Vector2i(1, 1);
        return true;
    }
    const ImageFromBytes& bytes = image->second;
    std::unique_ptr<Lumra::Texture> texture;
    // Holds the pixel data that the copy reads, so it has to live until submit_copy has returned.
    std::unique_ptr<RenderBuffer> upload;
    copyList_->begin();
    // Kind 0 is the contents of an image file, kind 1 raw pixels at 4 bytes each, so 64 by 64
    // needs at least 16384 bytes. Anything that fails these tests leaves texture null. The list is
    // still ended and submitted, which leaves it ready for the next begin.
    if (bytes.kind == 0) {
        texture = Lumra::TextureCache::loadTextureFromBytes(device_, copyList_.get(), bytes.bytes, upload);
    } else if (bytes.kind == 1 && bytes.width > 0 && bytes.height > 0 &&
               bytes.bytes.size() >= size_t(bytes.width) * size_t(bytes.height) * 4) {
        texture = std::make_unique<Lumra::Texture>();
        texture->setRGBA32(device_, copyList_.get(), bytes.bytes.data(), uint32_t(bytes.width),
                           uint32_t(bytes.height), uint32_t(bytes.width) * 4, upload);
    }
    copyList_->end();
    submit_copy();
    if (texture == nullptr || texture->texture == nullptr) return false;

    texture_handle = nextHandle_++;
    texture_dimensions = Rml::Vector2i(int(texture->width), int(texture->height));
    // Remembered so that ReleaseTexture can tell when the stored image is no longer used.
    textureImages_[texture_handle] = source;
    return insert_texture(texture_handle, std::move(texture->texture));
}

bool RmlRenderInterface_Lumra_impl::GenerateTexture(Rml::TextureHandle& texture_handle, const Rml::byte* source,
                                                    const Rml::Vector2i& source_dimensions) {
    if (source_dimensions.x <= 0 || source_dimensions.y <= 0) {
        // An empty texture becomes handle 0, so geometry using it is drawn untextured.
        texture_handle = 0;
        return true;
    }
    texture_handle = nextHandle_++;
    return create_texture(texture_handle, source, source_dimensions);
}

bool RmlRenderInterface_Lumra_impl::create_texture(uint64_t handle, const Rml::byte* source,
                                                   const Rml::Vector2i& dimensions) {
    const uint32_t width = uint32_t(dimensions.x), height = uint32_t(dimensions.y);
    std::unique_ptr<RenderTexture> texture =
        device_->createTexture(RenderTextureDesc::Texture2D(width, height, 1, RenderFormat::R8G8B8A8_UNORM));
    if (texture == nullptr) return false;

    const uint32_t pitch = calculate_texture_row_pitch(width);
    const uint64_t needed = uint64_t(height) * pitch;
    // The staging buffer is kept between calls and only grows, by half more than needed. Reusing
    // it works because submit_copy waits for each copy to finish.
    if (stagingSize_ < needed) {
        stagingSize_ = needed + needed / 2;
        staging_ = device_->createBuffer(RenderBufferDesc::UploadBuffer(stagingSize_));
    }
    auto* mapped = static_cast<uint8_t*>(staging_->map());
    // Rows are packed without gaps only when the width is a multiple of 64. Otherwise each is
    // copied to its own start: at width 100, 400 bytes go into each 512-byte row.
    if (pitch == width * 4) {
        std::memcpy(mapped, source, size_t(needed));
    } else {
        for (uint32_t y = 0; y < height; y++) {
            std::memcpy(mapped + size_t(y) * pitch, source + size_t(y) * width * 4, size_t(width) * 4);
        }
    }
    staging_->unmap();

    copyList_->begin();
    copyList_->barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture.get(), RenderTextureLayout::COPY_DEST});
    // The row length is given in pixels, not bytes, so a pitch of 512 is passed as 128. The
    // texture stays in the copy layout until the first geometry using it records the barrier for
    // reading.
    copyList_->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                 RenderTextureCopyLocation::PlacedFootprint(staging_.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                            width, height, 1, pitch / 4));
    copyList_->end();
    submit_copy();
    return insert_texture(handle, std::move(texture));
}

void RmlRenderInterface_Lumra_impl::ReleaseTexture(Rml::TextureHandle texture) {
    // The two reserved textures stay for good, as missing images and untextured batches share
    // them.
    if (texture <= 1) return;
    auto entry = textures_.find(texture);
    if (entry == textures_.end()) return;
    // Draws recorded in this frame (or the last one, still in flight) may read it.
    released_.push_back(std::move(entry->second));
    textures_.erase(entry);
    auto image = textureImages_.find(texture);
    if (image == textureImages_.end()) return;
    // Copied because the entry holding the name is erased on the next line.
    const std::string name = image->second;
    textureImages_.erase(image);
    // The stored image goes once no texture made from it is left.
    for (const auto& [handle, other] : textureImages_) {
        if (other == name) return;
    }
    // From here on, loading this name gives the clear texture until the image is queued again.
    images_.erase(name);
}

void RmlRenderInterface_Lumra::init(RenderInterface* renderInterface, RenderDevice* device) {
    // The old implementation, with its textures and stored images, is destroyed before the new one
    // is built, so the two do not exist side by side.
    impl_.reset();
    impl_ = std::make_unique<RmlRenderInterface_Lumra_impl>(renderInterface, device);
}

Rml::RenderInterface* RmlRenderInterface_Lumra::get_rml_interface() {
    // Null until init has run, so callers have to ask after it.
    return impl_ != nullptr ? impl_->GetAdaptedInterface() : nullptr;
}

void RmlRenderInterface_Lumra::start(RenderCommandList* list, int width, int height) {
    if (impl_ != nullptr) impl_->start(list, width, height);
}

void RmlRenderInterface_Lumra::end(RenderCommandList* list, RenderFramebuffer* framebuffer) {
    if (impl_ != nullptr) impl_->end(list, framebuffer);
}

void RmlRenderInterface_Lumra::queue_image_from_bytes_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    // An image queued before init is dropped, not kept for later. Otherwise the bytes are copied,
    // so the caller's vector need not outlive the call.
    if (impl_ == nullptr) return;
    ImageFromBytes image;
    image.kind = 0;
    image.name = name;
    image.bytes = bytes;
    impl_->queue_image(std::move(image));
}

void RmlRenderInterface_Lumra::queue_image_from_bytes_rgba32(const std::string& name,
                                                             const std::vector<uint8_t>& bytes, uint32_t width,
                                                             uint32_t height) {
    if (impl_ == nullptr) return;
    ImageFromBytes image;
    image.kind = 1;
    // The size is not checked here: a zero width or height, or too few bytes, makes LoadTexture
    // return false when the name is used.
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.name = name;
    image.bytes = bytes;
    impl_->queue_image(std::move(image));
}

} // namespace mavlenui
