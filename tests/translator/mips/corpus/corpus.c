/* Each function takes word arguments (and reads and writes corpus_buffer) so
   that the same call can be made on the CPU and on the translated code. */
#include "corpus.h"

u8 corpus_buffer[CORPUS_BUFFER_SIZE] __attribute__((aligned(16)));
u32 corpus_counter = 7;
static const u16 corpus_weights[8] = {3, 1, 4, 1, 5, 9, 2, 6};

/* 64-bit helpers gcc calls under -mabi=32 (the cross libgcc cannot be linked). */
u64 __udivmoddi4(u64 n, u64 d, u64* rem) {
    u64 q = 0, r = 0;
    for (int i = 63; i >= 0; --i) {
        r = (r << 1) | ((n >> i) & 1);
        if (r >= d) {
            r -= d;
            q |= 1ull << i;
        }
    }
    if (rem) *rem = r;
    return q;
}
u64 __udivdi3(u64 n, u64 d) { return __udivmoddi4(n, d, 0); }
u64 __umoddi3(u64 n, u64 d) {
    u64 r;
    __udivmoddi4(n, d, &r);
    return r;
}
s64 __divdi3(s64 n, s64 d) {
    u64 q = __udivdi3(n < 0 ? -(u64)n : (u64)n, d < 0 ? -(u64)d : (u64)d);
    return (n < 0) != (d < 0) ? -(s64)q : (s64)q;
}
s64 __moddi3(s64 n, s64 d) {
    u64 r = __umoddi3(n < 0 ? -(u64)n : (u64)n, d < 0 ? -(u64)d : (u64)d);
    return n < 0 ? -(s64)r : (s64)r;
}
u64 __ashldi3(u64 v, int s) {
    u32 hi = (u32)(v >> 32), lo = (u32)v;
    if (s & 32) return (u64)(lo << (s & 31)) << 32;
    if (s == 0) return v;
    return ((u64)((hi << s) | (lo >> (32 - s))) << 32) | (u32)(lo << s);
}
u64 __lshrdi3(u64 v, int s) {
    u32 hi = (u32)(v >> 32), lo = (u32)v;
    if (s & 32) return hi >> (s & 31);
    if (s == 0) return v;
    return ((u64)(hi >> s) << 32) | ((lo >> s) | (hi << (32 - s)));
}
s64 __ashrdi3(s64 v, int s) {
    s32 hi = (s32)(v >> 32);
    u32 lo = (u32)v;
    if (s & 32) return (s64)(hi >> (s & 31));
    if (s == 0) return v;
    return (s64)(((u64)(u32)(hi >> s) << 32) | ((lo >> s) | ((u32)hi << (32 - s))));
}

u32 arith32(u32 a, u32 b, u32 c) {
    s32 sa = (s32)a, sb = (s32)b;
    u32 r = a + b * 3u - (c ^ 0x5A5A5A5Au);
    r ^= (a << (c & 31)) | (b >> (a & 31));
    r += (u32)(sa >> (b & 31));
    r += (sa < sb) + (a < b) * 2u + (sa <= -5) * 4u + (b > 1000u) * 8u;
    r ^= ~(a | c) & (b | 0x0F0F0000u);
    r += (u32)((s64)sa * sb >> 32) + (u32)((u64)a * b);
    if (b != 0) r += a / b + a % b;
    if (sb != 0 && !(sa == (s32)0x80000000 && sb == -1)) r ^= (u32)(sa / sb) + (u32)(sa % sb);
    r += (u32)(s16)a + (u32)(u8)b + (u32)(s8)c;
    return r;
}

u64 arith64(u32 a, u32 b, u32 c, u32 d) {
    s64 x = (s64)(((u64)a << 32) | b), y = (s64)(((u64)c << 32) | d);
    u64 ux = (u64)x, uy = (u64)y;
    u64 r = ux + uy * 5u - (ux ^ 0x123456789ABCDEFull);
    r ^= ux << (d & 63);
    r += uy >> (a & 63);
    r += (u64)(x >> (c & 63));
    r += (x < y) + (ux < uy) * 2u + (x == y) * 4u;
    r ^= ux * uy;
    /* The divisions run a 64-step helper: on about a quarter of the inputs. */
    if ((c & 3) == 0 && uy != 0) r += ux / uy;
    if ((d & 3) == 0 && y != 0 && !(x == (s64)0x8000000000000000ull && y == -1)) r ^= (u64)(x % y);
    r += (u64)(s64)(s32)a * (u64)(s64)(s32)c;
    return r;
}

/* Every load and store width, aligned and not. */
struct __attribute__((packed)) unaligned32 { u32 v; };
struct __attribute__((packed)) unaligned64 { u64 v; };

u32 memory_widths(u32 offset, u32 value, u32 selector) {
    u8* p = corpus_buffer + (offset & 0x7F);
    u32 r = 0;
    r += (u32)(s8)p[1] + p[2];
    r += (u32)*(s16*)(corpus_buffer + (offset & 0x7E)) + *(u16*)(corpus_buffer + ((offset + 2) & 0x7E));
    r ^= *(u32*)(corpus_buffer + (offset & 0x7C));
    r += ((struct unaligned32*)(p + 3))->v;
    r += (u32)(((struct unaligned64*)(p + 5))->v >> (selector & 31));
    p[9] = (u8)value;
    *(u16*)(corpus_buffer + ((offset + 12) & 0x7E)) = (u16)(value >> 8);
    *(u32*)(corpus_buffer + ((offset + 16) & 0x7C)) = value ^ r;
    ((struct unaligned32*)(p + 21))->v = value + selector;
    ((struct unaligned64*)(p + 27))->v = ((u64)value << 32) | r;
    *(u64*)(corpus_buffer + ((offset + 40) & 0x78)) = (u64)r * value;
    return r;
}

/* Loops with early exits: likely branches under -mbranch-likely. */
u32 branches(u32 a, u32 b) {
    u32 r = 0;
    for (u32 i = 0; i < (a & 31); ++i) {
        if ((b >> i) & 1) r += i * 3;
        else if (r > 40) r -= 7;
        else r ^= i;
        if (r == 99) break;
    }
    while (b > 3 && r < 1000) {
        b >>= 1;
        r += b & 5;
    }
    return r;
}

u32 switch_dense(u32 x, u32 y) {
    switch (x % 12) {
    case 0: return y + 1;
    case 1: return y * 7;
    case 2: return y ^ 0xFF;
    case 3: return y >> 3;
    case 4: return y - 100;
    case 5: return ~y;
    case 6: return y << 2;
    case 7: return y | 0x8000;
    case 8: return y & 0x0FF0;
    case 9: return y + x;
    case 10: return y * y;
    default: return 12345;
    }
}

u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
u32 recursion(u32 n) { return fib(n % 10); }

static u32 op_add(u32 a, u32 b) { return a + b; }
static u32 op_mul(u32 a, u32 b) { return a * b; }
static u32 op_xor(u32 a, u32 b) { return a ^ b; }
static u32 op_count(u32 a, u32 b) { return corpus_counter += a - b; }
u32 (*const corpus_ops[4])(u32, u32) = {op_add, op_mul, op_xor, op_count};
u32 (*volatile corpus_selected)(u32, u32) = op_add;

u32 function_pointers(u32 selector, u32 a, u32 b) {
    u32 r = corpus_ops[selector & 3](a, b);
    corpus_selected = corpus_ops[(selector >> 2) & 3];
    return r + corpus_selected(b, a);
}

/* A value in a range where float results stay finite and exact compares mean something. */
static float to_float(u32 bits) { return (float)(s32)bits / 65536.0f; }
static double to_double(u32 hi, u32 lo) { return (double)(s32)hi * 1024.0 + (double)lo / 4194304.0; }

u32 float_ops(u32 a, u32 b, u32 c) {
    float x = to_float(a), y = to_float(b), z = to_float(c);
    float s = x + y * z - (x - z) / (y == 0.0f ? 1.0f : y);
    float m = x * x + (y < z ? y : z);
    if (s > m) s = -s;
    if (x != y && !(x >= z)) m = m * 0.5f;
    float q = __builtin_sqrtf(m < 0.0f ? -m : m);
    float ab = __builtin_fabsf(s);
    s32 t = (s32)(q * 16.0f);
    u32 r = (u32)t + (u32)(s32)ab;
    union { float f; u32 u; } bits;
    bits.f = s + q;
    return r ^ bits.u ^ (u32)(x <= y) ^ ((u32)(z == x) << 1);
}

u64 double_ops(u32 a, u32 b, u32 c, u32 d) {
    double x = to_double(a, b), y = to_double(c, d);
    double s = x * y - x / (y == 0.0 ? 3.0 : y) + __builtin_sqrt(x < 0 ? -x : x);
    float f = (float)s;
    double back = (double)f;
    s32 whole = (s32)(s / 3.0);
    s32 part = (s32)(y / 1024.0);
    union { double d; u64 u; } bits;
    bits.d = s + back;
    return bits.u ^ (u64)(s64)whole ^ ((u64)(u32)part << 7) ^ (u64)(x < y) ^ ((u64)(x == back) << 1) ^
           (u64)(s64)(s32)(double)(s32)a;
}

u32 conversions(u32 a, u32 b) {
    float f = to_float(a);
    double d = to_double(b, a);
    u32 r = (u32)(s32)f + (u32)(s32)(d / 65536.0);
    r += (u32)(f > 100.0f) + (u32)(f < (float)d);
    r ^= (u32)(s32)(float)(s32)b + (u32)(s32)(double)(s32)(b >> 3);
    r += (u32)(s32)(d / 4096.0);
    r += (u32)(u8)(s32)f;
    return r;
}

/* Loops over arrays: a sum with weights, a selection sort and a search. */
u32 arrays(u32 count, u32 seed) {
    u32* words = (u32*)corpus_buffer;
    u32 n = (count & 7) + 2;
    for (u32 i = 0; i < n; ++i) words[i] ^= seed * (i + 1);
    for (u32 i = 0; i + 1 < n; ++i) {
        u32 best = i;
        for (u32 j = i + 1; j < n; ++j)
            if ((s32)words[j] < (s32)words[best]) best = j;
        u32 t = words[i];
        words[i] = words[best];
        words[best] = t;
    }
    u32 sum = 0;
    for (u32 i = 0; i < n; ++i) sum += words[i] * corpus_weights[i & 7];
    s16* halves = (s16*)(corpus_buffer + 128);
    for (u32 i = 0; i < 32; ++i) halves[i] = (s16)(halves[i] + (s16)sum);
    return sum;
}

u32 strings(u32 start, u32 needle) {
    const u8* s = corpus_buffer + (start & 63);
    u32 len = 0;
    while (len < 32 && s[len] != (u8)needle) ++len;
    u32 hash = 5381;
    for (u32 i = 0; i < len; ++i) hash = hash * 33 + s[i];
    u8* out = corpus_buffer + 192;
    for (u32 i = 0; i < 32; ++i) out[i] = s[(i * 7) & 31] ^ (u8)hash;
    return hash + len;
}

/* The native stand-in and the calls that reach it. */
u32 corpus_native(u32 x);
u32 calls_native(u32 x, u32 y) { return corpus_native(x) + corpus_native(y ^ x); }

/* Calls into the middle of a function (a secondary entry) and the divide edge cases. */
u32 corpus_call_inner(u32 x);
u64 corpus_div_edges(u32 a, u32 b);
u32 calls_inner(u32 x) { return corpus_call_inner(x) * 3; }

/* Registers that wrap at 32 bits inside loops: an index whose scaled value
   wraps below the array it indexes and climbs back past its base, and a
   counter that crosses 0x7FFFFFFF or 0xFFFFFFFF while it addresses bytes. A
   translation that let such a register run on in 64 bits would reach other
   memory or end the loop at the wrong count. */
u32 corpus_wrapping_loops(u32 a, u32 b) {
    u32* words = (u32*)(corpus_buffer + 128);
    u32 sum = 0;
    /* start * 4 is 0xFFFFFFE0 and up: words[start] lies 32 bytes below words. */
    u32 start = 0x3FFFFFF8u + (a & 3);
    for (u32 i = start; i != start + 12; ++i) {
        words[i] += b ^ i;
        sum += words[i] * 3;
    }
    /* Counting down through zero: the scaled index wraps the other way. */
    for (u32 i = 3; i != 0xFFFFFFF9u; --i) sum ^= words[i] + (sum << 1);
    u32 k0 = (b & 0x80000000u) | 0x7FFFFFF9u;
    for (u32 k = k0; k != k0 + 14; ++k) {
        sum = sum * 31 + k;
        corpus_buffer[192 + (k & 15)] ^= (u8)(k >> 24) ^ (u8)k;
    }
    return sum;
}
