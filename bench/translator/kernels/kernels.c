/* Benchmark kernels, built twice: natively for the host and for the VR4300
   (then translated). Each takes a size or seed word and returns a word. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned char u8;

#define BUFFER_BYTES 4096
#define MATRIX 24

/* Shared scratch space: the kernels that use it refill it from their seed before reading it, so
   nothing carries over between calls. The same holds for sort_data. */
static u8 buffer[BUFFER_BYTES];
static u32 crc_table[256];
static s32 ma[MATRIX * MATRIX], mb[MATRIX * MATRIX], mc[MATRIX * MATRIX];
static float fa[MATRIX * MATRIX], fb[MATRIX * MATRIX], fc[MATRIX * MATRIX];
static u32 sort_data[512];

/* Steps a linear congruential generator modulo 2^32 and returns the upper 24 bits. The lowest bits
   are dropped because they repeat quickly; bit 0 merely alternates. From state 0 the first result
   is 3960563. */
static u32 next(u32* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

u32 kernel_crc32(u32 seed) {
    /* Entry 1 doubles as the "table built" mark: it is nonzero once filled, while entry 0 is zero
       even then. Later calls skip the construction. */
    if (crc_table[1] == 0) {
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            crc_table[i] = c;
        }
    }
    u32 state = seed;
    for (u32 i = 0; i < BUFFER_BYTES; ++i) buffer[i] = (u8)next(&state);
    u32 crc = 0xFFFFFFFFu;
    /* crc is not reset between passes, so the result is the CRC-32 of the buffer repeated four
       times, 16384 bytes. */
    for (int pass = 0; pass < 4; ++pass)
        for (u32 i = 0; i < BUFFER_BYTES; ++i) crc = crc_table[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

u32 kernel_int_matrix(u32 seed) {
    u32 state = seed;
    for (int i = 0; i < MATRIX * MATRIX; ++i) {
        /* Values run from -2048 to 2047, so a sum of 24 products stays within 24 * 2048 * 2048 =
           100663296 and cannot overflow s32. */
        ma[i] = (s32)(next(&state) & 0xFFF) - 2048;
        mb[i] = (s32)(next(&state) & 0xFFF) - 2048;
    }
    for (int i = 0; i < MATRIX; ++i)
        for (int j = 0; j < MATRIX; ++j) {
            s32 sum = 0;
            for (int k = 0; k < MATRIX; ++k) sum += ma[i * MATRIX + k] * mb[k * MATRIX + j];
            mc[i * MATRIX + j] = sum;
        }
    u32 h = 0;
    for (int i = 0; i < MATRIX * MATRIX; ++i) h = h * 31 + (u32)mc[i];
    return h;
}

u32 kernel_float_matrix(u32 seed) {
    u32 state = seed;
    for (int i = 0; i < MATRIX * MATRIX; ++i) {
        fa[i] = (float)(s32)(next(&state) & 0xFFFF) / 4096.0f;
        fb[i] = (float)(s32)(next(&state) & 0xFFFF) / 4096.0f - 8.0f;
    }
    for (int i = 0; i < MATRIX; ++i)
        for (int j = 0; j < MATRIX; ++j) {
            float sum = 0.0f;
            /* Float addition rounds at each step, so another order of summing could change the
               returned word. */
            for (int k = 0; k < MATRIX; ++k) sum += fa[i * MATRIX + k] * fb[k * MATRIX + j];
            fc[i * MATRIX + j] = sum;
        }
    float total = 0.0f;
    for (int i = 0; i < MATRIX * MATRIX; ++i) total += fc[i];
    /* The total can be negative, and converting a negative float straight to unsigned is
       undefined; going through s32 is defined, as the total stays below two million in size. */
    return (u32)(s32)total;
}

/* Restores the max-heap below start, given that the subtrees under it are heaps already. end is
   the last valid index, not a count, so the right child is checked against it before being read. */
static void sift_down(u32* a, int start, int end) {
    int root = start;
    while (2 * root + 1 <= end) {
        int child = 2 * root + 1;
        if (child + 1 <= end && a[child] < a[child + 1]) ++child;
        if (a[root] >= a[child]) return;
        u32 t = a[root];
        a[root] = a[child];
        a[child] = t;
        root = child;
    }
}

u32 kernel_sort(u32 seed) {
    u32 state = seed;
    const int n = 512;
    for (int i = 0; i < n; ++i) sort_data[i] = next(&state);
    /* Starts at the last parent, 255, whose left child is 511, and works back so that the subtrees
       are heaps before their parent is sifted. */
    for (int start = n / 2 - 1; start >= 0; --start) sift_down(sort_data, start, n - 1);
    for (int end = n - 1; end > 0; --end) {
        u32 t = sort_data[0];
        sort_data[0] = sort_data[end];
        sort_data[end] = t;
        sift_down(sort_data, 0, end - 1);
    }
    return sort_data[0] ^ sort_data[n / 2] ^ sort_data[n - 1];
}

u32 kernel_string_search(u32 seed) {
    u32 state = seed;
    /* Text and needle both use just the letters a to d, so partial matches are frequent and the
       inner loop runs to varying lengths. */
    for (u32 i = 0; i < BUFFER_BYTES; ++i) buffer[i] = (u8)('a' + next(&state) % 4);
    static const u8 needle[] = "abcdab";
    const u32 m = sizeof needle - 1;
    u32 found = 0;
    for (u32 i = 0; i + m <= BUFFER_BYTES; ++i) {
        u32 j = 0;
        while (j < m && buffer[i + j] == needle[j]) ++j;
        /* Adds positions, not a count, and the scan moves on by one, so overlapping matches count:
           "abcdabcdab" at the start adds 0 and 4. */
        if (j == m) found += i;
    }
    return found;
}

/* A small register machine: byte code with immediates, a loop and a halt. */
enum { OP_LOADI, OP_MULI, OP_ADD, OP_XOR, OP_DEC, OP_JNZ, OP_HALT };

u32 kernel_interpreter(u32 seed) {
    static const u8 program[] = {
        OP_LOADI, 1, 250,  /* r1 = 250 */
        OP_MULI, 0, 3,     /* r0 *= 3 */
        OP_ADD, 0, 1,      /* r0 += r1 */
        OP_XOR, 2, 0,      /* r2 ^= r0 */
        OP_DEC, 1,         /* --r1 */
        OP_JNZ, 1, 3,      /* if (r1) goto 3 */
        OP_HALT};
    /* r0 and r2 carry over from round to round, while r1 is reloaded by the first instruction. A
       round takes 1 + 250 * 5 + 1 = 1252 steps with the halt, so steps ends at 25040. */
    u32 r[4] = {seed, 0, 0, 0};
    u32 steps = 0;
    for (int round = 0; round < 20; ++round) {
        u32 pc = 0;
        for (;;) {
            const u8 op = program[pc];
            ++steps;
            if (op == OP_LOADI) {
                r[program[pc + 1]] = program[pc + 2];
                pc += 3;
            } else if (op == OP_MULI) {
                r[program[pc + 1]] *= program[pc + 2];
                pc += 3;
            } else if (op == OP_ADD) {
                r[program[pc + 1]] += r[program[pc + 2]];
                pc += 3;
            } else if (op == OP_XOR) {
                r[program[pc + 1]] ^= r[program[pc + 2]];
                pc += 3;
            } else if (op == OP_DEC) {
                r[program[pc + 1]] -= 1;
                pc += 2;
            } else if (op == OP_JNZ) {
                /* The jump operand is an absolute byte offset: 3 is the OP_MULI just after the
                   three-byte OP_LOADI. */
                pc = r[program[pc + 1]] != 0 ? program[pc + 2] : pc + 3;
            } else {
                break;
            }
        }
    }
    return r[0] ^ r[2] ^ steps;
}

/* Calls: a sort whose comparator is a function pointer chosen at run time, and
   a recursion that branches twice per call. */
static int compare_ascending(u32 a, u32 b) { return a < b ? -1 : a > b; }
static int compare_descending(u32 a, u32 b) { return b < a ? -1 : b > a; }

static void __attribute__((noinline)) insertion_sort(u32* a, int n, int (*compare)(u32, u32)) {
    for (int i = 1; i < n; ++i) {
        const u32 v = a[i];
        int j = i - 1;
        /* j is tested first so that a[-1] is not read. The strict comparison leaves equal values
           in their order. */
        while (j >= 0 && compare(a[j], v) > 0) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

u32 kernel_indirect_sort(u32 seed) {
    u32 state = seed;
    const int n = 128;
    for (int i = 0; i < n; ++i) sort_data[i] = next(&state);
    /* An odd seed sorts descending, an even one ascending, so the comparator is not known until
       the call. */
    insertion_sort(sort_data, n, (seed & 1) ? compare_descending : compare_ascending);
    return sort_data[0] ^ sort_data[n / 2] ^ sort_data[n - 1];
}

/* The XOR after both calls rules out a plain tail call. fold(2, 1) is fold(1, 4) ^ fold(0, 3) = 5
   ^ 3 = 6. */
static u32 __attribute__((noinline)) fold(u32 n, u32 x) {
    if (n < 2) return x + n;
    return fold(n - 1, x * 3 + 1) ^ fold(n - 2, x + n);
}

/* An even seed starts at depth 16, which makes 3193 calls, and an odd one at 17, which makes 5167. */
u32 kernel_recursion(u32 seed) { return fold(16 + (seed & 1), seed); }
