// Texture packs in the cache: loading a list of packs as layers, unloading
// them, editing the database of a single loaded folder and saving it.
#include "textures/texture_cache.h"

#include "descriptor_sets.h"
#include "textures/file_system_zip.h"
#include "workers/render_worker.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <fstream>
#include <set>

namespace Lumra {

namespace {

// A whole file of a pack, when it is not empty and at most `limit` bytes; a
// refusal is said once here.
bool readPackFile(FileSystem& fileSystem, const char* name, uint64_t limit, std::vector<uint8_t>& bytes) {
    // Cleared first, so a file that is empty or too large leaves no bytes of an earlier file
    // behind; the loader reuses one buffer for several files.
    bytes.clear();
    const size_t size = fileSystem.getSize(name);
    if (size == 0) return false;
    if (size > limit) {
        std::fprintf(stderr, "Texture pack file %s is larger than %" PRIu64 " bytes; ignored.\n", name, limit);
        return false;
    }
    // A size within the limit can still be more than the machine can give. That is treated as an
    // unreadable file rather than ending the whole load.
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Texture pack file %s cannot be read: there is not enough memory.\n", name);
        return false;
    }
    return fileSystem.load(name, bytes.data(), bytes.size());
}

} // namespace

void TextureCache::clearReplacementDirectories() {
    // The workers are waited for before any lock is taken here, and before the results and file
    // systems they deal with are cleared.
    waitForStreamWorkers(true);
    resetStreamStatistics();
    TextureList dropped;
    {
        std::scoped_lock lock(uploadMutex);
        // Textures that were streamed but not yet picked up are kept aside, because
        // evictedTextures belongs to the other mutex. They join it below once that one is held.
        for (StreamResult& result : streamResults) dropped.push_back(std::move(result.texture));
        streamResults.clear();
        requestQueue.clear();
    }
    std::scoped_lock lock(textureTableMutex);
    // Whatever the upload thread still holds of the old list is dropped by this.
    packGeneration++;
    for (auto& texture : dropped) textureTable.evictedTextures.push_back(std::move(texture));
    // The slots let go of their replacement pointers before the store hands over its textures, so
    // no slot points at a texture that is waiting for destruction.
    textureTable.clearReplacements();
    textureTable.replacementStore.clear(textureTable.evictedTextures);
    // The list of file systems has its own mutex, taken here while the table lock is already held.
    // Code that needs both has to keep this order.
    std::scoped_lock fileLock(fileSystemMutex);
    textureTable.replacementStore.fileSystems.clear();
}

bool TextureCache::loadReplacementDirectory(const ReplacementDirectory& directory) {
    return loadReplacementDirectories({directory});
}

bool TextureCache::loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) {
    // The old packs go first, so a path that fails below leaves the cache with no packs instead of
    // the previous ones.
    clearReplacementDirectories();
    std::unique_lock lock(textureTableMutex);
    ReplacementStore& store = textureTable.replacementStore;

    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    bool editable = false;
    for (const ReplacementDirectory& directory : directories) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(directory.path, error);
        // A path that does not exist also sets the error code, but it is left to the last branch
        // below, which prints a message and returns false. Other failures of the query throw.
        if (error && status.type() != std::filesystem::file_type::not_found) {
            throw std::filesystem::filesystem_error("cannot query the pack", directory.path, error);
        }
        if (std::filesystem::is_regular_file(status)) {
            std::unique_ptr<FileSystem> zip = FileSystemZip::create(directory.path, directory.subdirectory);
            if (zip == nullptr) {
                std::fprintf(stderr, "Failed to load file system as a pack for replacements.\n");
                return false;
            }
            fileSystems.push_back(std::move(zip));
        } else if (std::filesystem::is_directory(status)) {
            fileSystems.push_back(std::make_unique<FileSystemDirectory>(directory.path));
            // Only a single folder can be edited. A zip file, or a folder loaded together with
            // other packs, leaves the store read-only for addReplacement, the setters and
            // saveReplacementDatabase.
            editable = directories.size() == 1;
        } else {
            std::fprintf(stderr, "Failed to identify what type of filesystem the path is.\n");
            return false;
        }
    }

    // Everything below is gathered in locals, one element per pack at the same index, and moved
    // into the store once all packs have been read.
    const size_t layerCount = fileSystems.size();
    std::vector<ReplacementHashLookup> hashLookups(layerCount);
    std::vector<uint32_t> layerHashVersions(layerCount, 0);
    std::vector<StreamedPathSet> streamedPaths(layerCount);
    std::set<uint32_t> versionsInUse;
    ReplacementDatabase editableDatabase;
    LowMipTextureMap lowMipTextures;
    uint64_t lowMipBytes = 0;
    std::vector<std::unique_ptr<tavel::RenderBuffer>> lowMipStaging;
    // One recording covers the low mip caches of all packs, so they are submitted and waited for
    // once. Without a command list these caches are skipped and only the databases are read.
    if (loaderCommandList != nullptr) loaderCommandList->begin();
    // Runs from the last pack to the first. The test comes before the decrement, so an empty list
    // ends at once although the index is unsigned.
    for (size_t layer = layerCount; layer-- > 0;) {
        FileSystem& fileSystem = *fileSystems[layer];
        std::vector<uint8_t> bytes;
        if (readPackFile(fileSystem, kReplacementDatabaseFileName, kMaxReplacementDatabaseSize, bytes)) {
            try {
                const ReplacementDatabase database = nlohmann::json::parse(bytes.begin(), bytes.end()).get<ReplacementDatabase>();
                // A database with a higher hash version is ignored: its layer keeps an empty
                // lookup and version 0, but stays in the list so that the indices of the other
                // layers still match.
                if (database.config.hashVersion <= 5) {
                    database.resolvePaths(fileSystem, uint32_t(layer), hashLookups[layer], &streamedPaths[layer]);
                    layerHashVersions[layer] = database.config.hashVersion;
                    versionsInUse.insert(database.config.hashVersion);
                    if (editable) editableDatabase = database;
                }
            } catch (const nlohmann::json::exception& exception) {
                std::fprintf(stderr, "JSON parsing error: %s\n", exception.what());
            }
        }
        if (loaderCommandList != nullptr &&
            readPackFile(fileSystem, "lumra-low-mip-cache.bin", kMaxPackFileSize, bytes)) {
            // The buffer is held in a list outside the loop because the recorded copies read from
            // it only when the command list runs.
            lowMipStaging.emplace_back();
            if (!loadLowMipCache(copyWorker->device, loaderCommandList.get(), bytes.data(), bytes.size(),
                                 lowMipStaging.back(), lowMipTextures, lowMipBytes)) {
                std::fprintf(stderr, "Failed to load low mip cache.\n");
            }
        }
    }
    if (loaderCommandList != nullptr) {
        loaderCommandList->end();
        // With nothing loaded the list is closed but not submitted. Otherwise the wait makes sure
        // that the copies are complete before the textures are published and the staging buffers
        // freed.
        if (!lowMipTextures.empty()) {
            copyWorker->commandQueue->executeCommandLists(loaderCommandList.get(), loaderFence.get());
            copyWorker->commandQueue->waitForCommandFence(loaderFence.get());
            // Low mip textures count towards both totals, which getTexturePoolStats reports next
            // to the limit.
            store.usedBytes += lowMipBytes;
            store.cachedBytes += lowMipBytes;
        }
    }
    lowMipStaging.clear();

    store.directories = directories;
    store.editable = editable;
    if (editable) store.directoryDatabase = editableDatabase;
    store.hashVersionsInUse.assign(versionsInUse.begin(), versionsInUse.end());
    store.lowMipTextures = std::move(lowMipTextures);
    store.hashLookups = std::move(hashLookups);
    store.layerHashVersions = std::move(layerHashVersions);
    store.streamedPaths = std::move(streamedPaths);
    store.waitingRequests.assign(layerCount, {});
    {
        std::scoped_lock fileLock(fileSystemMutex);
        store.fileSystems = std::move(fileSystems);
    }

    bool queued = false;
    {
        std::scoped_lock streamLock(streamMutex);
        for (uint32_t layer = 0; layer < layerCount; layer++) {
            for (const std::string& path : store.streamedPaths[layer]) {
                // The generation ties each request to this list of packs;
                // clearReplacementDirectories raises the number, which sets later requests apart
                // from these.
                streamQueue.push_back({layer, path, true, packGeneration.load()});
                queued = true;
            }
        }
    }
    if (queued) {
        streamCondition.notify_all();
        waitForStreamWorkers(false);
    }
    // Textures that were in the table before the packs arrived are looked up again here, so they
    // do not have to be uploaded anew to get a replacement.
    refreshReplacements(true, 0);
    return true;
}

// Looks up the replacement of every texture in the table and queues the requests this yields. The
// caller must hold textureTableMutex. The callers here pass hash 0 after a change that can affect
// all entries, and the hash itself after a change to one.
void TextureCache::refreshReplacements(bool clearRequests, uint64_t hash) {
    std::vector<TaggedRequest> requests;
    for (uint32_t slot = 0; slot < textureTable.slotCount(); slot++) {
        const Texture* texture = textureTable.textures[slot].get();
        // Evicted slots stay in the array with an empty pointer until they are reused.
        if (texture == nullptr) continue;
        lookupReplacementLocked(textureTable.hashes[slot], texture->width, texture->height, texture->tlut,
                                texture->loadTile, texture->bytes, texture->decodeTMEM, requests, hash);
    }
    {
        std::scoped_lock lock(uploadMutex);
        // Done under the same lock as the insertion, so no one can see old requests mixed with the
        // new ones.
        if (clearRequests) requestQueue.clear();
        for (auto& request : requests) requestQueue.push_back(std::move(request));
    }
    uploadCondition.notify_all();
}

bool TextureCache::hasReplacement(uint64_t hash) {
    std::scoped_lock lock(textureTableMutex);
    const auto& lookups = textureTable.replacementStore.hashLookups;
    // This only tells whether some pack lists the hash; the texture may not be loaded yet.
    for (size_t layer = lookups.size(); layer-- > 0;) {
        if (lookups[layer].count(hash) != 0) return true;
    }
    return false;
}

bool TextureCache::addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift) {
    // Both waits come before the table lock, so that threads which need that lock to finish their
    // work are not blocked by this one.
    waitForStreamWorkers(false);
    waitForGPUUploads();
    std::scoped_lock lock(textureTableMutex);
    ReplacementStore& store = textureTable.replacementStore;
    if (!store.editable || store.fileSystems.empty() || loaderCommandList == nullptr) return false;
    // Backslashes separate folders in the paths callers pass; here only '/' does.
    std::string path = relativePath;
    // For example, "ui\logo.png" becomes "ui/logo.png", so both spellings find the same loaded
    // texture and the same waiting request.
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    FileSystem& fileSystem = *store.fileSystems[0];
    std::vector<uint8_t> bytes;
    if (!readPackFile(fileSystem, path.c_str(), kMaxPackFileSize, bytes)) return false;

    // One file can serve several hashes. If it is already loaded, the upload to the GPU is skipped
    // and only a request is queued further down.
    Texture* loaded = store.findLoadedTexture(0, path);
    std::unique_ptr<Texture> texture;
    if (loaded == nullptr) {
        std::unique_ptr<tavel::RenderBuffer> staging;
        loaderCommandList->begin();
        texture = loadTextureFromBytes(copyWorker->device, loaderCommandList.get(), bytes, staging);
        loaderCommandList->end();
        // Leaves before the database or the lookup has been touched, so a file that cannot be
        // decoded adds no entry.
        if (texture == nullptr) return false;
        copyWorker->commandQueue->executeCommandLists(loaderCommandList.get(), loaderFence.get());
        copyWorker->commandQueue->waitForCommandFence(loaderFence.get());
    }

    ReplacementTexture entry;
    // The database stores the path without its extension, while the request below keeps the full
    // path, which is the key for loaded textures.
    entry.path = ReplacementDatabase::removeKnownExtension(path);
    entry.hashes.lumra = ReplacementDatabase::hashToString(hash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = shift;
    store.directoryDatabase.addReplacement(entry);

    ReplacementRequest request;
    request.layerIndex = 0;
    request.hash = hash;
    request.relativePath = path;
    // The request carries each setting twice: as written in the database, and as resolved for this
    // path. The database value has to be kept so that the setting can be resolved again when a
    // default changes.
    request.operation = store.directoryDatabase.resolveOperation(path, ReplacementOperation::Auto);
    request.databaseOperation = ReplacementOperation::Auto;
    request.shift = store.directoryDatabase.resolveShift(path, shift);
    request.databaseShift = shift;
    // A hash that already had a replacement gets its request overwritten. Index 0 is the only
    // layer here, as an editable store has exactly one pack.
    store.hashLookups[0][hash] = request;

    const uint64_t generation = packGeneration.load();
    {
        std::scoped_lock uploadLock(uploadMutex);
        if (loaded != nullptr) {
            requestQueue.push_back({request, generation});
        } else {
            // A new texture goes in as if a stream worker had loaded it, and the request waits
            // under its path until that result is taken. Both are added under uploadMutex, so the
            // result is not seen without its request.
            streamResults.push_back({std::move(texture), 0, path, false, generation});
            store.waitingRequests[0].emplace(path, request);
        }
    }
    uploadCondition.notify_all();
    return true;
}

bool TextureCache::saveReplacementDatabase() {
    std::scoped_lock lock(textureTableMutex);
    const ReplacementStore& store = textureTable.replacementStore;
    if (!store.editable || store.directories.empty()) return false;
    const std::filesystem::path folder = store.directories.front().path;
    const std::filesystem::path target = folder / "lumra.json";
    std::filesystem::path newFile = target, oldFile = target;
    // Gives lumra.json.new and lumra.json.old beside the target. The database is written in full
    // to the first before the existing file is touched, so a failed write leaves the old database
    // in place.
    newFile += ".new";
    oldFile += ".old";
    {
        std::ofstream stream(newFile, std::ios::trunc);
        if (!stream || !store.writeDatabase(stream)) return false;
        // Closed by hand because the last buffered bytes may fail only at this point; the stream
        // is then tested once more before the file is put to use.
        stream.close();
        if (!stream) return false;
    }
    std::error_code error;
    if (std::filesystem::exists(target, error)) {
        // The backup of an earlier save makes room for the current file. Each step runs only if
        // the one before it succeeded, and a first save with no target goes straight to the final
        // rename.
        if (std::filesystem::exists(oldFile, error)) std::filesystem::remove(oldFile, error);
        if (!error) std::filesystem::rename(target, oldFile, error);
    }
    if (!error) std::filesystem::rename(newFile, target, error);
    if (error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return false;
    }
    return true;
}

void TextureCache::setReplacementDefaultOperation(ReplacementOperation operation) {
    std::scoped_lock lock(textureTableMutex);
    ReplacementStore& store = textureTable.replacementStore;
    if (!store.editable || store.hashLookups.empty()) return;
    store.directoryDatabase.config.defaultOperation = operation;
    // Changing the default alters how existing entries resolve, so all requests of the layer are
    // updated before the refresh reads them.
    store.directoryDatabase.resolveOperations(store.hashLookups[0]);
    refreshReplacements(false, 0);
}

void TextureCache::setReplacementDefaultShift(ReplacementShift shift) {
    std::scoped_lock lock(textureTableMutex);
    ReplacementStore& store = textureTable.replacementStore;
    if (!store.editable || store.hashLookups.empty()) return;
    store.directoryDatabase.config.defaultShift = shift;
    store.directoryDatabase.resolveShifts(store.hashLookups[0]);
    refreshReplacements(false, 0);
}

void TextureCache::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    std::scoped_lock lock(textureTableMutex);
    if (!textureTable.replacementStore.editable) return;
    ReplacementTexture entry = textureTable.replacementStore.directoryDatabase.getReplacement(hash);
    // An entry without a hash means that the database has none for this texture. Nothing is
    // created here; addReplacement does that.
    if (entry.hashes.lumra.empty()) return;
    entry.operation = operation;
    updateReplacement(hash, entry);
}

void TextureCache::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    std::scoped_lock lock(textureTableMutex);
    if (!textureTable.replacementStore.editable) return;
    ReplacementTexture entry = textureTable.replacementStore.directoryDatabase.getReplacement(hash);
    if (entry.hashes.lumra.empty()) return;
    entry.shift = shift;
    updateReplacement(hash, entry);
}

// Writes the changed entry to the database and then brings the live request in line with it. The
// caller must hold textureTableMutex.
void TextureCache::updateReplacement(uint64_t hash, const ReplacementTexture& texture) {
    ReplacementStore& store = textureTable.replacementStore;
    store.directoryDatabase.addReplacement(texture);
    if (store.hashLookups.empty()) return;
    auto it = store.hashLookups[0].find(hash);
    // The database can hold an entry that has no request in the lookup. Then only the database
    // changes, and no texture needs a refresh.
    if (it == store.hashLookups[0].end()) return;
    ReplacementRequest& request = it->second;
    request.databaseOperation = texture.operation;
    request.databaseShift = texture.shift;
    // The request is edited in place through the reference, so the refresh below already finds the
    // new values.
    request.operation = store.directoryDatabase.resolveOperation(request.relativePath, texture.operation);
    request.shift = store.directoryDatabase.resolveShift(request.relativePath, texture.shift);
    refreshReplacements(false, hash);
}

} // namespace Lumra
