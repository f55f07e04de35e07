#ifndef SYNTHGAME_H
#define SYNTHGAME_H
/* The synthetic game's shared declarations: its records at the fixed
   addresses the port's patches know, and the game routines at theirs. */
typedef unsigned int u32;
typedef signed int s32;
typedef unsigned short u16;
typedef signed short s16;
typedef unsigned char u8;
typedef signed char s8;

#define AT(address, type) (*(volatile type*)(address))

/* Game records (addresses as the patches know them). */
#define KIND_SEGMENTS 0x80092270u     /* u32 per kind: bits 24-27 the TLB segment */
#define KIND_RECORDS 0x8009342Cu      /* u32 per kind: record address, first word a file id */
#define FILE_SPANS 0x80094830u        /* 8 bytes per file id: RAM start, RAM end */
#define FILE_ROM_TABLE 0x80095034u    /* 8 bytes per file id: ROM start word (the boot copy of the ROM table) */
#define HUD_FIGURE_HOLDER 0x8009B440u
#define OBJECT_SETUP_WORD 0x800A78A0u
#define MAPPED_FILE_COUNT 0x800A78A4u
#define DISPLAY_LIST_HEAD 0x800B49E0u
#define PI_HANDLE 0x800D5E78u
#define OBJECT_TABLE 0x80342060u
#define OBJECT_COUNT 384u
#define OBJECT_SIZE 116u
#define KIND_COUNTERS 0x8034CE60u
#define FIGURE_ARRAY 0x8034EAB8u
#define FILE_ADDRESSES 0x80387DB8u

/* Game routines at fixed addresses. */
u32 sg_alloc_object(u32 id);                                /* 0x800017DC */
u32 sg_create_object(u32 parent, u32 id);                   /* 0x80001980 */
s32 sg_object_setup(u32 word, u32 object);                  /* 0x8000EE18 */
void sg_map_object_code(u32 object);                        /* 0x8000EF7C */
void sg_cart_read_raw(u32 handle, u32 direction, u32 ram, u32 rom, u32 size); /* 0x80017734 */
void sg_cart_read(u32 rom, u32 ram, u32 size);              /* 0x800177EC */
void* sg_memcpy(void* dst, const void* src, u32 n);         /* 0x80089DA0 */
u32 sg_strlen(const char* s);                               /* 0x80089DCC */

/* The console library's PIO read, a runtime native. */
s32 osPiReadIo(u32 address, u32* data);

/* The host's checkpoint native: nonzero while the host wants the game to
   redraw its last frame (frame_loop.h's hold). */
u32 sg_checkpoint(u32 frame);

/* Formatted output (0x80089400): hands each piece of text to the output
   routine with the output argument; returns the characters produced. */
typedef void* (*sg_output)(void* arg, const char* text, u32 count);
typedef __builtin_va_list sg_va_list;
s32 sg_format(sg_output out, void* arg, const char* fmt, sg_va_list ap);
/* The port's print native at 0x8F000000 (text, count), and the game's printf over both. */
void sg_print_native(const char* text, u32 count);
void sg_printf(const char* format, ...);

/* The frame loop (frame_loop.h): the boot code starts its threads after the
   scenarios; the idle loop is boot.S's. */
void sg_start_threads(void);
void sg_idle(void) __attribute__((noreturn));
u32 sg_build_frame(u32 n, u32 pad_colour);
extern const char sg_gfx_ucode_text[256], sg_gfx_ucode_data[128];

/* The scene (scene.c): read its overlay and set it up once, then draw frame N's. */
void sg_load_scene(void);
void sg_init_scene(void);
void sg_draw_scene(u32 n, u32 buttons);

/* The scenarios that main code runs, and where they leave their results. */
void sg_init_records(void);
void sg_run_scenarios(void);
#define SG_RESULTS 0x80500000u

#endif
