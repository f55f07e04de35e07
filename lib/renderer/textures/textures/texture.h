#pragma once
// The record behind every cached texture (TMEM textures, replacement files,
// low-mip placeholders) and the ways it is filled from CPU data: RGBA8 pixels,
// DDS files and pack files of either kind. Each one creates the GPU texture,
// fills a staging buffer in the upload layout (mip levels at 512-byte offsets,
// rows at 256-byte pitches) and records the copies on a command list that the
// caller submits; the texture is left in layout COPY_DEST.
#include "render_interface.h"
#include "textures/core_records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Lumra {

struct Texture {
    uint64_t creationFrame = 0;
    std::unique_ptr<tavel::RenderTexture> texture;
    std::unique_ptr<tavel::RenderTexture> tmem;
    tavel::RenderFormat format = tavel::RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    LoadTile loadTile;
    uint32_t mipmaps = 0;
    uint64_t memorySize = 0;
    std::vector<uint8_t> bytes;
    bool decodeTMEM = false;

    // `rowPitch` is the bytes between rows of `pixels`.
    void setRGBA32(tavel::RenderDevice* device, tavel::RenderCommandList* commandList, const uint8_t* pixels,
                   uint32_t width, uint32_t height, uint32_t rowPitch, std::unique_ptr<tavel::RenderBuffer>& staging,
                   tavel::RenderPool* pool = nullptr, std::mutex* poolMutex = nullptr);
    // False when the file is refused (see parseDDSHeader; also formats without
    // a render format, cube maps, volumes and arrays); the record is then
    // partly filled and the caller discards it. Nothing is recorded then.
    bool loadDDS(tavel::RenderDevice* device, tavel::RenderCommandList* commandList, const uint8_t* data, size_t size,
                 std::unique_ptr<tavel::RenderBuffer>& staging, tavel::RenderPool* pool = nullptr,
                 std::mutex* poolMutex = nullptr);
};

uint64_t alignUp(uint64_t value, uint64_t multiple);
// Copies `rows` rows of `sourcePitch` bytes each to successive destination pitches.
void copyRows(uint8_t* destination, uint64_t destinationPitch, const uint8_t* source, uint64_t sourcePitch,
              uint64_t rows);

// Largest PNG side accepted before decoding.
inline constexpr uint32_t kMaxPNGDimension = 16384;

} // namespace Lumra
