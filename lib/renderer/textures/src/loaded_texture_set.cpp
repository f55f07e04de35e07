/*
 * Gives textures in TMEM a hash and queues each one for upload the first time its hash is seen.
 * loadedHashes holds what was queued until removeHashes drops it, after which the same texture can
 * be queued again. With a dump folder set, the hashing calls also write the texture's TMEM, its
 * source in RDRAM and its tile data to files, once per hash. That is tracked in dumpedHashes,
 * which removal leaves alone.
 */
#include "textures/loaded_texture_set.h"

#include "textures/core_records_json.h"
#include "textures/texture_cache.h"
#include "textures/tmem_hash.h"

#define XXH_STATIC_LINKING_ONLY // the state on the stack
#include <xxhash.h>

#include <algorithm>

#include <cstdio>
#include <fstream>

namespace Lumra {

namespace {

void writeBinary(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return;
    file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void writeJson(const std::filesystem::path& path, const nlohmann::json& value) {
    std::ofstream file(path, std::ios::trunc);
    if (!file) return;
    file << value.dump(4) << "\n";
}

nlohmann::json operationJson(const TextureLoadOperation& operation) {
    return nlohmann::json{{"tile", operation.tile}, {"type", operation.type}, {"texture", operation.texture}};
}

// A region outside the RDRAM image is not written.
void writeRegion(const std::filesystem::path& path, const TextureSetInputs& inputs, uint32_t start, uint32_t length) {
    // The sum is made in 64 bits so that a start near the top of the 32-bit range does not wrap
    // and pass.
    if (inputs.rdram == nullptr || uint64_t(start) + length > inputs.rdramSize) return;
    writeBinary(path, inputs.rdram + start, length);
}

TLUTType tlutType(uint32_t tlut) {
    return tlut == 0xC000 ? TLUTType::IA16 : tlut == 0x8000 ? TLUTType::RGBA16 : TLUTType::None;
}

} // namespace

// Address and length are hashed after the content, so equal bytes at another place get another
// hash. They are split low byte first by hand, 0x0100 becoming 00 01. The caller must keep the
// range within TMEM.
uint64_t LoadedTextureSet::hashTMEMRange(const uint8_t* tmem, uint16_t tmemAddress, uint16_t byteCount) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, tmem + tmemAddress, byteCount);
    const uint8_t address[2] = {uint8_t(tmemAddress), uint8_t(tmemAddress >> 8)};
    const uint8_t count[2] = {uint8_t(byteCount), uint8_t(byteCount >> 8)};
    XXH3_64bits_update(&state, address, 2);
    XXH3_64bits_update(&state, count, 2);
    return XXH3_64bits_digest(&state);
}

// For a hash the caller already has: the entry is queued with no TMEM data, unlike in the two
// functions below.
void LoadedTextureSet::queueIfNew(const TextureSetInputs&, TextureCache& cache, uint64_t creationFrame,
                                  uint16_t width, uint16_t height, uint64_t hash) {
    if (!loadedHashes.insert(hash).second) return;
    cache.queueGPUUploadTMEM(hash, creationFrame, nullptr, 0, width, height, 0, LoadTile(), false);
}

uint64_t LoadedTextureSet::hashTMEMAndQueue(const TextureSetInputs& inputs, const LoadTile& loadTile,
                                            TextureCache& cache, uint64_t creationFrame, uint16_t tmemAddress,
                                            uint16_t byteCount, uint16_t width, uint16_t height, uint32_t tlut) {
    // Never read past TMEM, whatever the caller passed.
    if (tmemAddress > kTMEMSize) tmemAddress = uint16_t(kTMEMSize);
    if (uint32_t(tmemAddress) + byteCount > kTMEMSize) byteCount = uint16_t(kTMEMSize - tmemAddress);
    const uint64_t hash = hashTMEMRange(inputs.tmem, tmemAddress, byteCount);
    if (loadedHashes.insert(hash).second) {
        cache.queueGPUUploadTMEM(hash, creationFrame, inputs.tmem, kTMEMSize, width, height, 0, LoadTile(), false);
    }
    if (!inputs.dumpFolder.empty() && width >= 1 && width <= 4096 && height >= 1 && height <= 4096) {
        dumpTexture(hash, inputs, loadTile, width, height, tlut);
    }
    return hash;
}

uint64_t LoadedTextureSet::hashTextureAndQueue(const TextureSetInputs& inputs, const LoadTile& loadTile,
                                               TextureCache& cache, uint64_t creationFrame, uint16_t width,
                                               uint16_t height, uint32_t tlut) {
    const uint64_t hash = hashTMEMTexture(inputs.tmem, loadTile, width, height, tlut, kCurrentTMEMHashVersion);
    if (loadedHashes.insert(hash).second) {
        cache.queueGPUUploadTMEM(hash, creationFrame, inputs.tmem, kTMEMSize, width, height, tlut, loadTile, true);
    }
    if (!inputs.dumpFolder.empty()) dumpTexture(hash, inputs, loadTile, width, height, tlut);
    return hash;
}

void LoadedTextureSet::removeHashes(const std::vector<uint64_t>& hashes) {
    for (uint64_t hash : hashes) loadedHashes.erase(hash);
}

void LoadedTextureSet::dumpTexture(uint64_t hash, const TextureSetInputs& inputs, const LoadTile& loadTile,
                                   uint16_t width, uint16_t height, uint32_t tlut) {
    // Inserting before writing means that a dump that fails is not tried again.
    if (!dumpedHashes.insert(hash).second) return;
    char base[64];
    std::snprintf(base, sizeof(base), "%016llx.v%u", static_cast<unsigned long long>(hash), kCurrentTMEMHashVersion);
    const std::filesystem::path folder = inputs.dumpFolder;
    auto file = [&](const char* suffix) { return folder / (std::string(base) + suffix); };
    writeBinary(file(".tmem"), inputs.tmem, kTMEMSize);

    // operationAt returns a reference, so this fallback must live as long as its results are used.
    const TextureLoadOperation none;
    auto operationAt = [&](uint32_t word) -> const TextureLoadOperation& {
        return inputs.loadOperations != nullptr && word < kLoadOperationCount ? inputs.loadOperations[word] : none;
    };

    const TextureLoadOperation& op = operationAt(loadTile.tmem);
    // siz 0 is 4 bits a texel and each step doubles it, so the shift right by one turns the count
    // into bytes: 32 texels take 16 bytes at siz 0 and 64 at siz 2.
    uint32_t rowBytes = (uint32_t(op.texture.width) << op.texture.siz) >> 1;
    const uint32_t colBytes = ((uint32_t(op.tile.uls) >> 2) << op.texture.siz) >> 1;
    uint32_t start = op.texture.address;
    uint32_t loadLength = 0;
    if (op.type == LoadType::Tile) {
        // Tile coordinates have two fraction bits. With ult 8 and lrt 124 the load covers rows 2
        // to 31, which is 30 rows, starting two rows into the image.
        start = op.texture.address + colBytes + (uint32_t(op.tile.ult) >> 2) * rowBytes;
        loadLength = ((uint32_t(op.tile.lrt) >> 2) - (uint32_t(op.tile.ult) >> 2) + 1) * rowBytes;
    } else if (op.type == LoadType::Block) {
        start = op.texture.address + colBytes + uint32_t(op.tile.ult) * rowBytes;
        // A block load is one run of texels, counted here in 8-byte words: at siz 2, lrs - uls of
        // 1023 gives 255, then 2048 bytes.
        loadLength = ((uint32_t(op.tile.lrs) - uint32_t(op.tile.uls)) >> (4 - (op.tile.siz & 3))) * 8 + 8;
        rowBytes = std::max(rowBytes, uint32_t(loadTile.line) * 8);
    }
    const uint32_t widthBytes = (uint32_t(width) << loadTile.siz) >> 1;
    // Covers the larger of what the texture spans and what the load fetched, so neither is cut
    // short.
    const uint32_t length = std::max(std::max(widthBytes, rowBytes) * uint32_t(height), loadLength);
    if (length > 0) {
        writeRegion(file(".rice.rdram"), inputs, start, length);
        writeJson(file(".rice.json"), operationJson(op));
    }

    if (tlut != 0) {
        // Palettes start at word 256, the upper half of TMEM. A 4-bit texture picks one of 16
        // groups, each 16 words long, so palette 3 is at word 304.
        const uint32_t word = loadTile.siz != 0 ? 256 : 256 + 16 * (loadTile.palette & 15u);
        const TextureLoadOperation& pop = operationAt(word);
        const uint32_t prowBytes = (uint32_t(pop.texture.width) << pop.texture.siz) >> 1;
        const uint32_t pcolBytes = ((uint32_t(pop.tile.uls) >> 2) << pop.texture.siz) >> 1;
        const uint32_t pstart = pop.texture.address + pcolBytes + (uint32_t(pop.tile.ult) >> 2) * prowBytes;
        const uint32_t plength = ((uint32_t(pop.tile.lrt) >> 2) - (uint32_t(pop.tile.ult) >> 2)) * prowBytes +
                                 ((uint32_t(pop.tile.lrs) >> 2) - (uint32_t(pop.tile.uls) >> 2)) * 8 + 8;
        if (plength != 0) writeRegion(file(".rice.palette.rdram"), inputs, pstart, plength);
        writeJson(file(".rice.palette.json"), operationJson(pop));
    }

    // Size and palette type cannot be read back from the TMEM image, so they are saved beside it.
    writeJson(file(".tile.json"), nlohmann::json{{"tile", loadTile}, {"width", width}, {"height", height},
                                                 {"tlut", tlutType(tlut)}});
}

} // namespace Lumra
