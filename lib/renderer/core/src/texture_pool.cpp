/*
 * Reuses render textures by kind and size class, creating one through the factory only when no
 * idle match exists. Entries stay in the pool after use: releasing one just clears inUse, which
 * lets a later acquire take it.
 */
#include "lumra/core/texture_pool.h"

#include <iterator>
#include <limits>

namespace Lumra {

PooledTexture* TexturePool::acquire(RenderWorker* worker, bool depth, std::uint32_t width, std::uint32_t height,
                                    bool hdr) {
    const PooledTexture::Kind kind =
        depth ? PooledTexture::Kind::Depth : (hdr ? PooledTexture::Kind::ColorHDR : PooledTexture::Kind::Color);
    // Search and creation both use the size class, so the entry's width and height can differ from
    // those requested.
    const std::uint32_t w = sizeClass(width), h = sizeClass(height);
    for (auto& [id, entry] : entries_) {
        if (!entry.inUse && entry.kind == kind && entry.width == w && entry.height == h) {
            entry.inUse = true;
            return &entry;
        }
    }
    if (factory_ == nullptr) return nullptr;
    std::unique_ptr<PooledTextureResources> resources = factory_->create(worker, depth, w, h, hdr);
    // Nothing is added to the map until the resources exist, so a failed creation leaves the pool
    // unchanged.
    if (resources == nullptr || nextId_ == std::numeric_limits<std::uint64_t>::max()) return nullptr;
    PooledTexture& entry = entries_[nextId_];
    entry.id = nextId_++;
    entry.kind = kind;
    entry.width = w;
    entry.height = h;
    entry.resources = std::move(resources);
    entry.inUse = true;
    return &entry;
}

PooledTexture* TexturePool::find(std::uint64_t id) {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

void clearPoolUsage(TexturePool& pool) {
    for (auto& [id, entry] : pool.entries_) entry.inUse = false;
}

void releaseRangeEntry(TexturePool& pool, std::uint64_t key) {
    // Releases the entry with the largest id not above key. With ids 1, 4 and 9, key 5 releases 4
    // and key 0 releases nothing.
    auto it = pool.entries_.upper_bound(key);
    if (it == pool.entries_.begin()) return;
    std::prev(it)->second.inUse = false;
}

} // namespace Lumra
