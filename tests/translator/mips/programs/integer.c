// Integer code of the kinds a game has: loops, calls, shifts, bit fields,
// signed and unsigned division, byte and halfword memory traffic.
typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef signed char s8;

struct Actor {
    s32 x, y;
    u16 flags;
    s8 health;
    unsigned char kind;
};

static struct Actor actors[16];
static u32 rng_state = 12345;

u32 next_random(void) {
    rng_state = rng_state * 1103515245u + 12345u;
    // The state wraps modulo 2^32; bits 16 to 30 are returned, which gives 0 to 32767.
    return (rng_state >> 16) & 0x7FFF;
}

// Division truncates toward zero, so -7 and 2 give -3 + -1 = -4.
s32 divide_signed(s32 a, s32 b) { return b == 0 ? 0 : a / b + a % b; }
u32 divide_unsigned(u32 a, u32 b) { return b == 0 ? 0 : a / b + a % b; }
// The cast widens a before the multiplication; 0x10000 times 0x10000 then gives 1 instead of
// losing the upper half.
s32 multiply_high(s32 a, s32 b) { return (s32)(((long long)a * b) >> 32); }

// Masking both counts keeps them in 0 to 31, so n = 0 gives v | v, not a shift by 32.
u32 rotate(u32 v, u32 n) { return (v << (n & 31)) | (v >> ((32 - n) & 31)); }
s32 arithmetic_shift(s32 v, s32 n) { return v >> n; }

void spawn_all(void) {
    for (s32 i = 0; i < 16; i++) {
        actors[i].x = (s32)next_random() - 0x4000;
        actors[i].y = (s32)(next_random() << 3);
        // Bit 0x0100 ends up set for odd i, the bit that count_alive tests.
        actors[i].flags = (u16)(i * 0x1111);
        actors[i].health = (s8)(i - 8);
        actors[i].kind = (unsigned char)(next_random() & 7);
    }
}

s32 count_alive(void) {
    s32 n = 0;
    for (s32 i = 0; i < 16; i++) {
        // After spawn_all, health is positive for i = 9 to 15 and the flag is clear for even i,
        // which leaves 10, 12 and 14: a count of 3.
        if (actors[i].health > 0 && (actors[i].flags & 0x0100) == 0) n++;
    }
    return n;
}

u32 checksum(const unsigned char* data, u32 size) {
    u32 sum = 0;
    // Each step is sum * 33 + byte, modulo 2^32: "ab" gives 97 * 33 + 98 = 3299.
    for (u32 i = 0; i < size; i++) sum = (sum << 5) + sum + data[i];
    return sum;
}

void copy_unaligned(unsigned char* dst, const unsigned char* src, u32 size) {
    while (size >= 4) {
        u32 v;
        // Going through memcpy makes the word access valid at any alignment of either pointer.
        __builtin_memcpy(&v, src, 4);
        __builtin_memcpy(dst, &v, 4);
        dst += 4;
        src += 4;
        size -= 4;
    }
    while (size--) *dst++ = *src++;
}

s32 clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Depths 0, 1, 2 and 3 give 1, 2, 3 and 5; the number of calls grows as fast.
s32 recurse(s32 depth) { return depth <= 0 ? 1 : recurse(depth - 1) + recurse(depth - 2); }
