#include "textures/file_system.h"
#include "textures/replacement_database.h"

#include <algorithm>

namespace Lumra {

namespace {

const char* const kKnownExtensions[] = {".dds", ".png"};

// The lower-cased extension of the last path component, from its last '.'
// (none when its only '.' is its first byte).
std::string lowerExtension(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return toLowerCase(fileName.substr(dot));
}

bool nameKey(const std::string& fileName, ReplacementAutoPath mode, std::string& key) {
    switch (mode) {
    case ReplacementAutoPath::Lumra:
        key = toLowerCase(fileName.substr(0, fileName.find('.')));
        return true;
    case ReplacementAutoPath::Rice: {
        const size_t hashMark = fileName.find('#');
        const size_t underscore = fileName.rfind('_');
        if (hashMark == std::string::npos || underscore == std::string::npos || hashMark >= underscore) return false;
        key = toLowerCase(fileName.substr(hashMark + 1, underscore - hashMark - 1));
        return true;
    }
    default:
        return false;
    }
}

std::string forwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

void ReplacementDatabase::resolvePaths(FileSystem& fileSystem, uint32_t layerIndex, ReplacementHashLookup& lookup,
                                       StreamedPathSet* streamedPaths) const {
    const ReplacementAutoPath mode = config.autoPath;
    std::unordered_map<std::string, std::string> nameMap;
    auto it = fileSystem.begin();
    const auto end = fileSystem.end();
    while (!it->equals(*end)) {
        const std::string& path = it->currentPath();
        const size_t slash = path.find_last_of("/\\");
        const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string key;
        if (isKnownExtension(lowerExtension(fileName)) && nameKey(fileName, mode, key)) {
            nameMap[key] = forwardSlashes(path);
        }
        it->increment();
    }

    for (const ReplacementTexture& entry : textures) {
        const uint64_t hash = stringToHash(entry.hashes.lumra);
        if (!entry.path.empty()) {
            const std::string base = removeKnownExtension(forwardSlashes(entry.path));
            for (const char* extension : kKnownExtensions) {
                const std::string canonical = fileSystem.makeCanonical(base + extension);
                if (!canonical.empty() && fileSystem.exists(canonical)) {
                    addResolvedEntry(layerIndex, lookup, streamedPaths, hash, forwardSlashes(canonical),
                                     entry.operation, entry.shift);
                    break;
                }
            }
            continue;
        }
        const std::string* key = mode == ReplacementAutoPath::Lumra  ? &entry.hashes.lumra
                                 : mode == ReplacementAutoPath::Rice ? &entry.hashes.rice
                                                                     : nullptr;
        const auto found = nameMap.find(key != nullptr ? *key : std::string());
        if (found != nameMap.end()) {
            addResolvedEntry(layerIndex, lookup, streamedPaths, hash, found->second, entry.operation, entry.shift);
        }
    }
}

void ReplacementDatabase::addResolvedEntry(uint32_t layerIndex, ReplacementHashLookup& lookup,
                                           StreamedPathSet* streamedPaths, uint64_t hash,
                                           const std::string& relativePath, ReplacementOperation databaseOperation,
                                           ReplacementShift databaseShift) const {
    if (lookup.count(hash) != 0) return;
    ReplacementRequest request;
    request.layerIndex = layerIndex;
    request.hash = hash;
    request.relativePath = relativePath;
    request.operation = resolveOperation(relativePath, databaseOperation);
    request.databaseOperation = databaseOperation;
    request.shift = resolveShift(relativePath, databaseShift);
    request.databaseShift = databaseShift;
    const bool preload = request.operation == ReplacementOperation::Preload;
    lookup.emplace(hash, std::move(request));
    if (preload && streamedPaths != nullptr) streamedPaths->insert(relativePath);
}

void ReplacementDatabase::resolveOperations(ReplacementHashLookup& lookup) const {
    for (auto& [hash, request] : lookup) {
        request.operation = resolveOperation(request.relativePath, request.databaseOperation);
    }
}

void ReplacementDatabase::resolveShifts(ReplacementHashLookup& lookup) const {
    for (auto& [hash, request] : lookup) request.shift = resolveShift(request.relativePath, request.databaseShift);
}

} // namespace Lumra
