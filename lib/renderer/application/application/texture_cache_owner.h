#pragma once
// The texture cache's records clash with the draw state's: it is made and destroyed
// where only its own headers are seen.
#include <cstdint>
#include <memory>

namespace Lumra {

struct TextureCache;
struct RenderWorker;
class ShaderLibrary;

struct TextureCacheDeleter {
    void operator()(TextureCache* cache) const;
};
using TextureCacheOwner = std::unique_ptr<TextureCache, TextureCacheDeleter>;
// Slots for texture-pack replacements: the cache's table grows to this many.
constexpr std::uint32_t textureSlotLimit = 0x10000;
TextureCacheOwner makeTextureCache(RenderWorker* direct, RenderWorker* copy, std::uint32_t streamWorkers,
                                   ShaderLibrary* library, std::uint64_t dedicatedVideoMemory);

} // namespace Lumra
