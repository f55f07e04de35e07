/* Floating-point code for the differential tests. Values travel as bit
   patterns in words so that every function has word arguments and results. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;

typedef union {
    u32 u;
    float f;
} F;
typedef union {
    u64 u;
    double d;
} D;

static float f32(u32 u) {
    F x;
    x.u = u;
    return x.f;
}
static u32 bits32(float f) {
    F x;
    x.f = f;
    return x.u;
}
static double f64(u32 lo, u32 hi) {
    D x;
    x.u = ((u64)hi << 32) | lo;
    return x.d;
}
static u64 bits64(double d) {
    D x;
    x.d = d;
    return x.u;
}

float single_bias = 0.125f;

u32 single_arith(u32 a, u32 b, u32 c) {
    float x = f32(a), y = f32(b), z = f32(c) + single_bias;
    float r = (x + y) * z - x / (y + 3.0f);
    r = r * 0.5f - __builtin_fabsf(z) + (-y);
    return bits32(r);
}

u64 double_arith(u32 alo, u32 ahi, u32 blo, u32 bhi) {
    double x = f64(alo, ahi), y = f64(blo, bhi);
    double r = (x * y + x) / (y - 1.5) - __builtin_fabs(x) * 0.25;
    return bits64(-r + y);
}

u32 roots(u32 a, u32 blo, u32 bhi) {
    float x = __builtin_fabsf(f32(a));
    double y = __builtin_fabs(f64(blo, bhi));
    return bits32(__builtin_sqrtf(x)) ^ (u32)bits64(__builtin_sqrt(y)) ^ (u32)(bits64(__builtin_sqrt(y)) >> 32);
}

/* Conversions between integers, singles and doubles, truncating casts of
   values that may be out of range or NaN included. */
u64 conversions(u32 a, u32 i, u32 blo, u32 bhi) {
    float x = f32(a);
    double y = f64(blo, bhi);
    u32 r = (u32)(s32)x;
    r ^= (u32)(s32)y << 1;
    r += bits32((float)(s32)i) + bits32((float)y);
    u64 d = bits64((double)(s32)i) ^ bits64((double)x);
    return d ^ r;
}

/* Compares, each on its own so that NaN inputs give all-false results. */
u32 compare_single(u32 a, u32 b) {
    float x = f32(a), y = f32(b);
    u32 r = 0;
    if (x < y) r |= 1;
    if (x <= y) r |= 2;
    if (x == y) r |= 4;
    if (x > y) r |= 8;
    if (x >= y) r |= 16;
    if (!(x < y)) r |= 32;
    if (!(x == y)) r |= 64;
    if (x != x) r |= 128;
    return r;
}

u32 compare_double(u32 alo, u32 ahi, u32 blo, u32 bhi) {
    double x = f64(alo, ahi), y = f64(blo, bhi);
    u32 r = 0;
    if (x < y) r |= 1;
    if (x <= y) r |= 2;
    if (x == y) r |= 4;
    if (x > y) r |= 8;
    if (x >= y) r |= 16;
    if (!(x <= y)) r |= 32;
    if (y != y) r |= 64;
    return r;
}

/* The FPU control word: its rounding mode changes the results of arithmetic
   and of cvt.w, round.w, ceil.w and floor.w. */
static void set_fcsr(u32 v) { __asm__ volatile("ctc1 %0, $31" : : "r"(v)); }
static u32 get_fcsr(void) {
    u32 v;
    __asm__ volatile("cfc1 %0, $31" : "=r"(v));
    return v;
}

u32 rounding(u32 mode, u32 a, u32 b) {
    float x = f32(a), y = f32(b);
    set_fcsr(mode & 3);
    float sum = x + y;
    float quotient = x / (y == 0.0f ? 3.0f : y);
    s32 cvt, rnd, ceil_v, floor_v;
    __asm__ volatile("cvt.w.s %0, %1" : "=f"(sum) : "f"(sum));
    __asm__ volatile("mfc1 %0, %1" : "=r"(cvt) : "f"(sum));
    __asm__ volatile("round.w.s $f2, %1\n\tmfc1 %0, $f2" : "=r"(rnd) : "f"(quotient) : "$f2");
    __asm__ volatile("ceil.w.s $f2, %1\n\tmfc1 %0, $f2" : "=r"(ceil_v) : "f"(quotient) : "$f2");
    __asm__ volatile("floor.w.s $f2, %1\n\tmfc1 %0, $f2" : "=r"(floor_v) : "f"(quotient) : "$f2");
    u32 mode_back = get_fcsr() & 3;
    u32 q = bits32(quotient * 1.0000001f);
    set_fcsr(0);
    return (u32)cvt ^ ((u32)rnd << 3) ^ ((u32)ceil_v << 7) ^ ((u32)floor_v << 11) ^ q ^ (mode_back << 30);
}

u64 rounding_double(u32 mode, u32 alo, u32 ahi, u32 b) {
    double x = f64(alo, ahi);
    set_fcsr(mode & 3);
    double r = x * 1.1 + (double)(s32)b / 3.0;
    float narrowed = (float)r;
    s32 w;
    __asm__ volatile("cvt.w.d $f2, %1\n\tmfc1 %0, $f2" : "=r"(w) : "f"(r) : "$f2");
    set_fcsr(0);
    return bits64(r) ^ bits32(narrowed) ^ ((u64)(u32)w << 16);
}

float vectors[64];

/* A 4x4 matrix times vectors, in place: single-precision loads, stores and
   multiply-adds. */
u32 transform(u32 count, u32 m0, u32 m1, u32 m2) {
    float m[16];
    for (int i = 0; i < 16; i++) m[i] = f32(i % 3 == 0 ? m0 : i % 3 == 1 ? m1 : m2) + (float)i;
    count &= 15;
    u32 acc = 0;
    for (u32 v = 0; v < count; v++) {
        float* p = &vectors[(v * 4) & 63];
        float a = p[0], b = p[1], c = p[2], d = p[3];
        for (int r = 0; r < 4; r++) p[r] = m[r * 4] * a + m[r * 4 + 1] * b + m[r * 4 + 2] * c + m[r * 4 + 3] * d;
        acc ^= bits32(p[0]) + bits32(p[3]);
    }
    return acc;
}

/* More floating registers live in a loop than the host keeps beside its
   scratch ones, across truncations whose out-of-range values take the
   conversion routine's path, which keeps the copies in the frame. */
u32 float_pressure(u32 a, u32 b, u32 c, u32 n) {
    float x0 = f32(a), x1 = f32(b), x2 = f32(c);
    float x3 = x0 * x1, x4 = x1 + x2, x5 = x0 - x2, x6 = x0 * 0.5f, x7 = x1 * 1.5f, x8 = x2 + 2.0f;
    float x9 = x0 + x1 + x2, x10 = x3 - x4, x11 = x5 * x6, x12 = x7 + x8, x13 = x9 * 0.25f;
    u32 acc = 0;
    n = (n & 3) + 1;
    for (u32 i = 0; i < n; i++) {
        x0 = x0 * 0.75f + x13;
        x1 = x1 - x12 * 0.5f;
        x2 = x2 + x11;
        x3 = x3 * 0.5f - x10;
        x4 = x4 + x9 * 0.125f;
        acc += (u32)(s32)(x4 * 1e7f);
        x5 = x5 * x8 + 1.0f;
        x6 = x6 - x7;
        x7 = x7 * 0.5f + x0;
        x8 = x8 + x1 * 0.25f;
        acc ^= (u32)(s32)(x8 * 3e6f) << 1;
        x9 = x9 - x2;
        x10 = x10 * 0.5f + x3;
        x11 = x11 + x4 * 0.125f;
        x12 = x12 * 0.75f - x5;
        x13 = x13 + x6 * 0.5f;
    }
    return acc ^ bits32(x0 + x1 + x2 + x3 + x4 + x5 + x6 + x7 + x8 + x9 + x10 + x11 + x12 + x13);
}

/* Singles written into registers whose slots hold other values in their
   upper halves: in the 32-register mode an odd register is the upper half of
   the even one's slot, and a single's result leaves it as it was. The
   assembler takes no odd register for these moves: they are written as words. */
__asm__(
    ".text\n"
    ".set noreorder\n"
    ".globl float_halves\n"
    ".type float_halves, @function\n"
    "float_halves:\n"
    "    mtc1 $4, $f6\n"
    "    mtc1 $5, $f8\n"
    "    .word 0x44862800  # mtc1 $6, $f5\n"
    "    .word 0x44855800  # mtc1 $5, $f11\n"
    "    add.s $f4, $f6, $f8\n"
    "    sub.s $f10, $f8, $f6\n"
    "    mul.s $f4, $f4, $f6\n"
    "    add.s $f10, $f10, $f4\n"
    "    .word 0x44022800  # mfc1 $2, $f5\n"
    "    .word 0x44035800  # mfc1 $3, $f11\n"
    "    mfc1 $7, $f4\n"
    "    mfc1 $8, $f10\n"
    "    xor $2, $2, $3\n"
    "    xor $2, $2, $7\n"
    "    jr $31\n"
    "    xor $2, $2, $8\n"
    ".size float_halves, .-float_halves\n"
    ".set reorder\n");

/* A callee that uses its floating registers as singles alone, while its
   caller keeps a value in the upper half of one of their slots (the odd
   register beside it): the callee leaves that half as it found it. */
__asm__(
    ".text\n"
    ".set noreorder\n"
    ".globl float_low_only\n"
    ".type float_low_only, @function\n"
    "float_low_only:\n"
    "    mtc1 $5, $f6\n"
    "    mtc1 $7, $f8\n"
    "    add.s $f4, $f6, $f8\n"
    "    mul.s $f8, $f8, $f6\n"
    "    mul.s $f10, $f4, $f6\n"
    "    add.s $f4, $f4, $f10\n"
    "    sub.s $f4, $f4, $f8\n"
    "    jr $31\n"
    "    nop\n"
    ".size float_low_only, .-float_low_only\n"
    ".globl float_upper_kept\n"
    ".type float_upper_kept, @function\n"
    "float_upper_kept:\n"
    "    addiu $29, $29, -8\n"
    "    sw $31, 0($29)\n"
    "    .word 0x44862800  # mtc1 $6, $f5\n"
    "    jal float_low_only\n"
    "    mtc1 $4, $f4\n"
    "    .word 0x44022800  # mfc1 $2, $f5\n"
    "    mfc1 $3, $f4\n"
    "    lw $31, 0($29)\n"
    "    jr $31\n"
    "    addiu $29, $29, 8\n"
    ".size float_upper_kept, .-float_upper_kept\n"
    ".set reorder\n");
