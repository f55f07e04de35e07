/*
 * Derives the fixed-function state of a raster pipeline from the RDP mode words and creates the
 * pipeline. setRasterSwitches() reduces a ShaderDescription to a few booleans, asking
 * blenderReadsMemory() whether the old pixel is needed, and rasterPipelineDesc() expands those
 * booleans into a full description. createRasterPipeline() hands that to the device. The caller
 * fills in the device, layout, shaders, multisampling and specialisation constants itself, as the
 * switches do not cover them.
 */
#include "raster_pipeline.h"

namespace Lumra {

namespace {

using namespace tavel;

// One vertex buffer per attribute: positions, texture coordinates, colours.
const RenderInputSlot RasterInputSlots[] = {
    {0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
};

// Each attribute starts at offset 0 of its own buffer, and its size equals that slot's stride:
// four floats are 16 bytes, two are 8. Descriptions point at these arrays, which is why they live
// at namespace scope.
const RenderInputElement RasterInputElements[] = {
    {"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

// Extracts a two-bit field: with omH 0x00100000 and shift 20 the result is 1, two-cycle mode.
constexpr uint32_t field(uint32_t word, uint32_t shift) { return (word >> shift) & 3u; }

} // namespace

Multisampling::Multisampling(uint32_t sampleCount, bool sampleLocationsSupported) {
    // Without programmable sample locations the default multisampling stays in force, whatever
    // count was requested.
    if (!sampleLocationsSupported) return;
    multisampling.sampleCount = sampleCount;
    // A single sample needs no pattern, so locations stay disabled.
    if (sampleCount <= 1) return;
    multisampling.sampleLocationsEnabled = true;
    static const RenderMultisamplingLocation two[] = {{2, 2}, {6, 6}};
    static const RenderMultisamplingLocation four[] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
    static const RenderMultisamplingLocation eight[] = {{4, 2}, {3, 5}, {6, 4}, {2, 1},
                                                        {1, 6}, {0, 3}, {5, 7}, {7, 0}};
    const RenderMultisamplingLocation* locations = nullptr;
    if (sampleCount == 2) locations = two;
    if (sampleCount == 4) locations = four;
    if (sampleCount == 8) locations = eight;
    if (locations == nullptr) return;
    for (uint32_t i = 0; i < sampleCount; i++) multisampling.sampleLocations[i] = locations[i];
}

bool blenderReadsMemory(const ShaderDescription& d) {
    namespace B = ShaderDescriptionBits;
    // Selector values: 1 picks the framebuffer colour for P or M, and 3 picks a zero factor for A.
    constexpr uint32_t Memory = 1;
    constexpr uint32_t Zero = 3;
    const uint32_t cycleType = field(d.omH, B::CycleTypeShift);
    const bool forceBlend = (d.omL & B::ForceBlend) != 0;
    // Selectors of cycle 0 and cycle 1: P, A, M, B.
    const uint32_t p0 = field(d.omL, 30), p1 = field(d.omL, 28);
    const uint32_t a0 = field(d.omL, 26), a1 = field(d.omL, 24);
    const uint32_t m0 = field(d.omL, 22), m1 = field(d.omL, 20);
    const uint32_t b0 = field(d.omL, 18), b1 = field(d.omL, 16);
    // M's 5-bit factor is (B >> 3) + 1: memory as M weighs in even with B zero.
    auto weighted = [&](uint32_t p, uint32_t a, uint32_t m, uint32_t) {
        // P counts only with a non-zero A selector. The B selector is accepted but ignored, for
        // the reason given above.
        return (p == Memory && a != Zero) || m == Memory;
    };
    if (cycleType == B::CycleTypeTwo) {
        // Without force blend the last cycle outputs P alone, so only its selector matters. A
        // false result still leaves the first cycle to be checked below.
        if (!forceBlend ? p1 == Memory : weighted(p1, a1, m1, b1)) return true;
    }
    if (cycleType == B::CycleTypeFill) return false;
    // With omL 0x00404000, force blend is set and M selects memory, so the result is true; with
    // bit 14 cleared only P counts and the result is false.
    if (cycleType == B::CycleTypeOne && !forceBlend) return p0 == Memory;
    // The first of two cycles blends with or without force blend.
    return weighted(p0, a0, m0, b0);
}

void setRasterSwitches(RasterPipelineCreation& creation, const ShaderDescription& d) {
    namespace B = ShaderDescriptionBits;
    // Copy mode bypasses the blender and depth unit, so its mode bits are ignored. This also keeps
    // copy mode away from blenderReadsMemory(), which has no case for it.
    if (field(d.omH, B::CycleTypeShift) == B::CycleTypeCopy) {
        creation.dualSourceBlend = false;
        creation.cullFront = false;
        creation.depthTest = false;
        creation.depthWrite = false;
    } else {
        // A LESS test would reject a decal lying at exactly the depth of its surface, so decal
        // mode turns the fixed-function test off: omL 0xC10 requests a compare but yields false.
        creation.depthTest = (d.omL & B::DepthCompare) != 0 && field(d.omL, B::DepthModeShift) != B::DepthModeDecal;
        creation.depthWrite = (d.omL & B::DepthUpdate) != 0;
        creation.cullFront = (d.flags & B::FlagCulling) != 0;
        creation.dualSourceBlend = blenderReadsMemory(d);
    }
    // These three switches are set outside the branch and therefore apply to copy mode too.
    creation.disableDepthClip = (d.flags & B::FlagNoDepthClip) != 0;
    creation.addAlpha = (d.omL & B::CoverageDestLow) != 0;
    creation.usesHDR = (d.flags & B::FlagHDR) != 0;
}

// The result borrows the specialisation constants from c, so c has to outlive its use and must not
// be changed meanwhile.
RenderGraphicsPipelineDesc rasterPipelineDesc(const RasterPipelineCreation& c) {
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = c.pipelineLayout;
    desc.vertexShader = c.vertexShader;
    desc.geometryShader = nullptr;
    desc.pixelShader = c.pixelShader;
    desc.depthFunction = c.depthTest ? RenderComparisonFunction::LESS : RenderComparisonFunction::ALWAYS;
    // Depth writes need the depth stage enabled, so a draw that writes without testing enables it
    // with ALWAYS.
    desc.depthEnabled = c.depthTest || c.depthWrite;
    desc.depthWriteEnabled = c.depthWrite;
    desc.depthClipEnabled = !c.disableDepthClip;
    desc.depthBias = 0;
    desc.depthBiasClamp = 0.0f;
    desc.slopeScaledDepthBias = 0.0f;
    desc.dynamicDepthBiasEnabled = false;
    desc.stencilEnabled = false;
    desc.stencilReadMask = 0xFFFFFFFF;
    desc.stencilWriteMask = 0xFFFFFFFF;
    desc.stencilReference = 0;
    desc.stencilFrontFace = RenderStencilFaceDesc();
    desc.stencilBackFace = RenderStencilFaceDesc();
    desc.multisampling = c.multisampling;
    desc.alphaToCoverageEnabled = false;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = c.cullFront ? RenderCullMode::FRONT : RenderCullMode::NONE;
    desc.frontFace = RenderFrontFace::CLOCKWISE;
    desc.renderTargetCount = 1;
    // The format has to match the colour target the pipeline is used with, so HDR and non-HDR
    // targets need separate pipelines.
    desc.renderTargetFormat[0] = colorBufferFormat(c.usesHDR);
    for (uint32_t i = 1; i < RenderGraphicsPipelineDesc::MaxRenderTargets; i++) {
        desc.renderTargetFormat[i] = RenderFormat::UNKNOWN;
        RenderBlendDesc& other = desc.renderTargetBlend[i];
        other.blendEnabled = false;
        other.srcBlend = other.dstBlend = other.srcBlendAlpha = other.dstBlendAlpha = RenderBlend(0);
        other.blendOp = other.blendOpAlpha = RenderBlendOperation(0);
        other.renderTargetWriteMask = RenderColorWriteEnable::ALL;
    }
    RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend = RenderBlendDesc();
    // The shader's second output supplies the weight: with a second alpha of 0.25 the result is a
    // quarter new colour and three quarters old.
    if (c.dualSourceBlend) {
        blend.blendEnabled = true;
        blend.srcBlend = RenderBlend::SRC1_ALPHA;
        blend.dstBlend = RenderBlend::INV_SRC1_ALPHA;
        blend.blendOp = RenderBlendOperation::ADD;
    }
    // Keeps the stored alpha and adds to it. It touches only the alpha factor, so it combines with
    // the colour blend above.
    if (c.addAlpha) {
        blend.blendEnabled = true;
        blend.dstBlendAlpha = RenderBlend::ONE;
    }
    desc.logicOpEnabled = false;
    desc.logicOp = RenderLogicOperation::NOOP;
    // Declared even when depth is off, so these pipelines expect a D32 depth target in every case.
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.inputSlots = RasterInputSlots;
    desc.inputSlotsCount = 3;
    desc.inputElements = RasterInputElements;
    desc.inputElementsCount = 3;
    desc.specConstants = c.specConstants.empty() ? nullptr : c.specConstants.data();
    desc.specConstantsCount = uint32_t(c.specConstants.size());
    return desc;
}

std::unique_ptr<RenderPipeline> createRasterPipeline(const RasterPipelineCreation& creation) {
    // The temporary description lives until the call returns, and the caller owns the resulting
    // pipeline.
    return creation.device->createGraphicsPipeline(rasterPipelineDesc(creation));
}

} // namespace Lumra
