/*
 * Describes the one supported game to the runtime and hands over its code tables. The record is
 * built once during static initialisation and carries the ROM digest, the save type, the entry
 * point and the decompression routine. Two separate functions register the overlays of the
 * translated game and then the patch image with its exports, events and native functions. The
 * tables they pass are constants that live as long as the program.
 */
#include "port/game_registration.h"

#include "game/mavlen_api.h"
#include "game/mavlen_extension_api.h"
#include "game_rom_facts.h"
#include "mavlen_core/overlays.h"
#include "mavlen/pi.h"
#include "mavlen_core/tlb.h"
#include "mavlenui/ui_callback_native.h"
#include "osmantle/ultra.h"
#include "patch_tables.h"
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
    // The thumbnail is given as a pointer and a byte count; the picture itself stays in the facts
    // header's array.
    e.thumbnail_bytes = {game_rom_facts::picture_png, sizeof game_rom_facts::picture_png};
    e.rom_name_flag = false;
    e.has_compressed_code = true;
    // Goes with the flag above: the code in this ROM is compressed, and this routine expands it.
    e.decompression_routine = &decompress_game_rom;
    // This is the 32-bit guest address 0x80000400 sign-extended to 64 bits, the same address that
    // the name of the entry function carries.
    e.entrypoint_address = 0xFFFFFFFF80000400ull;
    e.entrypoint = func_80000400_1000;
    e.thread_create_callback = nullptr;
    e.on_init_callback = port_on_init;
    return e;
}

// The natives that patch and mod code reach at fixed guest addresses. The
// queued-UI-callback native (0x8F0000C8) comes with the UI's mod API.
const mavlen_ManualPatchSymbol manual_patch_symbols[] = {
    {0x8F000000, mavlen_print_n},
    {0x8F000004, mavlen_exit},
    {0x8F000008, mavlen_load_overlays},
    {0x8F00000C, noop_mavlen},
    {0x8F000010, noop_mavlen},
    {0x8F000014, noop_mavlen},
    {0x8F000018, noop_mavlen},
    {0x8F000020, mavlen_load_overlays_2},
    {0x8F000024, osSendMesg_mavlen},
    {0x8F000028, osGetCount_mavlen},
    {0x8F00002C, osCreateMesgQueue_mavlen},
    {0x8F000030, osRecvMesg_mavlen},
    {0x8F000034, vi_set_special_features_mavlen},
    {0x8F000044, mavlen_register_object_extension},
    {0x8F000048, mavlen_register_object_extension_generic},
    {0x8F00004C, mavlen_clear_object_data},
    {0x8F000050, mavlen_create_object_data},
    {0x8F000054, mavlen_destroy_object_data},
    {0x8F000058, mavlen_get_object_extension_data},
    {0x8F00005C, mavlen_get_object_spawn_index},
    {0x8F000060, mavlen_error},
    {0x8F000064, func_80089DA0_8A9A0},
    {0x8F000068, divide_s64_mavlen},
    {0x8F00006C, divide_u64_mavlen},
    {0x8F000070, remainder_u64_mavlen},
    {0x8F000074, func_80089DCC_8A9CC},
    {0x8F00007C, osPiStartDma_mavlen},
    {0x8F000080, mavlen_abort},
    {0x8F000084, mavlen_get_target_aspect_ratio},
    {0x8F000088, register_dl_event_mavlen},
    {0x8F00008C, mavlen_xxh3_64},
    {0x8F000090, mavlen_get_bgm_volume},
    {0x8F000094, func_8007FCF0_808F0},
    {0x8F000098, func_8008C1E0_8CDE0},
    {0x8F00009C, mavlen_get_right_analog_inputs},
    {0x8F0000A0, mavlen_get_analog_cam_enabled},
    {0x8F0000A4, mavlen_get_analog_inverted_axes},
    {0x8F0000A8, mavlen_set_right_analog_suppressed},
    {0x8F0000AC, osContGetReadData_mavlen},
    {0x8F0000B4, mavlen_get_note_saving_enabled},
    {0x8F0000B8, mavlen_get_cutscene_aspect_ratio},
    {0x8F0000BC, mavlen_get_flying_and_swimming_inverted_axes},
    {0x8F0000C0, mavlen_get_first_person_inverted_axes},
    {0x8F0000C4, mavlen_get_analog_camera_sensitivity},
    {0x8F0000C8, mavlen_run_ui_callbacks},
    {0x8F0000CC, osMapTLB_mavlen},
    {0x8F0000D0, mavlen_tlb_translate},
    {0x8F0000D4, mavlen_get_hud_ratio_mode},
    {0, nullptr},
};

// Holds nothing but the terminating null, which makes it an empty list.
const char* const base_events[] = {nullptr};

} // namespace

// make_entry runs before main, so it must not depend on anything that main sets up.
const std::array<mavlen::GameEntry, 1> supported_games = {make_entry()};

std::vector<std::uint8_t> decompress_game_rom(std::span<const std::uint8_t> rom) {
    // The checksum pair belongs to the decompressed image, not to the ROM passed in.
    return decompress_rom(rom, {game_rom_facts::decompressed_checksum_1, game_rom_facts::decompressed_checksum_2});
}

void register_game_overlays() { synthgame_code_register_overlays(); }

void register_game_patches() {
    mavlen::overlays::register_patches(patch_image, sizeof patch_image, patch_section_table, 3);
    mavlen::overlays::register_patch_exports(patch_exports);
    mavlen::overlays::register_base_events(base_events);
    // No length is passed, so the {0, nullptr} row has to stay last. The addresses have gaps, for
    // example from 0x8F000018 to 0x8F000020, so a native is tied to its address and not to its
    // position in the table.
    mavlen::overlays::register_manual_patch_symbols(manual_patch_symbols);
}

} // namespace port
