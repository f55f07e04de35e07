// 64-bit integer code: compiled for 64-bit registers, it uses the doubleword
// loads, stores, shifts and arithmetic.
typedef unsigned long long u64;
typedef long long s64;

u64 add64(u64 a, u64 b) { return a + b; }
s64 sub64(s64 a, s64 b) { return a - b; }
u64 shift_left(u64 v, int n) { return v << n; }
u64 shift_right(u64 v, int n) { return v >> n; }
s64 shift_arith(s64 v, int n) { return v >> n; }
// MIPS encodes doubleword shift counts of 32 and up as separate instructions, so 40 and 36 take
// another form than 3.
u64 shift_const(u64 v) { return (v << 40) | (v >> 36) | (v << 3); }
s64 shift_const_arith(s64 v) { return (v >> 40) + (v >> 5); }
u64 mul64(u64 a, u64 b) { return a * b; }
s64 smul64(s64 a, s64 b) { return a * b; }
// Element i + 1 must exist as well as element i, since the result is stored there and read back.
u64 load_store(u64* p, int i) {
    p[i + 1] = p[i] ^ 0x123456789ABCDEF0ull;
    return p[i + 1];
}
// The bits of -1 compared with 1 give 1 here and 0 in less64u.
int less64(s64 a, s64 b) { return a < b; }
int less64u(u64 a, u64 b) { return a < b; }
// Keeps bits 0 to 15 and 32 to 47.
u64 mask(u64 v) { return v & 0xFFFF0000FFFFull; }
s64 extend(int v) { return v; }
u64 unaligned(const unsigned char* p) {
    u64 v;
    __builtin_memcpy(&v, p, 8);
    return v;
}
