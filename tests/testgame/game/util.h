#ifndef TESTGAME_UTIL_H
#define TESTGAME_UTIL_H
/* The game's helpers that need no operating system: the host tests run them
   in a MIPS emulator to check them against their own derivation. */
#include "os.h"

/* size pattern bytes from seed: state := state * TG_LCG_MUL + TG_LCG_ADD,
   then the byte is the state's top byte. */
void tg_pattern_fill(u8* out, u32 size, u32 seed);
/* FNV-1a over size bytes. */
u32 tg_fnv1a(const u8* data, u32 size);
/* The result record (layout.h) for a boot count and n log entries of two
   words each, into word-aligned storage; returns its size in bytes. */
u32 tg_build_record(u8* out, u32 boot_count, const u32* entries, u32 n);
/* The value in decimal, without a terminator; returns its length. */
u32 tg_format_decimal(char* out, u32 value);

void tg_fill(void* out, u8 value, u32 size);
void tg_copy(void* out, const void* in, u32 size);
s32 tg_equal(const void* a, const void* b, u32 size);
u32 tg_length(const char* text);

#endif
