/*
 * Declares the types that own samplers and descriptor sets and that remember how to address each
 * binding. A SamplerSet is filled first, because set constructors bake its samplers into their
 * descriptions as immutable samplers. A set class then runs its constructor once, after which its
 * integer fields serve as handles for writing resources into descriptorSet. The samplers belong to
 * their SamplerSet and each descriptor set belongs to its object; device and library pointers are
 * passed in and are not stored by the classes here.
 */
#pragma once
// The renderer's sampler sets and descriptor-set classes. Each class builds
// its description in its constructor; given a device it also creates the set,
// so a pipeline layout and the sets bound to it always come from one code path.
#include "render_interface_builders.h"

#include <memory>

namespace Lumra {

// Only pointers to the library appear in this header, so a forward declaration is enough; the
// source file includes the full type.
class ShaderLibrary;

// Ten samplers named by their S and T address modes. For the first nine the
// index is 3 x (S mode - 1) + (T mode - 1) with WRAP 1, MIRROR 2, CLAMP 3.
struct SamplerSet {
    // Also the size of the table in member(). A further sampler needs a field, a table entry and a
    // case in addressModes(), all at the same position.
    static constexpr uint32_t Count = 10;

    // The pointers are declared in index order, and code may reach a sampler either by name or by
    // index: clampClamp is the same object as get(8).
    std::unique_ptr<tavel::RenderSampler> wrapWrap;
    std::unique_ptr<tavel::RenderSampler> wrapMirror;
    std::unique_ptr<tavel::RenderSampler> wrapClamp;
    std::unique_ptr<tavel::RenderSampler> mirrorWrap;
    std::unique_ptr<tavel::RenderSampler> mirrorMirror;
    std::unique_ptr<tavel::RenderSampler> mirrorClamp;
    std::unique_ptr<tavel::RenderSampler> clampWrap;
    std::unique_ptr<tavel::RenderSampler> clampMirror;
    std::unique_ptr<tavel::RenderSampler> clampClamp;
    std::unique_ptr<tavel::RenderSampler> borderBorder;

    // A new set holds ten empty pointers, and get() returns null for an index until a sampler is
    // stored there.
    SamplerSet() = default;
    // Declaring the copy operations as deleted also suppresses the implicit moves, so a set stays
    // where it was constructed and is passed by pointer or reference.
    SamplerSet(const SamplerSet&) = delete;
    SamplerSet& operator=(const SamplerSet&) = delete;
    ~SamplerSet();

    // Member i in the order above.
    std::unique_ptr<tavel::RenderSampler>& member(uint32_t i);
    // The const_cast lets const callers share the index table in member(). Nothing is modified,
    // and the result is a borrowed pointer that ends with the set.
    const tavel::RenderSampler* get(uint32_t i) const { return const_cast<SamplerSet*>(this)->member(i).get(); }
    // The address modes of member i (U then V).
    static void addressModes(uint32_t i, tavel::RenderTextureAddressMode& u, tavel::RenderTextureAddressMode& v);
    // The description member i is created from.
    static tavel::RenderSamplerDesc samplerDesc(uint32_t i, tavel::RenderFilter filter, bool anisotropy);
};

// Base of the classes below: the builder's description plus the owned set.
class RendererDescriptorSet : public tavel::RenderDescriptorSetBuilder {
public:
    // Empty when the object was built without a device, so check it before binding if the object
    // may exist only for its layout.
    std::unique_ptr<tavel::RenderDescriptorSet> descriptorSet;

    RendererDescriptorSet() = default;
    // Virtual so that a set can be deleted through a pointer to this base.
    virtual ~RendererDescriptorSet() = default;
    // The builder's description points into itself.
    RendererDescriptorSet(const RendererDescriptorSet&) = delete;
    RendererDescriptorSet& operator=(const RendererDescriptorSet&) = delete;

protected:
    // The last call of each derived constructor, since bindings have to be added before the
    // description is closed. The defaults suit sets whose ranges all have a fixed size.
    void finish(tavel::RenderDevice* device, bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
};

class BicubicScalingDescriptorSet : public RendererDescriptorSet {
public:
    // These and the integer fields of the classes below hold what the add calls returned. Use them
    // to address a binding in the set; the binding numbers themselves appear only in the
    // constructors.
    uint32_t gInput, gOutput, gSampler;
    BicubicScalingDescriptorSet(const ShaderLibrary* library, tavel::RenderDevice* device);
};

class TextureDownsampleDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gInput, gOutput;
    explicit TextureDownsampleDescriptorSet(tavel::RenderDevice* device);
};

// Seven input images share the one linear clamping sampler. There is no writable binding, so the
// pass has to deliver its result outside this set.
class ComposeDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gSampler, texture1, gDiffuse, gDirectLight, gIndirectLight, gReflection, gRefraction, gTransparent;
    ComposeDescriptorSet(const ShaderLibrary* library, tavel::RenderDevice* device);
};

class RAMUploadBufferDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gOutputCount;
    explicit RAMUploadBufferDescriptorSet(tavel::RenderDevice* device);
};

class RAMUploadDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gNewInput, gCurInput, gOutputCount;
    explicit RAMUploadDescriptorSet(tavel::RenderDevice* device);
};

class TexturePoolDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gOutputChangeColor, gOutputChangeDepth, gOutputChangeBoolean;
    explicit TexturePoolDescriptorSet(tavel::RenderDevice* device);
};

class TexturePoolMSDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gColor, gDepth, gBoolean;
    explicit TexturePoolMSDescriptorSet(tavel::RenderDevice* device);
};

class FramebufferTileDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gInputColor, gInputTLUT, gOutput;
    explicit FramebufferTileDescriptorSet(tavel::RenderDevice* device);
};

// Has a single writable formatted buffer; the image to be read back is bound through the next
// class.
class RAMReadbackBufferDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gOutput;
    explicit RAMReadbackBufferDescriptorSet(tavel::RenderDevice* device);
};

class RAMReadbackTextureDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gInput;
    explicit RAMReadbackTextureDescriptorSet(tavel::RenderDevice* device);
};

class TextureFilterDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gInput, gOutput, gSampler;
    TextureFilterDescriptorSet(const ShaderLibrary* library, tavel::RenderDevice* device);
};

class HistogramAverageDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t LuminanceHistogram, LuminanceOutput;
    explicit HistogramAverageDescriptorSet(tavel::RenderDevice* device);
};

class HistogramClearDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t LuminanceHistogram;
    explicit HistogramClearDescriptorSet(tavel::RenderDevice* device);
};

// Writes LuminanceOutput without any histogram input, so the value has to come from outside this
// set.
class HistogramSetDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t LuminanceOutput;
    explicit HistogramSetDescriptorSet(tavel::RenderDevice* device);
};

class LuminanceHistogramDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t HDRTexture, LuminanceHistogram;
    explicit LuminanceHistogramDescriptorSet(tavel::RenderDevice* device);
};

class RSPModifyDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t srcModifyPos, screenPos;
    explicit RSPModifyDescriptorSet(tavel::RenderDevice* device);
};

class RSPProcessDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t srcPos, srcVel, srcTc, srcTcVel, srcCol, srcNorm, srcViewProjIndices, srcWorldIndices, srcFogIndices,
        srcLightIndices, srcLightCounts, srcLookAtIndices;
    // Lookup tables shared between vertices, reached through the per-vertex index buffers above;
    // the light table also has a count buffer beside its indices.
    uint32_t rspViewportVector, rspFogVector, rspLightVector, rspLookAtVector, viewProjTransforms, worldTransforms;
    uint32_t dstPos, dstTc, dstCol;
    explicit RSPProcessDescriptorSet(tavel::RenderDevice* device);
};

class FramebufferRendererBufferDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t srcWorldPos, srcCol, srcFaceIndices, dstWorldNorm;
    explicit FramebufferRendererBufferDescriptorSet(tavel::RenderDevice* device);
};

class WorkloadComputeDescriptorSet : public RendererDescriptorSet {
public:
    // Three matrix arrays serve the three outputs: one for the current world transform, one for
    // its inverse transpose and one for the previous world transform.
    uint32_t srcPos, srcVel, srcNorm, srcIndices, worldMats, invTWorldMats, prevWorldMats, dstPos, dstNorm, dstVel;
    explicit WorkloadComputeDescriptorSet(tavel::RenderDevice* device);
};

// Has the same shape as RenderTargetCopyDescriptorSet, one texture at binding 1, but stays a
// separate type so the two passes can change apart.
class RenderTargetResolveDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gInput;
    explicit RenderTargetResolveDescriptorSet(tavel::RenderDevice* device);
};

class RenderTargetCopyDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gInput;
    explicit RenderTargetCopyDescriptorSet(tavel::RenderDevice* device);
};

class PresentDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t gInput, gSampler;
    // The sampler pointer is borrowed and has to be valid when the constructor runs.
    PresentDescriptorSet(const tavel::RenderSampler* sampler, tavel::RenderDevice* device);
};

class PostProcessDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t RtParams, gInput, gFlow, gLumaAvg, gSampler;
    PostProcessDescriptorSet(const ShaderLibrary* library, tavel::RenderDevice* device);
};

// Set 0 of the raster pipeline layout.
class FramebufferRendererDescriptorCommonSet : public RendererDescriptorSet {
public:
    // Numbering starts at binding 1, as this set declares nothing at 0.
    uint32_t constantBuffer1;
    uint32_t structuredBuffers2[5];    // bindings 2 to 6
    uint32_t linearSamplers7[9];       // bindings 7 to 15
    uint32_t nearestSamplers16[9];     // bindings 16 to 24
    uint32_t RtParams;                 // binding 25
    // When the set was built without ray tracing, nothing may be written through this value,
    // because the layout has no binding 26.
    uint32_t accelerationStructure26;  // 0 when absent
    uint32_t byteAddressBuffers27[9];  // bindings 27 to 35
    uint32_t structuredBuffers36[5];   // bindings 36 to 40
    uint32_t formattedBuffers41[4];    // bindings 41 to 44
    uint32_t readWriteTextures45[22];  // bindings 45 to 66
    uint32_t texture67;
    // Named read-write images of the raster programs, from readWriteTextures45.
    uint32_t gShadingPosition, gShadingNormal, gShadingSpecular, gDiffuse, gInstanceId, gDirectLightAccum,
        gIndirectLightAccum, gReflection, gRefraction, gTransparent, gFlow, gReactiveMask, gLockMask, gDepth,
        gFilteredDirectLight, gFilteredIndirectLight;

    // The raytracing flag changes the layout, so the object that describes the pipeline layout and
    // the sets bound to it have to be built with the same value.
    FramebufferRendererDescriptorCommonSet(const ShaderLibrary* library, bool raytracing, tavel::RenderDevice* device);
};

// The bindless texture array. Declares `DeclaredTextureCount` to the layout;
// a back end without descriptor indexing bounds it by the device.
class FramebufferRendererDescriptorTextureSet : public RendererDescriptorSet {
public:
    // An upper bound on the texture indices a shader can use with this layout: valid indices run
    // from 0 to 8191 at most.
    static constexpr uint32_t DeclaredTextureCount = 8192;
    uint32_t gTextures;
    // textureCount sizes the set that is created and may differ from declaredCount, which
    // describes the range. A caller that lowers declaredCount has to do so for the layout and for
    // the sets alike.
    FramebufferRendererDescriptorTextureSet(tavel::RenderDevice* device, uint32_t textureCount,
                                            uint32_t declaredCount = DeclaredTextureCount);
};

// Holds the inputs tied to one framebuffer, kept apart from the common set so they can be switched
// without rebinding its 60-odd bindings.
class FramebufferRendererDescriptorFramebufferSet : public RendererDescriptorSet {
public:
    uint32_t constantBuffer0, texture1, gBackgroundDepth;
    explicit FramebufferRendererDescriptorFramebufferSet(tavel::RenderDevice* device);
};

// Reads screenPos, which RSPModifyDescriptorSet declares as writable, so that pass has to finish
// before this one when both use the same buffer.
class FramebufferRendererTransformDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t screenPos, srcFaceIndices, dstFaceIndices;
    explicit FramebufferRendererTransformDescriptorSet(tavel::RenderDevice* device);
};

// The texture upload's decode set: TMEM bytes in, RGBA texels out.
class TextureDecodeDescriptorSet : public RendererDescriptorSet {
public:
    uint32_t TMEM, RGBA32;
    explicit TextureDecodeDescriptorSet(tavel::RenderDevice* device);
};

} // namespace Lumra
