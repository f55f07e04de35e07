#pragma once
// What loading mods reports, and the code of a loaded mod as the loader sees
// it: the errors of a load with their texts, and the abstract code handle that
// both kinds of mod code (translated at load time, or a native library
// translated ahead of time) implement.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

struct mavlen_context;

namespace N64Mavlen {
struct TranslationContext;
}

namespace mavlen::mods {

enum class ModLoadError : std::uint32_t {
    Good = 0,
    InvalidGame = 1,
    MinimumVersionNotMet = 2,
    MissingDependency = 3,
    WrongDependencyVersion = 4,
    FailedToLoadCode = 5,
    RomPatchConflict = 6,
    FailedToLoadPatch = 7,
};

enum class CodeModLoadError : std::uint32_t {
    Good = 0,
    InternalError = 1,
    HasSymsButNoCodeImage = 2,
    HasCodeImageButNoSyms = 3,
    FailedToParseSyms = 4,
    MissingDependencyInManifest = 5,
    FailedToLoadOfflineLibrary = 6,
    FailedToLoadLibrary = 7,
    FailedToFindNativeExport = 8,
    FailedToTranslate = 9,
    InvalidReferenceSymbol = 10,
    InvalidImport = 11,
    InvalidCallbackEvent = 12,
    InvalidFunctionReplacement = 13,
    HooksUnavailable = 14,
    InvalidHook = 15,
    CannotBeHooked = 16,
    FailedToFindReplacement = 17,
    ReplacingPatchedFunction = 18,
    ModConflict = 19,
    DuplicateExport = 20,
    OfflineModHooked = 21,
    NoSpecifiedApiVersion = 22,
    UnsupportedApiVersion = 23,
};

std::string error_to_string(ModLoadError error);
std::string error_to_string(CodeModLoadError error);

struct ModLoadErrorDetails {
    std::string mod_id;  // the game's mod game id for InvalidGame; empty when no mod is at fault
    ModLoadError error = ModLoadError::Good;
    std::string error_param;
};

// A function of mod code, of the runtime or of the game. Reading one that
// holds nothing throws std::bad_variant_access.
using ModFunction = void (*)(std::uint8_t* rdram, mavlen_context* ctx);
using GenericFunction = std::variant<ModFunction>;

class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool good() = 0;
    // 1 for code translated at load time; a library's own value (-1 without one).
    virtual int get_api_version() = 0;
    virtual void set_imported_function(std::size_t import_index, GenericFunction func) = 0;
    virtual CodeModLoadError link_reference_symbols(const N64Mavlen::TranslationContext& context,
                                                    std::string& error_param) = 0;
    virtual std::uint32_t get_base_event_index() = 0;
    virtual void set_local_section_address(std::size_t section_index, std::int32_t address) = 0;
    virtual GenericFunction get_function(std::size_t function_index) = 0;
};

} // namespace mavlen::mods
