/*
 * Builds the sampler tables and the descriptor-set descriptions through which shaders reach their
 * resources. The set constructors follow one order: begin() opens the description, the add calls
 * declare bindings in ascending order and their return values are kept in fields, then finish()
 * closes the description and may create the set. The numbers passed to the add calls are binding
 * numbers, so they have to agree with the shaders that use the set. Immutable samplers are
 * borrowed from a ShaderLibrary or from the caller and have to exist before the set is built.
 */
#include "descriptor_sets.h"

#include "shader_library.h"

#include <cfloat>

namespace Lumra {

using namespace tavel;

// Releases the samplers in reverse index order, borderBorder first and wrapWrap last. The counter
// runs from Count down to 1 and is reduced at the point of use, because an unsigned i cannot drop
// below 0 to end the loop.
SamplerSet::~SamplerSet() {
    for (uint32_t i = Count; i > 0; i--) member(i - 1).reset();
}

// Maps an index to a field through a table of addresses that is rebuilt for this object on each
// call. The table has to keep the order that addressModes() computes, or a sampler would get modes
// that contradict its name.
std::unique_ptr<RenderSampler>& SamplerSet::member(uint32_t i) {
    std::unique_ptr<RenderSampler>* members[Count] = {&wrapWrap,   &wrapMirror,   &wrapClamp,   &mirrorWrap,
                                                      &mirrorMirror, &mirrorClamp, &clampWrap, &clampMirror,
                                                      &clampClamp, &borderBorder};
    // An index past the end falls back to the last entry, so member(12) is borderBorder and not a
    // read beyond the table.
    return *members[i < Count ? i : Count - 1];
}

void SamplerSet::addressModes(uint32_t i, RenderTextureAddressMode& u, RenderTextureAddressMode& v) {
    // Index 9 and above has no place in the three-by-three grid and takes BORDER on both axes, in
    // step with the fallback in member().
    if (i >= 9) {
        u = v = RenderTextureAddressMode::BORDER;
        return;
    }
    // Index 5 gives 5 / 3 + 1 = 2 for U and 5 % 3 + 1 = 3 for V, that is MIRROR and CLAMP, which
    // matches mirrorClamp. The casts rely on the enum's numeric values, so renumbering the enum
    // would change the modes without a compile error.
    u = RenderTextureAddressMode(i / 3 + 1);
    v = RenderTextureAddressMode(i % 3 + 1);
}

// Only the U and V modes depend on i. The filter and the anisotropy switch come from the caller,
// so one index can serve both the linear and the nearest set.
RenderSamplerDesc SamplerSet::samplerDesc(uint32_t i, RenderFilter filter, bool anisotropy) {
    RenderSamplerDesc desc;
    desc.minFilter = filter;
    desc.magFilter = filter;
    desc.mipmapMode = RenderMipmapMode::LINEAR;
    addressModes(i, desc.addressU, desc.addressV);
    desc.addressW = RenderTextureAddressMode::CLAMP;
    // The negative bias shifts mip selection a quarter of a level towards the more detailed mips.
    desc.mipLODBias = -0.25f;
    // The limit is filled in even when anisotropy is off; anisotropyEnabled decides whether it
    // counts.
    desc.maxAnisotropy = 16;
    desc.anisotropyEnabled = anisotropy;
    desc.comparisonFunc = RenderComparisonFunction::NEVER;
    desc.comparisonEnabled = false;
    // The border colour has an effect only where an axis uses BORDER, which here means index 9.
    desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    desc.minLOD = 0.0f;
    desc.maxLOD = FLT_MAX;
    desc.shaderVisibility = RenderShaderVisibility::ALL;
    return desc;
}

void RendererDescriptorSet::finish(RenderDevice* device, bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    // The description has to be closed before the next line, since the device creates the set from
    // it.
    end(lastRangeIsBoundless, boundlessRangeSize);
    // With a null device the description is still complete and descriptorSet stays empty, which is
    // enough when only a layout is wanted.
    if (device != nullptr) descriptorSet = device->createDescriptorSet(descriptorSetDesc);
}

BicubicScalingDescriptorSet::BicubicScalingDescriptorSet(const ShaderLibrary* library, RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    gOutput = addReadWriteTexture(2);
    // The sampler becomes part of the description, so nothing has to be bound at 3 later, but the
    // library has to hold this sampler by now.
    gSampler = addImmutableSampler(3, library->nearestSamplers.clampClamp.get());
    finish(device);
}

TextureDownsampleDescriptorSet::TextureDownsampleDescriptorSet(RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    gOutput = addReadWriteTexture(2);
    finish(device);
}

ComposeDescriptorSet::ComposeDescriptorSet(const ShaderLibrary* library, RenderDevice* device) {
    begin();
    gSampler = addImmutableSampler(0, library->linearSamplers.clampClamp.get());
    texture1 = addTexture(1);
    gDiffuse = addTexture(2);
    gDirectLight = addTexture(3);
    gIndirectLight = addTexture(4);
    gReflection = addTexture(5);
    gRefraction = addTexture(6);
    gTransparent = addTexture(7);
    finish(device);
}

// gOutputCount sits at binding 0 here and at 3 in RAMUploadDescriptorSet, so the stored values of
// the two sets are not interchangeable.
RAMUploadBufferDescriptorSet::RAMUploadBufferDescriptorSet(RenderDevice* device) {
    begin();
    gOutputCount = addReadWriteStructuredBuffer(0);
    finish(device);
}

RAMUploadDescriptorSet::RAMUploadDescriptorSet(RenderDevice* device) {
    begin();
    gNewInput = addFormattedBuffer(1);
    gCurInput = addFormattedBuffer(2);
    gOutputCount = addReadWriteStructuredBuffer(3);
    finish(device);
}

TexturePoolDescriptorSet::TexturePoolDescriptorSet(RenderDevice* device) {
    begin();
    gOutputChangeColor = addReadWriteTexture(0);
    gOutputChangeDepth = addReadWriteTexture(1);
    gOutputChangeBoolean = addReadWriteTexture(2);
    finish(device);
}

// These read-only inputs use bindings 1 to 3 while TexturePoolDescriptorSet has its outputs at 0
// to 2. The numbers overlap, so a layout that uses both has to place them in different set slots.
TexturePoolMSDescriptorSet::TexturePoolMSDescriptorSet(RenderDevice* device) {
    begin();
    gColor = addTexture(1);
    gDepth = addTexture(2);
    gBoolean = addTexture(3);
    finish(device);
}

FramebufferTileDescriptorSet::FramebufferTileDescriptorSet(RenderDevice* device) {
    begin();
    gInputColor = addTexture(1);
    gInputTLUT = addTexture(2);
    gOutput = addReadWriteTexture(3);
    finish(device);
}

RAMReadbackBufferDescriptorSet::RAMReadbackBufferDescriptorSet(RenderDevice* device) {
    begin();
    gOutput = addReadWriteFormattedBuffer(1);
    finish(device);
}

// The source image is declared here and the destination buffer in RAMReadbackBufferDescriptorSet,
// so either can be rebound without touching the other.
RAMReadbackTextureDescriptorSet::RAMReadbackTextureDescriptorSet(RenderDevice* device) {
    begin();
    gInput = addTexture(0);
    finish(device);
}

TextureFilterDescriptorSet::TextureFilterDescriptorSet(const ShaderLibrary* library, RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    gOutput = addReadWriteTexture(2);
    gSampler = addImmutableSampler(3, library->nearestSamplers.clampClamp.get());
    finish(device);
}

// LuminanceHistogram is read-only at binding 1 here, read-write at 0 in
// HistogramClearDescriptorSet and read-write at 2 in LuminanceHistogramDescriptorSet. The access
// kind is part of the binding type, so each pass needs its own set.
HistogramAverageDescriptorSet::HistogramAverageDescriptorSet(RenderDevice* device) {
    begin();
    LuminanceHistogram = addByteAddressBuffer(1);
    LuminanceOutput = addReadWriteTexture(2);
    finish(device);
}

HistogramClearDescriptorSet::HistogramClearDescriptorSet(RenderDevice* device) {
    begin();
    LuminanceHistogram = addReadWriteByteAddressBuffer(0);
    finish(device);
}

HistogramSetDescriptorSet::HistogramSetDescriptorSet(RenderDevice* device) {
    begin();
    LuminanceOutput = addReadWriteTexture(1);
    finish(device);
}

LuminanceHistogramDescriptorSet::LuminanceHistogramDescriptorSet(RenderDevice* device) {
    begin();
    HDRTexture = addTexture(1);
    LuminanceHistogram = addReadWriteByteAddressBuffer(2);
    finish(device);
}

RSPModifyDescriptorSet::RSPModifyDescriptorSet(RenderDevice* device) {
    begin();
    srcModifyPos = addFormattedBuffer(1);
    screenPos = addReadWriteStructuredBuffer(2);
    finish(device);
}

// Bindings 1 to 12 are formatted vertex inputs, 13 to 18 structured tables and 19 to 21 writable
// results. Inserting a binding in the middle would renumber those behind it, here and in the
// shader.
RSPProcessDescriptorSet::RSPProcessDescriptorSet(RenderDevice* device) {
    begin();
    srcPos = addFormattedBuffer(1);
    srcVel = addFormattedBuffer(2);
    srcTc = addFormattedBuffer(3);
    srcTcVel = addFormattedBuffer(4);
    srcCol = addFormattedBuffer(5);
    srcNorm = addFormattedBuffer(6);
    srcViewProjIndices = addFormattedBuffer(7);
    srcWorldIndices = addFormattedBuffer(8);
    srcFogIndices = addFormattedBuffer(9);
    srcLightIndices = addFormattedBuffer(10);
    srcLightCounts = addFormattedBuffer(11);
    srcLookAtIndices = addFormattedBuffer(12);
    rspViewportVector = addStructuredBuffer(13);
    rspFogVector = addStructuredBuffer(14);
    rspLightVector = addStructuredBuffer(15);
    rspLookAtVector = addStructuredBuffer(16);
    viewProjTransforms = addStructuredBuffer(17);
    worldTransforms = addStructuredBuffer(18);
    dstPos = addReadWriteStructuredBuffer(19);
    dstTc = addReadWriteStructuredBuffer(20);
    dstCol = addReadWriteStructuredBuffer(21);
    finish(device);
}

FramebufferRendererBufferDescriptorSet::FramebufferRendererBufferDescriptorSet(RenderDevice* device) {
    begin();
    srcWorldPos = addStructuredBuffer(1);
    srcCol = addStructuredBuffer(2);
    srcFaceIndices = addStructuredBuffer(3);
    dstWorldNorm = addReadWriteStructuredBuffer(4);
    finish(device);
}

WorkloadComputeDescriptorSet::WorkloadComputeDescriptorSet(RenderDevice* device) {
    begin();
    srcPos = addFormattedBuffer(1);
    srcVel = addFormattedBuffer(2);
    srcNorm = addFormattedBuffer(3);
    srcIndices = addFormattedBuffer(4);
    worldMats = addStructuredBuffer(5);
    invTWorldMats = addStructuredBuffer(6);
    prevWorldMats = addStructuredBuffer(7);
    dstPos = addReadWriteStructuredBuffer(8);
    dstNorm = addReadWriteStructuredBuffer(9);
    dstVel = addReadWriteStructuredBuffer(10);
    finish(device);
}

RenderTargetResolveDescriptorSet::RenderTargetResolveDescriptorSet(RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    finish(device);
}

RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    finish(device);
}

// The sampler comes from the caller and not from a library, so the caller picks the filtering. It
// is fixed in the description, and another sampler needs another set.
PresentDescriptorSet::PresentDescriptorSet(const RenderSampler* sampler, RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    gSampler = addImmutableSampler(2, sampler);
    finish(device);
}

PostProcessDescriptorSet::PostProcessDescriptorSet(const ShaderLibrary* library, RenderDevice* device) {
    begin();
    RtParams = addConstantBuffer(0);
    gInput = addTexture(1);
    gFlow = addTexture(2);
    gLumaAvg = addTexture(3);
    gSampler = addImmutableSampler(4, library->linearSamplers.clampClamp.get());
    finish(device);
}

FramebufferRendererDescriptorCommonSet::FramebufferRendererDescriptorCommonSet(const ShaderLibrary* library,
                                                                               bool raytracing, RenderDevice* device) {
    begin();
    constantBuffer1 = addConstantBuffer(1);
    // Each loop below covers one run of consecutive bindings, first binding plus i, and starts
    // where the previous run ended: 2 to 6 here, then 7 to 15 and 16 to 24.
    for (uint32_t i = 0; i < 5; i++) structuredBuffers2[i] = addStructuredBuffer(2 + i);
    // Only the nine grid samplers are declared; borderBorder is left out. Binding 7 + i holds
    // index i, so linear mirrorClamp is at 12 and its nearest counterpart at 21.
    for (uint32_t i = 0; i < 9; i++) linearSamplers7[i] = addImmutableSampler(7 + i, library->linearSamplers.get(i));
    for (uint32_t i = 0; i < 9; i++) nearestSamplers16[i] = addImmutableSampler(16 + i, library->nearestSamplers.get(i));
    RtParams = addConstantBuffer(25);
    // Without ray tracing binding 26 is left out of the description altogether, while the later
    // bindings keep their numbers.
    accelerationStructure26 = raytracing ? addAccelerationStructure(26) : 0;
    for (uint32_t i = 0; i < 9; i++) byteAddressBuffers27[i] = addByteAddressBuffer(27 + i);
    for (uint32_t i = 0; i < 5; i++) structuredBuffers36[i] = addStructuredBuffer(36 + i);
    for (uint32_t i = 0; i < 4; i++) formattedBuffers41[i] = addReadWriteFormattedBuffer(41 + i);
    for (uint32_t i = 0; i < 22; i++) readWriteTextures45[i] = addReadWriteTexture(45 + i);
    texture67 = addTexture(67);
    // Turns a binding number into the value stored for it: image(60) reads
    // readWriteTextures45[15]. It declares nothing new and does not check its argument, which has
    // to lie between 45 and 66.
    auto image = [&](uint32_t binding) { return readWriteTextures45[binding - 45]; };
    gShadingPosition = image(46);
    gShadingNormal = image(47);
    gShadingSpecular = image(48);
    gDiffuse = image(49);
    gInstanceId = image(50);
    gDirectLightAccum = image(51);
    gIndirectLightAccum = image(52);
    gReflection = image(53);
    gRefraction = image(54);
    gTransparent = image(55);
    gFlow = image(56);
    gReactiveMask = image(57);
    gLockMask = image(58);
    gDepth = image(60);
    gFilteredDirectLight = image(65);
    gFilteredIndirectLight = image(66);
    finish(device);
}

FramebufferRendererDescriptorTextureSet::FramebufferRendererDescriptorTextureSet(RenderDevice* device,
                                                                                 uint32_t textureCount,
                                                                                 uint32_t declaredCount) {
    begin();
    // declaredCount is the array size put into the range, while textureCount goes to finish() as
    // the size of the boundless range.
    gTextures = addTexture(0, declaredCount);
    // A boundless range has to be the last one, so no further binding can be added to this set
    // after gTextures.
    finish(device, true, textureCount);
}

FramebufferRendererDescriptorFramebufferSet::FramebufferRendererDescriptorFramebufferSet(RenderDevice* device) {
    begin();
    constantBuffer0 = addConstantBuffer(0);
    texture1 = addTexture(1);
    gBackgroundDepth = addTexture(2);
    finish(device);
}

FramebufferRendererTransformDescriptorSet::FramebufferRendererTransformDescriptorSet(RenderDevice* device) {
    begin();
    screenPos = addStructuredBuffer(1);
    srcFaceIndices = addStructuredBuffer(2);
    dstFaceIndices = addReadWriteStructuredBuffer(3);
    finish(device);
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(RenderDevice* device) {
    begin();
    TMEM = addTexture(1);
    RGBA32 = addReadWriteTexture(2);
    finish(device);
}

} // namespace Lumra
