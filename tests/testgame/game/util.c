/*
 * Byte loops and 32-bit recurrences that make the game's test patterns, checksums and save record.
 * tg_build_record joins three of them: it clears the header with tg_fill, places the entries with
 * tg_copy and hashes them with tg_fnv1a. No state is kept between calls, and callers provide
 * storage large enough for the result.
 */
#include "util.h"

#include "layout.h"

void tg_pattern_fill(u8* out, u32 size, u32 seed) {
    u32 state = seed;
    for (u32 i = 0; i < size; ++i) {
        state = state * TG_LCG_MUL + TG_LCG_ADD;
        out[i] = (u8)(state >> 24);
    }
}

u32 tg_fnv1a(const u8* data, u32 size) {
    u32 hash = TG_FNV_OFFSET;
    for (u32 i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= TG_FNV_PRIME;
    }
    return hash;
}

u32 tg_build_record(u8* out, u32 boot_count, const u32* entries, u32 n) {
    u32* words = (u32*)out;
    const u32 size = TG_SAVE_HEADER_SIZE + 8u * n;
    tg_fill(out, 0, TG_SAVE_HEADER_SIZE);
    tg_copy(out + TG_SAVE_HEADER_SIZE, entries, 8u * n);
    words[0] = TG_SAVE_MAGIC;
    words[1] = TG_SAVE_VERSION;
    words[2] = boot_count;
    words[3] = n;
    /* Hashes the entries as they now lie in out, so the copy must come first. */
    words[4] = tg_fnv1a(out + TG_SAVE_HEADER_SIZE, 8u * n);
    return size;
}

u32 tg_format_decimal(char* out, u32 value) {
    char digits[10];
    u32 count = 0;
    /* Digits come out lowest first, 120 as 0, 2, 1, and are reversed below; testing at the end
       makes 0 give one digit. */
    do {
        digits[count++] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    for (u32 i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

void tg_fill(void* out, u8 value, u32 size) {
    u8* p = (u8*)out;
    for (u32 i = 0; i < size; ++i) p[i] = value;
}

void tg_copy(void* out, const void* in, u32 size) {
    u8* p = (u8*)out;
    const u8* q = (const u8*)in;
    for (u32 i = 0; i < size; ++i) p[i] = q[i];
}

s32 tg_equal(const void* a, const void* b, u32 size) {
    const u8* p = (const u8*)a;
    const u8* q = (const u8*)b;
    for (u32 i = 0; i < size; ++i)
        if (p[i] != q[i]) return 0;
    return 1;
}

u32 tg_length(const char* text) {
    u32 n = 0;
    while (text[n] != 0) ++n;
    return n;
}
