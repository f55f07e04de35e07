/*
 * Creates the ubershader pipelines on several threads and, meanwhile, the post-blend pipelines on
 * the constructing thread. The constructor fills one job list for each builder thread before it
 * starts them; the lists and the two shared shaders must then stay unchanged until
 * waitForPipelineCreation has joined the threads. Each builder writes the pipeline slots of its
 * own variants, so the mutex covers just variant 0, which the other lists wait for. The layout
 * outlives this work, as the specialised shaders are built with it too.
 */
#include "raster_shader_uber.h"

#include "descriptor_sets.h"
#include "shader_library.h"
#include "shader_programs.h"

namespace Lumra {

using namespace tavel;

namespace {

// Three separate vertex streams. The strides follow from the formats below: four 4-byte floats
// take 16 bytes and two take 8.
const RenderInputSlot PostBlendInputSlots[] = {
    {0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
};

const RenderInputElement PostBlendInputElements[] = {
    {"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

std::unique_ptr<RenderShader> createProgram(RenderDevice* device, RenderShaderFormat format,
                                            const ShaderProgram& program, const char* entry) {
    const ShaderProgramBytes bytes = shaderProgramBytes(program, format);
    return device->createShader(bytes.data, bytes.size, entry, format);
}

} // namespace

// Deals the variants out in turn: with 3 lists, list 0 starts with 0 and 3, list 1 with 1 and 4.
// Variant 0 therefore comes first in list 0, which buildList relies on. The count is clamped so
// that there is at least one list and none is empty.
std::vector<std::vector<uint32_t>> RasterShaderUber::variantLists(uint32_t threadCount) {
    const uint32_t lists = std::min(std::max(threadCount, 1u), VariantCount);
    std::vector<std::vector<uint32_t>> out(lists);
    for (uint32_t j = 0; j < VariantCount; j++) out[j % lists].push_back(j);
    return out;
}

// An empty result leaves the shader's declared array length as it is. Otherwise one constant sets
// the length to the same count that buildPipelineLayout gives its texture sets, as the shader and
// the layout must agree.
std::vector<RenderSpecConstant> RasterShaderUber::textureCountConstants(RenderDevice* device) {
    const uint32_t count = ShaderLibrary::rasterTextureSetCount(device);
    if (count == FramebufferRendererDescriptorTextureSet::DeclaredTextureCount) return {};
    return {RenderSpecConstant{TextureCountSpecId, count}};
}

void RasterShaderUber::buildPipelineLayout(RenderPipelineLayoutBuilder& builder, RenderDevice* device,
                                           const ShaderLibrary* shaderLibrary) {
    const bool raytracing = device->getCapabilities().raytracing;
    const uint32_t textureCount = ShaderLibrary::rasterTextureSetCount(device);
    FramebufferRendererDescriptorCommonSet common(shaderLibrary, raytracing, nullptr);
    FramebufferRendererDescriptorTextureSet textures(nullptr, textureCount, textureCount);
    FramebufferRendererDescriptorFramebufferSet framebuffer(nullptr);
    builder.begin(false, true);
    builder.addPushConstant(0, 0, 32, RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    builder.addDescriptorSet(common);
    // The same description is added twice, giving the layout two texture sets of equal size
    // between the common and the framebuffer set.
    builder.addDescriptorSet(textures);
    builder.addDescriptorSet(textures);
    builder.addDescriptorSet(framebuffer);
    builder.end();
}

RasterShaderUber::RasterShaderUber(RenderDevice* device, RenderShaderFormat shaderFormat,
                                   const RenderMultisampling& multisampling, const ShaderLibrary* shaderLibrary,
                                   uint32_t threadCount) {
    // For any other format nothing is built, and the flag makes the later wait return at once.
    if (shaderFormat != RenderShaderFormat::DXIL && shaderFormat != RenderShaderFormat::SPIRV) {
        pipelinesCreated = true;
        return;
    }
    namespace P = ShaderPrograms;
    const bool multisampled = multisampling.sampleCount >= 2;
    vertexShader = createProgram(device, shaderFormat, P::rasterUberVS, "VSMain");
    pixelShader = createProgram(device, shaderFormat, multisampled ? P::rasterUberPSMS : P::rasterUberPS, "PSMain");

    RenderPipelineLayoutBuilder builder;
    buildPipelineLayout(builder, device, shaderLibrary);
    pipelineLayout = builder.create(device);

    const std::vector<RenderSpecConstant> constants = textureCountConstants(device);
    const std::vector<std::vector<uint32_t>> lists = variantLists(threadCount);
    // The lists are complete before the first thread starts, since the threads read them without a
    // lock.
    jobLists.resize(lists.size());
    for (size_t i = 0; i < lists.size(); i++) {
        for (uint32_t j : lists[i]) {
            RasterPipelineCreation c;
            c.device = device;
            c.pipelineLayout = pipelineLayout.get();
            c.vertexShader = vertexShader.get();
            c.pixelShader = pixelShader.get();
            c.dualSourceBlend = true;
            c.cullFront = false;
            c.disableDepthClip = true;
            // The bits of j choose the switches: 5 is 4 + 1, so depth test and added alpha without
            // depth write.
            c.depthTest = (j & 1u) != 0;
            c.depthWrite = (j & 2u) != 0;
            c.addAlpha = (j & 4u) != 0;
            c.usesHDR = shaderLibrary->usesHDR;
            c.specConstants = constants;
            c.multisampling = multisampling;
            jobLists[i].push_back(c);
        }
    }
    for (uint32_t i = 0; i < uint32_t(jobLists.size()); i++) builderThreads.emplace_back(&RasterShaderUber::buildList, this, i);

    // The post-blend pipelines, while the builders run.
    const ShaderProgram* postBlendPrograms[PostBlendCount] = {&P::rasterPostBlend[0], &P::rasterPostBlend[1],
                                                              &P::rasterPostBlend[2]};
    for (uint32_t i = 0; i < PostBlendCount; i++) {
        std::unique_ptr<RenderShader> shader = createProgram(device, shaderFormat, *postBlendPrograms[i], "PSMain");
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = pipelineLayout.get();
        desc.vertexShader = vertexShader.get();
        desc.pixelShader = shader.get();
        desc.depthFunction = RenderComparisonFunction::NEVER;
        desc.depthEnabled = false;
        desc.depthWriteEnabled = false;
        desc.depthClipEnabled = false;
        desc.stencilEnabled = false;
        desc.multisampling = multisampling;
        desc.alphaToCoverageEnabled = false;
        desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
        desc.cullMode = RenderCullMode::NONE;
        desc.frontFace = RenderFrontFace::CLOCKWISE;
        desc.renderTargetCount = 1;
        desc.renderTargetFormat[0] = colorBufferFormat(shaderLibrary->usesHDR);
        // Colour becomes destination plus source for the first pipeline and destination minus
        // source for the others: 0.5 with a source of 0.2 gives 0.7 or 0.3. The alpha factors zero
        // and one keep the destination's alpha.
        RenderBlendDesc& blend = desc.renderTargetBlend[0];
        blend.blendEnabled = true;
        blend.srcBlend = RenderBlend::ONE;
        blend.dstBlend = RenderBlend::ONE;
        blend.blendOp = i == 0 ? RenderBlendOperation::ADD : RenderBlendOperation::REV_SUBTRACT;
        blend.srcBlendAlpha = RenderBlend::ZERO;
        blend.dstBlendAlpha = RenderBlend::ONE;
        blend.blendOpAlpha = RenderBlendOperation::ADD;
        blend.renderTargetWriteMask = RenderColorWriteEnable::ALL;
        desc.logicOpEnabled = false;
        desc.logicOp = RenderLogicOperation::NOOP;
        desc.depthTargetFormat = RenderFormat::D32_FLOAT;
        desc.inputSlots = PostBlendInputSlots;
        desc.inputSlotsCount = 3;
        desc.inputElements = PostBlendInputElements;
        desc.inputElementsCount = 3;
        postBlendPipelines[i] = device->createGraphicsPipeline(desc);
    }
}

// The builders use this object's members, so these must not go while they run; destroying an
// unjoined std::thread would also end the process.
RasterShaderUber::~RasterShaderUber() { waitForPipelineCreation(); }

void RasterShaderUber::buildList(uint32_t listIndex) {
    // List 0 must not wait, since it is the one that builds variant 0 and wakes the others.
    if (listIndex != 0) {
        std::unique_lock lock(creationMutex);
        creationCondition.wait(lock, [&] { return firstVariantDone; });
    }
    for (const RasterPipelineCreation& creation : jobLists[listIndex]) {
        const uint32_t variant = pipelineIndex(creation.depthTest, creation.depthWrite, creation.addAlpha);
        if (variant == 0) {
            {
                std::lock_guard lock(creationMutex);
                pipelines[0] = createRasterPipeline(creation);
                // Set even on failure, so that no builder waits for ever.
                firstVariantDone = true;
            }
            creationCondition.notify_all();
        } else {
            pipelines[variant] = createRasterPipeline(creation);
        }
    }
}

// Joins first, because the job lists and their raw shader pointers are in use until the last
// builder ends. Repeated calls return early, but two calls must not overlap, as a thread can be
// joined only once.
void RasterShaderUber::waitForPipelineCreation() {
    if (pipelinesCreated) return;
    for (std::thread& thread : builderThreads) thread.join();
    builderThreads.clear();
    jobLists.clear();
    vertexShader.reset();
    pixelShader.reset();
    pipelinesCreated = true;
}

} // namespace Lumra
