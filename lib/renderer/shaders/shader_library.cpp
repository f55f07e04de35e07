/*
 * Creates the samplers, pipeline layouts and pipelines of the renderer's fixed compute and
 * full-screen passes and stores them in the library's records. For a typical pass, a descriptor
 * set describes the bindings, beginLayout turns it into a layout description, createLayout puts
 * the layout into a record, and the pipeline is then made against that layout. setupCommonShaders
 * covers the passes that do not depend on the sample count, along with the samplers;
 * setupMultisamplingShaders covers the rest for one multisampling setting. Revision counters in
 * the records rise whenever a layout or pipeline is replaced.
 */
#include "shader_library.h"

#include "raster_pipeline.h"
#include "shader_programs.h"

#include <algorithm>

namespace Lumra {

using namespace tavel;

namespace {

// Loads programs in the one shader format the render interface reports. The device is a borrowed
// pointer, and the object lives no longer than the setup call that makes it.
struct Programs {
    RenderDevice* device;
    RenderShaderFormat format;

    std::unique_ptr<RenderShader> create(const ShaderProgram& program, const char* entry) const {
        const ShaderProgramBytes bytes = shaderProgramBytes(program, format);
        return device->createShader(bytes.data, bytes.size, entry, format);
    }
    // The entry names are fixed per stage, so a program added to the library must name its entry
    // point the same way.
    std::unique_ptr<RenderShader> vertex(const ShaderProgram& program) const { return create(program, "VSMain"); }
    std::unique_ptr<RenderShader> pixel(const ShaderProgram& program) const { return create(program, "PSMain"); }
    std::unique_ptr<RenderShader> compute(const ShaderProgram& program) const { return create(program, "CSMain"); }
};

// Begins a layout with an optional push-constant range and the given sets.
void beginLayout(RenderPipelineLayoutBuilder& builder, uint32_t pushConstantSize, RenderShaderStageFlags stage,
                 std::initializer_list<const RenderDescriptorSetBuilder*> sets) {
    builder.begin(false, false);
    // A size of zero leaves the range out, and the stage is then ignored; such callers pass 0 for
    // both.
    if (pushConstantSize > 0) builder.addPushConstant(0, 0, pushConstantSize, stage);
    // The order of the list is the order in which the sets enter the layout, so it has to match
    // the set numbers the programs use.
    for (const RenderDescriptorSetBuilder* set : sets) builder.addDescriptorSet(*set);
    builder.end();
}

// Puts a new layout into the record. The builder is only read, so one description can serve
// several records in turn, each getting a layout object of its own.
void createLayout(ShaderRecord& record, const RenderPipelineLayoutBuilder& builder, RenderDevice* device) {
    // The old layout is released before the new one is made, so the two never exist side by side.
    // The revision lets a holder of the old pointer tell that it was replaced, even if the new
    // object lands at the same address.
    record.pipelineLayout.reset();
    record.pipelineLayout = builder.create(device);
    record.layoutRevision++;
}

// Replaces the record's compute pipeline. The layout is read from the same record, so createLayout
// must have run on it first; the shader has to stay alive until this returns.
void createComputePipeline(ShaderRecord& record, const RenderShader* shader, RenderDevice* device, uint32_t x,
                           uint32_t y, uint32_t z) {
    RenderComputePipelineDesc desc;
    desc.pipelineLayout = record.pipelineLayout.get();
    desc.computeShader = shader;
    desc.threadGroupSizeX = x;
    desc.threadGroupSizeY = y;
    desc.threadGroupSizeZ = z;
    record.pipeline.reset();
    record.pipeline = device->createComputePipeline(desc);
    record.pipelineRevision++;
}

// The full-screen pass every graphics pipeline of the library starts from.
RenderGraphicsPipelineDesc fullScreenDesc(const RenderPipelineLayout* layout, const RenderShader* vertexShader,
                                          const RenderShader* pixelShader, RenderFormat targetFormat) {
    // Each field is set here, so a pass changes just what differs in its own copy: blending, depth
    // or multisampling.
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vertexShader;
    desc.geometryShader = nullptr;
    desc.pixelShader = pixelShader;
    // Has no effect while the depth test is off; depthAlways replaces it for passes that write
    // depth.
    desc.depthFunction = RenderComparisonFunction::NEVER;
    desc.depthClipEnabled = false;
    desc.depthBias = 0;
    desc.depthBiasClamp = 0.0f;
    desc.slopeScaledDepthBias = 0.0f;
    desc.dynamicDepthBiasEnabled = false;
    desc.depthEnabled = false;
    desc.depthWriteEnabled = false;
    desc.stencilEnabled = false;
    desc.stencilReadMask = 0xFFFFFFFF;
    desc.stencilWriteMask = 0xFFFFFFFF;
    desc.stencilReference = 0;
    desc.stencilFrontFace = RenderStencilFaceDesc();
    desc.stencilBackFace = RenderStencilFaceDesc();
    // Single-sampled by default. A pass that draws to a multisampled target has to overwrite this
    // before the pipeline is created.
    desc.multisampling = RenderMultisampling();
    desc.alphaToCoverageEnabled = false;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    // Without culling, the winding of the full-screen triangle does not matter.
    desc.cullMode = RenderCullMode::NONE;
    desc.frontFace = RenderFrontFace::CLOCKWISE;
    desc.renderTargetCount = 1;
    // The whole array is reset, not just slot 0, so the slots beyond the one target hold defaults
    // too.
    for (RenderBlendDesc& blend : desc.renderTargetBlend) blend = RenderBlendDesc();
    for (RenderFormat& format : desc.renderTargetFormat) format = RenderFormat(0);
    desc.renderTargetFormat[0] = targetFormat;
    desc.logicOpEnabled = false;
    desc.logicOp = RenderLogicOperation::NOOP;
    desc.depthTargetFormat = RenderFormat(0);
    return desc;
}

// Blends the source over the target by the source's alpha. The alpha channel takes the source at
// full weight so that coverage adds up: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, where weighting
// by SRC_ALPHA would leave it at 0.5.
void alphaBlend(RenderGraphicsPipelineDesc& desc) {
    RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend.blendEnabled = true;
    blend.srcBlend = RenderBlend::SRC_ALPHA;
    blend.dstBlend = RenderBlend::INV_SRC_ALPHA;
    blend.blendOp = RenderBlendOperation::ADD;
    blend.srcBlendAlpha = RenderBlend::ONE;
    blend.dstBlendAlpha = RenderBlend::INV_SRC_ALPHA;
    blend.blendOpAlpha = RenderBlendOperation::ADD;
}

// Makes the pass write its depth for each covered pixel, whatever the target held. The test has to
// be enabled even though it passes everything, because the graphics APIs write no depth while it
// is off.
void depthAlways(RenderGraphicsPipelineDesc& desc) {
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = RenderComparisonFunction::ALWAYS;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
}

// Replaces the record's graphics pipeline, freeing the old one first. The description holds plain
// pointers to the layout and shaders, so these must still be alive here.
void storeGraphics(ShaderRecord& record, const RenderGraphicsPipelineDesc& desc, RenderDevice* device) {
    record.pipeline.reset();
    record.pipeline = device->createGraphicsPipeline(desc);
    record.pipelineRevision++;
}

} // namespace

// Stores the two switches and creates nothing on the device; the records stay empty until the
// setup methods run.
ShaderLibrary::ShaderLibrary(bool usesHDR, bool usesHardwareResolve)
    : usesHDR(usesHDR), usesHardwareResolve(usesHardwareResolve) {}

ShaderLibrary::~ShaderLibrary() {
    // Releases in the reverse of record() order, and the samplers after the records. The index
    // counts from the total down to 1 and is used as i - 1, because an unsigned i could never fall
    // below zero to end the loop.
    for (uint32_t i = RecordCount; i > 0; i--) {
        ShaderRecord& r = record(i - 1);
        r.pipelineLayout.reset();
        r.pipeline.reset();
    }
    for (uint32_t i = SamplerSet::Count; i > 0; i--) nearestSamplers.member(i - 1).reset();
    for (uint32_t i = SamplerSet::Count; i > 0; i--) linearSamplers.member(i - 1).reset();
}

// Gives the records a fixed numbering, so that code such as the destructor can walk them. The
// three unused entries hold positions 18 to 20, which keeps the numbers of the records after them
// in place.
ShaderRecord& ShaderLibrary::record(uint32_t i) {
    ShaderRecord* records[RecordCount] = {
        &bicubicScaling, &boxFilter, &compose, &gBufferVisualization, &fbChangesClear, &fbChangesDrawColor,
        &fbChangesDrawDepth, &fbChangesDecodeCompare, &fbChangesDecode, &fbReinterpret, &fbWriteColor,
        &fbWriteDepth, &fbWriteDepthMS, &textureFilter, &histogramAverage, &histogramClear, &histogramSet, &idle,
        &unused18, &unused19, &unused20, &luminanceHistogram, &postProcess, &rspModify, &rspProcess,
        &rspSmoothNormal, &rspVertexTestZ, &rspVertexTestZMS, &rspWorld, &renderTargetCopyColorToDepth,
        &renderTargetCopyDepthToColor, &renderTargetCopyColorToDepthMS, &renderTargetCopyDepthToColorMS,
        &textureDecode, &textureCopy, &textureResolve, &videoInterfaceLinear, &videoInterfaceNearest,
        &videoInterfacePixel};
    // An index past the end gives the last entry instead of reading outside the array.
    return *records[std::min(i, RecordCount - 1)];
}

void ShaderLibrary::createSamplerSet(RenderDevice* device, SamplerSet& destination, RenderFilter filter,
                                     bool anisotropy) {
    // One index picks both the member and its description, so SamplerSet's member order and
    // samplerDesc must agree.
    for (uint32_t i = 0; i < SamplerSet::Count; i++) {
        std::unique_ptr<RenderSampler>& member = destination.member(i);
        member.reset();
        member = device->createSampler(SamplerSet::samplerDesc(i, filter, anisotropy));
    }
}

// Gives the length of one of the raster layout's two texture arrays. A layout and the programs
// used with it must agree on this number, so code that needs the length should get it from here.
uint32_t ShaderLibrary::rasterTextureSetCount(RenderDevice* device) {
    const RenderDeviceCapabilities& caps = device->getCapabilities();
    // With descriptor indexing the arrays keep their full declared length and the budget below
    // does not apply.
    if (caps.descriptorIndexing) return FramebufferRendererDescriptorTextureSet::DeclaredTextureCount;
    // Without descriptor indexing every descriptor of the layout counts against
    // the per-stage resource limit: the common set's buffers and images (and its
    // acceleration structure), and the framebuffer set's buffer and two textures,
    // come out of the budget the two texture arrays share.
    constexpr uint32_t commonResources = 2 + 5 + 9 + 5 + 4 + 22 + 1;
    constexpr uint32_t framebufferResources = 3;
    // The sums come to 48 + 3 = 51, or 52 with ray tracing. A limit of 128 without ray tracing
    // leaves 77, which is 38 textures for each array.
    const uint32_t others = commonResources + framebufferResources + (caps.raytracing ? 1 : 0);
    // Comparing before subtracting keeps the unsigned difference from wrapping round when the
    // limit is at or below the other resources; 2 then stands in, which yields one texture per
    // array.
    const uint32_t room = caps.maxBoundlessTextures > others ? caps.maxBoundlessTextures - others : 2;
    // The division can still reach zero: a limit just one above the others leaves room for 1, and
    // 1 / 2 is 0. An array has to hold at least one texture.
    return std::max(1u, room / 2);
}

// Creates the samplers and the pipelines that do not depend on the sample count. A second call
// replaces them all, so pointers taken from the records or sampler sets before it are no longer
// valid.
void ShaderLibrary::setupCommonShaders(RenderInterface* renderInterface, RenderDevice* device) {
    const Programs programs{device, renderInterface->getCapabilities().shaderFormat};
    namespace P = ShaderPrograms;
    constexpr RenderShaderStageFlags COMPUTE = RenderShaderStageFlag::COMPUTE;
    constexpr RenderShaderStageFlags PIXEL = RenderShaderStageFlag::PIXEL;

    // Shared by the graphics pipelines below, so it lives until the end of the method, while the
    // other shaders go as soon as their pipelines exist.
    std::unique_ptr<RenderShader> fullScreen = programs.vertex(P::fullScreenVS);
    // The samplers come before the layouts because descriptor sets further down take sampler
    // pointers, as the present sets do with borderBorder.
    createSamplerSet(device, nearestSamplers, RenderFilter::NEAREST, false);
    createSamplerSet(device, linearSamplers, RenderFilter::LINEAR, true);

    // One builder serves the blocks in turn; beginLayout starts a new description in it each time,
    // so a layout must be created before the next block begins.
    RenderPipelineLayoutBuilder builder;
    // Loads the program, builds the pipeline against the record's layout and drops the shader on
    // return. Call it after createLayout on the same record. The group depth is 1 for the passes
    // that go through here.
    auto compute = [&](ShaderRecord& record, const ShaderProgram& program, uint32_t x, uint32_t y) {
        std::unique_ptr<RenderShader> shader = programs.compute(program);
        createComputePipeline(record, shader.get(), device, x, y, 1);
    };

    {
        // The set object is there for its list of bindings, which beginLayout adds to the
        // description; it is gone at the end of the block, and the layout remains.
        BicubicScalingDescriptorSet set(this, nullptr);
        beginLayout(builder, 16, COMPUTE, {&set});
        createLayout(bicubicScaling, builder, device);
        compute(bicubicScaling, P::bicubicScaling, 8, 8);
    }
    {
        TextureDownsampleDescriptorSet set(nullptr);
        beginLayout(builder, 24, COMPUTE, {&set});
        createLayout(boxFilter, builder, device);
        compute(boxFilter, P::boxFilter, 8, 8);
    }
    {
        ComposeDescriptorSet set(this, nullptr);
        beginLayout(builder, 0, 0, {&set});
        createLayout(compose, builder, device);
        std::unique_ptr<RenderShader> shader = programs.pixel(P::compose);
        // The target is a 32-bit float format whatever usesHDR says, unlike the passes that ask
        // colorBufferFormat.
        RenderGraphicsPipelineDesc desc = fullScreenDesc(compose.pipelineLayout.get(), fullScreen.get(), shader.get(),
                                                         RenderFormat::R32G32B32A32_FLOAT);
        alphaBlend(desc);
        storeGraphics(compose, desc, device);
    }
    {
        // Has neither sets nor push constants, so the pass can be dispatched without binding any
        // resource.
        beginLayout(builder, 0, 0, {});
        createLayout(idle, builder, device);
        compute(idle, P::idle, 1, 1);
    }
    {
        RAMUploadBufferDescriptorSet set(nullptr);
        beginLayout(builder, 0, 0, {&set});
        createLayout(fbChangesClear, builder, device);
        compute(fbChangesClear, P::fbChangesClear, 1, 1);
    }
    {
        RAMUploadDescriptorSet upload(nullptr);
        TexturePoolDescriptorSet pool(nullptr);
        beginLayout(builder, 36, COMPUTE, {&upload, &pool});
        // Both records are built from one description, so their layouts are equal but are separate
        // objects. A change to the sets or the push-constant size above must suit both programs.
        createLayout(fbChangesDecodeCompare, builder, device);
        createLayout(fbChangesDecode, builder, device);
        compute(fbChangesDecodeCompare, P::fbChangesDecodeCompare, 8, 8);
        compute(fbChangesDecode, P::fbChangesDecode, 8, 8);
    }
    {
        FramebufferTileDescriptorSet set(nullptr);
        beginLayout(builder, 52, COMPUTE, {&set});
        createLayout(fbReinterpret, builder, device);
        compute(fbReinterpret, P::fbReinterpret, 8, 8);
    }
    {
        RAMReadbackBufferDescriptorSet buffer(nullptr);
        RAMReadbackTextureDescriptorSet texture(nullptr);
        beginLayout(builder, 36, COMPUTE, {&buffer, &texture});
        // The three write passes take the same buffer set, texture set and 36 bytes of constants,
        // so a caller can pick between them without changing how it binds.
        createLayout(fbWriteColor, builder, device);
        createLayout(fbWriteDepth, builder, device);
        createLayout(fbWriteDepthMS, builder, device);
        compute(fbWriteColor, P::fbWriteColor, 8, 8);
        compute(fbWriteDepth, P::fbWriteDepth, 8, 8);
        compute(fbWriteDepthMS, P::fbWriteDepthMS, 8, 8);
    }
    {
        TextureFilterDescriptorSet set(this, nullptr);
        beginLayout(builder, 16, COMPUTE, {&set});
        createLayout(textureFilter, builder, device);
        compute(textureFilter, P::textureFilter, 8, 8);
    }
    {
        HistogramAverageDescriptorSet set(nullptr);
        beginLayout(builder, 20, COMPUTE, {&set});
        createLayout(histogramAverage, builder, device);
        compute(histogramAverage, P::histogramAverage, 8, 8);
    }
    {
        HistogramClearDescriptorSet set(nullptr);
        beginLayout(builder, 0, 0, {&set});
        createLayout(histogramClear, builder, device);
        compute(histogramClear, P::histogramClear, 8, 8);
    }
    {
        HistogramSetDescriptorSet set(nullptr);
        beginLayout(builder, 4, COMPUTE, {&set});
        createLayout(histogramSet, builder, device);
        compute(histogramSet, P::histogramSet, 1, 1);
    }
    {
        LuminanceHistogramDescriptorSet set(nullptr);
        beginLayout(builder, 16, COMPUTE, {&set});
        createLayout(luminanceHistogram, builder, device);
        compute(luminanceHistogram, P::luminanceHistogram, 8, 8);
    }
    {
        RSPModifyDescriptorSet set(nullptr);
        beginLayout(builder, 4, COMPUTE, {&set});
        createLayout(rspModify, builder, device);
        // The groups here are a single row of 64, unlike the 8 by 8 groups of the image passes.
        compute(rspModify, P::rspModify, 64, 1);
    }
    {
        RSPProcessDescriptorSet set(nullptr);
        beginLayout(builder, 16, COMPUTE, {&set});
        createLayout(rspProcess, builder, device);
        compute(rspProcess, P::rspProcess, 64, 1);
    }
    {
        FramebufferRendererBufferDescriptorSet set(nullptr);
        beginLayout(builder, 8, COMPUTE, {&set});
        createLayout(rspSmoothNormal, builder, device);
        compute(rspSmoothNormal, P::rspSmoothNormal, 64, 1);
    }
    {
        WorkloadComputeDescriptorSet set(nullptr);
        beginLayout(builder, 16, COMPUTE, {&set});
        createLayout(rspWorld, builder, device);
        compute(rspWorld, P::rspWorld, 64, 1);
    }
    {
        RenderTargetResolveDescriptorSet set(nullptr);
        beginLayout(builder, 16, PIXEL, {&set});
        createLayout(textureCopy, builder, device);
        std::unique_ptr<RenderShader> shader = programs.pixel(P::textureCopy);
        // Stays single-sampled, and its target format follows usesHDR through colorBufferFormat.
        // The target it draws to has to be created in that same format.
        storeGraphics(textureCopy,
                      fullScreenDesc(textureCopy.pipelineLayout.get(), fullScreen.get(), shader.get(),
                                     colorBufferFormat(usesHDR)),
                      device);
    }
    {
        TextureDecodeDescriptorSet set(nullptr);
        beginLayout(builder, 32, COMPUTE, {&set});
        createLayout(textureDecode, builder, device);
        compute(textureDecode, P::textureDecode, 8, 8);
    }
    {
        // The nearest and linear records share this program and differ in the sampler built into
        // their layouts. The pixel variant has a program of its own but uses the linear sampler.
        std::unique_ptr<RenderShader> video = programs.pixel(P::videoInterface);
        std::unique_ptr<RenderShader> videoPixel = programs.pixel(P::videoInterfacePixel);
        PresentDescriptorSet nearestSet(nearestSamplers.borderBorder.get(), nullptr);
        PresentDescriptorSet linearSet(linearSamplers.borderBorder.get(), nullptr);
        // These passes draw to the swap chain, so the swap chain has to be created in this format
        // for the pipelines to fit it.
        constexpr RenderFormat swapChainFormat = RenderFormat::B8G8R8A8_UNORM;

        beginLayout(builder, 20, PIXEL, {&nearestSet});
        createLayout(videoInterfaceNearest, builder, device);
        storeGraphics(videoInterfaceNearest,
                      fullScreenDesc(videoInterfaceNearest.pipelineLayout.get(), fullScreen.get(), video.get(),
                                     swapChainFormat),
                      device);

        // The description is started again because the sampler is part of the set; nearest already
        // has its layout by now, so it is not affected.
        beginLayout(builder, 20, PIXEL, {&linearSet});
        createLayout(videoInterfaceLinear, builder, device);
        createLayout(videoInterfacePixel, builder, device);
        storeGraphics(videoInterfaceLinear,
                      fullScreenDesc(videoInterfaceLinear.pipelineLayout.get(), fullScreen.get(), video.get(),
                                     swapChainFormat),
                      device);
        storeGraphics(videoInterfacePixel,
                      fullScreenDesc(videoInterfacePixel.pipelineLayout.get(), fullScreen.get(), videoPixel.get(),
                                     swapChainFormat),
                      device);
    }
}

// Creates the pipelines that draw to multisampled targets or read from them, along with their
// single-sampled partners. It can run again when the setting changes: layouts and pipelines it
// makes replace the old ones and raise the revisions.
void ShaderLibrary::setupMultisamplingShaders(RenderInterface* renderInterface, RenderDevice* device,
                                              const RenderMultisampling& multisampling) {
    const RenderShaderFormat format = renderInterface->getCapabilities().shaderFormat;
    const Programs programs{device, format};
    const bool raytracing = device->getCapabilities().raytracing;
    namespace P = ShaderPrograms;
    constexpr RenderShaderStageFlags COMPUTE = RenderShaderStageFlag::COMPUTE;
    constexpr RenderShaderStageFlags PIXEL = RenderShaderStageFlag::PIXEL;
    const RenderFormat targetFormat = colorBufferFormat(usesHDR);

    std::unique_ptr<RenderShader> fullScreen = programs.vertex(P::fullScreenVS);
    // The lookups give a pointer because the programs exist per sample count; null means there is
    // none for this count.
    const ShaderProgram* colorToDepthMS = P::renderTargetCopyColorToDepthMS(multisampling.sampleCount);
    const ShaderProgram* depthToColorMS = P::renderTargetCopyDepthToColorMS(multisampling.sampleCount);
    const ShaderProgram* resolveMS = P::textureResolve(multisampling.sampleCount);
    // One null check stands for all three lookups, which are dereferenced further down, so the
    // three families of programs must cover the same sample counts. The programs also need one of
    // the two named shader formats.
    const bool skipMultisampled = colorToDepthMS == nullptr ||
                                  (format != RenderShaderFormat::DXIL && format != RenderShaderFormat::SPIRV);

    RenderPipelineLayoutBuilder builder;
    {
        TexturePoolMSDescriptorSet set(nullptr);
        beginLayout(builder, 8, PIXEL, {&set});
        createLayout(fbChangesDrawColor, builder, device);
        createLayout(fbChangesDrawDepth, builder, device);
        std::unique_ptr<RenderShader> color = programs.pixel(P::fbChangesDrawColor);
        std::unique_ptr<RenderShader> depth = programs.pixel(P::fbChangesDrawDepth);
        RenderGraphicsPipelineDesc colorDesc =
            fullScreenDesc(fbChangesDrawColor.pipelineLayout.get(), fullScreen.get(), color.get(), targetFormat);
        // A pipeline's sample count has to equal that of the target it draws to, so the default
        // from fullScreenDesc is replaced before the pipeline is made.
        colorDesc.multisampling = multisampling;
        storeGraphics(fbChangesDrawColor, colorDesc, device);
        RenderGraphicsPipelineDesc depthDesc =
            fullScreenDesc(fbChangesDrawDepth.pipelineLayout.get(), fullScreen.get(), depth.get(), targetFormat);
        depthDesc.multisampling = multisampling;
        // This pass writes depth but keeps the colour target's format in its description as well,
        // so it is drawn with both attachments.
        depthAlways(depthDesc);
        storeGraphics(fbChangesDrawDepth, depthDesc, device);
    }
    {
        RenderTargetCopyDescriptorSet set(nullptr);
        beginLayout(builder, 4, PIXEL, {&set});
        // All four copy records get a layout here, even when the multisampled pipelines are
        // skipped below, so a layout in a record does not prove that it has a pipeline.
        createLayout(renderTargetCopyDepthToColor, builder, device);
        createLayout(renderTargetCopyDepthToColorMS, builder, device);
        createLayout(renderTargetCopyColorToDepth, builder, device);
        createLayout(renderTargetCopyColorToDepthMS, builder, device);
        // The multisampled copies are made with the single-sampled records' layouts;
        // their own records hold equal layouts, which the passes bind.
        {
            std::unique_ptr<RenderShader> shader = programs.pixel(P::renderTargetCopyDepthToColor);
            storeGraphics(renderTargetCopyDepthToColor,
                          fullScreenDesc(renderTargetCopyDepthToColor.pipelineLayout.get(), fullScreen.get(),
                                         shader.get(), targetFormat),
                          device);
        }
        if (!skipMultisampled) {
            std::unique_ptr<RenderShader> shader = programs.pixel(*depthToColorMS);
            RenderGraphicsPipelineDesc desc = fullScreenDesc(renderTargetCopyDepthToColor.pipelineLayout.get(),
                                                             fullScreen.get(), shader.get(), targetFormat);
            desc.multisampling = multisampling;
            storeGraphics(renderTargetCopyDepthToColorMS, desc, device);
        }
        {
            std::unique_ptr<RenderShader> shader = programs.pixel(P::renderTargetCopyColorToDepth);
            RenderGraphicsPipelineDesc desc = fullScreenDesc(renderTargetCopyColorToDepth.pipelineLayout.get(),
                                                             fullScreen.get(), shader.get(), targetFormat);
            // Turns on depth writing and sets the depth format; the description from
            // fullScreenDesc has neither.
            depthAlways(desc);
            storeGraphics(renderTargetCopyColorToDepth, desc, device);
        }
        if (!skipMultisampled) {
            std::unique_ptr<RenderShader> shader = programs.pixel(*colorToDepthMS);
            RenderGraphicsPipelineDesc desc = fullScreenDesc(renderTargetCopyColorToDepth.pipelineLayout.get(),
                                                             fullScreen.get(), shader.get(), targetFormat);
            // Order does not matter between this and depthAlways, since they touch different
            // fields, but both must come before storeGraphics copies the description into a
            // pipeline.
            desc.multisampling = multisampling;
            depthAlways(desc);
            storeGraphics(renderTargetCopyColorToDepthMS, desc, device);
        }
    }
    {
        PostProcessDescriptorSet set(this, nullptr);
        beginLayout(builder, 0, 0, {&set});
        createLayout(postProcess, builder, device);
        std::unique_ptr<RenderShader> shader = programs.pixel(P::postProcess);
        RenderGraphicsPipelineDesc desc =
            fullScreenDesc(postProcess.pipelineLayout.get(), fullScreen.get(), shader.get(), targetFormat);
        desc.multisampling = multisampling;
        // The result is blended over what the target already holds, so the target's contents must
        // be kept when the pass starts.
        alphaBlend(desc);
        storeGraphics(postProcess, desc, device);
    }
    {
        // The ray tracing capability changes what the common set holds, so the layout here depends
        // on the device as well as on the sample count.
        FramebufferRendererDescriptorCommonSet common(this, raytracing, nullptr);
        // The length comes from rasterTextureSetCount, which keeps this layout within the device's
        // limit when descriptor indexing is missing.
        FramebufferRendererDescriptorTextureSet textures(nullptr, 0, rasterTextureSetCount(device));
        FramebufferRendererDescriptorFramebufferSet framebuffer(nullptr);
        // The same texture set is added twice on purpose: sets 1 and 2 are two arrays with equal
        // bindings, and the framebuffer set comes after them as set 3.
        beginLayout(builder, 0, 0, {&common, &textures, &textures, &framebuffer});
        createLayout(gBufferVisualization, builder, device);
        std::unique_ptr<RenderShader> shader = programs.pixel(P::gBufferVisualization);
        RenderGraphicsPipelineDesc desc =
            fullScreenDesc(gBufferVisualization.pipelineLayout.get(), fullScreen.get(), shader.get(), targetFormat);
        desc.multisampling = multisampling;
        alphaBlend(desc);
        storeGraphics(gBufferVisualization, desc, device);
    }
    {
        FramebufferRendererTransformDescriptorSet transform(nullptr);
        FramebufferRendererDescriptorFramebufferSet framebuffer(nullptr);
        // The transform buffers are set 0 and the framebuffer is set 1; the single-sampled and
        // multisampled tests share this description.
        beginLayout(builder, 24, COMPUTE, {&transform, &framebuffer});
        createLayout(rspVertexTestZ, builder, device);
        createLayout(rspVertexTestZMS, builder, device);
        std::unique_ptr<RenderShader> single = programs.compute(P::rspVertexTestZ);
        std::unique_ptr<RenderShader> multi = programs.compute(P::rspVertexTestZMS);
        // The group size is a single thread. Both variants are created whatever the sample count,
        // since their programs are not looked up by it.
        createComputePipeline(rspVertexTestZ, single.get(), device, 1, 1, 1);
        createComputePipeline(rspVertexTestZMS, multi.get(), device, 1, 1, 1);
    }
    // When skipped, this record gets neither layout nor pipeline here, unlike the copy records
    // above.
    if (!skipMultisampled) {
        RenderTargetResolveDescriptorSet set(nullptr);
        beginLayout(builder, 16, PIXEL, {&set});
        createLayout(textureResolve, builder, device);
        std::unique_ptr<RenderShader> shader = programs.pixel(*resolveMS);
        // The description stays single-sampled: the program is chosen by the sample count of the
        // texture it reads, while the target it writes has one sample per pixel.
        storeGraphics(textureResolve,
                      fullScreenDesc(textureResolve.pipelineLayout.get(), fullScreen.get(), shader.get(), targetFormat),
                      device);
    }
}

} // namespace Lumra
