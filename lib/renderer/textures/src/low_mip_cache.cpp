#include "textures/low_mip_cache.h"

#include "textures/dds.h"

#include <algorithm>
#include <cstring>

namespace Lumra {

namespace {

uint32_t readU32(const uint8_t* data, uint64_t offset) {
    uint32_t value;
    std::memcpy(&value, data + offset, 4);
    return value;
}

bool levelsFitFormat(const LowMipEntry& entry) {
    const tavel::RenderFormat format = toRenderFormat(entry.dxgiFormat);
    if (format == tavel::RenderFormat::UNKNOWN) return true; // never made into a texture
    const bool blocks = tavel::RenderFormatIsBlockCompressed(format);
    const uint64_t unit = tavel::renderFormatSize(format), block = blocks ? 4 : 1;
    for (uint32_t i = 0; i < entry.levels.size(); i++) {
        const LowMipLevel& level = entry.levels[i];
        const uint64_t width = std::max(1u, entry.width >> i), height = std::max(1u, entry.height >> i);
        const uint64_t rowBytes = (width + block - 1) / block * unit, rows = (height + block - 1) / block;
        if (level.rowPitch % 256 != 0 || level.rowPitch < rowBytes) return false;
        if ((rows - 1) * level.rowPitch + rowBytes > level.size) return false;
    }
    return true;
}

} // namespace

bool parseLowMipCache(const uint8_t* data, size_t size, std::vector<LowMipEntry>& entries) {
    entries.clear();
    uint64_t pos = 0;
    while (pos < size) {
        const auto fail = [&]() {
            entries.clear();
            return false;
        };
        if (size - pos < 28 || std::memcmp(data + pos, "LOMC", 4) != 0) return fail();
        LowMipEntry entry;
        entry.version = readU32(data, pos + 4);
        if (entry.version > kLowMipCacheMaxVersion) return fail();
        entry.width = readU32(data, pos + 8);
        entry.height = readU32(data, pos + 12);
        entry.dxgiFormat = readU32(data, pos + 16);
        const uint32_t mipCount = readU32(data, pos + 20);
        const uint32_t pathLength = readU32(data, pos + 24);
        if (entry.width == 0 || entry.height == 0 || entry.width > kMaxDDSDimension ||
            entry.height > kMaxDDSDimension) {
            return fail();
        }
        uint32_t maxMips = 1;
        while ((std::max(entry.width, entry.height) >> maxMips) > 0) maxMips++;
        if (mipCount == 0 || mipCount > maxMips) return fail();
        const uint64_t tables = pos + 28, pathAt = tables + 8 * uint64_t(mipCount);
        if (pathAt + pathLength > size) return fail();
        entry.path.assign(reinterpret_cast<const char*>(data + pathAt), pathLength);
        std::replace(entry.path.begin(), entry.path.end(), '\\', '/');
        pos = pathAt + pathLength;
        entry.levels.resize(mipCount);
        for (uint32_t i = 0; i < mipCount; i++) {
            LowMipLevel& level = entry.levels[i];
            level.size = readU32(data, tables + 4 * uint64_t(i));
            level.rowPitch = readU32(data, tables + 4 * (uint64_t(mipCount) + i));
            level.offset = alignUp(pos, 512);
            if (level.offset > size || level.size > size - level.offset) return fail();
            pos = level.offset + level.size;
        }
        if (!levelsFitFormat(entry)) return fail();
        entries.push_back(std::move(entry));
    }
    return true;
}

bool loadLowMipCache(tavel::RenderDevice* device, tavel::RenderCommandList* commandList, const uint8_t* data,
                     size_t size, std::unique_ptr<tavel::RenderBuffer>& staging, LowMipTextureMap& textures,
                     uint64_t& byteCount) {
    std::vector<LowMipEntry> entries;
    if (!parseLowMipCache(data, size, entries)) return false;

    // Paths new to `textures`; a path repeated within this file keeps its later entry.
    std::vector<const LowMipEntry*> chosen;
    std::unordered_map<std::string, size_t> chosenIndex;
    for (const LowMipEntry& entry : entries) {
        if (textures.count(entry.path) != 0) continue;
        if (toRenderFormat(entry.dxgiFormat) == tavel::RenderFormat::UNKNOWN) continue;
        auto [it, inserted] = chosenIndex.emplace(entry.path, chosen.size());
        if (inserted) {
            chosen.push_back(&entry);
        } else {
            chosen[it->second] = &entry;
        }
    }
    if (chosen.empty()) return true;

    staging = device->createBuffer(tavel::RenderBufferDesc::UploadBuffer(size));
    void* mapped = staging->map();
    std::memcpy(mapped, data, size);
    staging->unmap();

    std::vector<tavel::RenderTextureBarrier> barriers;
    struct Copy {
        tavel::RenderTexture* texture;
        uint32_t mip;
        tavel::RenderTextureCopyLocation source;
    };
    std::vector<Copy> copies;
    std::vector<std::pair<std::string, std::unique_ptr<Texture>>> made;
    uint64_t madeBytes = 0;
    for (const LowMipEntry* entry : chosen) {
        auto texture = std::make_unique<Texture>();
        texture->format = toRenderFormat(entry->dxgiFormat);
        texture->width = entry->width;
        texture->height = entry->height;
        texture->mipmaps = uint32_t(entry->levels.size());
        texture->texture = device->createTexture(
            tavel::RenderTextureDesc::Texture2D(entry->width, entry->height, texture->mipmaps, texture->format));
        const uint32_t unit = tavel::renderFormatSize(texture->format);
        const uint32_t block = tavel::RenderFormatIsBlockCompressed(texture->format) ? 4 : 1;
        // One barrier per texture covers all of its levels.
        barriers.push_back({texture->texture.get(), tavel::RenderTextureLayout::COPY_DEST});
        for (uint32_t i = 0; i < texture->mipmaps; i++) {
            const LowMipLevel& level = entry->levels[i];
            copies.push_back({texture->texture.get(), i,
                              tavel::RenderTextureCopyLocation::PlacedFootprint(
                                  staging.get(), texture->format, std::max(1u, entry->width >> i),
                                  std::max(1u, entry->height >> i), 1, (level.rowPitch + unit - 1) / unit * block,
                                  level.offset)});
            texture->memorySize += level.size;
        }
        madeBytes += texture->memorySize;
        made.emplace_back(entry->path, std::move(texture));
    }

    commandList->barriers(tavel::RenderBarrierStage::COPY, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    for (const Copy& copy : copies) {
        commandList->copyTextureRegion(tavel::RenderTextureCopyLocation::Subresource(copy.texture, copy.mip),
                                       copy.source);
    }
    for (auto& [path, texture] : made) textures[path] = LowMipTexture{std::move(texture), false};
    byteCount += madeBytes;
    return true;
}

} // namespace Lumra
