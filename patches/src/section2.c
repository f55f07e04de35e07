/* Patch code section 2: functions that take the place of game functions.
   Each carries the translated name of the game function it replaces. */
#include "patches.h"

/* Object creation: links the new object last among its parent's children,
   sets its callback and counts it per kind. */
u32 func_80001980_2580(u32 parent, u32 id) {
    const u32 object = func_800017DC_23DC(id);
    if (object == 0) return 0;
    const u32 kind = id & 0x7FF;
    if (WORD(kind_records + 4 * kind) != 0 && func_8000EE18_FA18(WORD(object_setup_word), object) == -1) return 0;
    HALF(object + 0x0E) = 0xFFFF;
    if (parent != 0) {
        WORD(object + 0x14) = parent;
        u32 child = WORD(parent + 0x1C);
        if (child == 0) {
            WORD(parent + 0x1C) = object;
        } else {
            while (WORD(child + 0x18) != 0) child = WORD(child + 0x18);
            WORD(child + 0x18) = object;
        }
    }
    WORD(object + 0x10) = 0x80002740;
    HALF(kind_counters + 2 * (kind - 1)) += 1;
    return object;
}

/* The cartridge read: registers a fixed-address overlay that starts at the
   requested ROM offset, then reads as the game did. */
static const u32 fixed_overlay_rom_starts[FIXED_OVERLAY_COUNT] = FIXED_OVERLAY_ROM_STARTS;

void func_800177EC_183EC(u32 rom, u32 ram, u32 size) {
    u32 i;
    for (i = 0; i < FIXED_OVERLAY_COUNT; ++i) {
        if (fixed_overlay_rom_starts[i] == rom) {
            mavlen_load_overlays(rom, ram, size);
            break;
        }
    }
    func_80017734_18334(WORD(cartridge_pi_handle), 0, ram, rom, size);
}

/* The first TLB entry of each segment from 0x0C000000 (patch data). */
__attribute__((section(".patch_tail"), used)) const u32 tlb_start_index[3] = {16, 8, 27};

/* Maps an object's code file into its kind's TLB segment, 8 KiB per entry,
   and registers the relocatable overlay there when the identifier asks. */
void func_8000EF7C_FB7C(u32 object) {
    u32 id = HALF(object);
    const u32 kind = id & 0x7FF;
    const u32 segment = WORD(kind_segments + 4 * kind) & 0x0F000000;
    const u32 file = WORD(WORD(kind_records + 4 * kind)) & 0x0FFFFFFF;
    const u32 start = WORD(file_spans + 8 * file) & 0x7FFFFFFF;
    const u32 end = WORD(file_spans + 8 * file + 4);
    const u32 size = end - start;
    const u32 physical = WORD(file_address_table + 4 * file) & 0x7FFFFFFF;
    const u32 k = WORD(mapped_file_count);
    WORD(mapped_file_segment + 4 * k) = segment;
    WORD(mapped_file_physical + 4 * k) = physical;
    WORD(mapped_file_size + 4 * k) = size;
    const u32 slot = (segment >> 24) - 12;
    s32 index = slot < 3 ? (s32)tlb_start_index[slot] : 0;
    if (end != start) {
        u32 offset;
        for (offset = 0; offset < size; offset += 0x2000, ++index)
            osMapTLB_mavlen(index, 0, segment + offset, physical + offset, physical + offset + 0x1000, -1);
    }
    id = HALF(object);
    if (id & 0x2000) {
        const u32 w = WORD(WORD(kind_records + 4 * (id & 0x47FF)));
        const u32 rom = WORD(file_rom_table + 8 * w) & 0x0FFFFFFF;
        mavlen_load_overlays(get_decompressed_rom(rom), segment, size);
    }
    WORD(mapped_file_count) = k + 1;
}
