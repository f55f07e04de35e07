#pragma once
// A texture pack's database ("lumra.json"): which file replaces which texture
// hash, and how each file is loaded and sampled, with wildcard filters and
// pack-wide defaults for entries left on automatic. Also the resolution of its
// entries to the files of a pack.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Lumra {

class FileSystem;

inline constexpr char kReplacementDatabaseFileName[] = "lumra.json";
// The largest database read; a larger one is ignored.
inline constexpr uint64_t kMaxReplacementDatabaseSize = uint64_t(64) << 20;
inline constexpr char kZipPackExtension[] = ".tpz";
inline constexpr uint32_t kCurrentConfigurationVersion = 3;
inline constexpr uint32_t kCurrentHashVersion = 5;

enum class ReplacementAutoPath : int32_t { Lumra = 0, Rice = 1 };
enum class ReplacementOperation : int32_t { Preload = 0, Stream = 1, Stall = 2, Auto = 3 };
enum class ReplacementShift : int32_t { None = 0, Half = 1, Auto = 2 };

// Values outside the table read and write as the first row.
NLOHMANN_JSON_SERIALIZE_ENUM(ReplacementAutoPath, {{ReplacementAutoPath::Lumra, "lumra"},
                                                   {ReplacementAutoPath::Rice, "rice"}})
NLOHMANN_JSON_SERIALIZE_ENUM(ReplacementOperation, {{ReplacementOperation::Preload, "preload"},
                                                    {ReplacementOperation::Stream, "stream"},
                                                    {ReplacementOperation::Stall, "stall"},
                                                    {ReplacementOperation::Auto, "auto"}})
NLOHMANN_JSON_SERIALIZE_ENUM(ReplacementShift, {{ReplacementShift::None, "none"},
                                                {ReplacementShift::Half, "half"},
                                                {ReplacementShift::Auto, "auto"}})

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::Lumra;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = kCurrentConfigurationVersion;
    uint32_t hashVersion = kCurrentHashVersion;
};

struct ReplacementHashes {
    std::string lumra; // 16 lower-case hex digits as the system writes them
    std::string rice;
};

struct ReplacementTexture {
    std::string path; // relative to the pack root; empty: found by name
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
};

struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;
};

// One database entry tied to a file of its pack.
struct ReplacementRequest {
    uint32_t layerIndex = 0;
    uint64_t hash = 0;
    std::string relativePath; // '/' separators, with extension
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementOperation databaseOperation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
    ReplacementShift databaseShift = ReplacementShift::Auto;
};
using ReplacementHashLookup = std::unordered_map<uint64_t, ReplacementRequest>;
using StreamedPathSet = std::unordered_set<std::string>;

struct ReplacementDatabase {
    ReplacementConfiguration config;
    std::vector<ReplacementTexture> textures;
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles;
    std::unordered_map<uint64_t, uint32_t> hashIndex;

    // Replaces the entry of the same hash, or appends; returns its index.
    uint32_t addReplacement(const ReplacementTexture& texture);
    ReplacementTexture getReplacement(uint64_t hash) const;
    ReplacementTexture getReplacement(const std::string& hashText) const;
    void rebuildHashIndex();
    ReplacementOperation resolveOperation(const std::string& relativePath, ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string& relativePath, ReplacementShift shift) const;

    // Ties every entry to a file of `fileSystem` (a walk for the name map, then
    // the entries); fills `lookup` and adds Preload paths to `streamedPaths`
    // when given. Errors of the walk pass through.
    void resolvePaths(FileSystem& fileSystem, uint32_t layerIndex, ReplacementHashLookup& lookup,
                      StreamedPathSet* streamedPaths) const;
    // The first entry of a hash that resolves wins within a layer.
    void addResolvedEntry(uint32_t layerIndex, ReplacementHashLookup& lookup, StreamedPathSet* streamedPaths,
                          uint64_t hash, const std::string& relativePath, ReplacementOperation databaseOperation,
                          ReplacementShift databaseShift) const;
    void resolveOperations(ReplacementHashLookup& lookup) const;
    void resolveShifts(ReplacementHashLookup& lookup) const;

    static bool matchWildcard(const std::string& text, const std::string& pattern);
    static std::string hashToString(uint64_t hash);
    static std::string hashToString(uint32_t hash);
    static uint64_t stringToHash(const std::string& text);
    static bool isKnownExtension(const std::string& lowerCaseExtension);
    static std::string removeKnownExtension(const std::string& path);
};

std::string toLowerCase(const std::string& text);
bool endsWith(const std::string& text, const std::string& suffix);

// JSON forms; reading raises the library's exceptions on malformed files and
// values of the wrong JSON type.
void to_json(nlohmann::json& j, const ReplacementConfiguration& config);
void from_json(const nlohmann::json& j, ReplacementConfiguration& config);
void to_json(nlohmann::json& j, const ReplacementHashes& hashes);
void from_json(const nlohmann::json& j, ReplacementHashes& hashes);
void to_json(nlohmann::json& j, const ReplacementTexture& texture);
void from_json(const nlohmann::json& j, ReplacementTexture& texture);
void to_json(nlohmann::json& j, const ReplacementOperationFilter& filter);
void from_json(const nlohmann::json& j, ReplacementOperationFilter& filter);
void to_json(nlohmann::json& j, const ReplacementShiftFilter& filter);
void from_json(const nlohmann::json& j, ReplacementShiftFilter& filter);
void to_json(nlohmann::json& j, const ReplacementDatabase& database);
void from_json(const nlohmann::json& j, ReplacementDatabase& database);

} // namespace Lumra
