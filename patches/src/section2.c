/* Patch code section 2: functions that take the place of game functions.
   Each carries the translated name of the game function it replaces. */
#include "patches.h"

/* Object creation: links the new object last among its parent's children,
   sets its callback and counts it per kind. */
u32 func_80001980_2580(u32 parent, u32 id) {
    const u32 object = func_800017DC_23DC(id);
    if (object == 0) return 0;
    /* The low 11 bits are the kind and the bits above are flags: 0x2175 is kind 0x175 with 0x2000
       set. */
    const u32 kind = id & 0x7FF;
    /* The call is made just for kinds that have a record. When it returns -1 the function leaves
       before the object is linked or counted. */
    if (WORD(kind_records + 4 * kind) != 0 && func_8000EE18_FA18(WORD(object_setup_word), object) == -1) return 0;
    HALF(object + 0x0E) = 0xFFFF;
    if (parent != 0) {
        WORD(object + 0x14) = parent;
        /* Children form a chain: the parent's 0x1C holds the first, each child's 0x18 the next,
           and 0 ends it. The new object's own 0x18 is not written here, so it must already be zero
           for the object to be the end. */
        u32 child = WORD(parent + 0x1C);
        if (child == 0) {
            WORD(parent + 0x1C) = object;
        } else {
            while (WORD(child + 0x18) != 0) child = WORD(child + 0x18);
            WORD(child + 0x18) = object;
        }
    }
    WORD(object + 0x10) = 0x80002740;
    /* The counters start at kind 1, so kind 1 uses the first halfword. */
    HALF(kind_counters + 2 * (kind - 1)) += 1;
    return object;
}

/* The cartridge read: registers a fixed-address overlay that starts at the
   requested ROM offset, then reads as the game did. */
static const u32 fixed_overlay_rom_starts[FIXED_OVERLAY_COUNT] = FIXED_OVERLAY_ROM_STARTS;

/* The overlay is registered before the bytes are read, with the same ROM offset, address and size.
   ROM offsets that are not in the table go straight to the read. */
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
    /* The kind's record begins with a word whose low 28 bits are the file number; that number
       indexes the span, address and ROM tables below. */
    const u32 file = WORD(WORD(kind_records + 4 * kind)) & 0x0FFFFFFF;
    const u32 start = WORD(file_spans + 8 * file) & 0x7FFFFFFF;
    const u32 end = WORD(file_spans + 8 * file + 4);
    const u32 size = end - start;
    /* Clearing the top bit turns a cached kernel address into a physical one: 0x80200000 becomes
       0x00200000. */
    const u32 physical = WORD(file_address_table + 4 * file) & 0x7FFFFFFF;
    /* The mapping is noted in entry k of three parallel arrays, and the count is raised at the
       very end, once the entry is filled and the pages are mapped. */
    const u32 k = WORD(mapped_file_count);
    WORD(mapped_file_segment + 4 * k) = segment;
    WORD(mapped_file_physical + 4 * k) = physical;
    WORD(mapped_file_size + 4 * k) = size;
    /* Segment 0x0C000000 gives slot 0 and first entry 16, 0x0D gives 8 and 0x0E gives 27. A
       segment below 0x0C wraps to a huge unsigned slot, so it fails the test and gets index 0, as
       0x0F does. */
    const u32 slot = (segment >> 24) - 12;
    s32 index = slot < 3 ? (s32)tlb_start_index[slot] : 0;
    if (end != start) {
        u32 offset;
        /* One entry maps an even and an odd 4 KiB page. A size of 0x5000 in the first segment
           takes entries 16, 17 and 18, the last reaching past the file's end. */
        for (offset = 0; offset < size; offset += 0x2000, ++index)
            osMapTLB_mavlen(index, 0, segment + offset, physical + offset, physical + offset + 0x1000, -1);
    }
    id = HALF(object);
    if (id & 0x2000) {
        /* This mask keeps bit 0x4000, unlike the kind mask, so an identifier of 0x6005 maps the
           file of record 5 but takes its ROM offset from record 0x4005. */
        const u32 w = WORD(WORD(kind_records + 4 * (id & 0x47FF)));
        const u32 rom = WORD(file_rom_table + 8 * w) & 0x0FFFFFFF;
        mavlen_load_overlays(get_decompressed_rom(rom), segment, size);
    }
    WORD(mapped_file_count) = k + 1;
}

/* ---- Display-list helpers ---- */

/* Helpers are folded into their callers: the section holds the thirteen
   replacements and nothing else. */
#define INLINE static inline __attribute__((always_inline))

#include "lumra/gfx_extended.h"

#define EXT 0x64
#define GC(offset) ((u32)graphics_context + (offset))
/* The base is loaded afresh at each use; the array holds one 64-byte fixed-point matrix per
   figure. */
#define FIGURE_MATRIX_ARRAY WORD(GC(0x24030))

/* Appends a command through the head word at `head`. The commands are the
   display-list macros' initialisers; the macros below hand each to put() as
   it comes, so the words are built in code, not kept as tables. */
INLINE void put(u32 head, LumraGfx c) {
    /* The head is a word in memory given by address, so patch code and game functions handed the
       same head append one after the other. It advances by 8 bytes after both words are written. */
    const u32 at = WORD(head);
    WORD(at) = c.w0;
    WORD(at + 4) = c.w1;
    WORD(head) = at + 8;
}
/* Braces do not shield commas from the preprocessor, so an initialiser arrives as two arguments, a
   and b, and is joined again here. */
#define P_(h, a, b) put(h, (LumraGfx)a, b);
#define E2(h, a, b) P_(h, a, b)
#define E4(h, a, b, ...) P_(h, a, b) E2(h, __VA_ARGS__)
#define E6(h, a, b, ...) P_(h, a, b) E4(h, __VA_ARGS__)
#define E8(h, a, b, ...) P_(h, a, b) E6(h, __VA_ARGS__)
#define E10(h, a, b, ...) P_(h, a, b) E8(h, __VA_ARGS__)
#define E12(h, a, b, ...) P_(h, a, b) E10(h, __VA_ARGS__)
/* Picks the expander by argument count: three commands are six arguments, which selects E6. Twelve
   arguments, or six commands, is the limit of one EMIT. */
#define E_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, N, ...) N
#define EMIT_TO(h, ...) \
    do { E_PICK(__VA_ARGS__, E12, E11, E10, E9, E8, E7, E6, E5, E4, E3, E2, E1)(h, __VA_ARGS__) } while (0)
#define EMIT(...) EMIT_TO((u32)display_list_head, __VA_ARGS__)

/* ---- Frame start and render-state reset ---- */

/* The fog position word; equal distances count as one unit apart, so the
   division never divides by zero. */
INLINE u32 fog_word(void) {
    /* With 950 and 1000 the distance is 50, the upper half is 128000 / 50 = 0x0A00 and the lower
       half is (128000 - 243200) / 50 = -2304 = 0xF700, giving 0x0A00F700. */
    const s32 n = HALF(GC(0x24028)), f = HALF(GC(0x2402A));
    const s32 d = f == n ? 1 : f - n;
    return (u32)(128000 / d) << 16 | ((u32)((128000 - 256 * n) / d) & 0xFFFF);
}

INLINE void render_state_reset(u32 head) {
    EMIT_TO(head, LG_DP_PIPE_SYNC(), LG_WORDS(0xE3000C00u, 0x00080000u), LG_WORDS(0xE3001201u, 0x00002000u),
            LG_WORDS(0xE2001E01u, 0), LG_SP_MOVEWORD(LG_MW_FOG, 0, fog_word()));
}

/* Works on the caller's list head, whereas func_80005590_6190 applies the same reset to
   display_list_head. */
void func_80153908_D6AF8(u32 head) { render_state_reset(head); }

void func_80005590_6190(void) {
    EMIT(LG_SP_LOOKAT_X(0x800A78E0u), LG_SP_LOOKAT_Y(0x800A78F0u), LG_SP_DISPLAY_LIST(0x800932E0u),
         LG_SP_MOVEWORD(LG_MW_FOG, 0, fog_word()), LG_WORDS(0xF8000000u, 0x000000FFu));
    render_state_reset((u32)display_list_head);
}

/* The marker is the renderer's; the game then says it draws 30 frames a second. */
void func_80000694_1294(void) {
    /* Command buffers of 0x12000 bytes lie at the start of the graphics context; index 1 gives
       offset 0x12000, and two of them end at 0x24000, below the fields read here. */
    const u32 buffer = GC((u32)(s32)(s16)HALF(GC(0x24008)) * 0x12000);
    /* The head must be set before the first EMIT, which writes through it. The buffer's first 8
       bytes are skipped. */
    WORD(display_list_head) = buffer + 0x08;
    EMIT(LG_EXTENDED_ENABLE(EXT), LGX_REFRESH_RATE(EXT, 30), LG_SP_SEGMENT(0, 0));
    func_800158E0_164E0((u32)display_list_head);
    if (HALF(GC(0x24016)) != 0) func_80016968_17568();
    func_800166F0_172F0();
    if (HALF(GC(0x24014)) != 0) func_800167BC_173BC();
}

/* ---- Camera set-up and figure drawing ---- */

/* The index of a record of figure_array, or -1 for an address outside it. */
INLINE s32 figure_index(u32 figure) {
    /* The subtraction is unsigned, so an address below the array wraps to a large offset and one
       comparison rejects both sides. Offset 336 gives index 2; offset 340 is inside but not on a
       record and gives -1. */
    const u32 offset = figure - (u32)figure_array;
    if (offset >= FIGURE_COUNT * FIGURE_SIZE || offset % FIGURE_SIZE != 0) return -1;
    return (s32)(offset / FIGURE_SIZE);
}

INLINE void matrix_group(u32 id, u32 flags) { EMIT(LGX_MATRIX_GROUP(EXT, id, flags)); }
INLINE void pop_group(void) { EMIT(LGX_POP_MATRIX_GROUP(EXT, 1, 0)); }

void func_80005684_6284(u32 camera) {
    const s32 i = figure_index(camera);
    const u32 game_matrix = FIGURE_MATRIX_ARRAY + (camera - (u32)figure_array) / FIGURE_SIZE * 64;
    EMIT(LG_SP_VIEWPORT(WORD(camera + 0x30)));
    /* On this big-endian target the bit is the 0x0100 flag that func_8000CC50_D850 tests. When it
       is clear, that function had func_8007F5D0_801D0 handed the address of the halfword at 0x24;
       when set, another routine builds the projection without it. */
    if ((BYTE(camera) & 1) == 0) EMIT(LG_SP_MOVEWORD(LG_MW_PERSPNORM, 0, HALF(camera + 0x24)));
    /* The flag comes from the cut detection in func_8000CC50_D850. A cut changes both the group's
       identifier and its flags, so the frame after a jump is not grouped like a continuous one. */
    if (WORD(camera_cut_flag) == 0) matrix_group(0xDEADBEEFu, 0x02008AAAu);
    else matrix_group(0, 0x00000002u);
    const u32 pair = (u32)figure_matrix_pairs + 8 * (u32)i;
    /* The index test must come first, since -1 would address memory before the table. A pair is
       usable once both its words have been filled. */
    if (i >= 0 && WORD(pair) != 0 && WORD(pair + 4) != 0) {
        /* The pair holds the view address first and the projection second. Projection is loaded
           and view multiplied onto it, which yields what the game's single matrix holds already
           combined. */
        EMIT(LG_SP_MATRIX(WORD(pair + 4), LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH),
             LG_SP_MATRIX(WORD(pair), LG_MTX_PROJECTION | LG_MTX_MUL | LG_MTX_NOPUSH));
    } else {
        EMIT(LG_SP_MATRIX(game_matrix, LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH));
    }
    const u32 tail = WORD(camera + 0x3C);
    u32 k;
    /* The five commands are copied into the current list, not called from it. */
    for (k = 0; k < 5; ++k) put((u32)display_list_head, *(const LumraGfx*)(tail + 8 * k));
}

INLINE void modelview(u32 figure) {
    /* The index is not range-checked here, so the figure must be a record of figure_array. */
    EMIT(LG_SP_MATRIX(FIGURE_MATRIX_ARRAY + (figure - (u32)figure_array) / FIGURE_SIZE * 64,
                      LG_MTX_MODELVIEW | LG_MTX_LOAD | LG_MTX_NOPUSH));
}

/* The group is opened and closed around the one draw, which keeps the group stack level for the
   next one. */
INLINE void grouped_list(u32 figure, u32 id, u32 flags, u32 list) {
    matrix_group(id, flags);
    func_80005AD8_66D8(figure, list);
    pop_group();
}

void func_80006194_6D94(u32 figure) {
    const u32 i = (figure - (u32)figure_array) / FIGURE_SIZE;
    if (WORD(figure + 0x38) != 0) {
        /* The list at 0x38 is drawn with the matrix of the figure linked at 0x04, and tagged with
           that figure's index so that its group differs by matrix. */
        const u32 second = WORD(figure + 0x04);
        modelview(second);
        grouped_list(figure, get_tag_from_figure(figure, (second - (u32)figure_array) / FIGURE_SIZE), 0x02008AADu,
                     WORD(figure + 0x38));
    }
    /* Loads the figure's own matrix, replacing the linked figure's one for the two draws that
       follow. */
    modelview(figure);
    if (WORD(figure + 0x30) != 0) grouped_list(figure, get_tag_from_figure(figure, i), 0x02008AADu, WORD(figure + 0x30));
    const u32 tag = get_tag_from_figure(figure, i);
    const u32 group = check_figure_for_hud(figure, get_hud_object());
    /* The pops below follow this call's own decision, so a nested draw that
       rewrites the shared flag cannot unbalance the stacks. */
    const u32 anchored = group <= 2 && is_pause_menu_spawned() == 0;
    if (anchored) {
        EMIT(LGX_STACK(EXT, 0x15), LGX_STACK(EXT, 0x17));
        /* Coordinates are in quarter pixels, so 1280 by 960 is a 320 by 240 screen. Group 1 counts
           from the right edge, where -1280 is 320 pixels to its left; groups 0 and 2 take the
           other branch. */
        if (group == 1)
            EMIT(LGX_SCISSOR_ALIGNED(EXT, 0, 0x400, 0x400, -1280, 0, 0, 960), LGX_VIEWPORT_ALIGN(EXT, 0x400, -1280, 0));
        else
            EMIT(LGX_SCISSOR_ALIGNED(EXT, 0, 0, 0, 0, 0, 1280, 960), LGX_VIEWPORT_ALIGN(EXT, 0, 0, 0));
        EMIT(LG_SP_VIEWPORT(0x80092F58u));
    }
    BYTE(hud_anchor_active) = (u8)anchored;
    const s32 id = get_id_from_figure(figure);
    u32 flags = 0x02008AADu;
    /* Identifiers 0 and -1 keep the base flags. An ordinary identifier gives 0x0200AAAD, and 0x175
       gets both extra bits, 0x0240AAAD. */
    if (id != 0 && id != -1) flags |= 1u << 13;
    if (id == 0x175) flags |= 1u << 22;
    grouped_list(figure, tag, flags, WORD(figure + 0x34));
    /* Undoes the two stack commands in reverse order: 0x18 answers 0x17 and 0x16 answers 0x15. */
    if (anchored) EMIT(LGX_STACK(EXT, 0x18), LGX_STACK(EXT, 0x16));
}

/* ---- HUD image drawing, with right-edge anchoring of two HUD images ---- */

INLINE void put_at(u32 at, u32 w0, u32 w1) {
    /* Writes at the given address without moving a head, so the caller advances its own cursor. */
    WORD(at) = w0;
    WORD(at + 4) = w1;
}

INLINE u32 field_10_2(s32 pixels) {
    /* Converts pixels to quarter pixels: 60 gives 240. A negative edge is cut to 0, and start_10_5
       then makes up for the part cut off. */
    const s32 q = (s16)(pixels * 4);
    return q < 0 ? 0 : (u32)q & 0xFFC;
}

INLINE u32 start_10_5(s32 pixels, u32 step) {
    /* For an edge at -4 pixels and a step of 0x400, q is -16 and the result is 16384 >> 7 = 128,
       which is 4 texels in 1/32 units. The texture thus starts at the first visible texel. */
    const s32 q = (s16)(pixels * 4);
    return q < 0 ? (u32)-(((s32)step * q) >> 7) : 0;
}

INLINE u32 anchored_image(u32 place) {
    const u32 x = HALF(place + 0x12), y = HALF(place + 0x14);
    /* An image is known by its position alone, so changing either coordinate pair in the game's
       data ends its anchoring. */
    if (is_pause_menu_spawned() == 0 && x == 270 && y == 39) return 1;
    return is_pause_menu_spawned() == 0 && x == 228 && y == 25;
}

void func_8012E8A0_B1A90(u32 buffers, u32 texels, u32 palettes, u32 unused, u32 image, u32 place) {
    (void)unused;
    const u32 b = WORD(buffers + 4 + 4 * (u32)(s32)(s16)HALF(GC(0x24008)));
    const s32 w = HALF(image + 0x2C);
    /* Bytes per row at 4 bits a texel, rounded up: a width of 33 takes 17. */
    const u32 row = ((u32)w + 1) / 2;
    u32 n = BYTE(image + 0x30), i;
    const u32 anchored = anchored_image(place);
    /* At most ten strips are drawn, whatever count the image gives. */
    if (n > 10) n = 10;
    u32 cursor = b;
    /* The list is built in its own buffer, so a local word serves as head; put() moves it through
       its address, and the fill loops move it directly. */
    const u32 c = (u32)&cursor;
    EMIT_TO(c, LG_SP_DISPLAY_LIST(0x8080AA40u), LG_WORDS(0xE3000C00u, 0), LG_WORDS(0xE3001A01u, 0x30),
            LG_WORDS(0xFCFFD5FFu, 0xFFFCF238u), LG_WORDS(0xFB000000u, 0x00000002u), LG_WORDS(0xE3001001u, 0x8000));
    EMIT_TO(c, LG_WORDS(0xE3001201u, 0), LG_WORDS(0xF5400000u | (((u32)w & 0x1FF0) << 5), 0x01180200u),
            LG_WORDS(0xF2000000u, 0x01000040u | (((u32)w & 0x3FF) << 14)), LG_WORDS(0xFD100000u, b + palettes),
            LG_DP_TILE_SYNC(), LG_WORDS(0xF5000100u, 0x07000000u));
    EMIT_TO(c, LG_DP_LOAD_SYNC(), LG_WORDS(0xF0000000u, 0x0703C000u), LG_DP_PIPE_SYNC(),
            LG_WORDS(0xFD100000u, b + palettes + 0x20), LG_DP_TILE_SYNC(), LG_WORDS(0xF5000110u, 0x07000000u));
    EMIT_TO(c, LG_DP_LOAD_SYNC(), LG_WORDS(0xF0000000u, 0x0703C000u), LG_DP_PIPE_SYNC());
    if (anchored) {
        EMIT_TO(c, LGX_STACK(EXT, 0x17), LGX_SCISSOR_ALIGNED(EXT, 0, 0x400, 0x400, -1280, 0, 0, 960),
                LGX_RECT_ALIGN(EXT, 0x400, 0x400, -1280, 0, -1280, 0));
    } else {
        /* Fill commands take the place of the anchoring commands; the same is done at the end of
           the list. */
        for (i = 0; i < 5; ++i, cursor += 8) put_at(cursor, 0x64000000u, 0);
    }
    s32 y0 = (s16)HALF(place + 0x14);
    const s32 x = (s16)HALF(place + 0x12);
    for (i = 0; i < n; ++i) {
        const s32 v = (signed char)BYTE(image + 0x3C + 2 * i), h = (signed char)BYTE(image + 0x3D + 2 * i);
        /* The codes are rounded to even toward zero, so -3 acts as -2, and half of that is the
           shift used for the texture step. */
        const s32 he = 2 * (h / 2), ve = 2 * (v / 2), hs = he / 2, vs = ve / 2;
        s32 x0 = x, x1 = x + w, y1 = y0 + 16;
        if (h >= 2) {
            x0 = x - (w * he) / 2;
            x1 = x + w + (w * he) / 2;
        } else if (h <= -2) {
            /* With w = 32 and h = -2 the inset is (32 - 16) / 2 = 8 on both sides, leaving 16
               pixels; dsdx becomes 2048, two texels per pixel, so the full row still fits. */
            const s32 d = (w - w / -he) / 2;
            x0 = x + d;
            x1 = x + w - d;
        }
        if (v >= 2) y1 = y0 + 16 * ve;
        else if (v <= -2) y1 = y0 + 16 / -ve;
        /* This flag restores the unscaled left and right edges and centres the strip on its
           16-line slot. For v = -2 an 8-line strip moves down by 4; the shift stays in y1, so the
           next strip starts from there. */
        if (BYTE(image + 0x03) & 8) {
            x0 = x;
            x1 = x + w;
            if (v >= 2) {
                y0 -= 8 * (ve - 1);
                y1 -= 8 * (ve - 1);
            } else if (v <= -2) {
                y0 += (16 - 16 / -ve) / 2;
                y1 += (16 - 16 / -ve) / 2;
            }
        }
        const u32 dsdx = 1u << (10 - hs), dtdy = 1u << (10 - vs);
        const u32 wb = (u32)w >> 4;
        const u32 lines = (((u32)w & ~1u) + 14) >> 4;
        EMIT_TO(c, LG_DP_PIPE_SYNC(), LG_WORDS(0xFD500000u, b + texels + 16 * i * row),
                LG_WORDS(0xF5500000u, 0x07090280u), LG_DP_LOAD_SYNC(),
                LG_WORDS(0xF3000000u, 0x07000000u | (w < 512 ? 4 * (u32)w - 1 : 2047) << 12 | (w < 16 ? 1 : (2047 + wb) / wb)),
                LG_DP_PIPE_SYNC());
        EMIT_TO(c, LG_WORDS(0xF5400000u | lines << 9, 0x00090280u),
                LG_WORDS(0xF2000000u, ((4 * ((u32)w - 1)) & 0xFFF) << 12 | 0x3C),
                LG_WORDS(0xE4000000u | field_10_2(x1) << 12 | field_10_2(y1), field_10_2(x0) << 12 | field_10_2(y0)),
                LG_WORDS(0xE1000000u, start_10_5(x0, dsdx) << 16 | (start_10_5(y0, dtdy) & 0xFFFF)),
                LG_WORDS(0xF1000000u, dsdx << 16 | dtdy));
        /* Strips are stacked by their scaled heights, each starting where the one before ended. */
        y0 = y1;
    }
    EMIT_TO(c, LG_WORDS(0xE2001E01u, 0), LG_WORDS(0xE3000C00u, 0x00080000u));
    if (anchored) EMIT_TO(c, LGX_RECT_ALIGN(EXT, 0x800, 0x800, 0, 0, 0, 0), LGX_STACK(EXT, 0x18));
    else for (i = 0; i < 3; ++i, cursor += 8) put_at(cursor, 0x64000000u, 0);
    /* Ends the list; the cursor need not move, as nothing follows. */
    put_at(cursor, 0xDF000000u, 0);
}

/* The HUD images' set-up list (patch data). */
__attribute__((section(".patch_tail.hud_setup"), used)) const LumraGfx hud_image_setup[10] = {
    LG_DP_PIPE_SYNC(),
    LG_WORDS(0xE3000A01u, 0x00100000u),
    LG_WORDS(0xE200001Cu, 0x0C184240u),
    LG_WORDS(0xE2001E01u, 0x00000001u),
    LG_WORDS(0xF9000000u, 0x00000001u),
    LG_WORDS(0xD9F1F9FFu, 0),
    LG_WORDS(0xD7000002u, 0x80008000u),
    LG_WORDS(0xE3000F00u, 0),
    LG_WORDS(0xE3000D01u, 0),
    LG_SP_END_DISPLAY_LIST(),
};

/* ---- Full-width fade element ---- */

/* Moves the element's edge vertices (x = -160 and 160) to the coordinate's
   extremes, in the loaded file of the figure: `count` vertices from `offset`.
   A file not loaded (address 0) is left alone. */
INLINE void widen(u32 figure, u32 offset, u32 count) {
    /* The figure's word at 0x3C is the file number, so it must be set before this runs. */
    const u32 file = WORD((u32)file_address_table + 4 * WORD(figure + 0x3C));
    u32 v;
    if (file == 0) return;
    for (v = 0; v < count; ++v) {
        const u32 at = file + offset + 16 * v;
        /* 0xFF60 is -160 as a signed halfword. A vertex already moved matches neither value, so
           running this again on the same file changes nothing. */
        if (HALF(at) == 0xFF60) HALF(at) = 0x8000;
        else if (HALF(at) == 0x00A0) HALF(at) = 0x7FFF;
    }
}

void func_801CFDA0_6B5090(u32 state) {
    const u32 f = func_80004E68_5A68(16, WORD(0x8009B450u));
    /* Kept in the state so that func_801CFFDC_6B52CC can find the figure on later calls. */
    WORD(state + 0x24) = f;
    WORD(f + 0x34) = 0x0600C650u;
    WORD(f + 0x3C) = 0x5D;
    WORD(f + 0x5C) = 0x3F80A3D7u;
    WORD(f + 0x58) = 0x3F7F5C29u;
    WORD(GC(0x24010)) = 0xFF;
    /* The low byte of this word is the one at 0x17, which starts at 0 and is raised by
       func_801CFFDC_6B52CC. */
    WORD(f + 0x14) = 0xFFFFFF00u;
    HALF(f + 0x02) |= 0x0800;
    widen(f, 0xBE00, 32);
    widen(f, 0xC000, 29);
    func_80001448_2048(state + 0x08, state + 0x0E);
    /* The index is read after the call above, which was given its address. Entries are two bytes:
       the first is counted up, the second selects the handler run right away with the same state. */
    const u32 e = state + 0x08 + 2 * (u32)(s32)(s16)HALF(state + 0x0E);
    BYTE(e) += 1;
    ((void (*)(u32))WORD(0x801D0160u + 4 * BYTE(e + 1)))(state);
}

void func_801CFFDC_6B52CC(u32 state) {
    const u32 f = WORD(state + 0x24);
    WORD(f + 0x34) = 0x06015CA0u;
    WORD(f + 0x58) = 0x3F7EB852u;
    /* Counting from 0 in steps of 3 reaches 252 after 84 calls; the next call sets 255 and moves
       the sequence on. */
    if (BYTE(f + 0x17) < 252) {
        BYTE(f + 0x17) += 3;
    } else {
        BYTE(f + 0x17) = 255;
        func_80001448_2048(state + 0x08, state + 0x0E);
    }
    /* The four runs are contiguous: 0x15340 + 31 * 16 = 0x15530, and so on. They are widened on
       each call, so a file loaded later or afresh is caught too. */
    widen(f, 0x15340, 31);
    widen(f, 0x15530, 32);
    widen(f, 0x15730, 32);
    widen(f, 0x15930, 7);
    func_801CFD40_6B5030(state);
}

/* ---- Camera figure update: split matrices and cut detection ---- */

INLINE float angle_difference(u32 now, u32 last) { return (float)(s16)(HALF(now) - HALF(last)); }

INLINE void yaw_and_pitch(u32 f, const float* s, float dx, float dy, float dz) {
    /* Reads s as a plain view matrix, so callers run this after the look-at and before the
       projection is multiplied in. */
    HALF(f + 0x52) = (u16)func_80004394_4F94(dy, __builtin_sqrtf(dx * dx + dz * dz));
    s16 a = func_80004394_4F94(__builtin_fabsf(s[10]), s[2]);
    HALF(f + 0x56) = 0;
    if (dz < 0) a = (s16)-a;
    /* Angles are 16-bit with 0x10000 as a full turn; 0x4000 adds a quarter. */
    HALF(f + 0x54) = (u16)(a + 0x4000);
}

INLINE void record_pose(u32 f) {
    /* The copy routine takes its source first and destination second, 12 bytes for three floats
       and 6 for three angles. */
    func_800008D0_14D0(f + 0x40, (u32)camera_cut_last_position, 12);
    func_800008D0_14D0(f + 0x52, (u32)camera_cut_last_angles, 6);
}

void func_8000CC50_D850(u32 f) {
    float p[16];
    float* const m = (float*)(f + 0x68);
    float* const s = (float*)GC(0x24078);
    const u32 params = WORD(f + 0x34);
    const s32 i = figure_index(f);
    if (HALF(f) & 0x0100)
        func_80089A70_8A670(p, FLOAT(params), FLOAT(params + 4), FLOAT(params + 8), FLOAT(params + 12),
                            FLOAT(params + 16), FLOAT(params + 20), FLOAT(params + 24));
    else
        func_8007F5D0_801D0(p, (u16*)(f + 0x24), FLOAT(params), FLOAT(params + 4), FLOAT(params + 8),
                            FLOAT(params + 12), FLOAT(params + 16));
    func_80002DA8_39A8(m, f + 0x4C, f + 0x40);
    u32 parent = WORD(f + 0x10);
    while (parent != 0 && (HALF(parent) & 0x0080)) parent = WORD(parent + 0x10);
    if (parent != 0) {
        /* The parent's matrix at 0x68 is used on the next line, so the parent is updated first. */
        func_8000C800_D400(parent);
        func_8000CA9C_D69C(m, (float*)(parent + 0x68), m);
    }
    if (HALF(f + 0x02) & 0x0060) {
        float dx = FLOAT(f + 0x58) - m[12];
        const float dy = FLOAT(f + 0x5C) - m[13], dz = FLOAT(f + 0x60) - m[14];
        if (!(dx != 0)) {
            /* A zero x difference is nudged in the figure itself, so the look-at gets a direction
               that is not exactly vertical when dz is zero too. The angles still use dx = 0. */
            FLOAT(f + 0x58) = (float)((double)FLOAT(f + 0x58) + *(volatile double*)0x800A2790u);
            dx = 0;
        }
        func_8008A6E0_8B2E0(s, m[12], m[13], m[14], FLOAT(f + 0x58), FLOAT(f + 0x5C), FLOAT(f + 0x60), 0, 1, 0);
        /* Copies the view alone; after the multiplication below, s also contains the projection. */
        if (f == WORD(active_camera_figure)) func_800008D0_14D0((u32)s, GC(0x263D4), 64);
        yaw_and_pitch(f, s, dx, dy, dz);
        /* A figure outside figure_array has no entry in the patch tables. */
        if (i >= 0) {
            /* Each figure owns 128 bytes, the view in the first 64 and the projection in the rest.
               Both are converted while still separate, and func_80005684_6284 loads them through
               the pair. */
            const u32 pair = (u32)figure_matrix_pairs + 8 * (u32)i, mats = (u32)figure_matrices + 128 * (u32)i;
            func_80082EB0_83AB0(s, (void*)mats);
            WORD(pair) = mats;
            func_80082EB0_83AB0(p, (void*)(mats + 0x40));
            WORD(pair + 4) = mats + 0x40;
        }
        func_8000CA9C_D69C(s, p, s);
    } else {
        /* Here s first serves as scratch: its elements 12 to 14 receive the target point, then the
           look-at overwrites them with the view. */
        func_80002A98_3698(0x80093360u, m, s);
        float dx = s[12] - m[12];
        const float dy = s[13] - m[13], dz = s[14] - m[14];
        if (!(dx != 0)) {
            s[12] = (float)((double)s[12] + *(volatile double*)0x800A2798u);
            dx = 0;
        }
        func_8008A6E0_8B2E0(s, m[12], m[13], m[14], s[12], s[13], s[14], 0, 1, 0);
        yaw_and_pitch(f, s, dx, dy, dz);
        func_8000CA9C_D69C(s, p, s);
    }
    func_8000CB50_D750(s, (void*)(FIGURE_MATRIX_ARRAY + 64 * ((f - (u32)figure_array) / FIGURE_SIZE)));

    const u32 cutscene = WORD(GC(0x26440));
    /* Cut detection concerns the active camera alone; other figures are finished once their matrix
       is stored. */
    if (f == 0 || f != WORD(active_camera_figure)) return;
    if (cutscene == 0) {
        /* Play has no cuts: a cut found at a cutscene's last check ends here. */
        WORD(camera_cut_flag) = 0;
        return;
    }
    /* Without a saved pose there is nothing to compare, so the first check just records one and
       leaves the flag as it was. */
    if (BYTE(camera_cut_last_valid) == 0) {
        record_pose(f);
        BYTE(camera_cut_last_valid) = 1;
        return;
    }
    const float* last = (const float*)camera_cut_last_position;
    const float ex = last[0] - FLOAT(f + 0x40), ey = last[1] - FLOAT(f + 0x44), ez = last[2] - FLOAT(f + 0x48);
    const float d = __builtin_sqrtf(ex * ex + ey * ey + ez * ez);
    u32 cut = 0;
    /* A move of (30, 40, 0) is exactly 50 and no cut. The negated comparison also makes a NaN
       distance count as a cut. */
    if (!(d <= patch_constants[0])) {
        mavlen_printf(LOG_TEXT(2, "[func_801299A4] %d Camera cut detected for cutscene ID %d pos %.6f\n"), WORD(camera_cut_count),
                      cutscene, (double)d);
        cut = 1;
    } else {
        const u32 l = (u32)camera_cut_last_angles;
        /* The differences wrap as signed 16-bit values, so going from 0xFFF0 to 0x0010 is 32 and
           not a near-full turn. The limit of 350 is about 1.9 degrees. */
        const float ap = angle_difference(f + 0x52, l), ay = angle_difference(f + 0x54, l + 2),
                    ar = angle_difference(f + 0x56, l + 4);
        const float a = __builtin_sqrtf(ap * ap + ay * ay + ar * ar);
        if (!(a <= patch_constants[1])) {
            mavlen_printf(LOG_TEXT(1, "[func_801299A4] %d Camera cut detected for cutscene ID %d angle %.6f\n"),
                          WORD(camera_cut_count), cutscene, (double)a);
            cut = 1;
        }
    }
    WORD(camera_cut_flag) = cut;
    WORD(camera_cut_count) += cut;
    /* The pose is saved after each check, cut or not, so the limits apply to the change between
       successive checks, not to the drift since the last cut. */
    record_pose(f);
}

/* ---- Two-layer texture scroll with fractional tile offsets ---- */

INLINE float wrapped(float p, float v) {
    /* Keeps a position within 64 units in the direction of travel: -0.5 moving down becomes 63.5,
       and 64.5 moving up becomes 0.5. Exactly 64 is left as it is. */
    if (v < 0 && p < 0) return p - patch_constants[2];
    if (v >= 0 && p > patch_constants[3]) return p - patch_constants[3];
    return p;
}

INLINE float fraction(float p) {
    /* Returns what quarter-unit steps cannot express: 10.3 * 4 = 41.2 gives 0.2. */
    const float q = p * patch_constants[4];
    return q - (float)(s32)q;
}

/* The two 0x34 commands for tiles 0 and 1 at `at`; returns the address after them. */
INLINE u32 layer_fractions(u32 at, float x1, float y1, float x2, float y2) {
    /* Each command takes 16 bytes: opcode word, tile number, then the two offsets as floats. */
    WORD(at) = 0x64000034u;
    WORD(at + 4) = 0;
    FLOAT(at + 8) = x1;
    FLOAT(at + 12) = y1;
    WORD(at + 16) = 0x64000034u;
    WORD(at + 20) = 1;
    FLOAT(at + 24) = x2;
    FLOAT(at + 28) = y2;
    return at + 32;
}

/* The fractions must hold for the layers' draws only, which come later with
   the figure: the figure gets a short list of its own, written here and
   branched over: the fractions, the call of the game's list, the resets. */
void func_8015B178_DE368(u32 object) {
    const u32 s = WORD(object + 0x34);
    BYTE(s + 0x28) = BYTE(GC(0x26414));
    BYTE(s + 0x29) = BYTE(GC(0x26415));
    BYTE(s + 0x2A) = BYTE(GC(0x26416));
    /* The speeds are stored in the order of the positions, 0x44 to 0x50 for 0x18 to 0x24; the
       pairs 0x18 with 0x20 and 0x1C with 0x24 form the x and y of the two layers. */
    FLOAT(s + 0x18) = wrapped(FLOAT(s + 0x18) + FLOAT(object + 0x44), FLOAT(object + 0x44));
    FLOAT(s + 0x20) = wrapped(FLOAT(s + 0x20) + FLOAT(object + 0x4C), FLOAT(object + 0x4C));
    FLOAT(s + 0x1C) = wrapped(FLOAT(s + 0x1C) + FLOAT(object + 0x48), FLOAT(object + 0x48));
    FLOAT(s + 0x24) = wrapped(FLOAT(s + 0x24) + FLOAT(object + 0x50), FLOAT(object + 0x50));
    /* The phase grows by 16 and wraps at 0x10000, so it repeats after 4096 calls. */
    const u32 phase = (WORD(object + 0x54) + 16) & 0xFFFF;
    WORD(object + 0x54) = phase;
    HALF(s + 0x2C) = (u16)(128 + func_8007FEB0_80AB0(phase) / 512);
    const float x1 = fraction(FLOAT(s + 0x18)), y1 = fraction(FLOAT(s + 0x20));
    const float x2 = fraction(FLOAT(s + 0x1C)), y2 = fraction(FLOAT(s + 0x24));
    mavlen_printf(LOG_TEXT(7, "[func_8015B178_DE368] x1_frac %f y1_frac %f x2_frac %f y2_frac %f\n"), (double)x1, (double)y1,
                  (double)x2, (double)y2);
    /* From the head on come an 8-byte branch, 32 bytes of fractions, an 8-byte call, 32 bytes of
       zero fractions and an 8-byte end, 88 bytes in all. The branch is written last, when its
       target is known. */
    const u32 head = WORD(display_list_head), list = head + 8;
    u32 at = layer_fractions(list, x1, y1, x2, y2);
    /* The state is passed after its new positions and blend value have been stored. */
    put_at(at, 0xDE000000u, func_80157BD4_DADC4(s));
    at = layer_fractions(at + 8, 0, 0, 0, 0);
    put_at(at, 0xDF000000u, 0);
    put_at(head, 0xDE010000u, (at + 8) & 0x1FFFFFFF);
    /* This is the list that func_80006194_6D94 draws from the figure's 0x30; the mask turns the
       address into a physical one. */
    WORD(WORD(object + 0x24) + 0x30) = list & 0x1FFFFFFF;
    WORD(display_list_head) = at + 8;
}
