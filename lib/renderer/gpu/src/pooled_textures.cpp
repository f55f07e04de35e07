/*
 * Supplies the texture pool with its GPU entries and hands them out as NativeTexture references.
 * The factory creates the textures and their descriptor sets together, and the provider looks
 * entries up in the pool and returns a pointer into the entry. That pointer is valid only as long
 * as the pool keeps the entry.
 */
#include "gpu/pooled_textures.h"

#include "workers/render_worker.h"

namespace Lumra {

using namespace tavel;

std::unique_ptr<PooledTextureResources> GPUPooledTextureFactory::create(RenderWorker* worker, bool depth,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        bool hdr) {
    (void)worker;
    // Creates color, depth and changed textures whatever kind was asked for, since both descriptor
    // sets bind all three. The depth flag only selects which value texture the reference names. If
    // one texture fails, the result is null and the others are freed.
    if (device_ == nullptr || width == 0 || height == 0) return nullptr;
    auto t = std::make_unique<GPUPooledTexture>();
    const RenderTextureFlags storage = RenderTextureFlag::STORAGE;
    t->color = device_->createTexture(RenderTextureDesc::Texture2D(width, height, 1, renderTargetColorFormat(hdr), storage));
    // Depth values are stored in a float color format, because compute shaders write them as a
    // storage texture.
    t->depth = device_->createTexture(RenderTextureDesc::Texture2D(width, height, 1, RenderFormat::R32_FLOAT, storage));
    t->changed = device_->createTexture(RenderTextureDesc::Texture2D(width, height, 1, RenderFormat::R8_UINT, storage));
    if (t->color == nullptr || t->depth == nullptr || t->changed == nullptr) return nullptr;
    t->readSet = std::make_unique<TexturePoolMSDescriptorSet>(device_);
    // The same textures are bound twice, once for reading and once for writing, so users must move
    // them to the layout of the set they bind.
    t->readSet->descriptorSet->setTexture(t->readSet->gColor, t->color.get(), RenderTextureLayout::SHADER_READ);
    t->readSet->descriptorSet->setTexture(t->readSet->gDepth, t->depth.get(), RenderTextureLayout::SHADER_READ);
    t->readSet->descriptorSet->setTexture(t->readSet->gBoolean, t->changed.get(), RenderTextureLayout::SHADER_READ);
    t->writeSet = std::make_unique<TexturePoolDescriptorSet>(device_);
    t->writeSet->descriptorSet->setTexture(t->writeSet->gOutputChangeColor, t->color.get(), RenderTextureLayout::GENERAL);
    t->writeSet->descriptorSet->setTexture(t->writeSet->gOutputChangeDepth, t->depth.get(), RenderTextureLayout::GENERAL);
    t->writeSet->descriptorSet->setTexture(t->writeSet->gOutputChangeBoolean, t->changed.get(),
                                           RenderTextureLayout::GENERAL);
    t->ref = {depth ? t->depth.get() : t->color.get(), t->changed.get(), t->readSet->descriptorSet.get(),
              t->writeSet->descriptorSet.get(), width, height};
    return t;
}

// Returns null if the pool has no entry to give, and then leaves id unchanged.
const NativeTexture* PooledTextureProvider::acquire(RenderWorker* worker, bool depth, std::uint32_t width,
                                                    std::uint32_t rows, std::uint64_t& id) {
    PooledTexture* entry = pool_->acquire(worker, depth, width, rows, usesHDR_);
    auto* gpu = entry != nullptr ? dynamic_cast<GPUPooledTexture*>(entry->resources.get()) : nullptr;
    if (gpu == nullptr) return nullptr;
    // The reference names one value texture, yet the write set binds both in GENERAL. Whoever uses
    // the reference can only transition the named one, so the other gets its layout here, once per
    // new entry.
    if (gpu->fresh) {
        worker->commandList->barriers(
            RenderBarrierStage::COMPUTE,
            RenderTextureBarrier{depth ? gpu->color.get() : gpu->depth.get(), RenderTextureLayout::GENERAL});
        gpu->fresh = false;
    }
    id = entry->id;
    return &gpu->ref;
}

const NativeTexture* PooledTextureProvider::find(std::uint64_t id) {
    PooledTexture* entry = pool_->find(id);
    auto* gpu = entry != nullptr ? dynamic_cast<GPUPooledTexture*>(entry->resources.get()) : nullptr;
    return gpu != nullptr ? &gpu->ref : nullptr;
}

} // namespace Lumra
