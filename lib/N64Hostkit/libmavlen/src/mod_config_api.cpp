// The natives through which mod code reads its configuration, its version,
// the paths it may use and its dependencies, and switches the save file.
#include "mavlen/mods/mod_config_api.h"

#include "mavlen/heap.h"
#include "mavlen_core/helpers.h"
#include "mavlen/mods/mods.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "mavlen/save.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace mavlen::mods {
namespace {

namespace fs = std::filesystem;

// Lets mod code call into the host for its settings, version, paths, dependencies and save file.
// register_mod_config_exports binds the functions to the names mods use; those registered as
// extended also receive the index of a mod. A call reads its arguments from the context's
// registers or from RDRAM and leaves its result in r2, in f0 or in words the mod points to. Text
// goes back as a copy in the mod heap whose address the mod must later hand to the free function.
constexpr std::uint32_t direct_segment = 0x80000000u;

// The sum is made in 64 bits so that it cannot wrap: address 0xFFFFFFFC with size 4 gives
// 0x100000000, which is past the end, where 32 bits would give 0 and pass.
bool in_direct_ram(std::uint32_t address, std::uint32_t size) {
    return address >= direct_segment && std::uint64_t(address) + size <= std::uint64_t(direct_segment) + rdram_accessible_size;
}

// Addresses are sign-extended to the 64-bit register, as MIPS does for 32-bit values: 0x80001000
// becomes 0xFFFFFFFF80001000. A plain widening would leave the upper half zero.
void set_result_address(mavlen_context* ctx, std::uint32_t address) {
    ctx->r2 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(address)));
}

// A copy of the text in the mod heap, which the mod gives back with
// "mavlen_free_config_string"; 0 when the heap has no room.
std::uint32_t copy_to_heap(std::uint8_t* rdram, const std::string& text) {
    // Rounds down to 16 and adds 16, which leaves room for the terminating zero at any length: 15
    // characters take 16 bytes, 16 characters take 32. An empty text still takes a block of 16.
    const std::uint64_t size = (std::uint64_t(text.size()) & ~std::uint64_t(15)) + 16;
    if (size > std::numeric_limits<std::uint32_t>::max()) return 0;
    void* block = heap_alloc(rdram, static_cast<std::uint32_t>(size));
    if (block == nullptr) return 0;
    // Turns the host pointer into the address the mod sees, by its distance from the start of
    // RDRAM. free_config_string does the reverse.
    const auto address = static_cast<std::uint32_t>(static_cast<std::uint8_t*>(block) - rdram) + direct_segment;
    for (std::size_t i = 0; i < text.size(); ++i)
        write_u8(rdram, address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]));
    // The terminator is written separately because the loop copies just the characters. Both go
    // through write_u8 with a mod address instead of a memcpy to the host block.
    write_u8(rdram, address + static_cast<std::uint32_t>(text.size()), 0);
    return address;
}

// The path is made absolute against the current directory and passed on as UTF-8 bytes, whatever
// the platform's native path encoding. The mod owns the returned copy, and gets 0 if the heap was
// full.
void return_path(std::uint8_t* rdram, mavlen_context* ctx, const fs::path& path) {
    const std::u8string text = fs::absolute(path).u8string();
    set_result_address(ctx, copy_to_heap(rdram, std::string(text.begin(), text.end())));
}

std::string string_argument(std::uint8_t* rdram, mavlen_context* ctx) {
    std::string text;
    read_rdram_string(text, rdram, ctx);
    return text;
}

// Truncated toward zero; beyond the signed 32-bit range the nearest end, NaN 0.
std::int32_t number_to_s32(double value) {
    // NaN has to be caught first, since it fails both comparisons below and converting it to an
    // integer is undefined. The range tests likewise come before the cast: 3e9 returns 2147483647,
    // and -2.7 passes through to become -2.
    if (std::isnan(value)) return 0;
    if (value <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (value >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// Accepts the three numeric kinds of option and gives 0 for anything else, such as a string. An
// unsigned value keeps its bits through the signed return: 3000000000 is passed as -1294967296,
// which the mod can read back as unsigned.
void get_config_u32(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t mod_index) {
    const config::OptionValue value = get_mod_config_value(mod_index, string_argument(rdram, ctx));
    std::int32_t result = 0;
    if (const auto* e = std::get_if<std::uint32_t>(&value)) result = static_cast<std::int32_t>(*e);
    else if (const auto* b = std::get_if<bool>(&value)) result = *b ? 1 : 0;
    else if (const auto* n = std::get_if<double>(&value)) result = number_to_s32(*n);
    set_return(ctx, result);
}

void get_config_double(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t mod_index) {
    const config::OptionValue value = get_mod_config_value(mod_index, string_argument(rdram, ctx));
    double result = 0.0;
    if (const auto* n = std::get_if<double>(&value)) result = *n;
    else if (const auto* e = std::get_if<std::uint32_t>(&value)) result = double(*e);
    else if (const auto* b = std::get_if<bool>(&value)) result = *b ? 1.0 : 0.0;
    // Stores the double's bit pattern in the whole 64-bit register; assigning the number to u64
    // would convert it to an integer instead.
    ctx->f0.u64 = std::bit_cast<std::uint64_t>(result);
}

// An option that is not a string gives address 0, the same answer as a full heap, so the mod
// cannot tell the two apart. An empty string gives a real block holding just the terminator.
void get_config_string(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t mod_index) {
    const config::OptionValue value = get_mod_config_value(mod_index, string_argument(rdram, ctx));
    const auto* text = std::get_if<std::string>(&value);
    set_result_address(ctx, text != nullptr ? copy_to_heap(rdram, *text) : 0);
}

void free_config_string(std::uint8_t* rdram, mavlen_context* ctx) {
    // Drops the sign extension, so the register value 0xFFFFFFFF80001000 is tested as 0x80001000.
    // The 0 that a failed copy returned lies below the direct segment and is ignored here.
    const auto address = static_cast<std::uint32_t>(ctx->r4);
    // Only the heap's own blocks: the free checks that the block lies in it.
    if (!in_direct_ram(address, 1)) return;
    heap_free(rdram, rdram + (address - direct_segment));
}

void get_mod_version(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t mod_index) {
    const Version version = get_mod_version_by_index(mod_index);
    // The three registers hold the addresses for major, minor and patch, in the order of the
    // numbers array below. They are checked one by one, so a bad address costs that number alone
    // and the others are still written.
    const std::uint32_t targets[3] = {static_cast<std::uint32_t>(ctx->r4), static_cast<std::uint32_t>(ctx->r5),
                                      static_cast<std::uint32_t>(ctx->r6)};
    const std::int32_t numbers[3] = {version.major, version.minor, version.patch};
    for (int i = 0; i < 3; ++i) {
        // A word outside the RAM, or not on a word boundary, is left alone.
        if (!in_direct_ram(targets[i], 4) || (targets[i] & 3) != 0) {
            std::fprintf(stderr, "[WARN] mavlen_get_mod_version: no word at 0x%08X\n", targets[i]);
            continue;
        }
        write_u32(rdram, targets[i], static_cast<std::uint32_t>(numbers[i]));
    }
}

void change_save_file_native(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t mod_index) {
    const std::string name = string_argument(rdram, ctx);
    // A plain file name only: the saves must stay in the mod's own folder.
    if (name.find("..") != std::string::npos) {
        std::fprintf(stderr, "[WARN] Refusing save file name \"%s\"\n", name.c_str());
        return;
    }
    (void)change_save_file(get_mod_id_by_index(mod_index), name);
}

void get_save_file_path_native(std::uint8_t* rdram, mavlen_context* ctx) { return_path(rdram, ctx, get_save_file_path()); }

void get_mod_folder_path(std::uint8_t* rdram, mavlen_context* ctx) { return_path(rdram, ctx, get_mods_directory()); }

void get_mod_file_path(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t mod_index) {
    return_path(rdram, ctx, get_mod_path_by_index(mod_index));
}

// The mod index says whose dependency is meant, and the text argument names it. The mod receives
// the status as the enum's number, so renumbering DependencyStatus would change what mods see.
void is_dependency_met_native(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t mod_index) {
    const DependencyStatus status = is_dependency_met(mod_index, string_argument(rdram, ctx));
    set_return(ctx, static_cast<std::int32_t>(status));
}

} // namespace

// The strings are the names by which mod code refers to these functions, so changing one breaks
// mods that use it. The kind of registration must match the signature: functions with a mod_index
// parameter take the extended form.
void register_mod_config_exports() {
    using overlays::register_base_export;
    using overlays::register_ext_base_export;
    register_ext_base_export("mavlen_get_config_u32", get_config_u32);
    register_ext_base_export("mavlen_get_config_double", get_config_double);
    register_ext_base_export("mavlen_get_config_string", get_config_string);
    register_base_export("mavlen_free_config_string", free_config_string);
    register_ext_base_export("mavlen_get_mod_version", get_mod_version);
    register_ext_base_export("mavlen_change_save_file", change_save_file_native);
    register_base_export("mavlen_get_save_file_path", get_save_file_path_native);
    register_base_export("mavlen_get_mod_folder_path", get_mod_folder_path);
    register_ext_base_export("mavlen_get_mod_file_path", get_mod_file_path);
    register_ext_base_export("mavlen_is_dependency_met", is_dependency_met_native);
}

} // namespace mavlen::mods
