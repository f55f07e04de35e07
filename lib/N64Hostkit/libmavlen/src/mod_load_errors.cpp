// The texts of the load errors that the user sees.
#include "mavlen/mods/mod_loading.h"

namespace mavlen::mods {

// Translates the two levels of load error into fixed English texts. A ModLoadError describes why a
// mod as a whole was refused. When that reason is FailedToLoadCode, the text of the
// CodeModLoadError goes into the error's detail, where code_error_text may append a name after a
// colon.
std::string error_to_string(ModLoadError error) {
    switch (error) {
    case ModLoadError::Good: return "Good";
    case ModLoadError::InvalidGame: return "Invalid game";
    case ModLoadError::MinimumVersionNotMet: return "Mod requires a newer version of this project";
    case ModLoadError::MissingDependency: return "Missing dependency";
    case ModLoadError::WrongDependencyVersion: return "Wrong dependency version";
    case ModLoadError::FailedToLoadCode: return "Failed to load mod code";
    case ModLoadError::RomPatchConflict: return "ROM patch mod conflict";
    case ModLoadError::FailedToLoadPatch: return "Invalid ROM patch";
    }
    // Reached only by a value outside the listed ones, which is shown as its number.
    return "Unknown mod loading error " + std::to_string(static_cast<std::uint32_t>(error));
}

std::string error_to_string(CodeModLoadError error) {
    switch (error) {
    case CodeModLoadError::Good: return "Good";
    // Also used when a trampoline cannot be compiled or a hook has no slot.
    case CodeModLoadError::InternalError: return "Code mod loading internal error";
    case CodeModLoadError::HasSymsButNoCodeImage: return "Mod has a symbol file but no binary file";
    case CodeModLoadError::HasCodeImageButNoSyms: return "Mod has a binary file but no symbol file";
    // Covers more than parsing: sections that do not fit the code image or the emulated RAM, and
    // relocations outside their section, end here too.
    case CodeModLoadError::FailedToParseSyms: return "Failed to parse mod symbol file";
    case CodeModLoadError::MissingDependencyInManifest:
        return "Dependency is present in mod symbols but not in the manifest";
    case CodeModLoadError::FailedToLoadOfflineLibrary: return "Failed to load offline mod library";
    case CodeModLoadError::FailedToLoadLibrary: return "Failed to load mod library";
    case CodeModLoadError::FailedToFindNativeExport: return "Failed to find native export";
    case CodeModLoadError::FailedToTranslate: return "Failed to mavlenize mod";
    case CodeModLoadError::InvalidReferenceSymbol: return "Reference symbol does not exist";
    case CodeModLoadError::InvalidImport: return "Imported function not found";
    case CodeModLoadError::InvalidCallbackEvent: return "Event for callback not found";
    case CodeModLoadError::InvalidFunctionReplacement: return "Function to be replaced does not exist";
    // Returned for a mod with hooks when there is no game image to translate hooked functions
    // from.
    case CodeModLoadError::HooksUnavailable: return "Function hooks are currently unavailable in this project";
    case CodeModLoadError::InvalidHook: return "Function to be hooked does not exist";
    case CodeModLoadError::CannotBeHooked: return "Function is not hookable";
    case CodeModLoadError::FailedToFindReplacement: return "Failed to find replacement function";
    case CodeModLoadError::ReplacingPatchedFunction:
        return "Attempted to replace a function that's been patched by the base mavlen";
    case CodeModLoadError::ModConflict: return "Conflicts with other mod";
    case CodeModLoadError::DuplicateExport: return "Duplicate exports in mod";
    // Hook calls are built in during translation, so a library translated beforehand cannot
    // receive them.
    case CodeModLoadError::OfflineModHooked: return "Offline mavlenized mod has a function hooked by another mod";
    // Chosen when the library reports -1; a number other than 1 gives the next text instead.
    case CodeModLoadError::NoSpecifiedApiVersion: return "Mod DLL does not specify an API version";
    case CodeModLoadError::UnsupportedApiVersion: return "Mod DLL has an unsupported API version";
    }
    return "Good";
}

} // namespace mavlen::mods
