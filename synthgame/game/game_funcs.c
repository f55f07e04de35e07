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

GAME_FUNC(80089400) __attribute__((optimize("Os"))) s32 sg_format(sg_output out, void* arg, const char* fmt, va_list ap) {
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

/* ---- Routines the frame, camera, figure, fade and scroll patches call ---- */

#define PHYS(p) ((u32)(p) & 0x1FFFFFFFu)
#define GRAPHICS(offset) (SG_GRAPHICS_CONTEXT + (offset))
#define FIGURE_MATRIX_ARRAY AT(GRAPHICS(0x24030), u32)
#define SG_DEPTH_BUFFER 0x80300000u

static void sg_put_at(u32 head, u32 w0, u32 w1) {
    const u32 at = AT(head, u32);
    AT(at, u32) = w0;
    AT(at + 4, u32) = w1;
    AT(head, u32) = at + 8;
}
#define SG_PUT(head, command)                   \
    do {                                        \
        const LumraGfx c_ = command;            \
        sg_put_at(head, c_.w0, c_.w1);          \
    } while (0)

/* Sine of a 16-bit angle (0x10000 a turn), from its first quadrant's series. */
static float sg_sin_turn(u32 a) {
    float sign = 1.0f;
    a &= 0xFFFF;
    if (a >= 0x8000) a -= 0x8000, sign = -1.0f;
    if (a > 0x4000) a = 0x8000 - a;
    const float x = (float)a * (3.14159265358979f / 32768.0f), x2 = x * x;
    return sign * x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72 * (1 - x2 / 110)))));
}
static float sg_cos_turn(u32 a) { return sg_sin_turn(a + 0x4000); }

/* Copies bytes. */
GAME_FUNC(800008D0) void sg_copy(const u8* source, u8* destination, u32 count) {
    while (count-- != 0) *destination++ = *source++;
}

/* Moves a state object on to its next state entry. */
GAME_FUNC(80001448) void sg_next_state(u32 list, s16* index) {
    (void)list;
    *index += 1;
}

/* out rows 0 to 2 = m's; row 3 = (the point through m, 1). */
GAME_FUNC(80002A98) void sg_transform_point(const float* p, const float* m, float* out) {
    float r[3];
    for (u32 j = 0; j < 3; ++j) r[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
    for (u32 i = 0; i < 12; ++i) out[i] = m[i];
    out[12] = r[0], out[13] = r[1], out[14] = r[2], out[15] = 1.0f;
}

/* Rotation by x, then y, then z (row vectors), then the position. */
GAME_FUNC(80002DA8) void sg_rotation_position(float* m, const s16* angles, const float* position) {
    const float sx = sg_sin_turn((u16)angles[0]), cx = sg_cos_turn((u16)angles[0]);
    const float sy = sg_sin_turn((u16)angles[1]), cy = sg_cos_turn((u16)angles[1]);
    const float sz = sg_sin_turn((u16)angles[2]), cz = sg_cos_turn((u16)angles[2]);
    m[0] = cy * cz, m[1] = cy * sz, m[2] = -sy, m[3] = 0;
    m[4] = sx * sy * cz - cx * sz, m[5] = sx * sy * sz + cx * cz, m[6] = sx * cy, m[7] = 0;
    m[8] = cx * sy * cz + sx * sz, m[9] = cx * sy * sz - sx * cz, m[10] = cx * cy, m[11] = 0;
    m[12] = position[0], m[13] = position[1], m[14] = position[2], m[15] = 1.0f;
}

/* Arctangent of y / x as a 16-bit angle (0x8000 half a turn). */
GAME_FUNC(80004394) s16 sg_angle_of(float y, float x) {
    const float ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    if (ax == 0 && ay == 0) return 0;
    const int steep = ay > ax;
    const float t = steep ? ax / ay : ay / ax, t2 = t * t;
    /* atan on [0, 1], in turns of 0x8000 per pi. */
    float a = t * (0.99997726f + t2 * (-0.33262347f + t2 * (0.19354346f + t2 * (-0.11643287f + t2 * (0.05265332f + t2 * -0.01172120f)))));
    a *= 32768.0f / 3.14159265358979f;
    if (steep) a = 16384.0f - a;
    if (x < 0) a = 32768.0f - a;
    if (y < 0) a = -a;
    return (s16)(s32)a;
}

/* A new figure of figure_array under `parent`; +0x08 marks a record in use. */
GAME_FUNC(80004E68) u32 sg_new_figure(u32 kind, u32 parent) {
    for (u32 i = 0; i < 512; ++i) {
        const u32 f = FIGURE_ARRAY + 168 * i;
        if (AT(f + 0x08, u32) != 0) continue;
        for (u32 k = 0; k < 168; k += 4) AT(f + k, u32) = 0;
        AT(f, u16) = (u16)kind;
        AT(f + 0x08, u32) = 1;
        AT(f + 0x10, u32) = parent;
        return f;
    }
    return 0;
}

/* Draws one of a figure's model lists: a call of it. A figure whose models
   are in a game file (+0x3C) has segment 6 at that file; one with flag 0x0800
   is drawn in its colour (+0x14) as the primitive colour. */
GAME_FUNC(80005AD8) void sg_draw_list(u32 figure, u32 list) {
    const u32 file = AT(figure + 0x3C, u32);
    if (file != 0) SG_PUT(DISPLAY_LIST_HEAD, LG_SP_SEGMENT(6, PHYS(AT(FILE_ADDRESSES + 4 * file, u32))));
    if (AT(figure + 0x02, u16) & 0x0800) SG_PUT(DISPLAY_LIST_HEAD, LG_WORDS(0xFA000000u, AT(figure + 0x14, u32)));
    SG_PUT(DISPLAY_LIST_HEAD, LG_SP_DISPLAY_LIST(list));
}

void sg_matrix_multiply(const float* a, const float* b, float* out);
void sg_matrix_to_fixed_too(const float* m, u16* out);

/* Brings a figure's world matrix (+0x68) up to date; camera figures through
   the camera update. Figures with bit 0x0080 pass their parent's on. */
GAME_FUNC(8000C800) void sg_update_figure(u32 figure) {
    if (AT(figure, u16) & 0x0300) {
        ((void (*)(u32))0x8000CC50u)(figure);
        return;
    }
    float* m = (float*)(figure + 0x68);
    sg_rotation_position(m, (const s16*)(figure + 0x4C), (const float*)(figure + 0x40));
    u32 parent = AT(figure + 0x10, u32);
    while (parent != 0 && (AT(parent, u16) & 0x0080)) parent = AT(parent + 0x10, u32);
    if (parent != 0) {
        sg_update_figure(parent);
        sg_matrix_multiply(m, (const float*)(parent + 0x68), m);
    }
    sg_matrix_to_fixed_too(m, (u16*)(FIGURE_MATRIX_ARRAY + 64 * ((figure - FIGURE_ARRAY) / 168)));
}

/* out = a x b; out may be a or b. */
GAME_FUNC(8000CA9C) __attribute__((optimize("Os"))) void sg_matrix_multiply(const float* a, const float* b, float* out) {
    float t[16];
    for (u32 i = 0; i < 16; ++i) {
        const float* r = a + (i & ~3u);
        const float* c = b + (i & 3u);
        t[i] = r[0] * c[0] + r[1] * c[4] + r[2] * c[8] + r[3] * c[12];
    }
    sg_copy((const u8*)t, (u8*)out, 64);
}

GAME_FUNC(8000CB50) void sg_matrix_to_fixed_too(const float* m, u16* out) { sg_matrix_to_fixed(m, out); }

/* Appends the call of the initial-state list through the head word given. */
GAME_FUNC(800158E0) void sg_initial_state(u32 head) { SG_PUT(head, LG_SP_DISPLAY_LIST(SG_INITIAL_STATE_LIST)); }

/* The frame's colour image (the framebuffer of the list in use) and scissor. */
GAME_FUNC(800166F0) void sg_colour_image(void) {
    const u32 k = (u32)(s32)AT(SG_LIST_INDEX, s16) & 1u;
    SG_PUT(DISPLAY_LIST_HEAD, LG_DP_SET_COLOR_IMAGE(0, 3, SG_WIDTH, PHYS(SG_FRAMEBUFFER(k))));
    SG_PUT(DISPLAY_LIST_HEAD, LG_DP_SET_SCISSOR(0, 0, 0, SG_WIDTH << 2, SG_HEIGHT << 2));
}

/* Fill rectangles over the screen in the game's fill colour. */
GAME_FUNC(800167BC) void sg_fill_screen(void) {
    SG_PUT(DISPLAY_LIST_HEAD, LG_DP_SET_OTHER_MODE(3u << 20, 0u));
    SG_PUT(DISPLAY_LIST_HEAD, LG_DP_SET_FILL_COLOR(SG_BACKGROUND));
    SG_PUT(DISPLAY_LIST_HEAD, LG_DP_FILL_RECTANGLE(0, 0, (SG_WIDTH - 1) << 2, (SG_HEIGHT - 1) << 2));
    SG_PUT(DISPLAY_LIST_HEAD, LG_DP_PIPE_SYNC());
}

/* The depth-buffer clear: the depth image filled as a colour image. */
GAME_FUNC(80016968) void sg_depth_clear(void) {
    SG_PUT(DISPLAY_LIST_HEAD, LG_DP_SET_DEPTH_IMAGE(PHYS(SG_DEPTH_BUFFER)));
    SG_PUT(DISPLAY_LIST_HEAD, LG_DP_SET_OTHER_MODE(3u << 20, 0u));
    SG_PUT(DISPLAY_LIST_HEAD, LG_DP_SET_COLOR_IMAGE(0, 2, SG_WIDTH, PHYS(SG_DEPTH_BUFFER)));
    SG_PUT(DISPLAY_LIST_HEAD, LG_DP_SET_FILL_COLOR(0xFFFCFFFCu));
    SG_PUT(DISPLAY_LIST_HEAD, LG_DP_FILL_RECTANGLE(0, 0, (SG_WIDTH - 1) << 2, (SG_HEIGHT - 1) << 2));
    SG_PUT(DISPLAY_LIST_HEAD, LG_DP_PIPE_SYNC());
}

/* Perspective projection (field of view in degrees), scaled; the
   normalisation value for the microcode. */
GAME_FUNC(8007F5D0) void sg_perspective(float* m, u16* norm, float fovy, float aspect, float near, float far,
                                        float scale) {
    const u32 half = (u32)(s32)(fovy * (65536.0f / 720.0f));
    const float cot = sg_cos_turn(half) / sg_sin_turn(half);
    for (u32 i = 0; i < 16; ++i) m[i] = 0;
    m[0] = cot / aspect * scale;
    m[5] = cot * scale;
    m[10] = (near + far) / (near - far) * scale;
    m[11] = -1.0f * scale;
    m[14] = 2 * near * far / (near - far) * scale;
    if (near + far <= 2.0f) {
        *norm = 65535;
    } else {
        const s32 n = (s32)(131072.0f / (near + far));
        *norm = (u16)(n <= 0 ? 1 : n);
    }
}

GAME_FUNC(8007FEB0) s16 sg_sine(u32 angle) { return (s16)(s32)(sg_sin_turn(angle) * 32767.0f); }

/* Orthographic projection, scaled. */
GAME_FUNC(80089A70) void sg_orthographic(float* m, float l, float r, float b, float t, float n, float f, float scale) {
    for (u32 i = 0; i < 16; ++i) m[i] = 0;
    m[0] = 2 / (r - l) * scale;
    m[5] = 2 / (t - b) * scale;
    m[10] = -2 / (f - n) * scale;
    m[12] = -(r + l) / (r - l) * scale;
    m[13] = -(t + b) / (t - b) * scale;
    m[14] = -(f + n) / (f - n) * scale;
    m[15] = scale;
}

/* Look-at view matrix. */
GAME_FUNC(8008A6E0) void sg_look_at(float* m, float ex, float ey, float ez, float ax, float ay, float az, float ux,
                                    float uy, float uz) {
    float lx = ax - ex, ly = ay - ey, lz = az - ez;
    float len = -1.0f / __builtin_sqrtf(lx * lx + ly * ly + lz * lz);
    lx *= len, ly *= len, lz *= len;
    float rx = uy * lz - uz * ly, ry = uz * lx - ux * lz, rz = ux * ly - uy * lx;
    len = 1.0f / __builtin_sqrtf(rx * rx + ry * ry + rz * rz);
    rx *= len, ry *= len, rz *= len;
    ux = ly * rz - lz * ry, uy = lz * rx - lx * rz, uz = lx * ry - ly * rx;
    len = 1.0f / __builtin_sqrtf(ux * ux + uy * uy + uz * uz);
    ux *= len, uy *= len, uz *= len;
    m[0] = rx, m[4] = ry, m[8] = rz, m[12] = -(ex * rx + ey * ry + ez * rz);
    m[1] = ux, m[5] = uy, m[9] = uz, m[13] = -(ex * ux + ey * uy + ez * uz);
    m[2] = lx, m[6] = ly, m[10] = lz, m[14] = -(ex * lx + ey * ly + ez * lz);
    m[3] = 0, m[7] = 0, m[11] = 0, m[15] = 1.0f;
}
