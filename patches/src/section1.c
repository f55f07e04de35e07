/* Patch code section 1: functions that neither replace a game function nor
   are exported. Their order is their order in the image. */
#include "patches.h"

/* The constants of the data part: the camera update's cut thresholds, then
   the texture scroll's bounds and step. */
__attribute__((section(".data.patch_constants"), used)) const float patch_constants[5] = {50.0f, 350.0f, -64.0f,
                                                                                         64.0f, 4.0f};

/* Functions here start on 16-byte boundaries, which puts the output routine
   of printf at 0x80801020. */
#define PLACED __attribute__((aligned(16)))

PLACED float patch_cut_distance(void) { return patch_constants[0]; }
PLACED float patch_cut_angle(void) { return patch_constants[1]; }

/* The output routine of mavlen_printf. */
PLACED void* print_output_callback(void* arg, const char* text, u32 count) {
    (void)arg;
    mavlen_print_n(text, count);
    return (void*)1;
}

/* The overlay relocation table (generated): per game file id, the word offsets
   to move when the file lies elsewhere than its link base. */
typedef struct {
    u32 words;
    s16 count;
    u16 pad;
    u32 link_base;
} OverlayRelocs;
extern const OverlayRelocs overlay_relocs[OVERLAY_RELOC_ENTRIES];

PLACED void overlay_apply_relocations(u32 file_id, u32 load_address) {
    mavlen_printf(LOG_TEXT(5, "[overlay_apply_relocations] file_id 0x%08X load_addr 0x%08X\n"), file_id, load_address);
    if (file_id >= OVERLAY_RELOC_ENTRIES) return;
    const OverlayRelocs* e = &overlay_relocs[file_id];
    if (e->words == 0 || e->count == 0) {
        mavlen_printf(LOG_TEXT(4, "[overlay_apply_relocations] WARNING: relocs not found for file ID %d 0x%08X\n"), file_id,
                      file_id);
        return;
    }
    if (load_address == e->link_base || e->count <= 0) return;
    const u32* offsets = (const u32*)e->words;
    s32 i;
    for (i = 0; i < e->count; ++i) {
        const u32 at = load_address + offsets[i];
        const u32 old = WORD(at);
        WORD(at) = old + (load_address - e->link_base);
        mavlen_printf(LOG_TEXT(3, "[overlay_apply_relocations] 0x%08X -> 0x%08X\n"), old, WORD(at));
    }
}

/* The game's file-table ROM offset of each relocatable overlay file, beside
   its code section's offset in the decompressed image (generated). */
static const u32 decompressed_rom_map[DECOMPRESSED_ROM_PAIRS][2] = DECOMPRESSED_ROM_MAP;

PLACED u32 get_decompressed_rom(u32 rom) {
    u32 i;
    for (i = 0; i < DECOMPRESSED_ROM_PAIRS; ++i)
        if (decompressed_rom_map[i][0] == rom) return decompressed_rom_map[i][1];
    mavlen_printf(LOG_TEXT(8, "[get_decompressed_rom] WARNING: failed to lookup decompressed ROM offset. Returning input.\n"));
    return rom;
}
