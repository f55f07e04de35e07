/*
 * Gives the patch sources one view of the game's memory: records, patch variables and functions
 * are declared as bare symbols, and code turns an address into a value with the four access
 * macros. Records are byte arrays, so a field is reached by adding a byte offset to a symbol or to
 * an address loaded through it, with no structs to describe the layout. Log text goes out through
 * mavlen_printf, whose format strings LOG_TEXT places in numbered sections. The generated facts
 * come last and supply counts and tables that the sources size their arrays with.
 */
#ifndef PATCHES_H
#define PATCHES_H
/* What the port's patch functions share: the game's records, the patch
   variables and the natives, all at the addresses syms.ld gives them. */
#include <stdarg.h>

/* Addresses are kept in u32 and cast to pointers, so the patch code needs a target whose pointers
   are 32 bits wide. */
typedef unsigned int u32;
typedef signed int s32;
typedef unsigned short u16;
typedef signed short s16;
typedef unsigned char u8;

/* Volatile makes each use a real load or store in source order. The macros also work as targets:
   HALF(a) |= b is a load followed by a store. The address must be aligned to the width accessed. */
#define WORD(address) (*(volatile u32*)(address))
#define HALF(address) (*(volatile u16*)(address))
#define BYTE(address) (*(volatile u8*)(address))
#define FLOAT(address) (*(volatile float*)(address))

/* Game records (word-aligned byte arrays: addresses to compute with). */
#define RECORD __attribute__((aligned(4)))
/* As arrays, these names stand for a record's address, not its content: kind_records + 4 * kind is
   where an entry lies, and WORD() around it fetches the entry. */
extern u8 kind_segments[] RECORD, kind_records[] RECORD, file_spans[] RECORD, file_rom_table[] RECORD;
extern u8 file_address_table[] RECORD, mapped_file_count[] RECORD, mapped_file_physical[] RECORD;
extern u8 mapped_file_segment[] RECORD, mapped_file_size[] RECORD, hud_anchor_figure_holder[] RECORD;
extern u8 object_setup_word[] RECORD, cartridge_pi_handle[] RECORD, kind_counters[] RECORD;
extern u8 object_table[] RECORD, figure_array[] RECORD, display_list_head[] RECORD, graphics_context[] RECORD;
extern u8 active_camera_figure[] RECORD;
#define OBJECT_COUNT 384u
#define OBJECT_SIZE 116u
/* With the size below this spans 512 * 168 = 86016 bytes, the range that figure_index accepts. */
#define FIGURE_COUNT 512u
#define FIGURE_SIZE 168u

extern const float patch_constants[5];

/* Patch variables. */
extern u8 figure_matrix_pairs[] RECORD, figure_matrices[] RECORD, camera_cut_flag[] RECORD, hud_anchor_active[] RECORD;
extern u8 camera_cut_last_position[] RECORD, camera_cut_last_angles[] RECORD, camera_cut_last_valid[] RECORD;
extern u8 camera_cut_count[] RECORD;

/* Game functions. */
u32 func_800017DC_23DC(u32 id);
/* A return of -1 makes object creation fail in func_80001980_2580. */
s32 func_8000EE18_FA18(u32 word, u32 object);
/* RAM comes before ROM here, the reverse of func_800177EC_183EC, which forwards to it. */
void func_80017734_18334(u32 handle, u32 direction, u32 ram, u32 rom, u32 size);
void func_80082EB0_83AB0(const float* matrix, void* fixed);
void func_800158E0_164E0(u32 head);
void func_80016968_17568(void);
void func_800166F0_172F0(void);
void func_800167BC_173BC(void);
void func_80005AD8_66D8(u32 figure, u32 list);
u32 func_80004E68_5A68(u32 kind, u32 parent);
void func_80001448_2048(u32 list, u32 index);
void func_801CFD40_6B5030(u32 state);
s32 func_8007FEB0_80AB0(u32 angle);
u32 func_80157BD4_DADC4(u32 state);
void func_8007F5D0_801D0(float* m, u16* norm, float fovy, float aspect, float near, float far, float scale);
void func_80089A70_8A670(float* m, float l, float r, float b, float t, float n, float f, float scale);
void func_80002DA8_39A8(float* m, u32 angles, u32 position);
void func_8000C800_D400(u32 figure);
void func_8000CA9C_D69C(float* a, float* b, float* out);
void func_8008A6E0_8B2E0(float* m, float ex, float ey, float ez, float ax, float ay, float az, float ux, float uy,
                         float uz);
void func_800008D0_14D0(u32 source, u32 destination, u32 count);
s16 func_80004394_4F94(float y, float x);
void func_80002A98_3698(u32 point, float* m, float* out);
void func_8000CB50_D750(const float* matrix, void* fixed);
typedef void* (*output_routine)(void* arg, const char* text, u32 count);
s32 func_80089400_8A000(output_routine out, void* arg, const char* format, va_list args);

/* Natives. */
void mavlen_print_n(const char* text, u32 count);
void mavlen_load_overlays(u32 rom, u32 ram, u32 size);
void osMapTLB_mavlen(s32 index, u32 page_mask, u32 virtual_address, u32 even, u32 odd, s32 asid);

/* A log format string of the data part, in the image's order of strings: packed
   byte after byte (the compiler would pad each to a word). */
#define LOG_TEXT(order, text)                                                                  \
    ({                                                                                          \
        static const char log_text_[] __attribute__((aligned(1), section(".rodata.log." #order))) = text; \
        log_text_;                                                                              \
    })

/* Patch functions that others call. */
void* print_output_callback(void* arg, const char* text, u32 count);
/* An offset with no entry in the map comes back unchanged, after a logged warning. */
u32 get_decompressed_rom(u32 rom);
u32 get_tag_from_figure(u32 figure, u32 low);
s32 get_id_from_figure(u32 figure);
u32 get_hud_object(void);
u32 check_figure_for_hud(u32 figure, u32 hud);
u32 is_pause_menu_spawned(void);
s32 mavlen_printf(const char* format, ...);

/* ROM-derived constants of the synthetic image in use (generated). */
#include "patch_rom_facts.h"

#endif
