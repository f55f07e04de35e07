// The function map that indirect calls read, kept current as the game loads and
// unloads code sections, and the section lookups that mod loading uses.
#include "mavlen_core/overlays.h"

#include "platform/virtual_memory.h"
#include "mavlen_core/process_exit.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

// Null until init_overlays points it at the storage of State::addresses. Entries go by a section's
// own index, not by its position in the ROM-sorted table.
int32_t* section_addresses = nullptr;

namespace {

constexpr std::size_t function_table_bytes = sizeof(mavlen_func_t) * MAVLEN_FUNCTION_TABLE_ENTRIES;

// The table behind indirect calls: one entry per word of the direct segment,
// address space reserved once and filled in only where code is loaded.
mavlen_func_t* reserve_function_table() {
    void* table = platform::reserve_memory(function_table_bytes);
    // Both steps must succeed before the pointer is handed out, since set_function and
    // get_function use slots without testing the table itself for null.
    if (table == nullptr || !platform::commit_memory(table, function_table_bytes, platform::Protection::read_write)) {
        std::fprintf(stderr, "Cannot reserve the function table\n");
        mavlen::end_process(1);
    }
    return static_cast<mavlen_func_t*>(table);
}

} // namespace

// Set by a dynamic initializer, so a failed reservation ends the process during start-up and not
// at the first indirect call.
mavlen_func_t* mavlen_function_table = reserve_function_table();

namespace mavlen::overlays {
namespace {

// One record per load, in load order: the address the section went to and its position in the
// sorted table. forget_loaded needs both to find the functions again.
struct LoadedSection {
    std::int32_t ram;
    std::uint64_t position;
};

// Registration fills the spans and the patch fields, init_overlays derives the sorted sections,
// their ROM map and the addresses, and loads and unloads then keep func_map, loaded and addresses
// in step.
struct State {
    SectionTableSpan registered{nullptr, 0, 0};
    OverlayIndexSpan overlay_index{nullptr, 0};
    std::vector<SectionTableEntry> sections;  // sorted by rom_addr at init
    SectionRomMap section_rom_map;
    // Current address by section index. A code section that is not loaded holds its ram_addr; an
    // index without a code section starts at 0.
    std::vector<std::int32_t> addresses;

    std::vector<std::uint8_t> patch_data;
    // Borrowed from the caller, unlike patch_data, which is a copy, so the table must outlive the
    // lookups that read it.
    const SectionTableEntry* patch_sections = nullptr;
    std::size_t num_patch_sections = 0;
    SectionRomMap patch_rom_map;

    FunctionMap func_map;
    std::vector<LoadedSection> loaded;
};

// Built on first use, so a call from another file's static initializer still gets a constructed
// object.
State& state() {
    static State s;
    return s;
}

std::span<const FuncEntry> functions_of(const SectionTableEntry& s) {
    return {s.funcs, static_cast<std::size_t>(s.num_funcs)};
}

std::span<const RelocEntry> relocs_of(const SectionTableEntry& s) {
    // A null table gives an empty span whatever num_relocs says.
    if (s.relocs == nullptr) return {};
    return {s.relocs, static_cast<std::size_t>(s.num_relocs)};
}

// Matches only the exact start of a function: an offset into its middle gives false. On false, out
// is left as it was.
bool find_function_at_offset(const SectionTableEntry& s, std::uint32_t offset, FuncEntry& out) {
    if (offset >= s.size) return false;
    for (const FuncEntry& f : functions_of(s)) {
        if (f.offset == offset) {
            out = f;
            return true;
        }
    }
    return false;
}

// The map and the table that indirect calls read change together.
void set_function(std::uint32_t address, mavlen_func_t func) {
    // The latest write to an address wins, which is how one overlay replaces another at the same
    // place.
    state().func_map[address] = func;
    const std::uint32_t slot = mavlen_function_slot(address);
    if (slot < MAVLEN_FUNCTION_TABLE_ENTRIES) mavlen_function_table[slot] = func;
}

void clear_functions() {
    state().func_map.clear();
    // Back to zero pages: the table holds what the map holds, nothing.
    madvise(mavlen_function_table, function_table_bytes, MADV_DONTNEED);
}

// Removes a section's functions, leaving any that a later load put in their place.
void erase_functions(const SectionTableEntry& s, std::uint32_t load_address) {
    FunctionMap& map = state().func_map;
    for (const FuncEntry& f : functions_of(s)) {
        const std::uint32_t address = load_address + f.offset;
        auto it = map.find(address);
        // Compares the pointer as well as the address. If A is loaded at 0x80200000 and B then
        // over it, unloading A finds B's functions there and keeps them.
        if (it != map.end() && it->second == f.func) {
            map.erase(it);
            const std::uint32_t slot = mavlen_function_slot(address);
            if (slot < MAVLEN_FUNCTION_TABLE_ENTRIES) mavlen_function_table[slot] = nullptr;
        }
    }
}

// Undoes one load: removes the functions, puts the section's address back to ram_addr and drops
// the record. Later records move down by one, so indexes past this one change.
void forget_loaded(std::size_t loaded_index) {
    State& st = state();
    const LoadedSection entry = st.loaded[loaded_index];
    const SectionTableEntry& s = st.sections[entry.position];
    erase_functions(s, static_cast<std::uint32_t>(entry.ram));
    st.addresses[s.index] = static_cast<std::int32_t>(s.ram_addr);
    st.loaded.erase(st.loaded.begin() + static_cast<std::ptrdiff_t>(loaded_index));
}

} // namespace

// Stores only the spans. The section table must still exist when init_overlays copies it, and the
// overlay positions for as long as overlays are handled by id.
void register_overlays(SectionTableSpan sections, OverlayIndexSpan overlays) {
    state().registered = sections;
    state().overlay_index = overlays;
}

// Copies the patch bytes but keeps the caller's section pointer. The functions become callable
// only when init_overlays enters them. If two sections share a ROM address, the map keeps the
// later one.
void register_patches(const void* data, std::size_t size, SectionTableEntry* sections, std::size_t count) {
    State& st = state();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    st.patch_data.assign(bytes, bytes + size);
    st.patch_sections = sections;
    st.num_patch_sections = count;
    st.patch_rom_map.clear();
    for (std::size_t i = 0; i < count; ++i) st.patch_rom_map[sections[i].rom_addr] = static_cast<std::uint16_t>(i);
}

// Needs the registrations first. Base sections only get their default addresses here; their
// functions enter the map when something loads them.
void init_overlays() {
    State& st = state();
    clear_functions();
    // Same size keeps the same storage, so pointers handed out before stay valid.
    st.addresses.assign(st.registered.total_sections, 0);
    section_addresses = st.addresses.data();

    st.sections.assign(st.registered.code_sections, st.registered.code_sections + st.registered.num_code_sections);
    // The binary search in load_overlays needs ROM order. Sections with equal rom_addr keep their
    // registered order, and the ROM map built below ends with the last of them.
    std::stable_sort(st.sections.begin(), st.sections.end(),
                     [](const SectionTableEntry& a, const SectionTableEntry& b) { return a.rom_addr < b.rom_addr; });
    st.section_rom_map.clear();
    for (std::size_t i = 0; i < st.sections.size(); ++i) {
        const SectionTableEntry& s = st.sections[i];
        st.addresses[s.index] = static_cast<std::int32_t>(s.ram_addr);
        st.section_rom_map[s.rom_addr] = static_cast<std::uint16_t>(i);
    }

    // Patch functions go to their linked addresses with no record in loaded, so unload_overlays
    // does not consider their ranges. This must follow clear_functions, which would wipe them.
    for (std::size_t i = 0; i < st.num_patch_sections; ++i) {
        const SectionTableEntry& s = st.patch_sections[i];
        for (const FuncEntry& f : functions_of(s)) set_function(s.ram_addr + f.offset, f.func);
    }
}

// Loads the sections that lie wholly inside a ROM range, keeping their spacing. With rom 0x1000,
// size 0x300 and ram 0x80200000, a section at 0x1100 of size 0x200 ends exactly at 0x1300, so it
// qualifies and lands at 0x80200100.
void load_overlays(std::uint32_t rom, std::int32_t ram, std::uint32_t size) {
    State& st = state();
    // Summed in 64 bits so that a range near the top of the 32-bit space does not wrap to a small
    // end.
    const std::uint64_t range_end = static_cast<std::uint64_t>(rom) + size;
    auto first = std::lower_bound(st.sections.begin(), st.sections.end(), rom,
                                  [](const SectionTableEntry& s, std::uint32_t r) { return s.rom_addr < r; });
    // Stops at the first section that reaches past the range. The search relies on section ends
    // rising with ROM order, as they do when sections do not overlap.
    auto last = std::partition_point(first, st.sections.end(), [&](const SectionTableEntry& s) {
        return static_cast<std::uint64_t>(s.rom_addr) + s.size <= range_end;
    });
    const std::size_t begin = static_cast<std::size_t>(first - st.sections.begin());
    const std::size_t end = static_cast<std::size_t>(last - st.sections.begin());
    for (std::size_t i = begin; i < end; ++i) {
        const std::uint32_t at = static_cast<std::uint32_t>(ram) + (st.sections[i].rom_addr - rom);
        load_overlay(i, static_cast<std::int32_t>(at));
    }
}

void load_overlay(std::size_t position, std::int32_t ram) {
    State& st = state();
    // A position past the table throws std::out_of_range before anything has changed.
    const SectionTableEntry& s = st.sections.at(position);
    for (const FuncEntry& f : functions_of(s)) set_function(static_cast<std::uint32_t>(ram) + f.offset, f.func);
    st.loaded.push_back({ram, position});
    st.addresses[s.index] = ram;
}

bool load_data_section(std::uint64_t section_index, std::int32_t ram) {
    State& st = state();
    // The table is empty before init_overlays, so until then each index is refused.
    if (section_index >= st.addresses.size()) return false;
    st.addresses[section_index] = ram;
    return true;
}

// Does nothing for an unknown id or an overlay that is not loaded; otherwise drops the oldest load
// of that section.
void unload_overlay_by_id(std::uint32_t id) {
    State& st = state();
    if (id >= st.overlay_index.count) return;
    const std::uint32_t position = st.overlay_index.positions[id];
    for (std::size_t i = 0; i < st.loaded.size(); ++i) {
        if (st.loaded[i].position == position) {
            forget_loaded(i);
            return;
        }
    }
}

void load_overlay_by_id(std::uint32_t id, std::int32_t ram) {
    State& st = state();
    if (id >= st.overlay_index.count) return;
    // The position is used on the ROM-sorted copy, so the registered index must count in that
    // order.
    const std::uint32_t position = st.overlay_index.positions[id];
    const SectionTableEntry& s = st.sections.at(position);
    if (st.addresses[s.index] != static_cast<std::int32_t>(s.ram_addr)) unload_overlay_by_id(id);
    load_overlay(position, ram);
}

// Removes the loaded sections inside a RAM range. For 0x80200000 and size 0x1000, a section at
// 0x80200800 of size 0x800 goes, one at 0x80201000 stays, and one at 0x80200800 of size 0x900
// sticks out and ends the process.
void unload_overlays(std::uint32_t ram, std::uint32_t size) {
    State& st = state();
    const std::uint64_t range_start = ram;
    const std::uint64_t range_end = range_start + size;
    for (std::size_t i = 0; i < st.loaded.size();) {
        const LoadedSection entry = st.loaded[i];
        const SectionTableEntry& s = st.sections[entry.position];
        // The cast to 32 unsigned bits comes first because 0x80200000 is negative as a signed
        // value and would sign-extend to a huge 64-bit start.
        const std::uint64_t start = static_cast<std::uint32_t>(entry.ram);
        const std::uint64_t end = start + s.size;
        // A range that ends where the section begins does not touch it.
        if (range_end <= start || range_start >= end) {
            ++i;
            continue;
        }
        if (start < range_start || range_end < end) {
            std::fprintf(stderr,
                         "Cannot partially unload section\n  rom: 0x%08X size: 0x%08X loaded_addr: 0x%08X\n"
                         "  unloaded_ram: 0x%08X unloaded_size : 0x%08X\n",
                         s.rom_addr, s.size, static_cast<std::uint32_t>(entry.ram), ram, size);
            mavlen::end_process(1);
        }
        // The index stays put, since the next record has just moved into this place.
        forget_loaded(i);
    }
}

// Leaves no record in loaded, so the function stays until another load replaces it or
// init_overlays clears the map.
void add_loaded_function(std::uint32_t address, mavlen_func_t func) { set_function(address, func); }

const SectionRomMap& get_section_rom_map() { return state().section_rom_map; }

std::uint32_t get_section_ram_addr(std::uint16_t position) { return state().sections[position].ram_addr; }

std::span<const RelocEntry> get_section_relocs(std::uint16_t position) {
    if (position >= state().sections.size()) return {};
    return relocs_of(state().sections[position]);
}

bool get_base_function_entry(std::uint16_t position, std::uint32_t function_offset, FuncEntry& out) {
    if (position >= state().sections.size()) return false;
    return find_function_at_offset(state().sections[position], function_offset, out);
}

mavlen_func_t get_function_by_section_offset(std::uint16_t section, std::uint32_t function_offset) {
    FuncEntry entry;
    if (get_base_function_entry(section, function_offset, entry)) return entry.func;
    // Reached only when the section table gave no match. For the absolute section the offset is
    // itself the full guest address.
    if (section == MAVLEN_SECTION_ABSOLUTE && is_manual_patch_symbol(function_offset)) {
        return get_manual_patch_symbol(function_offset);
    }
    return nullptr;
}

mavlen_func_t get_function_by_section_rom(std::uint32_t section_rom, std::uint32_t address) {
    const auto& map = state().section_rom_map;
    auto it = map.find(section_rom);
    if (it == map.end()) return nullptr;
    // An address below ram_addr wraps to a large offset, which the size test in
    // find_function_at_offset then turns down: 0x80000FF0 minus 0x80001000 gives 0xFFFFFFF0.
    return get_function_by_section_offset(it->second, address - state().sections[it->second].ram_addr);
}

// Maps a function pointer to its patch position, but only for patch functions whose pointer also
// appears in a base section. A pointer listed twice among the patches keeps its first position.
// Needs init_overlays, which fills the base sections.
std::unordered_map<mavlen_func_t, PatchFuncIndex> build_patch_func_map() {
    const State& st = state();
    std::unordered_map<mavlen_func_t, PatchFuncIndex> patches;
    for (std::size_t i = 0; i < st.num_patch_sections; ++i) {
        const auto funcs = functions_of(st.patch_sections[i]);
        for (std::size_t j = 0; j < funcs.size(); ++j) patches.emplace(funcs[j].func, PatchFuncIndex{i, j});
    }
    std::unordered_map<mavlen_func_t, PatchFuncIndex> result;
    for (const SectionTableEntry& s : st.sections) {
        for (const FuncEntry& f : functions_of(s)) {
            auto it = patches.find(f.func);
            if (it != patches.end()) result.emplace(it->first, it->second);
        }
    }
    return result;
}

const SectionRomMap& get_patch_section_rom_map() { return state().patch_rom_map; }

std::uint32_t get_patch_section_ram_addr(std::uint16_t position) {
    // All ones means there is no such patch section, so callers must test for it before using the
    // result as an address.
    if (position >= state().num_patch_sections) return 0xFFFFFFFFu;
    return state().patch_sections[position].ram_addr;
}

std::uint32_t get_patch_section_rom_addr(std::uint16_t position) {
    if (position >= state().num_patch_sections) return 0xFFFFFFFFu;
    return state().patch_sections[position].rom_addr;
}

const FuncEntry* get_patch_function_entry(std::uint16_t position, std::size_t function) {
    if (position >= state().num_patch_sections) return nullptr;
    const SectionTableEntry& s = state().patch_sections[position];
    if (function >= s.num_funcs) return nullptr;
    // Points into the registered table, so it lives as long as that table does.
    return &s.funcs[function];
}

bool get_patch_function_entry_by_offset(std::uint16_t position, std::uint32_t function_offset, FuncEntry& out) {
    if (position >= state().num_patch_sections) return false;
    return find_function_at_offset(state().patch_sections[position], function_offset, out);
}

std::span<const RelocEntry> get_patch_section_relocs(std::uint16_t position) {
    if (position >= state().num_patch_sections) return {};
    return relocs_of(state().patch_sections[position]);
}

// The pointer refers to the stored copy and holds until the next register_patches; before the
// first one the size is 0.
std::pair<const std::uint8_t*, std::size_t> get_patch_data() {
    return {state().patch_data.data(), state().patch_data.size()};
}

} // namespace mavlen::overlays

// Indirect calls find their target in the table; what it does not hold (an
// address off the word grid or outside the direct segment, a manual patch
// symbol, nothing at all) comes from the map with the same results as before.
mavlen_func_t get_function(std::uint32_t vram) {
    const std::uint32_t slot = mavlen_function_slot(vram);
    if (slot < MAVLEN_FUNCTION_TABLE_ENTRIES) {
        // A null slot only means that the table has no answer, so the search goes on in the map.
        if (mavlen_func_t func = mavlen_function_table[slot]) return func;
    }
    const auto& map = mavlen::overlays::state().func_map;
    auto it = map.find(vram);
    if (it == map.end()) {
        if (mavlen::overlays::is_manual_patch_symbol(vram)) {
            // A null native is not returned to the caller but falls through to the error below.
            if (mavlen_func_t native = mavlen::overlays::get_manual_patch_symbol(vram)) return native;
        }
        std::fprintf(stderr, "Failed to find function at 0x%08X\n", vram);
        mavlen::end_process(1);
    }
    return it->second;
}
