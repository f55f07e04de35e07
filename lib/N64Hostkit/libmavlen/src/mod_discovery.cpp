// Scanning the mods folder and opening packages.
#include "mavlen/mods/mod_manager.h"
#include "mavlen/mods/mod_state.h"
#include "mavlen/safe_file.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace mavlen::mods {

// Rebuilds the set of opened mods from a folder and from packages held in memory, and returns the
// failures without stopping at them. Previously opened mods are closed first, then folder entries
// are opened in path order, then the memory packages whose id is not open yet. Both sources wrap
// their data in a file handle and meet in open_mod_from_manifest, which settles the manifest,
// checks the id and games, finds the content types and passes the result to add_opened_mod.
std::vector<ModOpenErrorDetails> ModManager::scan_mod_folder(const fs::path& mods_folder) {
    close_mods();
    std::vector<ModOpenErrorDetails> errors;
    // Stays empty on purpose: open_mod_from_manifest reads an empty list as no restriction and
    // tries all registered content types.
    std::vector<ModContentTypeId> every_type;

    // By name: mods seen for the first time take this order, which must not
    // hang on the file system's own order of the folder.
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator listing(mods_folder, fs::directory_options::skip_permission_denied, ec);
    // A folder that is missing or cannot be listed adds no error; the scan goes on with the memory
    // packages alone.
    if (!ec) {
        for (fs::directory_iterator end; listing != end; listing.increment(ec)) {
            if (ec) break;
            entries.push_back(*listing);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
        for (const fs::directory_entry& entry : entries) {
            const fs::path& path = entry.path();
            std::error_code status_error;
            // These defaults are what a directory gets: any content type, and a manifest is
            // required. A regular file replaces both with the rules of its container type.
            const std::vector<ModContentTypeId>* supported = &every_type;
            bool requires_manifest = true;
            if (entry.is_regular_file(status_error)) {
                // extension() includes the dot and the text is looked up as it stands, so the keys
                // of container_types must be written the same way.
                const auto container = container_types.find(path.extension().string());
                if (container == container_types.end()) {
                    std::printf("Skipping non-mod %s%s\n", path.stem().c_str(), path.extension().c_str());
                    continue;
                }
                supported = &container->second.supported_content_types;
                requires_manifest = container->second.requires_manifest;
            } else if (!entry.is_directory(status_error)) {
                std::printf("Skipping non-mod %s%s\n", path.stem().c_str(), path.extension().c_str());
                continue;
            }
            std::printf("Opening mod %s\n", path.stem().c_str());
            std::string error_param;
            const ModOpenError error = open_mod_from_path(path, error_param, *supported, requires_manifest);
            // The error is kept with its path and the scan moves on, so one broken package does
            // not hide the others.
            if (error != ModOpenError::Good) errors.push_back({path, error, std::move(error_param)});
        }
    }

    for (const auto& [mod_id, bytes] : memory_mods) {
        // A mod already opened from the folder wins over the memory package with the same id. This
        // relies on the folder loop having run first.
        if (opened_mods_by_id.contains(mod_id)) continue;
        std::string error_param;
        const ModOpenError error = open_mod_from_memory(bytes, error_param, every_type, true);
        // A memory package has no path, so its id fills the path field of the error.
        if (error != ModOpenError::Good) errors.push_back({fs::path(mod_id), error, std::move(error_param)});
    }
    return errors;
}

// Picks the reader by what the path is: a regular file is opened as a zip, a directory as loose
// files. A symbolic link is judged by its target, because status follows links. The handle's
// constructor reports failure through error, which is why it is tested before the handle is used.
ModOpenError ModManager::open_mod_from_path(const fs::path& mod_path, std::string& error_param,
                                            const std::vector<ModContentTypeId>& supported, bool requires_manifest) {
    error_param.clear();
    std::error_code ec;
    const fs::file_status status = fs::status(mod_path, ec);
    if (ec || !fs::exists(status)) return ModOpenError::ModDoesNotExist;

    ModOpenError error = ModOpenError::Good;
    std::unique_ptr<ModFileHandle> handle;
    if (fs::is_regular_file(status)) handle = std::make_unique<ZipModFileHandle>(mod_path, error);
    else if (fs::is_directory(status)) handle = std::make_unique<LooseModFileHandle>(mod_path, error);
    else return ModOpenError::NotFileOrFolder;
    if (error != ModOpenError::Good) return error;

    ModManifest manifest;
    manifest.file_handle = std::move(handle);
    // Besides recording the origin, this path supplies the mod id when the package has no manifest
    // and needs none.
    manifest.mod_root_path = mod_path;
    return open_mod_from_manifest(manifest, error_param, supported, requires_manifest);
}

// Reads the package from bytes rather than a path, so mod_root_path stays empty and there is no
// file name from which to derive an id. scan_mod_folder therefore calls it with requires_manifest
// set.
ModOpenError ModManager::open_mod_from_memory(std::span<const std::uint8_t> mod_bytes, std::string& error_param,
                                              const std::vector<ModContentTypeId>& supported,
                                              bool requires_manifest) {
    error_param.clear();
    ModOpenError error = ModOpenError::Good;
    auto handle = std::make_unique<ZipModFileHandle>(mod_bytes, error);
    if (error != ModOpenError::Good) return error;
    ModManifest manifest;
    manifest.file_handle = std::move(handle);
    return open_mod_from_manifest(manifest, error_param, supported, requires_manifest);
}

ModOpenError ModManager::open_mod_from_manifest(ModManifest& manifest, std::string& error_param,
                                                const std::vector<ModContentTypeId>& supported,
                                                bool requires_manifest) {
    auto config = std::make_shared<config::Config>();
    bool has_manifest = false;
    // Three outcomes follow: a manifest that was read is parsed, one that failed to read is an
    // error even where none is required, and one that is absent is an error only when required.
    const std::vector<std::uint8_t> manifest_bytes = manifest.file_handle->read_file("mod.json", has_manifest);
    if (has_manifest) {
        const ModOpenError error = parse_mod_manifest(manifest, manifest_bytes, error_param, config.get());
        if (error != ModOpenError::Good) return error;
    } else if (!manifest.file_handle->read_error().empty()) {
        // There but refused: say why, not that it is missing.
        error_param = manifest.file_handle->read_error();
        return ModOpenError::ReadError;
    } else if (requires_manifest) {
        return ModOpenError::MissingManifest;
    } else {
        // The package's name stands in for what a manifest would say.
        manifest.mod_game_ids.clear();
        // Inverts the map from id to index. With "a" at 1 and "b" at 0 the list becomes "b", "a".
        // The indices must therefore run from 0 to size - 1 without gaps, or the write would leave
        // the vector. A mod without a manifest thus counts as made for all registered games.
        manifest.mod_game_ids.resize(mod_game_ids.size());
        for (const auto& [game_id, index] : mod_game_ids) manifest.mod_game_ids[index] = game_id;
        manifest.mod_id = manifest.mod_root_path.stem().string();
        // The id comes from a file name here and is later used to look up the mod's stored
        // configuration, so a name that fails the test is refused as an invalid manifest.
        if (!is_plain_file_name(manifest.mod_id)) {
            error_param = "id \"" + manifest.mod_id + "\" is not a plain name";
            return ModOpenError::InvalidManifest;
        }
        manifest.display_name = manifest.mod_id;
        manifest.description.clear();
        manifest.short_description.clear();
        manifest.authors = {"Unknown"};
        manifest.version = Version{};
        manifest.minimum_mavlen_version = Version{};
        manifest.enabled_by_default = true;
        manifest.custom_gamemode = false;
    }

    if (accepted_mod_ids.contains(manifest.mod_id)) {
        error_param = manifest.mod_id;
        return ModOpenError::DuplicateMod;
    }
    accepted_mod_ids.insert(manifest.mod_id);

    // Translates the game ids to indices, keeping the manifest's order. A single id that is not
    // registered refuses the mod, even if the others are known.
    std::vector<std::size_t> game_indices;
    for (const std::string& game_id : manifest.mod_game_ids) {
        const auto found = mod_game_ids.find(game_id);
        if (found == mod_game_ids.end()) {
            error_param = game_id;
            return ModOpenError::DifferentGame;
        }
        game_indices.push_back(found->second);
    }

    std::vector<ModContentTypeId> found_types;
    // With an empty list all registered content types are tried; otherwise just those the
    // container allows, so a file of another type inside the package is passed over without an
    // error. Finding none is not an error here either.
    if (supported.empty()) {
        for (ModContentTypeId id = 0; id < content_types.size(); ++id) {
            if (manifest.file_handle->file_exists(content_types[id].content_filename)) found_types.push_back(id);
        }
    } else {
        for (ModContentTypeId id : supported) {
            if (manifest.file_handle->file_exists(content_types[id].content_filename)) found_types.push_back(id);
        }
    }

    config->set_id(manifest.mod_id);
    config->set_mod_version(manifest.version.to_string());
    parse_mod_config_storage(manifest.mod_id, *config);

    bool has_thumbnail = false;
    std::vector<std::uint8_t> thumbnail = manifest.file_handle->read_file("thumb.dds", has_thumbnail);
    // The DDS image is preferred, and the PNG is read only when it is absent. A mod with neither
    // still opens, as has_thumbnail is not checked again.
    if (!has_thumbnail) thumbnail = manifest.file_handle->read_file("thumb.png", has_thumbnail);

    // Hands over the manifest together with the open file handle inside it, so neither may be used
    // after this call, also not by the caller that passed the manifest by reference. It comes last
    // so that a mod refused above is never added.
    add_opened_mod(std::move(manifest), std::move(config), std::move(game_indices), std::move(found_types),
                   std::move(thumbnail));
    return ModOpenError::Good;
}

} // namespace mavlen::mods
