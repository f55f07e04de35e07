/* What the synthetic game does once booted: loads its two fixed overlays in
   turn at one address and runs each, expands its TLB overlay into RAM and runs
   it from its segment, and creates objects under a parent. The results go to
   SG_RESULTS, word by word (see synthgame/README of the tests). */
#include "synthgame.h"

/* Where the linker placed the overlays (absolute symbols). */
extern char sg_ovl_a_rom[], sg_ovl_a_size[], sg_ovl_b_rom[], sg_ovl_b_size[];

#define RESULT(i) AT(SG_RESULTS + 4 * (i), u32)
#define FIXED_OVERLAY 0x8018EB10u
#define TLB_SEGMENT 0x0F000000u
#define TLB_FILE 2u
#define KIND_COUNT 0x100u
#define TLB_KIND 5u
#define RECORD_KIND 4u
#define REFUSED_KIND 7u
#define PLAIN_KIND 3u
#define COMPRESSED_BUFFER 0x80600000u
#define TLB_FILE_RAM 0x80400000u

typedef u32 (*work_routine)(u32);
typedef u32 (*object_lookup)(u32);

/* Per-kind records: the first word is the file id of the kind's code. */
static u32 sg_kind_records[8][2];

/* The drawing records the frame and camera patches use: the initial-state
   and base lists (each ends at once), the look-at directions, the HUD
   viewport over the 320 by 240 screen, the point a camera without target
   looks at, and the nudges for an eye and target of equal x. */
static void sg_init_drawing_records(void) {
    static const s16 viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    AT(0x800A4800u, u32) = 0xE7000000u, AT(0x800A4804u, u32) = 0;
    AT(0x800A4808u, u32) = 0xDF000000u, AT(0x800A480Cu, u32) = 0;
    AT(0x800932E0u, u32) = 0xDF000000u, AT(0x800932E4u, u32) = 0;
    for (u32 i = 0; i < 8; ++i) AT(0x80092F58u + 2 * i, s16) = viewport[i];
    for (u32 i = 0; i < 32; i += 4) AT(0x800A78E0u + i, u32) = 0;
    AT(0x800A78E8u, u32) = 0x7F000000u;
    AT(0x800A78F8u, u32) = 0x007F0000u;
    AT(0x80093360u, float) = 0.0f, AT(0x80093364u, float) = 0.0f, AT(0x80093368u, float) = -100.0f;
    AT(0x800A2790u, double) = 0.01;
    AT(0x800A2798u, double) = 0.02;
}

void sg_init_records(void) {
    u32 i;
    /* The per-kind tables lie close together: the game has fewer kinds than
       its 11-bit field could name. */
    for (i = 0; i < KIND_COUNT; ++i) {
        AT(KIND_SEGMENTS + 4 * i, u32) = 0;
        AT(KIND_RECORDS + 4 * i, u32) = 0;
    }
    for (i = 0; i < OBJECT_COUNT * OBJECT_SIZE; i += 4) AT(OBJECT_TABLE + i, u32) = 0;
    for (i = 0; i < KIND_COUNT; ++i) AT(KIND_COUNTERS + 2 * i, u16) = 0;
    AT(MAPPED_FILE_COUNT, u32) = 0;
    AT(OBJECT_SETUP_WORD, u32) = 0x40;
    AT(PI_HANDLE, u32) = 0x800D5E80u;
    AT(HUD_FIGURE_HOLDER, u32) = 0;
    sg_kind_records[TLB_KIND][0] = TLB_FILE;
    sg_kind_records[RECORD_KIND][0] = 1;
    sg_kind_records[REFUSED_KIND][0] = 1;
    AT(KIND_SEGMENTS + 4 * TLB_KIND, u32) = 0x0F000000u;
    AT(KIND_RECORDS + 4 * TLB_KIND, u32) = (u32)sg_kind_records[TLB_KIND];
    AT(KIND_RECORDS + 4 * RECORD_KIND, u32) = (u32)sg_kind_records[RECORD_KIND];
    AT(KIND_RECORDS + 4 * REFUSED_KIND, u32) = (u32)sg_kind_records[REFUSED_KIND];
    sg_init_drawing_records();
}

/* The game's own file expansion (the decoder of the ROM's compressed files). */
static u32 sg_expand(const u8* in, u8* out) {
    u32 end = (u32)in[0] << 24 | (u32)in[1] << 16 | (u32)in[2] << 8 | in[3], p = 4, o = 0, n;
    do {
        u8 t = in[p];
        if (t < 0x80) {
            u32 d = (u32)(t & 3) << 8 | in[p + 1];
            for (n = (t >> 2) + 2; n != 0; --n, ++o) out[o] = out[o - d];
            p += 2;
        } else if (t < 0xA0) {
            for (n = t & 0x1F, ++p; n != 0; --n) out[o++] = in[p++];
        } else if (t < 0xE0) {
            for (n = (t & 0x1F) + 2; n != 0; --n) out[o++] = in[p + 1];
            p += 2;
        } else if (t < 0xFF) {
            for (n = (t & 0x1F) + 2; n != 0; --n) out[o++] = 0;
            p += 1;
        } else {
            for (n = in[p + 1] + 2u; n != 0; --n) out[o++] = 0;
            p += 2;
        }
    } while (p < end);
    return o;
}

static void sg_fixed_overlays(void) {
    sg_cart_read((u32)sg_ovl_a_rom, FIXED_OVERLAY, (u32)sg_ovl_a_size);
    RESULT(1) = ((work_routine)FIXED_OVERLAY)(5);
    sg_cart_read((u32)sg_ovl_b_rom, FIXED_OVERLAY, (u32)sg_ovl_b_size);
    RESULT(2) = ((work_routine)FIXED_OVERLAY)(5);
}

static void sg_tlb_overlay(void) {
    /* The boot copy holds the ROM's file table: file n starts at the word
       FILE_ROM_TABLE + 8n and ends at the next. */
    const u32 start = AT(FILE_ROM_TABLE + 8 * TLB_FILE, u32) & 0x0FFFFFFF;
    const u32 end = AT(FILE_ROM_TABLE + 8 * TLB_FILE + 4, u32) & 0x0FFFFFFF;
    sg_cart_read(start & ~3u, COMPRESSED_BUFFER, ((end - (start & ~3u)) + 3) & ~3u);
    const u32 size = sg_expand((const u8*)(COMPRESSED_BUFFER + (start & 3)), (u8*)TLB_FILE_RAM);
    AT(FILE_ADDRESSES + 4 * TLB_FILE, u32) = TLB_FILE_RAM;
    /* The start word carries the segment bit, the end word does not. */
    AT(FILE_SPANS + 8 * TLB_FILE, u32) = TLB_FILE_RAM;
    AT(FILE_SPANS + 8 * TLB_FILE + 4, u32) = (TLB_FILE_RAM & 0x7FFFFFFF) + size;
    const u32 object = sg_create_object(0, 0x2000 | TLB_KIND);
    sg_map_object_code(object);
    RESULT(3) = ((work_routine)TLB_SEGMENT)(9);
    RESULT(4) = AT(MAPPED_FILE_COUNT, u32);
    RESULT(5) = size;
}

static void sg_objects(void) {
    const u32 parent = sg_create_object(0, PLAIN_KIND);
    RESULT(6) = parent;
    RESULT(7) = sg_create_object(parent, PLAIN_KIND);
    RESULT(8) = sg_create_object(parent, PLAIN_KIND);
    RESULT(9) = sg_create_object(parent, PLAIN_KIND);
    RESULT(10) = sg_create_object(parent, RECORD_KIND);
    RESULT(11) = sg_create_object(parent, REFUSED_KIND);
    u32 made = 0;
    while (sg_create_object(0, PLAIN_KIND) != 0) ++made;
    RESULT(12) = made;
    RESULT(13) = sg_create_object(parent, PLAIN_KIND);
    /* An identifier no object has: the look-up reports it. */
    RESULT(14) = ((object_lookup)0x80804EC4u)(0x8129);
}

void sg_run_scenarios(void) {
    RESULT(0) = 0x53473031;  /* "SG01" */
    sg_fixed_overlays();
    sg_tlb_overlay();
    sg_objects();
    RESULT(15) = 0x444F4E45;  /* "DONE" */
}
