/* Integer code for the differential tests: arithmetic, shifts, compares,
   multiply and divide, loads and stores of every width, unaligned accesses,
   jump tables, loops, calls and recursion. Every function takes and returns
   words; pointer arguments point into `buffer`. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;
typedef signed char s8;
typedef unsigned long long u64;
typedef long long s64;

u8 buffer[1024] __attribute__((aligned(16)));
u32 counters[16];
const u32 primes[8] = {2, 3, 5, 7, 11, 13, 17, 19};
u32 mix_seed = 0x9E3779B9u;

u32 arith(u32 a, u32 b, u32 c) {
    u32 r = a + b * 3 - c;
    r ^= (a | c) & ~b;
    r += (a >> 3) + (b << 5) + ((s32)c >> 7);
    return r - (~(a | b));
}

u32 shifts(u32 a, u32 n, u32 m) {
    s32 s = (s32)a;
    return (a << (n & 31)) ^ (a >> (m & 31)) ^ (u32)(s >> ((n + m) & 31)) ^ (a << 31) ^ (u32)(s >> 31);
}

u32 compares(u32 a, u32 b, s32 c, s32 d) {
    u32 r = 0;
    r |= (a < b) << 0;
    r |= (c < d) << 1;
    r |= (a <= 100u) << 2;
    r |= (c < -5) << 3;
    r |= (c >= 0) << 4;
    r |= (d > 0) << 5;
    r |= (a == b) << 6;
    r |= (c != d) << 7;
    r |= (a > 0xFFFF0000u) << 8;
    r |= (c <= 0) << 9;
    return r;
}

u32 branches(s32 a, s32 b) {
    u32 r = 1;
    if (a < 0) r *= 3;
    if (a > 0) r += 5;
    if (a <= 0) r ^= 7;
    if (a >= 0) r += 11;
    if (a == b) r <<= 2;
    if (a != b) r += 13;
    if ((u32)a < (u32)b) r += 17;
    return r;
}

u64 multiply(u32 a, u32 b) {
    s64 signed_product = (s64)(s32)a * (s32)b;
    u64 unsigned_product = (u64)a * b;
    return (u64)signed_product ^ (unsigned_product << 1) ^ (u64)(a * b);
}

/* Division with a divisor that may be zero: the C code does not look at the
   result then, but the division itself must not stop the program. */
u32 divide_guarded(s32 a, s32 b) {
    s32 q = a / b;
    u32 uq = (u32)a / (u32)b;
    s32 r = a % b;
    u32 ur = (u32)a % (u32)b;
    if (b == 0) return 0xDEAD;
    if (b == -1) return (u32)-(u32)a;
    return (u32)q ^ (uq << 1) ^ ((u32)r << 2) ^ (ur << 3);
}

/* What a zero divisor and the overflowing quotient leave in lo and hi. The
   processor leaves them unpredictable; the translated forms define them. */
u64 divide_raw(s32 a, s32 b) {
    s32 q = a / b;
    s32 r = a % b;
    return ((u64)(u32)q << 32) | (u32)r;
}
u64 divide_raw_unsigned(u32 a, u32 b) {
    u32 q = a / b;
    u32 r = a % b;
    return ((u64)q << 32) | r;
}

u32 memory_widths(u8* p, u32 v) {
    s8 b = (s8)p[3];
    u8 ub = p[5];
    s16 h = *(s16*)(p + 6);
    u16 uh = *(u16*)(p + 10);
    u32 w = *(u32*)(p + 12);
    p[16] = (u8)v;
    *(u16*)(p + 18) = (u16)(v >> 8);
    *(u32*)(p + 20) = v ^ w;
    p[25] = (u8)b;
    *(s16*)(p + 26) = h;
    return (u32)b + ub + (u32)h + uh + w;
}

struct __attribute__((packed)) Unaligned {
    u8 tag;
    u32 word;
    u16 half;
    u32 other;
};

/* lwl/lwr and swl/swr at every byte offset. */
u32 unaligned(u8* p, u32 offset, u32 v) {
    struct Unaligned* s = (struct Unaligned*)(p + (offset & 7));
    u32 old = s->word + s->other;
    s->word = v;
    s->other = old ^ v;
    s->half = (u16)(old >> 16);
    return old + s->word;
}

u32 copy_unaligned(u8* p, u32 from, u32 to, u32 n) {
    u8* src = p + (from & 63);
    u8* dst = p + 512 + (to & 63);
    n &= 127;
    u32 sum = 0;
    while (n >= 4) {
        u32 w;
        __builtin_memcpy(&w, src, 4);
        __builtin_memcpy(dst, &w, 4);
        sum += w;
        src += 4;
        dst += 4;
        n -= 4;
    }
    while (n--) sum += *dst++ = *src++;
    return sum;
}

u32 jump_table(u32 selector, u32 x) {
    switch (selector & 15) {
    case 0: return x + 1;
    case 1: return x * 3;
    case 2: return x ^ 0x5555;
    case 3: return x >> 2;
    case 4: return x - 77;
    case 5: return ~x;
    case 6: return x << 4;
    case 7: return x | 0x80000000u;
    case 8: return x & 0xFF;
    case 9: return x + primes[x & 7];
    case 11: return 12345;
    default: return selector;
    }
}

u32 gcd(u32 a, u32 b) {
    while (b != 0) {
        u32 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

u32 collatz(u32 n) {
    u32 steps = 0;
    n = (n & 0xFFFF) + 1;
    while (n != 1 && steps < 1000) {
        n = (n & 1) ? 3 * n + 1 : n / 2;
        steps++;
    }
    return steps;
}

static u32 mix(u32 x, u32 y) { return (x * 2654435761u) ^ (y + (x >> 13)) ^ mix_seed; }

u32 calls(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) {
    u32 r = mix(a, b);
    r = mix(r, c) + gcd(d | 1, e | 1);
    counters[a & 15] += r;
    return mix(r, f) + counters[b & 15];
}

u32 checksum(const u8* p, u32 n) {
    u32 s1 = 1, s2 = 0;
    n &= 511;
    for (u32 i = 0; i < n; i++) {
        s1 = (s1 + p[i]) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    return (s2 << 16) | s1;
}

void sort_words(u32* p, u32 n) {
    n = (n & 31) + 1;
    for (u32 i = 1; i < n; i++) {
        u32 v = p[i];
        u32 j = i;
        while (j > 0 && (s32)p[j - 1] > (s32)v) {
            p[j] = p[j - 1];
            j--;
        }
        p[j] = v;
    }
}

u64 wide_arith(u32 alo, u32 ahi, u32 blo, u32 bhi) {
    s64 a = (s64)(((u64)ahi << 32) | alo);
    s64 b = (s64)(((u64)bhi << 32) | blo);
    u64 r = (u64)(a + b) ^ (u64)(a - b);
    r ^= (u64)a << 13;
    r ^= (u64)(b >> 7);
    r ^= (u64)a >> 40;
    r += (a < b) + ((u64)a < (u64)b) * 2;
    return r;
}

u32 string_length(const u8* p, u32 limit) {
    u32 n = 0;
    limit &= 255;
    while (n < limit && p[n] != 0) n++;
    return n;
}

/* Written out by hand, so that the shapes stay whatever the compiler does: a
   register read on one path and written first on the other, registers a
   callee changes read after the call on one path only, delay slots that run
   before their branch, one of them also a branch target, and a set-on-compare
   whose branch has a slot. */
__asm__(
    ".text\n"
    ".set noreorder\n"
    ".globl paths_helper\n"
    ".type paths_helper, @function\n"
    "paths_helper:\n"
    "    addiu $9, $4, 11\n"
    "    jr $31\n"
    "    addu $10, $9, $9\n"
    ".size paths_helper, .-paths_helper\n"
    ".globl paths_and_slots\n"
    ".type paths_and_slots, @function\n"
    "paths_and_slots:\n"
    "    addiu $29, $29, -8\n"
    "    sw $31, 0($29)\n"
    "    addu $3, $7, $0\n"
    "    addu $8, $5, $6\n"
    "    addu $9, $6, $7\n"
    "    andi $10, $4, 1\n"
    "    beq $10, $0, 2f\n"
    "    addu $11, $5, $7\n"
    "    addu $2, $8, $11\n"
    "    jal paths_helper\n"
    "    addu $2, $2, $8\n"
    "    addu $2, $2, $9\n"
    "    b 3f\n"
    "    sll $2, $2, 1\n"
    "2:  addiu $8, $0, 5\n"
    "    addu $2, $8, $11\n"
    "    sltu $12, $2, $9\n"
    "    bne $12, $0, 4f\n"
    "    addiu $9, $9, 3\n"
    "    addu $2, $2, $9\n"
    "4:  andi $13, $4, 2\n"
    "    bne $13, $0, 5f\n"
    "    nop\n"
    "    bne $2, $9, 6f\n"
    "5:  addiu $3, $3, 7\n"
    "    addu $2, $2, $3\n"
    "6:  addu $2, $2, $8\n"
    "    subu $3, $3, $2\n"
    "3:  lw $31, 0($29)\n"
    "    jr $31\n"
    "    addiu $29, $29, 8\n"
    ".size paths_and_slots, .-paths_and_slots\n"
    ".set reorder\n");

/* Branches over one register operation, which live code may turn into a
   conditional move: after a slot the operation reads, over an operation that
   changes the compared register, on a set-on-compare's result, over 64-bit
   operations of 32-bit sums, and the bit loop of a checksum; then indices
   scaled just before the add that overwrites them. The arguments' bits
   decide each way. */
__asm__(
    ".text\n"
    ".set noreorder\n"
    ".globl selects\n"
    ".type selects, @function\n"
    "selects:\n"
    "    move $2, $4\n"
    "    andi $12, $5, 1\n"
    "    beq $12, $0, 1f\n"
    "    addu $8, $5, $6\n"
    "    xor $2, $2, $8\n"
    "1:  andi $9, $6, 2\n"
    "    bne $9, $0, 2f\n"
    "    nop\n"
    "    nor $9, $9, $5\n"
    "2:  slt $10, $4, $5\n"
    "    bnez $10, 3f\n"
    "    addiu $3, $7, 9\n"
    "    subu $3, $3, $6\n"
    "3:  addu $11, $4, $5\n"
    "    andi $13, $7, 4\n"
    "    beqz $13, 4f\n"
    "    addu $14, $6, $7\n"
    "    or $11, $11, $14\n"
    "4:  andi $13, $7, 8\n"
    "    bnez $13, 5f\n"
    "    nop\n"
    "    and $11, $11, $9\n"
    "5:  sltu $13, $6, $4\n"
    "    beqz $13, 6f\n"
    "    nop\n"
    "    xor $14, $14, $11\n"
    "6:  move $15, $7\n"
    "    li $24, 8\n"
    "7:  andi $25, $15, 1\n"
    "    addiu $24, $24, -1\n"
    "    beqz $25, 8f\n"
    "    srl $15, $15, 1\n"
    "    xor $15, $15, $6\n"
    "8:  bnez $24, 7b\n"
    "    nop\n"
    "    sll $12, $4, 2\n"
    "    addu $12, $5, $12\n"
    "    sll $13, $6, 3\n"
    "    addu $13, $13, $7\n"
    "    sll $25, $4, 1\n"
    "    addu $25, $4, $25\n"
    "    sll $8, $8, 1\n"
    "    addu $8, $8, $8\n"
    "    addu $2, $2, $9\n"
    "    addu $2, $2, $11\n"
    "    addu $2, $2, $14\n"
    "    addu $2, $2, $15\n"
    "    addu $3, $3, $12\n"
    "    addu $3, $3, $13\n"
    "    addu $3, $3, $25\n"
    "    jr $31\n"
    "    addu $3, $3, $8\n"
    ".size selects, .-selects\n"
    ".set reorder\n");

/* The same with few enough registers that each has a host register: 64-bit
   operations on 32-bit sums, one that changes the compared register. */
__asm__(
    ".text\n"
    ".set noreorder\n"
    ".globl selects_pinned\n"
    ".type selects_pinned, @function\n"
    "selects_pinned:\n"
    "    move $2, $7\n"
    "    addu $8, $4, $5\n"
    "    andi $9, $6, 1\n"
    "    beqz $9, 1f\n"
    "    nop\n"
    "    or $8, $8, $7\n"
    "1:  andi $9, $6, 2\n"
    "    bnez $9, 2f\n"
    "    nop\n"
    "    nor $8, $8, $5\n"
    "2:  andi $9, $6, 4\n"
    "    beqz $9, 3f\n"
    "    addu $3, $4, $7\n"
    "    and $3, $3, $8\n"
    "3:  sltu $9, $5, $4\n"
    "    bnez $9, 4f\n"
    "    nop\n"
    "    addu $2, $3, $8\n"
    "4:  andi $9, $6, 8\n"
    "    bnez $9, 5f\n"
    "    nop\n"
    "    xor $9, $9, $8\n"
    "5:  addu $2, $2, $9\n"
    "    addu $2, $2, $8\n"
    "    jr $31\n"
    "    addu $3, $3, $2\n"
    ".size selects_pinned, .-selects_pinned\n"
    ".set reorder\n");

/* More live registers than the host has for them, and multiplications and
   divisions among them: hi and lo lose their host registers to the general
   registers and live in the frame. The loop runs four times; the divisors
   cannot be zero. hilo_divide_raw starts by reading hi and lo, which start at
   zero in both translated forms, and divides by its second argument as it
   comes, zero and the overflowing quotient included. */
__asm__(
    ".text\n"
    ".set noreorder\n"
    ".globl hilo_pressure\n"
    ".type hilo_pressure, @function\n"
    "hilo_pressure:\n"
    "    addu $8, $4, $0\n"
    "    addu $9, $5, $6\n"
    "    xor $10, $6, $7\n"
    "    subu $11, $7, $4\n"
    "    addiu $12, $4, 77\n"
    "    addiu $13, $5, -5\n"
    "    sll $14, $6, 3\n"
    "    srl $15, $7, 2\n"
    "    or $24, $4, $5\n"
    "    and $25, $6, $7\n"
    "    addiu $3, $0, 4\n"
    "1:\n"
    "    addu $8, $8, $10\n"
    "    xor $9, $9, $11\n"
    "    addu $10, $10, $12\n"
    "    xor $11, $11, $13\n"
    "    addu $12, $12, $14\n"
    "    xor $13, $13, $15\n"
    "    addu $14, $14, $24\n"
    "    xor $15, $15, $25\n"
    "    addu $24, $24, $8\n"
    "    xor $25, $25, $9\n"
    "    mult $8, $9\n"
    "    mflo $2\n"
    "    xor $8, $8, $11\n"
    "    addu $9, $9, $12\n"
    "    xor $10, $10, $13\n"
    "    addu $11, $11, $14\n"
    "    xor $12, $12, $15\n"
    "    addu $13, $13, $24\n"
    "    xor $14, $14, $25\n"
    "    addu $15, $15, $8\n"
    "    xor $24, $24, $9\n"
    "    addu $25, $25, $10\n"
    "    addu $24, $24, $2\n"
    "    multu $9, $10\n"
    "    mfhi $2\n"
    "    xor $25, $25, $2\n"
    "    addu $8, $8, $12\n"
    "    xor $9, $9, $13\n"
    "    addu $10, $10, $14\n"
    "    xor $11, $11, $15\n"
    "    addu $12, $12, $24\n"
    "    xor $13, $13, $25\n"
    "    addu $14, $14, $8\n"
    "    xor $15, $15, $9\n"
    "    addu $24, $24, $10\n"
    "    xor $25, $25, $11\n"
    "    ori $2, $11, 1\n"
    "    div $0, $12, $2\n"
    "    mflo $2\n"
    "    addu $13, $13, $2\n"
    "    mfhi $2\n"
    "    xor $14, $14, $2\n"
    "    divu $0, $15, $2\n"
    "    mflo $2\n"
    "    xor $15, $15, $2\n"
    "    mtlo $8\n"
    "    mthi $9\n"
    "    xor $8, $8, $13\n"
    "    addu $9, $9, $14\n"
    "    xor $10, $10, $15\n"
    "    addu $11, $11, $24\n"
    "    xor $12, $12, $25\n"
    "    addu $13, $13, $8\n"
    "    xor $14, $14, $9\n"
    "    addu $15, $15, $10\n"
    "    xor $24, $24, $11\n"
    "    addu $25, $25, $12\n"
    "    addiu $3, $3, -1\n"
    "    bne $3, $0, 1b\n"
    "    nop\n"
    "    mfhi $4\n"
    "    mflo $5\n"
    "    xor $2, $8, $9\n"
    "    xor $2, $2, $10\n"
    "    addu $2, $2, $11\n"
    "    xor $2, $2, $12\n"
    "    addu $2, $2, $13\n"
    "    xor $2, $2, $14\n"
    "    addu $2, $2, $15\n"
    "    xor $2, $2, $24\n"
    "    addu $2, $2, $25\n"
    "    xor $2, $2, $4\n"
    "    jr $31\n"
    "    addu $3, $5, $2\n"
    ".size hilo_pressure, .-hilo_pressure\n"
    ".globl hilo_divide_raw\n"
    ".type hilo_divide_raw, @function\n"
    "hilo_divide_raw:\n"
    "    mfhi $6\n"
    "    mflo $7\n"
    "    addu $8, $4, $0\n"
    "    addu $9, $5, $6\n"
    "    xor $10, $6, $7\n"
    "    subu $11, $7, $4\n"
    "    addiu $12, $4, 77\n"
    "    addiu $13, $5, -5\n"
    "    sll $14, $6, 3\n"
    "    srl $15, $7, 2\n"
    "    or $24, $4, $5\n"
    "    and $25, $6, $7\n"
    "    addiu $3, $0, 2\n"
    "1:\n"
    "    addu $8, $8, $10\n"
    "    xor $9, $9, $11\n"
    "    addu $10, $10, $12\n"
    "    xor $11, $11, $13\n"
    "    addu $12, $12, $14\n"
    "    xor $13, $13, $15\n"
    "    addu $14, $14, $24\n"
    "    xor $15, $15, $25\n"
    "    addu $24, $24, $8\n"
    "    xor $25, $25, $9\n"
    "    mult $8, $9\n"
    "    mflo $2\n"
    "    xor $8, $8, $11\n"
    "    addu $9, $9, $12\n"
    "    xor $10, $10, $13\n"
    "    addu $11, $11, $14\n"
    "    xor $12, $12, $15\n"
    "    addu $13, $13, $24\n"
    "    xor $14, $14, $25\n"
    "    addu $15, $15, $8\n"
    "    xor $24, $24, $9\n"
    "    addu $25, $25, $10\n"
    "    addu $24, $24, $2\n"
    "    multu $9, $10\n"
    "    mfhi $2\n"
    "    xor $25, $25, $2\n"
    "    addu $8, $8, $12\n"
    "    xor $9, $9, $13\n"
    "    addu $10, $10, $14\n"
    "    xor $11, $11, $15\n"
    "    addu $12, $12, $24\n"
    "    xor $13, $13, $25\n"
    "    addu $14, $14, $8\n"
    "    xor $15, $15, $9\n"
    "    addu $24, $24, $10\n"
    "    xor $25, $25, $11\n"
    "    ori $2, $11, 1\n"
    "    div $0, $12, $2\n"
    "    mflo $2\n"
    "    addu $13, $13, $2\n"
    "    mfhi $2\n"
    "    xor $14, $14, $2\n"
    "    divu $0, $15, $2\n"
    "    mflo $2\n"
    "    xor $15, $15, $2\n"
    "    mtlo $8\n"
    "    mthi $9\n"
    "    xor $8, $8, $13\n"
    "    addu $9, $9, $14\n"
    "    xor $10, $10, $15\n"
    "    addu $11, $11, $24\n"
    "    xor $12, $12, $25\n"
    "    addu $13, $13, $8\n"
    "    xor $14, $14, $9\n"
    "    addu $15, $15, $10\n"
    "    xor $24, $24, $11\n"
    "    addu $25, $25, $12\n"
    "    div $0, $4, $5\n"
    "    mfhi $6\n"
    "    divu $0, $5, $4\n"
    "    mflo $7\n"
    "    addiu $3, $3, -1\n"
    "    bne $3, $0, 1b\n"
    "    nop\n"
    "    div $0, $4, $5\n"
    "    mfhi $4\n"
    "    mflo $5\n"
    "    xor $2, $8, $9\n"
    "    xor $2, $2, $10\n"
    "    addu $2, $2, $11\n"
    "    xor $2, $2, $12\n"
    "    addu $2, $2, $13\n"
    "    xor $2, $2, $14\n"
    "    addu $2, $2, $15\n"
    "    xor $2, $2, $24\n"
    "    addu $2, $2, $25\n"
    "    xor $2, $2, $4\n"
    "    jr $31\n"
    "    addu $3, $5, $2\n"
    ".size hilo_divide_raw, .-hilo_divide_raw\n"
    ".set reorder\n");
