#include "port/game_registration.h"

#include "game/mavlen_extension_api.h"
#include "game_rom_facts.h"
#include "mavlen/overlays.h"
#include "port/rom_decompression.h"
#include "synthgame_code.h"

namespace port {
namespace {

mavlen::GameEntry make_entry() {
    mavlen::GameEntry e;
    e.rom_hash = game_rom_facts::rom_digest;
    e.internal_name = "DUSKHOLLOWS";
    e.display_name = "Duskhollows 64";
    e.game_id = "dhvl.us.1.0";
    e.mod_game_id = "dhvl";
    e.save_type = mavlen::SaveType::save_eeprom_16k;
    e.thumbnail_bytes = {game_rom_facts::picture_png, sizeof game_rom_facts::picture_png};
    e.rom_name_flag = false;
    e.has_compressed_code = true;
    e.decompression_routine = &decompress_game_rom;
    e.entrypoint_address = 0xFFFFFFFF80000400ull;
    e.entrypoint = func_80000400_1000;
    e.thread_create_callback = nullptr;
    e.on_init_callback = port_on_init;
    return e;
}

// The natives that patch and mod code reach at fixed guest addresses.
const mavlen_ManualPatchSymbol manual_patch_symbols[] = {
    {0x8F000044, mavlen_register_object_extension},
    {0x8F000048, mavlen_register_object_extension_generic},
    {0x8F00004C, mavlen_clear_object_data},
    {0x8F000050, mavlen_create_object_data},
    {0x8F000054, mavlen_destroy_object_data},
    {0x8F000058, mavlen_get_object_extension_data},
    {0x8F00005C, mavlen_get_object_spawn_index},
    {0, nullptr},
};

const char* const base_events[] = {nullptr};

} // namespace

const std::array<mavlen::GameEntry, 1> supported_games = {make_entry()};

std::vector<std::uint8_t> decompress_game_rom(std::span<const std::uint8_t> rom) {
    return decompress_rom(rom, {game_rom_facts::decompressed_checksum_1, game_rom_facts::decompressed_checksum_2});
}

void register_game_overlays() { synthgame_code_register_overlays(); }

void register_game_patches() {
    mavlen::overlays::register_base_events(base_events);
    mavlen::overlays::register_manual_patch_symbols(manual_patch_symbols);
}

} // namespace port
