/* Patch code section 3: figure and HUD look-ups exported to mods by name, in
   the order of the export table. */
#include "patches.h"

u32 get_root_figure(u32 figure) {
    while (WORD(figure + 0x10) != 0) figure = WORD(figure + 0x10);
    return figure;
}

/* The first object whose root-figure word is the figure's root, or 0. */
static u32 owner_of(u32 figure) {
    const u32 root = get_root_figure(figure);
    u32 i;
    for (i = 0; i < OBJECT_COUNT; ++i) {
        const u32 o = (u32)object_table + i * OBJECT_SIZE;
        if (WORD(o + 0x24) == root) return o;
    }
    return 0;
}

s32 get_id_from_figure(u32 figure) {
    const u32 owner = owner_of(figure);
    if (owner == 0) return 0;
    const u16 id = HALF(owner);
    return (s16)(id == 0 || id == 0xFFFF ? id : id & 0x47FF);
}

u32 get_tag_from_figure(u32 figure, u32 low) {
    const u32 owner = owner_of(figure);
    if (owner == 0 || HALF(owner) == 0) return 0;
    return (u32)HALF(owner) << 16 | low;
}

u32 get_hud_object(void) {
    u32 i;
    for (i = 0; i < OBJECT_COUNT; ++i) {
        const u32 o = (u32)object_table + i * OBJECT_SIZE;
        if (HALF(o) == 0x129) return o;
    }
    return 0;
}

u32 is_pause_menu_spawned(void) {
    u32 i;
    for (i = 0; i < OBJECT_COUNT; ++i)
        if ((HALF((u32)object_table + i * OBJECT_SIZE) & 0xFFF) == 0x134) return 1;
    return 0;
}

/* The HUD object's figure words in the order they are compared: the first
   seven form group 0, the rest group 1. */
u32 check_figure_for_hud(u32 figure, u32 hud) {
    static const u8 words[15] = {0x24, 0x34, 0x38, 0x3C, 0x40, 0x44, 0x48, 0x28,
                                 0x2C, 0x30, 0x54, 0x58, 0x5C, 0x4C, 0x50};
    u32 i;
    if (figure == 0) return 3;
    const u32 holder = WORD(hud_anchor_figure_holder);
    if (holder != 0 && get_root_figure(figure) == WORD(holder + 0x0C)) return 2;
    if (hud == 0) return 3;
    for (i = 0; i < sizeof words; ++i)
        if (WORD(hud + words[i]) == figure) return i >= 7;
    return 3;
}

u32 get_vtx_setting_from_id(u32 id) {
    const u16 low = (u16)id;
    return low != 0 && low != 0xFFFF;
}

u32 get_tc_setting_from_id(u32 id) { return id == 0x175; }

void extend_vtx_list(u32 list, s32 count) {
    s32 i;
    for (i = 0; i < count; ++i) {
        const u32 x = list + 16 * (u32)i;
        if (HALF(x) == 0xFF60) HALF(x) = 0x8000;
        else if (HALF(x) == 0x00A0) HALF(x) = 0x7FFF;
    }
}

void set_figure_arr_matrix(u32 index, const float* matrix, u32 selector) {
    const u32 slot = (u32)figure_matrices + index * 128 + (selector != 0 ? 0x40 : 0);
    func_80082EB0_83AB0(matrix, (void*)slot);
    WORD((u32)figure_matrix_pairs + index * 8 + (selector != 0 ? 4 : 0)) = slot;
}

float ml_vec3f_distance(const float* a, const float* b) {
    const float dy = a[1] - b[1], dx = a[0] - b[0], dz = a[2] - b[2];
    return __builtin_sqrtf(dy * dy + dx * dx + dz * dz);
}

/* The last two sit at fixed addresses (patches.ld): game code calls the
   look-up at its address. */
__attribute__((section(".text.get_object_from_ID"))) u32 get_object_from_ID(u32 id) {
    const u32 wanted = id & 0x47FF;
    u32 i;
    for (i = 0; i < OBJECT_COUNT; ++i) {
        const u32 o = (u32)object_table + i * OBJECT_SIZE;
        if (HALF(o) == wanted) return o;
    }
    mavlen_printf(LOG_TEXT(6, "[get_object_from_ID] WARNING: Object not found from ID 0x%08X\n"), wanted);
    return 0;
}

__attribute__((section(".text.mavlen_printf"))) s32 mavlen_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const s32 written = func_80089400_8A000(print_output_callback, 0, format, args);
    va_end(args);
    return written;
}
