#include "textures/replacement_database.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Lumra {

std::string toLowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(uint8_t(c)));
    return lower;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Reading and writing.

void to_json(nlohmann::json& j, const ReplacementConfiguration& config) {
    j = nlohmann::json{{"autoPath", config.autoPath},
                       {"configurationVersion", kCurrentConfigurationVersion},
                       {"defaultOperation", config.defaultOperation},
                       {"defaultShift", config.defaultShift},
                       {"hashVersion", config.hashVersion}};
}

namespace {

// A version: a whole number that fits 32 bits, written as an integer or not.
// Any other number is the fallback, with a warning; another type is a type error.
uint32_t versionMember(const nlohmann::json& j, const char* name, uint32_t fallback) {
    const auto found = j.find(name);
    if (found == j.end()) return fallback;
    if (found->is_number_unsigned()) {
        if (found->get<uint64_t>() <= UINT32_MAX) return uint32_t(found->get<uint64_t>());
    } else if (found->is_number_float()) {
        const double value = found->get<double>();
        if (std::isfinite(value) && value >= 0.0 && value <= double(UINT32_MAX) && std::floor(value) == value) {
            return uint32_t(value);
        }
    } else if (!found->is_number_integer()) {
        return found->get<uint32_t>();  // throws the type error
    }
    std::fprintf(stderr, "Texture pack database: \"%s\" is not a whole number from 0 to 4294967295; using %u.\n",
                 name, fallback);
    return fallback;
}

} // namespace

void from_json(const nlohmann::json& j, ReplacementConfiguration& config) {
    config.configurationVersion = versionMember(j, "configurationVersion", 1u);
    config.autoPath = j.value("autoPath", ReplacementAutoPath::Lumra);
    config.defaultOperation = j.value("defaultOperation", ReplacementOperation::Stream);
    config.defaultShift =
        j.value("defaultShift", config.configurationVersion >= 3 ? ReplacementShift::Half : ReplacementShift::None);
    config.hashVersion = versionMember(j, "hashVersion", 1u);
}

void to_json(nlohmann::json& j, const ReplacementHashes& hashes) {
    j = nlohmann::json{{"lumra", hashes.lumra}, {"rice", hashes.rice}};
}

void from_json(const nlohmann::json& j, ReplacementHashes& hashes) {
    hashes.lumra = j.value("lumrav1", std::string());
    hashes.lumra = j.value("lumra", hashes.lumra);
    hashes.rice = j.value("rice", std::string());
}

void to_json(nlohmann::json& j, const ReplacementTexture& texture) {
    j = nlohmann::json{{"path", texture.path}, {"hashes", texture.hashes}};
    if (texture.operation != ReplacementOperation::Auto) j["operation"] = texture.operation;
    if (texture.shift != ReplacementShift::Auto) j["shift"] = texture.shift;
}

void from_json(const nlohmann::json& j, ReplacementTexture& texture) {
    texture.path = j.value("path", std::string());
    texture.hashes = j.value("hashes", ReplacementHashes());
    texture.operation = j.value("operation", ReplacementOperation::Auto);
    texture.shift = j.value("shift", ReplacementShift::Auto);
}

void to_json(nlohmann::json& j, const ReplacementOperationFilter& filter) {
    j = nlohmann::json{{"wildcard", filter.wildcard}, {"operation", filter.operation}};
}

void from_json(const nlohmann::json& j, ReplacementOperationFilter& filter) {
    filter.wildcard = j.value("wildcard", std::string());
    std::replace(filter.wildcard.begin(), filter.wildcard.end(), '\\', '/');
    filter.operation = j.value("operation", ReplacementOperation::Stream);
}

void to_json(nlohmann::json& j, const ReplacementShiftFilter& filter) {
    j = nlohmann::json{{"wildcard", filter.wildcard}, {"shift", filter.shift}};
}

void from_json(const nlohmann::json& j, ReplacementShiftFilter& filter) {
    filter.wildcard = j.value("wildcard", std::string());
    std::replace(filter.wildcard.begin(), filter.wildcard.end(), '\\', '/');
    filter.shift = j.value("shift", ReplacementShift::Half);
}

void to_json(nlohmann::json& j, const ReplacementDatabase& database) {
    j = nlohmann::json{{"configuration", database.config},
                       {"textures", database.textures},
                       {"operationFilters", database.operationFilters},
                       {"shiftFilters", database.shiftFilters},
                       {"extraFiles", database.extraFiles}};
}

void from_json(const nlohmann::json& j, ReplacementDatabase& database) {
    database = ReplacementDatabase();
    database.config = j.value("configuration", ReplacementConfiguration());
    database.textures = j.value("textures", std::vector<ReplacementTexture>());
    database.operationFilters = j.value("operationFilters", std::vector<ReplacementOperationFilter>());
    database.shiftFilters = j.value("shiftFilters", std::vector<ReplacementShiftFilter>());
    database.extraFiles = j.value("extraFiles", std::vector<std::string>());
    database.config.configurationVersion = kCurrentConfigurationVersion;
    database.rebuildHashIndex();
}

// Entries.

uint32_t ReplacementDatabase::addReplacement(const ReplacementTexture& texture) {
    const uint64_t hash = stringToHash(texture.hashes.lumra);
    auto it = hashIndex.find(hash);
    if (it != hashIndex.end()) {
        ReplacementTexture& entry = textures[it->second];
        entry.path = texture.path;
        entry.hashes = texture.hashes;
        entry.operation = texture.operation;
        entry.shift = texture.shift;
        return it->second;
    }
    const uint32_t index = uint32_t(textures.size());
    hashIndex[hash] = index;
    textures.push_back(texture);
    return index;
}

ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    auto it = hashIndex.find(hash);
    return it != hashIndex.end() ? textures[it->second] : ReplacementTexture();
}

ReplacementTexture ReplacementDatabase::getReplacement(const std::string& hashText) const {
    return getReplacement(stringToHash(hashText));
}

void ReplacementDatabase::rebuildHashIndex() {
    hashIndex.clear();
    for (uint32_t i = 0; i < textures.size(); i++) {
        if (!textures[i].hashes.lumra.empty()) hashIndex[stringToHash(textures[i].hashes.lumra)] = i;
    }
}

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string& relativePath,
                                                           ReplacementOperation operation) const {
    if (operation != ReplacementOperation::Auto) return operation;
    ReplacementOperation result = config.defaultOperation;
    for (const ReplacementOperationFilter& filter : operationFilters) {
        if (matchWildcard(relativePath, filter.wildcard)) result = filter.operation;
    }
    return result;
}

ReplacementShift ReplacementDatabase::resolveShift(const std::string& relativePath, ReplacementShift shift) const {
    if (shift != ReplacementShift::Auto) return shift;
    ReplacementShift result = config.defaultShift;
    for (const ReplacementShiftFilter& filter : shiftFilters) {
        if (matchWildcard(relativePath, filter.wildcard)) result = filter.shift;
    }
    return result;
}

bool ReplacementDatabase::matchWildcard(const std::string& text, const std::string& pattern) {
    size_t t = 0, p = 0;
    size_t star = std::string::npos, starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            t++;
            p++;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p;
            starText = t;
            p++;
        } else if (star != std::string::npos) {
            starText++;
            t = starText;
            p = star + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') p++;
    return p == pattern.size();
}

std::string ReplacementDatabase::hashToString(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string ReplacementDatabase::hashToString(uint32_t hash) {
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", hash);
    return text;
}

uint64_t ReplacementDatabase::stringToHash(const std::string& text) {
    return std::strtoull(text.c_str(), nullptr, 16);
}

bool ReplacementDatabase::isKnownExtension(const std::string& lowerCaseExtension) {
    return lowerCaseExtension == ".dds" || lowerCaseExtension == ".png";
}

std::string ReplacementDatabase::removeKnownExtension(const std::string& path) {
    const std::string lower = toLowerCase(path);
    if (endsWith(lower, ".dds") || endsWith(lower, ".png")) return path.substr(0, path.size() - 4);
    return path;
}

} // namespace Lumra
