/*
 * Connects the draw calls' tiles to the texture cache. While draws are gathered, tiles are hashed
 * from the current TMEM and queued for upload; resolveTiles() later turns the hashes kept in the
 * workload into GPU tile records and two parallel image arrays, one of decoded or replacement
 * images and one of raw TMEM images. beginFlush() comes first, as it sets the frame number the
 * cache calls use and empties the arrays. Entry 0 of both arrays stays null and is the index of
 * every tile that finds no image.
 */
#include "gpu/cached_tile_textures.h"

#include "lumra/rdp/rdp.h"
#include "shader_library.h"
#include "textures/texture_cache.h"

#include <algorithm>
#include <cstring>

namespace Lumra {

namespace {

LoadTile loadTileOf(const TileDescriptor& t) {
    LoadTile l;
    l.fmt = t.fmt;
    l.siz = t.siz;
    l.line = t.line;
    l.tmem = t.tmem;
    l.palette = t.palette;
    l.cms = t.cms;
    l.cmt = t.cmt;
    l.masks = t.masks;
    l.maskt = t.maskt;
    l.shifts = t.shifts;
    l.shiftt = t.shiftt;
    l.uls = t.uls;
    l.ult = t.ult;
    l.lrs = t.lrs;
    l.lrt = t.lrt;
    return l;
}

} // namespace

// Built anew for each call, since TMEM and the load records change between draws. The result
// points into rdp_ and operations_ instead of holding copies, so it has to be used before the next
// call rewrites operations_.
TextureSetInputs CachedTileTextures::inputs() {
    // The last load that started at each TMEM word, as the dumps name it.
    for (std::uint32_t i = 0; i < kLoadOperationCount; i++) {
        const RDPLoadOperation op = RDPLoadOperation::unpack(rdp_.loadOperationsByTMEM[i]);
        TextureLoadOperation& t = operations_[i];
        // A type above 2 is replaced by 0, which keeps out values the conversion has no case for.
        t.type = LoadType(std::uint32_t(op.type) <= 2 ? std::uint32_t(op.type) : 0);
        t.tile = loadTileOf(op.tile);
        // The load's own coordinates replace those just copied from its tile descriptor.
        t.tile.uls = op.uls;
        t.tile.ult = op.ult;
        t.tile.lrs = op.lrs;
        t.tile.lrt = op.lrt;
        t.texture = op.textureImage;
    }
    TextureSetInputs in;
    in.tmem = rdp_.tmem.data();
    in.rdram = state_.rdram;
    in.rdramSize = state_.rdramSize;
    in.loadOperations = operations_.data();
    in.dumpFolder = state_.textureDumpFolder;
    return in;
}

void CachedTileTextures::beginFlush(std::uint64_t frame) {
    frame_ = frame;
    // One null entry, so that index 0 exists before any texture is resolved.
    textures_.assign(1, nullptr);
    tmemTextures_.assign(1, nullptr);
}

void CachedTileTextures::queueIfNew(std::uint64_t hash, std::uint16_t width, std::uint16_t height) {
    set_.queueIfNew(inputs(), cache_, frame_, width, height, hash);
}

std::uint64_t CachedTileTextures::hashTMEMAndQueue(const TileDescriptor& tile, std::uint16_t tmemAddress,
                                                   std::uint16_t byteCount, std::uint16_t width, std::uint16_t height,
                                                   std::uint32_t tlut) {
    // A palette range names a reinterpretation only: nothing to upload.
    if (width == 0 || height == 0) {
        // The end is clamped to TMEM first and the start to that end, so the length cannot go
        // negative: with 4096 bytes of TMEM, address 4000 and 200 bytes hash the last 96. A start
        // past the end gives an empty range.
        const std::uint32_t end = std::min<std::uint32_t>(std::uint32_t(tmemAddress) + byteCount, kTmemBytes);
        const std::uint32_t begin = std::min<std::uint32_t>(tmemAddress, end);
        return LoadedTextureSet::hashTMEMRange(rdp_.tmem.data(), std::uint16_t(begin), std::uint16_t(end - begin));
    }
    return set_.hashTMEMAndQueue(inputs(), loadTileOf(tile), cache_, frame_, tmemAddress, byteCount, width, height,
                                 tlut);
}

std::uint64_t CachedTileTextures::hashTileAndQueue(const TileDescriptor& tile, std::uint16_t width,
                                                   std::uint16_t height, std::uint32_t tlut) {
    return set_.hashTextureAndQueue(inputs(), loadTileOf(tile), cache_, frame_, width, height, tlut);
}

// Fills the GPU tiles from `first` up to but not including `end`, cut to the shorter of the two
// parallel tile lists.
void CachedTileTextures::resolveTiles(Workload& workload, std::size_t first, std::size_t end,
                                      bool framebufferTilesFromTMEM) {
    // Uploads queued during the draws have to finish first, or the table lookups below could miss
    // their textures.
    cache_.waitForGPUUploads();
    DrawData& d = workload.drawData;
    end = std::min({end, d.callTiles.size(), d.gpuTiles.size()});
    cache_.withTable([&](TextureTable& table) {
        for (std::size_t t = first; t < end; t++) {
            const DrawCallTile& callTile = d.callTiles[t];
            GPUTile& g = d.gpuTiles[t];
            // The complete fallback record is written first, so each `continue` below leaves a
            // valid tile with index 0 and no flags.
            g = GPUTile{{1.0f, 1.0f}, {1.0f, 1.0f}, {0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu}, 0, {1.0f, 1.0f, 1.0f}, 0};
            // The dummy at the tile's own size, whatever the cache holds in any slot.
            g.textureDimensions[0] = float(std::max<std::uint16_t>(callTile.sampleWidth, 1));
            // A size of 0 is raised to 1, so the first two dimensions are never zero here.
            g.textureDimensions[1] = float(std::max<std::uint16_t>(callTile.sampleHeight, 1));
            if (!callTile.valid || (callTile.fromFramebuffer && !framebufferTilesFromTMEM)) continue;
            std::uint32_t slot = 0;
            float2 scale{1.0f, 1.0f};
            float3 dimensions{0.0f, 0.0f, 0.0f};
            bool replaced = false, mipmaps = false, shiftHalf = false;
            // The lookup passes the frame number along and fills slot, scale and dimensions; on a
            // miss the tile keeps its fallback.
            if (!table.use(callTile.texture, frame_, slot, scale, dimensions, replaced, mipmaps, shiftHalf)) continue;
            const Texture* native = table.get(slot);
            const Texture* replacement = replaced ? table.replacements[slot] : nullptr;
            const tavel::RenderTexture* image =
                replacement != nullptr ? replacement->texture.get() : native != nullptr ? native->texture.get() : nullptr;
            const tavel::RenderTexture* raw = native != nullptr ? native->tmem.get() : nullptr;
            const bool decoded = native != nullptr && native->decodeTMEM;
            // Past this check a tile has a replacement, a decoded image or at least the raw TMEM
            // image, which the flag choice below relies on.
            if (replacement == nullptr && !decoded && raw == nullptr) continue;
            // Shifted by one to keep entry 0 free: slot 4 becomes index 5 and grows both arrays to
            // 6 entries, with null in the gaps.
            const std::uint32_t index = slot + 1;
            if (textures_.size() <= index) {
                textures_.resize(index + 1, nullptr);
                tmemTextures_.resize(index + 1, nullptr);
            }
            textures_[index] = image;
            tmemTextures_[index] = raw;
            g.textureIndex = index;
            g.textureDimensions[0] = dimensions.x;
            g.textureDimensions[1] = dimensions.y;
            g.textureDimensions[2] = dimensions.z;
            // The cases exclude each other in this order: a replacement wins over native data, and
            // only it changes the coordinate scale. The exceeds-TMEM flag is reached only by a
            // native texture that was decoded.
            if (replacement != nullptr) {
                g.tcScale[0] = scale.x;
                g.tcScale[1] = scale.y;
                g.flags = GPUTileBits::Replaced;
            } else if (!decoded) {
                // Only the raw TMEM image: the program decodes it as it samples.
                g.flags = GPUTileBits::RawTMEM;
            } else if (callTile.exceedsTMEM) {
                g.flags = GPUTileBits::ExceedsTMEM;
            }
        }
        return 0;
    });
}

} // namespace Lumra
