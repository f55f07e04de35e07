#ifndef PATCHES_H
#define PATCHES_H
/* What the port's patch functions share: the game's records, the patch
   variables and the natives, all at the addresses syms.ld gives them. */
#include <stdarg.h>

typedef unsigned int u32;
typedef signed int s32;
typedef unsigned short u16;
typedef signed short s16;
typedef unsigned char u8;

#define WORD(address) (*(volatile u32*)(address))
#define HALF(address) (*(volatile u16*)(address))

/* Game records (word-aligned byte arrays: addresses to compute with). */
#define RECORD __attribute__((aligned(4)))
extern u8 kind_segments[] RECORD, kind_records[] RECORD, file_spans[] RECORD, file_rom_table[] RECORD;
extern u8 file_address_table[] RECORD, mapped_file_count[] RECORD, mapped_file_physical[] RECORD;
extern u8 mapped_file_segment[] RECORD, mapped_file_size[] RECORD, hud_anchor_figure_holder[] RECORD;
extern u8 object_setup_word[] RECORD, cartridge_pi_handle[] RECORD, kind_counters[] RECORD;
extern u8 object_table[] RECORD, figure_array[] RECORD;
#define OBJECT_COUNT 384u
#define OBJECT_SIZE 116u
#define FIGURE_COUNT 512u
#define FIGURE_SIZE 168u

/* Patch variables. */
extern u8 figure_matrix_pairs[] RECORD, figure_matrices[] RECORD;

/* Game functions. */
u32 func_800017DC_23DC(u32 id);
s32 func_8000EE18_FA18(u32 word, u32 object);
void func_80017734_18334(u32 handle, u32 direction, u32 ram, u32 rom, u32 size);
void func_80082EB0_83AB0(const float* matrix, void* fixed);
typedef void* (*output_routine)(void* arg, const char* text, u32 count);
s32 func_80089400_8A000(output_routine out, void* arg, const char* format, va_list args);

/* Natives. */
void mavlen_print_n(const char* text, u32 count);
void mavlen_load_overlays(u32 rom, u32 ram, u32 size);
void osMapTLB_mavlen(s32 index, u32 page_mask, u32 virtual_address, u32 even, u32 odd, s32 asid);

/* Patch functions that others call. */
void* print_output_callback(void* arg, const char* text, u32 count);
u32 get_decompressed_rom(u32 rom);
s32 mavlen_printf(const char* format, ...);

/* ROM-derived constants of the synthetic image in use (generated). */
#include "patch_rom_facts.h"

#endif
