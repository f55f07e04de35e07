#pragma once
// The GPU image standing for one colour or depth image of the game, drawn at
// the enhanced resolution, with the operations the renderer performs on it;
// the manager that finds targets by RDRAM key; and the cache of framebuffer
// objects binding a colour and a depth target together.
#include "descriptor_sets.h"
#include "render_interface.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Lumra {

class ShaderLibrary;
struct RenderWorker;

// A native-size image decoded from RDRAM: values, a changed flag per pixel,
// and the sets that bind them for drawing (read) and for decoding (write).
struct NativeTexture {
    tavel::RenderTexture* valueTexture = nullptr;
    tavel::RenderTexture* changedTexture = nullptr;
    tavel::RenderDescriptorSet* readSet = nullptr;
    tavel::RenderDescriptorSet* writeSet = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

tavel::RenderFormat renderTargetColorFormat(bool usesHDR);
tavel::RenderFormat renderTargetDepthFormat();

struct ScaledSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t misalignX = 0;
};

struct RenderTarget {
    std::unique_ptr<tavel::RenderTexture> texture;
    std::unique_ptr<tavel::RenderTexture> resolvedTexture;
    std::unique_ptr<tavel::RenderTextureView> textureView;
    std::unique_ptr<tavel::RenderTextureView> resolvedTextureView;
    std::unique_ptr<tavel::RenderTexture> downsampledTexture;
    std::uint32_t downsampledMultiplier = 0;
    std::unique_ptr<tavel::RenderTexture> dummyTexture;
    std::unique_ptr<tavel::RenderFramebuffer> textureFramebuffer;
    std::unique_ptr<tavel::RenderFramebuffer> resolvedFramebuffer;
    tavel::RenderMultisampling multisampling;
    tavel::RenderFormat format = tavel::RenderFormat::UNKNOWN;
    std::unique_ptr<RenderTargetCopyDescriptorSet> copyDescriptorSet;
    std::unique_ptr<RenderTargetResolveDescriptorSet> resolvedDescriptorSet;
    std::unique_ptr<RenderTargetResolveDescriptorSet> resolveDescriptorSet;
    std::unique_ptr<TextureDownsampleDescriptorSet> downsampleDescriptorSet;
    std::unique_ptr<RAMReadbackTextureDescriptorSet> readbackDescriptorSet;
    std::uint32_t addressForName = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t textureRevision = 0;
    std::uint32_t usage = 0;
    float resolutionScale[2] = {1.0f, 1.0f};
    std::uint32_t downsampleMultiplier = 1;
    std::uint32_t misalignX = 0;
    std::uint32_t downsampleMisalignment = 0;
    bool dirty = false;
    bool usesHDR = false;

    static constexpr std::uint32_t UsageColor = 1;
    static constexpr std::uint32_t UsageDepth = 2;

    RenderTarget(std::uint32_t addressForName, std::uint32_t usage, const tavel::RenderMultisampling& multisampling,
                 bool usesHDR);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    tavel::RenderDevice* device() const { return device_; }

    // Grows to at least the given size; false (and nothing changed) when it
    // already is that large. Every growth loses the contents.
    bool resize(RenderWorker* worker, std::uint32_t newWidth, std::uint32_t newHeight);
    void setupColor(RenderWorker* worker, std::uint32_t newWidth, std::uint32_t newHeight);
    void setupDepth(RenderWorker* worker, std::uint32_t newWidth, std::uint32_t newHeight);
    void setupDummy();
    void setupColorFramebuffer();
    void setupDepthFramebuffer();
    void setupResolvedFramebuffer();
    void releaseTextures();

    void clearColor(RenderWorker* worker);
    void clearDepth(RenderWorker* worker);
    // Colour from depth or depth from colour over the given rectangle of target pixels.
    void copyFromTarget(RenderWorker* worker, RenderTarget* source, std::uint32_t x, std::uint32_t y,
                        std::uint32_t copyWidth, std::uint32_t copyHeight, const ShaderLibrary* library);
    // Draws the changed pixels of a native image of w x h at native row rowOffset.
    void copyFromTexture(RenderWorker* worker, const NativeTexture& native, std::uint32_t w, std::uint32_t h,
                         std::uint32_t rowOffset, const ShaderLibrary* library);
    void resolveTarget(RenderWorker* worker, const ShaderLibrary* library);
    void resolveFromTarget(RenderWorker* worker, RenderTarget* source, const ShaderLibrary* library);
    void drawShaderResolve(RenderWorker* worker, tavel::RenderDescriptorSet* set, std::uint32_t x, std::uint32_t y,
                           std::uint32_t w, std::uint32_t h, const ShaderLibrary* library);
    void downsampleTarget(RenderWorker* worker, const ShaderLibrary* library);
    // The single-sample image: the resolved texture when there is one, else the main one.
    tavel::RenderTexture* getResolvedTexture() const {
        return resolvedTexture != nullptr ? resolvedTexture.get() : texture.get();
    }

    static ScaledSize computeScaledSize(std::uint32_t width, std::uint32_t height, const float scale[2]);
    static void computeEvenScale(std::uint32_t width, const float scale[2], float out[2]);

private:
    void createMain(std::uint32_t newWidth, std::uint32_t newHeight, bool depth);
    tavel::RenderDevice* device_ = nullptr;
    friend class RenderTargetManager;
};

struct RenderTargetKey {
    std::uint32_t address = 0;
    std::uint32_t width = 0;
    std::uint32_t siz = 0;
    std::uint32_t usage = 0;

    bool isNull() const { return width == 0 || usage == 0; }
    std::uint64_t hash() const;
};
static_assert(sizeof(RenderTargetKey) == 16);

class RenderTargetManager {
public:
    explicit RenderTargetManager(tavel::RenderDevice* device) : device_(device) {}

    void setMultisampling(const tavel::RenderMultisampling& settings) { multisampling_ = settings; }
    const tavel::RenderMultisampling& multisampling() const { return multisampling_; }
    std::uint32_t sampleCount() const { return multisampling_.sampleCount < 1 ? 1 : multisampling_.sampleCount; }
    void setUsesHDR(bool usesHDR) { usesHDR_ = usesHDR; }
    RenderTarget* get(const RenderTargetKey& key, bool ignoreOverride = false);
    void setOverride(const RenderTargetKey& key, RenderTarget* target);
    void removeOverride(const RenderTargetKey& key);
    void destroyAll();
    std::size_t size() const { return targets_.size(); }

private:
    tavel::RenderDevice* device_;
    std::unordered_map<std::uint64_t, std::unique_ptr<RenderTarget>> targets_;
    std::unordered_map<std::uint64_t, RenderTarget*> overrides_;
    tavel::RenderMultisampling multisampling_;
    bool usesHDR_ = false;
};

// The 36 bytes that name a framebuffer object: the pair's colour and depth keys
// and whether the depth is only read.
struct RenderFramebufferKey {
    RenderTargetKey colorKey;
    RenderTargetKey depthKey;
    std::uint32_t depthRead = 0;
};
static_assert(sizeof(RenderFramebufferKey) == 36);

struct RenderFramebufferStorage {
    RenderFramebufferKey key;
    RenderTarget* colorTarget = nullptr;
    RenderTarget* depthTarget = nullptr;
    std::uint64_t colorRevision = 0;
    std::uint64_t depthRevision = 0;
    std::unique_ptr<tavel::RenderFramebuffer> framebuffer;
    std::unique_ptr<tavel::RenderFramebuffer> readOnlyDepthFramebuffer;
};

class RenderFramebufferManager {
public:
    explicit RenderFramebufferManager(tavel::RenderDevice* device) : device_(device) {}
    RenderFramebufferStorage& get(const RenderFramebufferKey& key, RenderTarget* colorTarget, RenderTarget* depthTarget);
    void destroyAllWithRenderTarget(const RenderTarget* target);
    void reset() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

private:
    tavel::RenderDevice* device_;
    std::unordered_map<std::uint64_t, std::unique_ptr<RenderFramebufferStorage>> entries_;
};

} // namespace Lumra
