#pragma once
// The two kinds of mod code: translated at load time by the live generator,
// or a native library translated ahead of time from the same MIPS code; the
// native libraries a manifest lists; the event table that mod callbacks join.
#include "N64Mavlen/live_generator.h"
#include "mavlen.h"
#include "mavlen/mods/mod_manager.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mavlen::mods {

// What mod code calls and reads of the runtime.
struct CodeHandleInputs {
    std::uint32_t base_event_index = 0;
    void (*trigger_event)(std::uint8_t* rdram, mavlen_context* ctx, std::uint32_t event_index) = nullptr;
    mavlen_func_t (*get_function)(std::uint32_t vram) = nullptr;
    gpr (*tlb_lookup)(gpr vaddr) = nullptr;
    void (*cop0_status_write)(mavlen_context* ctx, std::uint32_t value) = nullptr;
    std::int32_t (*cop0_status_read)(mavlen_context* ctx) = nullptr;
    void (*switch_error)(const char* func, std::uint32_t vram, std::uint32_t jtbl) = nullptr;
    void (*do_break)(std::uint32_t vram) = nullptr;
    std::int32_t* reference_section_addresses = nullptr;
};

// The runtime's own routines and tables, with the base event index.
CodeHandleInputs runtime_code_inputs(std::uint32_t base_event_index);

class LiveMavlenizerCodeHandle final : public ModCodeHandle {
public:
    // Translates every function of the context. With `use_runtime_table` the
    // code reaches its sections through the runtime's table (base functions
    // translated again); otherwise through a table of its own.
    LiveMavlenizerCodeHandle(const N64Mavlen::TranslationContext& context, const CodeHandleInputs& inputs,
                             std::unordered_map<std::uint64_t, std::uint64_t> entry_hooks,
                             std::unordered_map<std::uint64_t, std::uint64_t> return_hooks,
                             std::vector<std::uint64_t> section_indices, bool use_runtime_table);
    bool good() override { return good_; }
    int get_api_version() override { return 1; }
    void set_imported_function(std::size_t import_index, GenericFunction func) override;
    CodeModLoadError link_reference_symbols(const N64Mavlen::TranslationContext& context,
                                            std::string& error_param) override;
    std::uint32_t get_base_event_index() override { return base_event_index_; }
    void set_local_section_address(std::size_t section_index, std::int32_t address) override;
    GenericFunction get_function(std::size_t function_index) override;

private:
    std::uint32_t base_event_index_ = 0;
    N64Mavlen::LiveGeneratorOutput output_;
    bool good_ = false;
    std::unique_ptr<std::int32_t[]> section_addresses_;
    std::size_t num_sections_ = 0;
};

// A native library's interface: these exports besides one function per mod
// function (its name, or "mod_func_" and its index) and "mavlen_api_version".
inline constexpr const char* offline_library_exports[] = {
    "imported_funcs",   "reference_symbol_funcs", "base_event_index", "mavlen_trigger_event",
    "get_function",     "cop0_status_write",      "cop0_status_read", "switch_error",
    "do_break",         "reference_section_addresses", "section_addresses",
};

class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& library_path, const N64Mavlen::TranslationContext& context,
                             const CodeHandleInputs& inputs);
    bool good() override { return good_; }
    int get_api_version() override { return library_ ? library_->get_api_version() : -1; }
    void set_imported_function(std::size_t import_index, GenericFunction func) override;
    CodeModLoadError link_reference_symbols(const N64Mavlen::TranslationContext& context,
                                            std::string& error_param) override;
    std::uint32_t get_base_event_index() override;
    void set_local_section_address(std::size_t section_index, std::int32_t address) override;
    GenericFunction get_function(std::size_t function_index) override;

private:
    bool good_ = false;
    std::unique_ptr<DynamicLibrary> library_;
    std::vector<mavlen_func_t> functions_;
    mavlen_func_t* imported_funcs_ = nullptr;
    mavlen_func_t* reference_symbol_funcs_ = nullptr;
    std::uint32_t* base_event_index_ = nullptr;
    std::int32_t* section_addresses_ = nullptr;
    std::size_t num_imports_ = 0;
    std::size_t num_reference_calls_ = 0;
    std::size_t num_sections_ = 0;
};

// The name under which a library exports function `index` of the context.
std::string offline_function_export_name(const N64Mavlen::TranslationContext& context, std::size_t index);

// Loads one native library that the manifest lists and adds its exports to
// the mod's native export map.
CodeModLoadError open_mod_library(ModHandle& mod, const NativeLibraryManifest& library, std::string& error_param);

// Bound to an import of an optional dependency that is absent: the call ends
// the program. `packed` = (import index << 32) | opened-mod index.
[[noreturn]] void unmet_dependency_handler(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t packed);

// The event table: callbacks by global event index.
void resize_event_table(std::size_t count);
void register_event_callback(std::size_t event_index, std::size_t mod_index, mavlen_func_t func);
void sort_event_callbacks(const ModManager& manager);
void clear_event_table();
std::size_t event_table_size();

// The hook slot table: per slot, the hooks that run at one hook point, in the
// mod order on entry and in reverse at a return.
void resize_hook_slots(std::size_t count);
void set_hook_slot_return(std::size_t slot, bool at_return);
void add_hook(std::size_t slot, std::size_t mod_index, GenericFunction func);
void sort_hooks(const ModManager& manager);
void clear_hooks();
// Called by hooked code at a hook point: runs the slot's hooks, each from the
// registers of the hook point, and gives the hooked code those registers back.
void run_hook(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t slot);
// "mavlenhook_get_return_s32" and its siblings, as base exports.
void register_hook_exports();

} // namespace mavlen::mods
