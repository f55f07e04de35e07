#pragma once
// The textures of the draw calls through the texture cache: every tile the
// replayed TMEM loads leave behind is hashed with the versioned TMEM hash and
// queued to the cache (once per hash, by the loaded texture set, which also
// dumps new textures while a dump folder is set). Once the cache has taken
// the uploads, the GPU tiles name the textures by their slot, plus one: index
// 0 of the handed-out arrays is the renderer's dummy, which a tile whose hash
// the cache lacks samples at its own size.
#include "lumra/rdp/draw_call_textures.h"
#include "textures/loaded_texture_set.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tavel {
class RenderTexture;
}

namespace Lumra {

struct TextureCache;

class CachedTileTextures : public DrawCallTextureQueue {
public:
    CachedTileTextures(TextureCache& cache, const RDP& rdp, const State& state) : cache_(cache), rdp_(rdp), state_(state) {}

    void queueIfNew(std::uint64_t hash, std::uint16_t width, std::uint16_t height) override;
    std::uint64_t hashTMEMAndQueue(const TileDescriptor& tile, std::uint16_t tmemAddress, std::uint16_t byteCount,
                                   std::uint16_t width, std::uint16_t height, std::uint32_t tlut) override;
    std::uint64_t hashTileAndQueue(const TileDescriptor& tile, std::uint16_t width, std::uint16_t height,
                                   std::uint32_t tlut) override;

    // The frame the textures queued and used from now on belong to.
    void beginFlush(std::uint64_t frame);
    // Waits for the queued uploads, then fills the GPU tiles [first, end) from the
    // cache's table; a tile that samples a framebuffer (unless `framebufferTilesFromTMEM`)
    // or is not valid keeps the dummy.
    void resolveTiles(Workload& workload, std::size_t first, std::size_t end, bool framebufferTilesFromTMEM);
    // The cache's textures and raw TMEM images of every slot resolved so far, by
    // GPU-tile index (null: the renderer's dummy).
    const std::vector<const tavel::RenderTexture*>& textures() const { return textures_; }
    const std::vector<const tavel::RenderTexture*>& tmemTextures() const { return tmemTextures_; }
    // The loaded set forgets the hashes the cache evicted, so that they are queued
    // again when seen.
    void evicted(const std::vector<std::uint64_t>& hashes) { set_.removeHashes(hashes); }
    LoadedTextureSet& loadedSet() { return set_; }

private:
    TextureSetInputs inputs();
    TextureCache& cache_;
    const RDP& rdp_;
    const State& state_;
    LoadedTextureSet set_;
    std::array<TextureLoadOperation, kLoadOperationCount> operations_{};
    std::uint64_t frame_ = 0;
    std::vector<const tavel::RenderTexture*> textures_, tmemTextures_;
};

} // namespace Lumra
