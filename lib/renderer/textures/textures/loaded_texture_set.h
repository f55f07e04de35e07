#pragma once
// The draw state's record of which TMEM textures it already handed to the
// texture cache, the hashes that name them, and the dumps of each texture
// while dumping is on.
#include "textures/core_records.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

namespace Lumra {

struct TextureCache;

inline constexpr uint32_t kLoadOperationCount = 512; // one per 64-bit TMEM word

// What the set reads of the draw state: TMEM, RDRAM, the last load that
// started at each TMEM word, and the dump folder (empty: dumping off).
struct TextureSetInputs {
    const uint8_t* tmem = nullptr; // 4096 bytes
    const uint8_t* rdram = nullptr;
    size_t rdramSize = 0;
    const TextureLoadOperation* loadOperations = nullptr; // kLoadOperationCount entries
    std::filesystem::path dumpFolder;
};

struct LoadedTextureSet {
    std::set<uint64_t> loadedHashes;
    std::set<uint64_t> dumpedHashes;

    void queueIfNew(const TextureSetInputs& inputs, TextureCache& cache, uint64_t creationFrame, uint16_t width,
                    uint16_t height, uint64_t hash);
    // The range must lie inside TMEM; one that does not is clamped to it.
    uint64_t hashTMEMAndQueue(const TextureSetInputs& inputs, const LoadTile& loadTile, TextureCache& cache,
                              uint64_t creationFrame, uint16_t tmemAddress, uint16_t byteCount, uint16_t width,
                              uint16_t height, uint32_t tlut);
    uint64_t hashTextureAndQueue(const TextureSetInputs& inputs, const LoadTile& loadTile, TextureCache& cache,
                                 uint64_t creationFrame, uint16_t width, uint16_t height, uint32_t tlut);
    void removeHashes(const std::vector<uint64_t>& hashes);
    // Writes the texture's files once per hash; failures are skipped silently.
    void dumpTexture(uint64_t hash, const TextureSetInputs& inputs, const LoadTile& loadTile, uint16_t width,
                     uint16_t height, uint32_t tlut);

    static uint64_t hashTMEMRange(const uint8_t* tmem, uint16_t tmemAddress, uint16_t byteCount);
};

} // namespace Lumra
