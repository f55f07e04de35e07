#pragma once
// A pack's low-mip cache ("lumra-low-mip-cache.bin"): small mip levels of its
// replacement files, stored in the upload layout so that the file itself is
// the staging buffer of every copy.
#include "textures/texture.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace Lumra {

inline constexpr char kLowMipCacheFileName[] = "lumra-low-mip-cache.bin";
inline constexpr uint32_t kLowMipCacheMaxVersion = 3;

struct LowMipTexture {
    std::unique_ptr<Texture> texture;
    bool barrierDone = false; // made SHADER_READ on its first use as a placeholder
};
using LowMipTextureMap = std::unordered_map<std::string, LowMipTexture>;

struct LowMipLevel {
    uint64_t offset; // from the start of the file, a multiple of 512
    uint32_t size;
    uint32_t rowPitch;
};

struct LowMipEntry {
    std::string path; // '/' separators
    uint32_t version = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dxgiFormat = 0;
    std::vector<LowMipLevel> levels;
};

// Reads every entry of the file. False, with `entries` emptied, when any entry
// is bad: wrong magic, a version above 3, fields or level data past the end of
// the file, dimensions of 0 or above 16384, more levels than the size allows,
// or (for formats the renderer knows) row pitches that are no multiple of 256
// or levels too short for their rows.
bool parseLowMipCache(const uint8_t* data, size_t size, std::vector<LowMipEntry>& entries);

// True when the whole file was read; then every entry whose path `textures`
// did not hold yet becomes a texture there, its copies recorded on
// `commandList` from `staging`, which holds the file, and their sizes added to
// `byteCount`. False leaves `textures` and `byteCount` as they were. Entries in
// a format without render format are skipped; of a path repeated within the
// file the later entry is kept.
bool loadLowMipCache(tavel::RenderDevice* device, tavel::RenderCommandList* commandList, const uint8_t* data,
                     size_t size, std::unique_ptr<tavel::RenderBuffer>& staging, LowMipTextureMap& textures,
                     uint64_t& byteCount);

} // namespace Lumra
