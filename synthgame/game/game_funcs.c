/* Game routines at the addresses the port's patches replace or call. Each
   sits in a section of its own, which the linker script places at its
   address. The ones that patches replace keep a body of their own, which the
   translation leaves out when a patch stands in for it. */
#include "frame_loop.h"
#include "synthgame.h"

#include "lumra/gfx_f3dex2.h"

#include <stdarg.h>

#define GAME_FUNC(address) __attribute__((section(".text.g_" #address), noinline, used))

/* Frame start (0x80000694): in the current list buffer of the graphics
   context, two no-ops and segment 0 at 0 from +0x08; the list goes on at
   +0x20. The port's render-state patches stand in for it. */
GAME_FUNC(80000694) void sg_frame_start(void) {
    const u32 buffer = SG_LIST_BUFFER((u32)(s32)AT(SG_LIST_INDEX, s16));
    const LumraGfx start[] = {LG_SP_NOOP(), LG_SP_NOOP(), LG_SP_SEGMENT(0, 0)};
    volatile LumraGfx* at = (volatile LumraGfx*)(buffer + 0x08);
    for (u32 i = 0; i < 3; ++i) {
        at[i].w0 = start[i].w0;
        at[i].w1 = start[i].w1;
    }
    AT(DISPLAY_LIST_HEAD, u32) = buffer + 0x20;
}

/* A free entry of the object table, cleared and given the identifier; 0 when
   every entry is taken. Entry +0x00 is 0 in a free entry. */
GAME_FUNC(800017DC) u32 sg_alloc_object(u32 id) {
    u32 i, k;
    for (i = 0; i < OBJECT_COUNT; ++i) {
        u32 o = OBJECT_TABLE + i * OBJECT_SIZE;
        if (AT(o, u16) != 0) continue;
        for (k = 0; k < OBJECT_SIZE; k += 4) AT(o + k, u32) = 0;
        AT(o, u16) = (u16)id;
        return o;
    }
    return 0;
}

/* Object creation as the game has it: links the new object first among its
   parent's children (the patch links it last). */
GAME_FUNC(80001980) u32 sg_create_object(u32 parent, u32 id) {
    u32 o = sg_alloc_object(id), k = id & 0x7FF;
    if (o == 0) return 0;
    if (AT(KIND_RECORDS + 4 * k, u32) != 0 && sg_object_setup(AT(OBJECT_SETUP_WORD, u32), o) == -1) return 0;
    AT(o + 0x0E, u16) = 0xFFFF;
    if (parent != 0) {
        AT(o + 0x14, u32) = parent;
        AT(o + 0x18, u32) = AT(parent + 0x1C, u32);
        AT(parent + 0x1C, u32) = o;
    }
    AT(o + 0x10, u32) = 0x80002740;
    AT(KIND_COUNTERS + 2 * (k - 1), u16) += 1;
    return o;
}

/* The objects' update callback. */
GAME_FUNC(80002740) void sg_object_update(u32 object) { AT(object + 0x20, u32) += 1; }

/* Routines the frame and camera patches stand in for. */
GAME_FUNC(80005590) void sg_render_reset(void) { AT(DISPLAY_LIST_HEAD, u32) += 8; }
GAME_FUNC(80005684) void sg_camera_setup(void) { AT(DISPLAY_LIST_HEAD, u32) += 16; }
GAME_FUNC(80006194) void sg_figure_draw(void) { AT(DISPLAY_LIST_HEAD, u32) += 24; }
GAME_FUNC(8000CC50) void sg_camera_update(void) { AT(DISPLAY_LIST_HEAD, u32) += 32; }

/* Per-kind set-up of a new object: counts its calls at +0x6C of the object;
   kind 7 refuses. */
GAME_FUNC(8000EE18) s32 sg_object_setup(u32 word, u32 object) {
    AT(object + 0x6C, u32) = word + 1;
    return (AT(object, u16) & 0x7FF) == 7 ? -1 : 0;
}

/* Maps an object's code file into its TLB segment; the patch also registers
   it. The game's own version only counts the mapping. */
GAME_FUNC(8000EF7C) void sg_map_object_code(u32 object) {
    (void)object;
    AT(MAPPED_FILE_COUNT, u32) += 1;
}

/* Cartridge read through the PI: word by word with the PIO read. */
GAME_FUNC(80017734) void sg_cart_read_raw(u32 handle, u32 direction, u32 ram, u32 rom, u32 size) {
    u32 i, word;
    (void)handle;
    (void)direction;
    for (i = 0; i < size; i += 4) {
        osPiReadIo(0x10000000u + rom + i, &word);
        AT(ram + i, u32) = word;
    }
}

GAME_FUNC(800177EC) void sg_cart_read(u32 rom, u32 ram, u32 size) {
    sg_cart_read_raw(AT(PI_HANDLE, u32), 0, ram, rom, size);
}

/* Two routines the patch symbol table names. */
GAME_FUNC(8007FCF0) u32 sg_routine_8007FCF0(u32 a) { return a * 3 + 1; }
GAME_FUNC(8008C1E0) u32 sg_routine_8008C1E0(u32 a) { return a ^ 0x5A5A5A5A; }

/* A 4x4 float matrix to the console's fixed-point form: the 16.16 values'
   integer halves fill the first 32 bytes, the fraction halves the last 32. */
GAME_FUNC(80082EB0) void sg_matrix_to_fixed(const float* m, u16* out) {
    u32 i;
    for (i = 0; i < 16; ++i) {
        s32 v = (s32)(m[i] * 65536.0f);
        out[i] = (u16)((u32)v >> 16);
        out[16 + i] = (u16)(v & 0xFFFF);
    }
}

/* Formatted output: hands each piece of text to the output routine with the
   output argument. Knows %d %u %x %X %s %c %f and %%, with a width, a zero pad
   and a precision. Returns the number of characters produced. */
static u32 sg_put(sg_output out, void** arg, const char* text, u32 count) {
    if (count != 0) *arg = out(*arg, text, count);
    return count;
}

static u32 sg_digits(char* end, u32 v, u32 base, int upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    u32 n = 0;
    do {
        *--end = set[v % base];
        v /= base;
        ++n;
    } while (v != 0);
    return n;
}

GAME_FUNC(80089400) s32 sg_format(sg_output out, void* arg, const char* fmt, va_list ap) {
    char buf[48];
    s32 total = 0;
    while (*fmt != 0) {
        const char* run = fmt;
        while (*fmt != 0 && *fmt != '%') ++fmt;
        total += sg_put(out, &arg, run, (u32)(fmt - run));
        if (*fmt == 0) break;
        ++fmt;
        int zero = 0, width = 0, precision = -1;
        if (*fmt == '0') zero = 1, ++fmt;
        while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
        if (*fmt == '.') {
            precision = 0;
            ++fmt;
            while (*fmt >= '0' && *fmt <= '9') precision = precision * 10 + (*fmt++ - '0');
        }
        char* end = buf + sizeof buf;
        u32 n = 0;
        char* text;
        switch (*fmt) {
        case 'd': {
            s32 v = va_arg(ap, s32);
            n = sg_digits(end, v < 0 ? (u32)-v : (u32)v, 10, 0);
            if (v < 0) end[-(s32)++n] = '-';
            break;
        }
        case 'u': n = sg_digits(end, va_arg(ap, u32), 10, 0); break;
        case 'x': n = sg_digits(end, va_arg(ap, u32), 16, 0); break;
        case 'X': n = sg_digits(end, va_arg(ap, u32), 16, 1); break;
        case 'c': end[-1] = (char)va_arg(ap, s32); n = 1; break;
        case 's': {
            const char* s = va_arg(ap, const char*);
            total += sg_put(out, &arg, s, sg_strlen(s));
            ++fmt;
            continue;
        }
        case 'f': {
            double v = va_arg(ap, double);
            u32 places = precision < 0 ? 6 : (u32)precision, scale = 1, i;
            for (i = 0; i < places; ++i) scale *= 10;
            int negative = v < 0;
            if (negative) v = -v;
            u32 whole = (u32)v;
            u32 part = (u32)((v - (double)whole) * scale + 0.5);
            if (part >= scale && scale > 1) part -= scale, ++whole;
            if (places > 0) {
                for (i = 0; i < places; ++i, part /= 10) end[-(s32)++n] = (char)('0' + part % 10);
                end[-(s32)++n] = '.';
            }
            n += sg_digits(end - n, whole, 10, 0);
            if (negative) end[-(s32)++n] = '-';
            break;
        }
        default: end[-1] = *fmt; n = 1; break;
        }
        text = end - n;
        while ((s32)n < width && n < sizeof buf) {
            *--text = zero ? '0' : ' ';
            ++n;
        }
        total += sg_put(out, &arg, text, n);
        ++fmt;
    }
    return total;
}
