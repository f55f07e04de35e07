#pragma once
// Everything that exists because texture packs are loaded: the packs as
// layers (file system, hash lookup, hash version, bookkeeping sets), the
// replacement textures loaded from them with their pool accounting, the
// low-mip textures and the editable database of a single loaded folder.
// Every operation runs under the texture cache's table mutex, held by the
// caller; nothing here locks. Textures that leave the store are handed to the
// caller's list, never destroyed here: GPU work in flight may still sample them.
#include "textures/file_system.h"
#include "textures/low_mip_cache.h"
#include "textures/replacement_database.h"
#include "textures/texture.h"

#include <filesystem>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Lumra {

struct ReplacementDirectory {
    std::filesystem::path path;
    std::string subdirectory; // zip packs: the folder of the archive that is the pack root

    ReplacementDirectory() = default;
    ReplacementDirectory(std::filesystem::path path, std::string subdirectory = {})
        : path(std::move(path)), subdirectory(std::move(subdirectory)) {}
};

struct LoadedReplacement {
    uint32_t layerIndex = 0;
    std::string relativePath;
    std::unique_ptr<Texture> texture;
    int32_t references = 0;
    std::list<Texture*>::iterator unreferencedPosition;
};

using TextureList = std::vector<std::unique_ptr<Texture>>;

struct ReplacementStore {
    std::unordered_map<uint64_t, LoadedReplacement> loadedTextures;
    std::unordered_map<Texture*, LoadedReplacement*> loadedTextureRefs; // evictable textures only
    std::list<Texture*> unreferenced;                                   // newest first
    std::vector<uint32_t> hashVersionsInUse;
    LowMipTextureMap lowMipTextures;
    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    std::vector<ReplacementHashLookup> hashLookups;
    std::vector<uint32_t> layerHashVersions;
    std::vector<StreamedPathSet> streamedPaths;
    std::vector<std::unordered_multimap<std::string, ReplacementRequest>> waitingRequests;
    std::vector<ReplacementDirectory> directories;
    uint64_t usedBytes = 0;
    uint64_t cachedBytes = 0;
    uint64_t limitBytes = 0;
    ReplacementDatabase directoryDatabase;
    bool editable = false;

    static uint64_t pathKey(uint32_t layerIndex, const std::string& relativePath);

    // Evictable textures start unreferenced and count in cachedBytes;
    // preloaded ones are accounted by the caller.
    void addLoadedTexture(std::unique_ptr<Texture> texture, uint32_t layerIndex, const std::string& relativePath,
                          bool evictable);
    Texture* findLoadedTexture(uint32_t layerIndex, const std::string& relativePath) const;
    void reference(Texture* texture);
    void release(Texture* texture);
    // Moves unreferenced textures, oldest first, to `evicted` while the cache
    // is over its limit; their files leave the streamed-path sets.
    void evictUnreferenced(TextureList& evicted);
    // Drops every layer and texture (into `evicted`); the limit stays.
    void clear(TextureList& evicted);
    // Keeps explicit entries and the automatic ones that found a file in layer 0.
    void removeUnusedEntriesFromDatabase();
    // The database as "lumra.json" holds it; false (with a message for JSON
    // errors) when it cannot be written.
    bool writeDatabase(std::ostream& stream) const;
};

} // namespace Lumra
