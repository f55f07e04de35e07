#include "textures/replacement_store.h"

#include <xxhash.h>

#include <cstdio>
#include <cstring>
#include <ostream>

namespace Lumra {

uint64_t ReplacementStore::pathKey(uint32_t layerIndex, const std::string& relativePath) {
    std::string bytes(4 + relativePath.size(), '\0');
    const uint8_t layer[4] = {uint8_t(layerIndex), uint8_t(layerIndex >> 8), uint8_t(layerIndex >> 16),
                              uint8_t(layerIndex >> 24)};
    std::memcpy(bytes.data(), layer, 4);
    std::memcpy(bytes.data() + 4, relativePath.data(), relativePath.size());
    return XXH3_64bits(bytes.data(), bytes.size());
}

void ReplacementStore::addLoadedTexture(std::unique_ptr<Texture> texture, uint32_t layerIndex,
                                        const std::string& relativePath, bool evictable) {
    Texture* pointer = texture.get();
    LoadedReplacement& entry = loadedTextures[pathKey(layerIndex, relativePath)];
    if (entry.texture != nullptr && entry.texture.get() != pointer) {
        // A texture replaced under the same key leaves the bookkeeping with it.
        auto ref = loadedTextureRefs.find(entry.texture.get());
        if (ref != loadedTextureRefs.end()) {
            if (entry.references == 0) unreferenced.erase(entry.unreferencedPosition);
            cachedBytes -= entry.texture->memorySize;
            loadedTextureRefs.erase(ref);
        }
    }
    entry.layerIndex = layerIndex;
    entry.relativePath = relativePath;
    entry.texture = std::move(texture);
    entry.references = 0;
    entry.unreferencedPosition = unreferenced.end();
    if (evictable) {
        unreferenced.push_front(pointer);
        entry.unreferencedPosition = unreferenced.begin();
        loadedTextureRefs[pointer] = &entry;
        cachedBytes += pointer->memorySize;
    }
}

Texture* ReplacementStore::findLoadedTexture(uint32_t layerIndex, const std::string& relativePath) const {
    auto it = loadedTextures.find(pathKey(layerIndex, relativePath));
    return it != loadedTextures.end() ? it->second.texture.get() : nullptr;
}

void ReplacementStore::reference(Texture* texture) {
    auto it = loadedTextureRefs.find(texture);
    if (it == loadedTextureRefs.end()) return; // preloaded: never evicted
    LoadedReplacement& entry = *it->second;
    if (entry.references == 0) {
        unreferenced.erase(entry.unreferencedPosition);
        entry.unreferencedPosition = unreferenced.end();
        usedBytes += texture->memorySize;
    }
    entry.references++;
}

void ReplacementStore::release(Texture* texture) {
    auto it = loadedTextureRefs.find(texture);
    if (it == loadedTextureRefs.end()) return;
    LoadedReplacement& entry = *it->second;
    if (entry.references <= 0) return; // an unmatched release changes nothing
    entry.references--;
    if (entry.references == 0) {
        unreferenced.push_front(texture);
        entry.unreferencedPosition = unreferenced.begin();
        usedBytes -= texture->memorySize;
    }
}

void ReplacementStore::evictUnreferenced(TextureList& evicted) {
    while (cachedBytes > limitBytes && !unreferenced.empty()) {
        Texture* texture = unreferenced.back();
        auto ref = loadedTextureRefs.find(texture);
        LoadedReplacement& entry = *ref->second;
        if (entry.layerIndex < streamedPaths.size()) streamedPaths[entry.layerIndex].erase(entry.relativePath);
        const uint64_t key = pathKey(entry.layerIndex, entry.relativePath);
        evicted.push_back(std::move(entry.texture));
        loadedTextureRefs.erase(ref);
        loadedTextures.erase(key);
        unreferenced.pop_back();
        cachedBytes -= texture->memorySize;
    }
}

void ReplacementStore::clear(TextureList& evicted) {
    for (auto& [key, entry] : loadedTextures) {
        if (entry.texture != nullptr) evicted.push_back(std::move(entry.texture));
    }
    for (auto& [path, lowMip] : lowMipTextures) {
        if (lowMip.texture != nullptr) evicted.push_back(std::move(lowMip.texture));
    }
    loadedTextures.clear();
    loadedTextureRefs.clear();
    unreferenced.clear();
    lowMipTextures.clear();
    directories.clear();
    hashVersionsInUse.clear();
    streamedPaths.clear();
    waitingRequests.clear();
    hashLookups.clear();
    layerHashVersions.clear();
    directoryDatabase = ReplacementDatabase();
    editable = false;
    usedBytes = 0;
    cachedBytes = 0;
}

void ReplacementStore::removeUnusedEntriesFromDatabase() {
    std::vector<ReplacementTexture> kept;
    const ReplacementHashLookup* layer0 = hashLookups.empty() ? nullptr : &hashLookups[0];
    for (const ReplacementTexture& entry : directoryDatabase.textures) {
        bool keep = !entry.path.empty();
        if (!keep && layer0 != nullptr) {
            auto it = layer0->find(ReplacementDatabase::stringToHash(entry.hashes.lumra));
            keep = it != layer0->end() && !it->second.relativePath.empty();
        }
        if (keep) kept.push_back(entry);
    }
    directoryDatabase.textures = std::move(kept);
    directoryDatabase.rebuildHashIndex();
}

bool ReplacementStore::writeDatabase(std::ostream& stream) const {
    try {
        const nlohmann::json json = directoryDatabase;
        stream << json.dump(4) << '\n';
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "JSON writing error: %s\n", e.what());
        return false;
    }
    return !stream.bad();
}

} // namespace Lumra
