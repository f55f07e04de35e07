/* 64-bit code (compiled for 64-bit registers): doubleword arithmetic, shifts,
   multiply and divide, doubleword and unaligned doubleword accesses. unicorn
   cannot run it, so its translated forms are compared with each other and with
   this same file built for the host. */
typedef unsigned long long u64;
typedef long long s64;
typedef unsigned int u32;
typedef unsigned char u8;

u8 wide_buffer[512] __attribute__((aligned(16)));

u64 wide_ops(u64 a, u64 b, u64 n) {
    u64 r = a + b;
    r ^= a - (b << 3);
    r += (a << (n & 63)) ^ (b >> ((n >> 6) & 63)) ^ (u64)((s64)a >> (n & 63));
    r ^= a << 40;
    r += (u64)((s64)b >> 35) + (b >> 33);
    r |= (a < b) | (((s64)a < (s64)b) << 1);
    return r;
}

u64 wide_seed = 0x5DEECE66Dull;

u64 wide_multiply(u64 a, u64 b) { return a * b + (a >> 32) * (b & 0xFFFFFFFFu) + wide_seed; }

u64 wide_divide(s64 a, s64 b) {
    volatile s64 vb = b;
    volatile u64 ub = (u64)b;
    s64 q = a / vb;
    s64 r = a % vb;
    u64 uq = (u64)a / ub;
    u64 ur = (u64)a % ub;
    return (u64)q ^ ((u64)r << 1) ^ (uq << 2) ^ (ur << 3);
}

/* Memory holds doublewords high byte first, as the console's does; a
   little-endian host build swaps its accesses to leave the same bytes. */
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define GUEST64(x) __builtin_bswap64(x)
#else
#define GUEST64(x) (x)
#endif

struct __attribute__((packed)) WideUnaligned {
    u8 tag;
    u64 value;
    u64 other;
};

u64 wide_memory(u8* p, u64 offset, u64 v) {
    struct WideUnaligned* s = (struct WideUnaligned*)(p + (offset & 15));
    u64 old = GUEST64(s->value) ^ GUEST64(s->other);
    s->value = GUEST64(v);
    s->other = GUEST64(old + v);
    u64* aligned = (u64*)(p + 256 + ((offset >> 4) & 7) * 8);
    u64 w = GUEST64(*aligned);
    *aligned = GUEST64(w ^ v);
    return old + w;
}

u64 wide_switch(u64 selector, u64 x) {
    switch (selector & 7) {
    case 0: return x * 5;
    case 1: return x >> 17;
    case 2: return x ^ 0x123456789ABCDEFull;
    case 3: return ~x;
    case 4: return x + 0x100000000ull;
    case 5: return (u64)((s64)x >> 60);
    default: return selector;
    }
}
