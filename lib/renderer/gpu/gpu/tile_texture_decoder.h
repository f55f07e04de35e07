#pragma once
// The textures of the draw calls of the render-to-RAM path: every tile the
// replayed TMEM loads leave behind is hashed with the TMEM image and decoded
// on the CPU into RGBA8 texels, in the texel layout of the texture decode
// program (texel (0, 0) at the tile's TMEM address). Textures are kept by
// hash between flushes and handed out by their index in the raster texture
// array.
#include "lumra/rdp/draw_call_textures.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Lumra {

struct DecodedTile {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> texels;  // RGBA8, red in the low byte
    // For a tile that samples more than TMEM holds: also the whole TMEM image,
    // which the raster program decodes as it samples.
    std::vector<std::uint8_t> tmem;
    bool uploaded = false;
};

// TMEM texel `x`, `y` of a tile as the texture decode program reads it.
std::uint32_t decodeTMEMTexel(const std::uint8_t* tmem, const TileDescriptor& tile, std::uint32_t tlut,
                              std::uint32_t x, std::uint32_t y);

class TileTextureDecoder : public DrawCallTextureQueue {
public:
    // At most `capacity` textures are kept; when a flush needs more, the
    // textures past it sample index 0.
    explicit TileTextureDecoder(const RDP& rdp, std::uint32_t capacity) : rdp_(rdp), capacity_(capacity) {}

    void queueIfNew(std::uint64_t hash, std::uint16_t width, std::uint16_t height) override;
    std::uint64_t hashTMEMAndQueue(const TileDescriptor& tile, std::uint16_t tmemAddress, std::uint16_t byteCount,
                                   std::uint16_t width, std::uint16_t height, std::uint32_t tlut) override;
    std::uint64_t hashTileAndQueue(const TileDescriptor& tile, std::uint16_t width, std::uint16_t height,
                                   std::uint32_t tlut) override;

    // Drops every texture when the ones kept leave no room for a flush.
    void beginFlush();
    // The array index of a hash, or -1 for a hash never decoded.
    std::int32_t indexOf(std::uint64_t hash) const;
    std::vector<DecodedTile>& tiles() { return tiles_; }
    std::uint64_t decodedCount() const { return decoded_; }

private:
    std::uint64_t decode(const TileDescriptor& tile, std::uint16_t width, std::uint16_t height, std::uint32_t tlut,
                         bool raw);
    const RDP& rdp_;
    std::uint32_t capacity_;
    std::unordered_map<std::uint64_t, std::uint32_t> indices_;
    std::vector<DecodedTile> tiles_;
    std::uint64_t decoded_ = 0;
};

} // namespace Lumra
