// Only the texture cache's headers here (see TextureCacheDeleter).
#include "application/texture_cache_owner.h"
#include "textures/texture_cache.h"

namespace Lumra {

// The type is complete here, so delete runs the real destructor; holders of the owner need no
// cache header.
void TextureCacheDeleter::operator()(TextureCache* cache) const {
    delete cache;
}

TextureCacheOwner makeTextureCache(RenderWorker* direct, RenderWorker* copy, std::uint32_t streamWorkers,
                                   ShaderLibrary* library, std::uint64_t dedicatedVideoMemory) {
    // Ownership begins before the pool limit is set, so an exception there frees the cache.
    TextureCacheOwner cache(new TextureCache(direct, copy, streamWorkers, library, textureSlotLimit));
    cache->setTexturePoolLimit(TextureCache::texturePoolLimitFor(dedicatedVideoMemory));
    return cache;
}

} // namespace Lumra
