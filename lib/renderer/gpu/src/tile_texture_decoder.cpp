#include "gpu/tile_texture_decoder.h"

#include <algorithm>
#include <cstring>
#include <xxhash.h>

namespace Lumra {

namespace {

std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return (r & 255) | ((g & 255) << 8) | ((b & 255) << 16) | ((a & 255) << 24);
}
std::uint32_t expand5(std::uint32_t c) { return (c << 3) | (c >> 2); }
std::uint32_t rgba16(std::uint32_t w) {
    return pack(expand5((w >> 11) & 31), expand5((w >> 6) & 31), expand5((w >> 1) & 31), (w & 1) ? 255 : 0);
}

// The largest side decoded: TMEM's 4 KiB hold no wider or taller 4-bit tile.
constexpr std::uint32_t MaxSide = 1024;

} // namespace

std::uint32_t decodeTMEMTexel(const std::uint8_t* tmem, const TileDescriptor& tile, std::uint32_t tlut,
                              std::uint32_t x, std::uint32_t y) {
    const std::uint32_t fmt = tile.fmt, siz = tile.siz & 3;
    const std::uint32_t address = std::uint32_t(tile.tmem) * 8, stride = std::uint32_t(tile.line) * 8;
    const bool rgba32 = fmt == 0 && siz == 3;
    // Bit 15 enables the palette, bit 14 picks IA16 entries over RGBA16.
    const bool palette = (tlut & 0x8000) != 0;
    const std::uint32_t s = rgba32 ? 2 : siz;
    const std::uint32_t mask = (rgba32 || palette) ? 2047 : 4095;
    const bool oddRow = (y & 1) != 0, oddCol = (x & 1) != 0;
    const std::uint32_t b = y * stride + ((x << s) >> 1);
    // Odd rows of TMEM hold the two 32-bit halves of every 64-bit word swapped,
    // counted from the row's start as the texture decode program does; tiles
    // start and step in whole words, so this is the address with bit 2 flipped.
    auto at = [&](std::uint32_t o, std::uint32_t high) {
        std::uint32_t a;
        if (oddRow) {
            const std::uint32_t row = stride != 0 ? (o / stride) * stride : 0;
            a = address + row + ((((o - row) / 4) ^ 1) * 4) + (o & 3);
        } else {
            a = address + o;
        }
        return std::uint32_t(tmem[((a & mask) | high) & 4095]);
    };
    const std::uint32_t t0 = at(b, 0), t1 = at(b + 1, 0);
    const std::uint32_t nibble = (t0 >> (oddCol ? 0 : 4)) & 15;
    if (palette) {
        const std::uint32_t e = siz == 0 ? 2048 + (std::uint32_t(tile.palette & 15) << 7) + (nibble << 3) : 2048 + (t0 << 3);
        const std::uint32_t c = (std::uint32_t(tmem[e & 4095]) << 8) | tmem[(e + 1) & 4095];
        if ((tlut & 0x4000) != 0) return pack(c >> 8, c >> 8, c >> 8, c & 255);
        return rgba16(c);
    }
    const std::uint32_t t2 = rgba32 ? at(b, 2048) : at(b + 2, 0);
    const std::uint32_t t3 = rgba32 ? at(b + 1, 2048) : at(b + 3, 0);
    switch (siz) {
    case 3:
        if (fmt == 0) return pack(t0, t1, t2, t3);
        if (fmt == 2 || fmt == 3 || fmt == 4) return oddCol ? pack(t0, t1, t0, t1) : pack(t2, t3, t2, t3);
        break;
    case 2: {
        const std::uint32_t c = (t0 << 8) | t1;
        if (fmt == 0) return rgba16(c);
        if (fmt == 3) return pack(c >> 8, c >> 8, c >> 8, c & 255);
        if (fmt == 2 || fmt == 4) return pack(t0, t1, t0, t1);
        break;
    }
    case 1:
        if (fmt == 3) {
            const std::uint32_t i = t0 >> 4, a = t0 & 15;
            return pack((i << 4) | i, (i << 4) | i, (i << 4) | i, (a << 4) | a);
        }
        if (fmt == 0 || fmt == 2 || fmt == 4) return pack(t0, t0, t0, t0);
        break;
    default:
        if (fmt == 3) {
            const std::uint32_t i = nibble & 14, v = (i << 4) | (i << 1) | (i >> 2);
            return pack(v, v, v, (nibble & 1) ? 255 : 0);
        }
        if (fmt == 2) {
            const std::uint32_t v = (std::uint32_t(tile.palette & 15) << 4) | nibble;
            return pack(v, v, v, v);
        }
        if (fmt == 0 || fmt == 4) {
            const std::uint32_t v = (nibble << 4) | nibble;
            return pack(v, v, v, v);
        }
        break;
    }
    return pack(0, 0, 0, 255);
}

void TileTextureDecoder::beginFlush() {
    // Textures already kept are reused by hash; start over when a flush could run out of room.
    if (tiles_.size() * 2 >= capacity_) {
        tiles_.clear();
        indices_.clear();
    }
}

std::int32_t TileTextureDecoder::indexOf(std::uint64_t hash) const {
    const auto it = indices_.find(hash);
    return it == indices_.end() ? -1 : std::int32_t(it->second);
}

void TileTextureDecoder::queueIfNew(std::uint64_t, std::uint16_t, std::uint16_t) {
    // Replacement textures come from the texture cache, which this path does not use.
}

std::uint64_t TileTextureDecoder::hashTMEMAndQueue(const TileDescriptor& tile, std::uint16_t tmemAddress,
                                                   std::uint16_t byteCount, std::uint16_t width, std::uint16_t height,
                                                   std::uint32_t tlut) {
    if (width == 0 || height == 0) {
        // A palette range: its hash only, it is sampled as part of TMEM.
        const std::uint32_t end = std::min<std::uint32_t>(std::uint32_t(tmemAddress) + byteCount, 4096);
        const std::uint32_t begin = std::min<std::uint32_t>(tmemAddress, end);
        const std::uint64_t hash = XXH3_64bits(rdp_.tmem.data() + begin, end - begin);
        return hash == 0 ? 1 : hash;
    }
    // The whole TMEM: such a tile wraps over more than TMEM holds, so it is
    // sampled from the raw image rather than a decoded texture.
    return decode(tile, width, height, tlut, true);
}

std::uint64_t TileTextureDecoder::hashTileAndQueue(const TileDescriptor& tile, std::uint16_t width,
                                                   std::uint16_t height, std::uint32_t tlut) {
    return decode(tile, width, height, tlut, false);
}

std::uint64_t TileTextureDecoder::decode(const TileDescriptor& tile, std::uint16_t width, std::uint16_t height,
                                         std::uint32_t tlut, bool raw) {
    const std::uint32_t w = std::clamp<std::uint32_t>(width, 1, MaxSide);
    const std::uint32_t h = std::clamp<std::uint32_t>(height, 1, MaxSide);
    // The whole TMEM image takes part: what the texels decode to depends on the
    // tile, the palette half and the size, and nothing else.
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    XXH3_64bits_update(state, rdp_.tmem.data(), rdp_.tmem.size());
    const std::uint32_t key[9] = {tile.fmt, tile.siz, tile.line, tile.tmem, tile.palette, tlut, w, h,
                                  raw ? 0x7E72u : 0x7E71u};
    XXH3_64bits_update(state, key, sizeof key);
    std::uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    if (hash == 0) hash = 1;  // 0 means no texture to the draw call's tiles
    if (indices_.count(hash) != 0) return hash;
    if (tiles_.size() >= capacity_) return hash;  // samples index 0
    DecodedTile decoded;
    decoded.width = w;
    decoded.height = h;
    // The texels too, for a caller that binds no raw images.
    if (raw) decoded.tmem.assign(rdp_.tmem.begin(), rdp_.tmem.end());
    decoded.texels.resize(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; y++)
        for (std::uint32_t x = 0; x < w; x++)
            decoded.texels[std::size_t(y) * w + x] = decodeTMEMTexel(rdp_.tmem.data(), tile, tlut, x, y);
    indices_.emplace(hash, std::uint32_t(tiles_.size()));
    tiles_.push_back(std::move(decoded));
    decoded_ += 1;
    return hash;
}

} // namespace Lumra
