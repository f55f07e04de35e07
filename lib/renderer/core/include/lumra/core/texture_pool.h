#pragma once
// Textures of native-resolution pixels that the RDRAM copies and framebuffer operations
// draw from: a value texture and a per-pixel changed-flag texture with the descriptor
// sets that bind them. They are kept and handed out again by kind and size class; the
// GPU objects come from a factory of the GPU side.
#include <cstdint>
#include <map>
#include <memory>

namespace Lumra {

struct RenderWorker;

// The GPU objects of one pooled texture: the value and changed-flag textures, and the
// sets that bind both for reading and for writing.
class PooledTextureResources {
public:
    virtual ~PooledTextureResources() = default;
};

class PooledTextureFactory {
public:
    virtual ~PooledTextureFactory() = default;
    // Value texture: 32-bit float red for depth, else the render-target colour format
    // (its HDR form with hdr); changed flags: 8-bit unsigned. Both usable as storage.
    virtual std::unique_ptr<PooledTextureResources> create(RenderWorker* worker, bool depth, std::uint32_t width,
                                                           std::uint32_t height, bool hdr) = 0;
};

struct PooledTexture {
    enum class Kind : std::uint8_t { Color = 0, ColorHDR = 1, Depth = 2 };
    std::uint64_t id = 0;
    Kind kind = Kind::Color;
    std::uint32_t width = 0, height = 0;  // multiples of 32
    std::unique_ptr<PooledTextureResources> resources;
    bool inUse = false;
};

class TexturePool {
public:
    explicit TexturePool(PooledTextureFactory* factory = nullptr) : factory_(factory) {}
    // A copy holds none of the textures, which have one owner; its ids go on from the
    // original's, so an id copied along never names one of its own.
    TexturePool(const TexturePool& other) : factory_(other.factory_), nextId_(other.nextId_) {}
    TexturePool& operator=(const TexturePool& other) {
        if (this != &other) {
            entries_.clear();
            factory_ = other.factory_;
            nextId_ = other.nextId_;
        }
        return *this;
    }
    TexturePool(TexturePool&&) = default;
    TexturePool& operator=(TexturePool&&) = default;
    void setFactory(PooledTextureFactory* factory) { factory_ = factory; }

    // A texture of the kind whose size, rounded up to multiples of 32, matches and that
    // is not in use, else a new one; marked in use. Null when no factory can make one.
    PooledTexture* acquire(RenderWorker* worker, bool depth, std::uint32_t width, std::uint32_t height, bool hdr);
    PooledTexture* find(std::uint64_t id);
    std::size_t size() const { return entries_.size(); }

    static std::uint32_t sizeClass(std::uint32_t size) { return size == 0 ? 32 : ((size + 31) / 32) * 32; }

private:
    friend void clearPoolUsage(TexturePool& pool);
    friend void releaseRangeEntry(TexturePool& pool, std::uint64_t key);

    PooledTextureFactory* factory_;
    std::map<std::uint64_t, PooledTexture> entries_;
    std::uint64_t nextId_ = 1;
};

// Every texture of the pool free again (once the work that used them is done).
void clearPoolUsage(TexturePool& pool);
// Frees the entry whose range of keys, from its id up to the next entry's, holds key.
void releaseRangeEntry(TexturePool& pool, std::uint64_t key);

} // namespace Lumra
