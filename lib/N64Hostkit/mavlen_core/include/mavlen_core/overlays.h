#pragma once
// Code section tables, loaded overlays and the map from guest address to
// translated function; the export, event and manual patch symbol registries.
#include "mavlen.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

namespace mavlen::overlays {

struct SectionTableSpan {
    SectionTableEntry* code_sections;
    std::uint64_t num_code_sections;
    std::uint64_t total_sections;  // sizes section_addresses
};

struct OverlayIndexSpan {
    const std::uint32_t* positions;  // overlay id -> position in the code-section table
    std::uint64_t count;
};

struct PatchFuncIndex {
    std::uint64_t section;
    std::uint64_t function;
    friend bool operator==(const PatchFuncIndex&, const PatchFuncIndex&) = default;
};

using FunctionMap = std::unordered_map<std::uint32_t, mavlen_func_t>;
using SectionRomMap = std::unordered_map<std::uint32_t, std::uint16_t>;

// Registration, once before the runtime starts.
void register_overlays(SectionTableSpan sections, OverlayIndexSpan overlays);
void register_patches(const void* data, std::size_t size, SectionTableEntry* sections, std::size_t count);

// Boot and loading.
void init_overlays();
void load_overlays(std::uint32_t rom, std::int32_t ram, std::uint32_t size);
void load_overlay(std::size_t position, std::int32_t ram);
// A section without code (data, bss) that translated code reaches relative to
// its load address: section_addresses[section_index] := ram. False, and
// nothing changed, for an index past the registered total.
bool load_data_section(std::uint64_t section_index, std::int32_t ram);
void load_overlay_by_id(std::uint32_t id, std::int32_t ram);
void unload_overlay_by_id(std::uint32_t id);
void unload_overlays(std::uint32_t ram, std::uint32_t size);
void add_loaded_function(std::uint32_t address, mavlen_func_t func);

// Lookups.
const SectionRomMap& get_section_rom_map();
std::uint32_t get_section_ram_addr(std::uint16_t position);
std::span<const RelocEntry> get_section_relocs(std::uint16_t position);
bool get_base_function_entry(std::uint16_t position, std::uint32_t function_offset, FuncEntry& out);
mavlen_func_t get_function_by_section_offset(std::uint16_t section, std::uint32_t function_offset);
mavlen_func_t get_function_by_section_rom(std::uint32_t section_rom, std::uint32_t address);
std::unordered_map<mavlen_func_t, PatchFuncIndex> build_patch_func_map();

// Patch lookups by patch section position.
const SectionRomMap& get_patch_section_rom_map();
std::uint32_t get_patch_section_ram_addr(std::uint16_t position);
std::uint32_t get_patch_section_rom_addr(std::uint16_t position);
const FuncEntry* get_patch_function_entry(std::uint16_t position, std::size_t function);
bool get_patch_function_entry_by_offset(std::uint16_t position, std::uint32_t function_offset, FuncEntry& out);
std::span<const RelocEntry> get_patch_section_relocs(std::uint16_t position);
std::pair<const std::uint8_t*, std::size_t> get_patch_data();

// Exports for mods by name (first registration of a name wins).
using ExtendedNative = void (*)(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t mod_index);
void register_base_export(const std::string& name, mavlen_func_t native);
void register_ext_base_export(const std::string& name, ExtendedNative native);
void register_patch_exports(const mavlen_PatchExport* list);
mavlen_func_t get_base_export(const std::string& name);
ExtendedNative get_ext_base_export(const std::string& name);

// Base events: a name's index is its position in the registered list.
constexpr std::size_t no_event = static_cast<std::size_t>(-1);
void register_base_events(const char* const* list);
std::size_t get_base_event_index(const std::string& name);
std::size_t num_base_events();

// Natives at fixed guest addresses 0x8F000000 to 0x8FFFFFFF.
void register_manual_patch_symbols(const mavlen_ManualPatchSymbol* list);
bool is_manual_patch_symbol(std::uint32_t address);
mavlen_func_t get_manual_patch_symbol(std::uint32_t address);

} // namespace mavlen::overlays
