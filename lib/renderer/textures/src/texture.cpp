#include "textures/texture_cache.h"

#include "textures/dds.h"

#include <stb_image.h>

#include <algorithm>
#include <cstring>

namespace Lumra {

namespace {

std::unique_ptr<tavel::RenderBuffer> createStaging(tavel::RenderDevice* device, uint64_t size,
                                                   tavel::RenderPool* pool, std::mutex* poolMutex) {
    const tavel::RenderBufferDesc desc = tavel::RenderBufferDesc::UploadBuffer(size);
    if (pool != nullptr) {
        std::unique_lock<std::mutex> lock;
        if (poolMutex != nullptr) lock = std::unique_lock<std::mutex>(*poolMutex);
        return pool->createBuffer(desc);
    }
    return device->createBuffer(desc);
}

} // namespace

uint64_t alignUp(uint64_t value, uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

void copyRows(uint8_t* destination, uint64_t destinationPitch, const uint8_t* source, uint64_t sourcePitch,
              uint64_t rows) {
    if (destinationPitch == sourcePitch) {
        std::memcpy(destination, source, sourcePitch * rows);
        return;
    }
    for (uint64_t row = 0; row < rows; row++) {
        std::memcpy(destination + row * destinationPitch, source + row * sourcePitch, sourcePitch);
    }
}

void Texture::setRGBA32(tavel::RenderDevice* device, tavel::RenderCommandList* commandList, const uint8_t* pixels,
                        uint32_t width, uint32_t height, uint32_t rowPitch,
                        std::unique_ptr<tavel::RenderBuffer>& staging, tavel::RenderPool* pool,
                        std::mutex* poolMutex) {
    format = tavel::RenderFormat::R8G8B8A8_UNORM;
    this->width = width;
    this->height = height;
    mipmaps = 1;
    texture = device->createTexture(tavel::RenderTextureDesc::Texture2D(width, height, 1, format));

    const uint64_t pitch = alignUp(rowPitch, 256);
    const uint64_t stagingSize = uint64_t(height) * pitch;
    staging = createStaging(device, stagingSize, pool, poolMutex);
    memorySize = stagingSize;
    uint8_t* mapped = static_cast<uint8_t*>(staging->map());
    copyRows(mapped, pitch, pixels, rowPitch, height);
    staging->unmap();

    commandList->barriers(tavel::RenderBarrierStage::COPY,
                          tavel::RenderTextureBarrier{texture.get(), tavel::RenderTextureLayout::COPY_DEST});
    commandList->copyTextureRegion(tavel::RenderTextureCopyLocation::Subresource(texture.get(), 0),
                                   tavel::RenderTextureCopyLocation::PlacedFootprint(
                                       staging.get(), format, width, height, 1, uint32_t(pitch / 4), 0));
}

bool Texture::loadDDS(tavel::RenderDevice* device, tavel::RenderCommandList* commandList, const uint8_t* data,
                      size_t size, std::unique_ptr<tavel::RenderBuffer>& staging, tavel::RenderPool* pool,
                      std::mutex* poolMutex) {
    DDSInfo info;
    if (parseDDSHeader(data, size, info)) return false;
    const tavel::RenderFormat renderFormat = toRenderFormat(info.format);
    const tavel::RenderTextureDimension dimension = toRenderTextureDimension(info.type);
    // What the steps below cannot upload is refused before any GPU work: a
    // format without render format, cube maps, volumes of several slices and arrays.
    if (renderFormat == tavel::RenderFormat::UNKNOWN || dimension == tavel::RenderTextureDimension::UNKNOWN ||
        info.depth > 1 || info.arraySize > 1) {
        return false;
    }
    const uint32_t bw = info.blockWidth, bh = info.blockHeight;
    const uint32_t formatSize = tavel::renderFormatSize(renderFormat);
    const uint32_t alignedWidth = uint32_t(alignUp(info.width, bw));
    const uint32_t alignedHeight = uint32_t(alignUp(info.height, bh));

    std::vector<DDSUploadLevel> levels;
    const uint64_t end = layoutDDSUpload(info, levels);

    tavel::RenderTextureDesc desc =
        tavel::RenderTextureDesc::Texture2D(alignedWidth, alignedHeight, info.mipCount, renderFormat);
    desc.dimension = dimension;
    texture = device->createTexture(desc);
    width = alignedWidth;
    height = alignedHeight;
    mipmaps = info.mipCount;
    format = renderFormat;

    staging = createStaging(device, end, pool, poolMutex);
    memorySize = end;
    uint8_t* mapped = static_cast<uint8_t*>(staging->map());
    std::memset(mapped, 0, end);
    const uint8_t* fileData = data + info.headerSize;
    for (const DDSUploadLevel& level : levels) {
        copyRows(mapped + level.offset, level.pitch, fileData + level.source.sourceOffset, level.source.rowBytes,
                 level.source.rows);
    }
    staging->unmap();

    commandList->barriers(tavel::RenderBarrierStage::COPY,
                          tavel::RenderTextureBarrier{texture.get(), tavel::RenderTextureLayout::COPY_DEST});
    for (uint32_t i = 0; i < info.mipCount; i++) {
        const DDSUploadLevel& level = levels[i];
        const uint32_t rowWidth = uint32_t((level.pitch + formatSize - 1) / formatSize) * bw;
        commandList->copyTextureRegion(
            tavel::RenderTextureCopyLocation::Subresource(texture.get(), i, 0),
            tavel::RenderTextureCopyLocation::PlacedFootprint(staging.get(), renderFormat,
                                                              std::max(1u, alignedWidth >> i),
                                                              std::max(1u, alignedHeight >> i), 1, rowWidth,
                                                              level.offset));
    }
    return true;
}

std::unique_ptr<Texture> TextureCache::loadTextureFromBytes(tavel::RenderDevice* device,
                                                            tavel::RenderCommandList* commandList,
                                                            const std::vector<uint8_t>& bytes,
                                                            std::unique_ptr<tavel::RenderBuffer>& staging,
                                                            tavel::RenderPool* pool, std::mutex* poolMutex) {
    if (bytes.size() < 4) return nullptr;
    auto texture = std::make_unique<Texture>();
    if (std::memcmp(bytes.data(), "DDS ", 4) == 0) {
        if (!texture->loadDDS(device, commandList, bytes.data(), bytes.size(), staging, pool, poolMutex)) {
            return nullptr;
        }
        return texture;
    }
    if (bytes[0] == 0x89 && std::memcmp(bytes.data() + 1, "PNG", 3) == 0) {
        if (bytes.size() > size_t(INT32_MAX)) return nullptr;
        const int length = int(bytes.size());
        int width = 0, height = 0, channels = 0;
        // Sides are checked before stb_image allocates the pixels.
        if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) || width <= 0 || height <= 0 ||
            uint32_t(width) > kMaxPNGDimension || uint32_t(height) > kMaxPNGDimension) {
            return nullptr;
        }
        stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4);
        if (pixels == nullptr) return nullptr;
        texture->setRGBA32(device, commandList, pixels, uint32_t(width), uint32_t(height), uint32_t(width) * 4,
                           staging, pool, poolMutex);
        stbi_image_free(pixels);
        return texture;
    }
    return nullptr;
}

} // namespace Lumra
