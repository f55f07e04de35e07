#pragma once
// The GPU side of the core's texture pool: pooled textures made on the device
// through the graphics-API layer (value, changed-flag and the unused kind's
// image, with the read and write sets), and the pool as the framebuffer code
// asks for native images.
#include "gpu/framebuffer_manager.h"
#include "lumra/core/texture_pool.h"

#include <memory>

namespace Lumra {

class GPUPooledTexture : public PooledTextureResources {
public:
    std::unique_ptr<tavel::RenderTexture> color, depth, changed;
    std::unique_ptr<TexturePoolMSDescriptorSet> readSet;
    std::unique_ptr<TexturePoolDescriptorSet> writeSet;
    NativeTexture ref;
    // The upload pass writes all three images: the one of the other kind still
    // has to reach the write set's layout once.
    bool fresh = true;
};

class GPUPooledTextureFactory : public PooledTextureFactory {
public:
    explicit GPUPooledTextureFactory(tavel::RenderDevice* device) : device_(device) {}
    std::unique_ptr<PooledTextureResources> create(RenderWorker* worker, bool depth, std::uint32_t width,
                                                   std::uint32_t height, bool hdr) override;

private:
    tavel::RenderDevice* device_;
};

// A texture pool handed to the framebuffer code; ids are the pool's own.
class PooledTextureProvider : public NativeTextureProvider {
public:
    PooledTextureProvider(TexturePool& pool, bool usesHDR) : pool_(&pool), usesHDR_(usesHDR) {}
    const NativeTexture* acquire(RenderWorker* worker, bool depth, std::uint32_t width, std::uint32_t rows,
                                 std::uint64_t& id) override;
    const NativeTexture* find(std::uint64_t id) override;

private:
    TexturePool* pool_;
    bool usesHDR_;
};

} // namespace Lumra
