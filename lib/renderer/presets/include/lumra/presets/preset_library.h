#pragma once
// A library of presets maps names to presets in byte-wise name order and is kept in
// a JSON file {"presets": [{"name": ..., preset members}]}. Loading reads into a fresh
// library that takes the place of the old one only when the whole file was read;
// saving writes a file beside the target and renames it over the target when done.
#include "textures/core_records_json.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace Lumra {

template <typename Preset>
using PresetMap = std::map<std::string, Preset>;

namespace presetfile {

// Prints the text to standard error and, when asked for, keeps it for the editor.
void report(std::string* message, const std::string& text);
// Opens and parses the file and hands the document to read; open failures and errors
// of the JSON library (syntax, types) are reported with the file's name and give false.
bool readDocument(const std::filesystem::path& path, const std::function<void(const nlohmann::json&)>& read,
                  std::string* message);
// Writes the document with 4-space indentation and a final newline.
bool writeDocument(const std::filesystem::path& path, const nlohmann::json& document, std::string* message);

} // namespace presetfile

template <typename Preset>
void presetLibraryToJson(const PresetMap<Preset>& library, nlohmann::json& j) {
    // An empty library is the JSON null.
    j = nullptr;
    for (const auto& [name, preset] : library) {
        nlohmann::json element;
        element["name"] = name;
        preset.toJson(element);
        j["presets"].push_back(std::move(element));
    }
}

// Adds the presets of a library document; a later element of one name replaces an
// earlier one. Elements without a name, or whose own reading declines, are skipped.
template <typename Preset>
void presetLibraryFromJson(PresetMap<Preset>& library, const nlohmann::json& j) {
    // Saving an empty library writes null.
    if (j.is_null()) return;
    const nlohmann::json& presets = j.at("presets");
    auto readElement = [&](const nlohmann::json& element) {
        const std::string name = element.value("name", std::string());
        if (name.empty()) return;
        Preset preset;
        if (preset.fromJson(element)) library.insert_or_assign(name, std::move(preset));
    };
    if (presets.is_array() || presets.is_object()) {
        for (const nlohmann::json& element : presets) readElement(element);
    } else if (!presets.is_null()) {
        readElement(presets);
    }
}

template <typename Preset>
bool loadPresetLibrary(PresetMap<Preset>& library, const std::filesystem::path& path, std::string* message) {
    PresetMap<Preset> fresh;
    const bool read =
        presetfile::readDocument(path, [&](const nlohmann::json& j) { presetLibraryFromJson(fresh, j); }, message);
    if (read) library = std::move(fresh);
    return read;
}

template <typename Preset>
bool savePresetLibrary(const PresetMap<Preset>& library, const std::filesystem::path& path, std::string* message) {
    nlohmann::json document;
    presetLibraryToJson(library, document);
    return presetfile::writeDocument(path, document, message);
}

} // namespace Lumra
