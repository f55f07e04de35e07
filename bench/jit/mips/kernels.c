/* Kernels whose translated forms are timed side by side: float and double
   arithmetic, integer loops with divisions by constants, memory copies at
   every width, a sort, a bytecode interpreter (a jump table), recursion,
   64-bit integers on 32-bit registers (doubleword shifts, multiplies and a
   division done by halves) and a hash of rotates and adds. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef unsigned char u8;
typedef unsigned long long u64;

float points[1024];
u8 bytes[4096] __attribute__((aligned(16)));
u8 copy_target[4096] __attribute__((aligned(16)));
u32 words[256];

static u32 lcg(u32* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state;
}

u32 matrix_kernel(u32 rounds) {
    const float m[16] = {0.9f, 0.1f, 0.0f, 1.0f, -0.1f, 0.9f, 0.0f, 2.0f,
                         0.0f, 0.0f, 1.0f, 3.0f, 0.0f,  0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 1024; i++) points[i] = (float)(i & 63) * 0.25f;
    for (u32 r = 0; r < rounds; r++) {
        for (int v = 0; v < 1024; v += 4) {
            float x = points[v], y = points[v + 1], z = points[v + 2], w = points[v + 3];
            points[v] = m[0] * x + m[1] * y + m[2] * z + m[3] * w;
            points[v + 1] = m[4] * x + m[5] * y + m[6] * z + m[7] * w;
            points[v + 2] = m[8] * x + m[9] * y + m[10] * z + m[11] * w;
            points[v + 3] = m[12] * x + m[13] * y + m[14] * z + m[15] * w;
        }
    }
    return (u32)(s32)(points[5] * 100.0f);
}

u32 mandelbrot_kernel(u32 size) {
    u32 inside = 0;
    size &= 63;
    for (u32 py = 0; py < size; py++) {
        for (u32 px = 0; px < size; px++) {
            double cx = -2.0 + 2.5 * (double)px / (double)size;
            double cy = -1.25 + 2.5 * (double)py / (double)size;
            double x = 0.0, y = 0.0;
            int i = 0;
            while (i < 64 && x * x + y * y < 4.0) {
                double t = x * x - y * y + cx;
                y = 2.0 * x * y + cy;
                x = t;
                i++;
            }
            inside += i == 64;
        }
    }
    return inside;
}

u32 checksum_kernel(u32 rounds) {
    u32 state = 1;
    for (int i = 0; i < 4096; i++) bytes[i] = (u8)lcg(&state);
    u32 s1 = 1, s2 = 0;
    for (u32 r = 0; r < rounds; r++) {
        for (int i = 0; i < 4096; i++) {
            s1 = (s1 + bytes[i]) % 65521;
            s2 = (s2 + s1) % 65521;
        }
    }
    return (s2 << 16) | s1;
}

u32 copy_kernel(u32 rounds) {
    u32 sum = 0;
    for (u32 r = 0; r < rounds; r++) {
        const u32 from = r & 7, to = (r >> 3) & 7;
        for (int i = 0; i < 1024; i++) {
            u32 w;
            __builtin_memcpy(&w, bytes + from + 4 * i, 4);
            __builtin_memcpy(copy_target + to + 4 * i, &w, 4);
        }
        for (int i = 0; i < 2048; i += 2) *(u16*)(copy_target + i) ^= *(u16*)(bytes + i);
        for (int i = 0; i < 4096; i++) sum += copy_target[i];
    }
    return sum;
}

u32 sort_kernel(u32 seed) {
    u32 state = seed;
    for (int i = 0; i < 256; i++) words[i] = lcg(&state) >> 8;
    for (int i = 1; i < 256; i++) {
        u32 v = words[i];
        int j = i;
        while (j > 0 && words[j - 1] > v) {
            words[j] = words[j - 1];
            j--;
        }
        words[j] = v;
    }
    return words[0] ^ words[128] ^ words[255];
}

/* A stack machine: each byte is an operation, dispatched through a switch. */
u32 interpreter_kernel(u32 rounds) {
    static const u8 program[] = {1, 2, 3, 4, 5, 1, 6, 7, 2, 8, 3, 9, 4, 1, 5, 0};
    u32 stack[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    u32 sp = 4, acc = 0;
    for (u32 r = 0; r < rounds; r++) {
        for (u32 pc = 0; program[pc] != 0; pc++) {
            switch (program[pc]) {
            case 1: acc += stack[sp & 7]; break;
            case 2: stack[++sp & 7] = acc; break;
            case 3: acc ^= acc >> 3; break;
            case 4: acc = acc * 33 + 7; break;
            case 5: sp--; break;
            case 6: acc -= stack[(sp + 3) & 7]; break;
            case 7: acc = (acc << 5) | (acc >> 27); break;
            case 8: stack[sp & 7] ^= acc; break;
            case 9: acc += r; break;
            default: acc = 0; break;
            }
        }
    }
    return acc;
}

static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

u32 fib_kernel(u32 n) { return fib(n & 31); }

/* 64-bit integers as 32-bit code holds them, in register pairs. The division
   is the program's own: under this ABI the compiler would call its support
   library for it, which the console's code links its own way. */
static u64 divide64(u64 n, u32 d, u32* remainder) {
    u64 q = 0, r = 0;
    for (int bit = 63; bit >= 0; bit--) {
        r = (r << 1) | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= 1ull << bit;
        }
    }
    *remainder = (u32)r;
    return q;
}

u32 wide_kernel(u32 rounds) {
    u64 x = 0x123456789ABCDEFull, acc = 0;
    for (u32 r = 0; r < rounds; r++) {
        for (int i = 0; i < 64; i++) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            acc += x * 0x9E3779B97F4A7C15ull;
            acc ^= (acc >> 29) + (u64)i;
        }
        u32 rem;
        acc = divide64(acc, 1000003u + r, &rem) + rem;
    }
    return (u32)acc ^ (u32)(acc >> 32);
}

static u32 rotl(u32 v, int n) { return (v << n) | (v >> (32 - n)); }

/* A hash of rotates, adds and multiplies over the byte buffer, four lanes at a time. */
u32 hash_kernel(u32 rounds) {
    const u32 p1 = 2654435761u, p2 = 2246822519u, p3 = 3266489917u;
    u32 state = 7;
    for (int i = 0; i < 4096; i++) bytes[i] = (u8)lcg(&state);
    u32 h = 0;
    for (u32 r = 0; r < rounds; r++) {
        u32 v1 = r + p1 + p2, v2 = r + p2, v3 = r, v4 = r - p1;
        const u8* p = bytes;
        for (int i = 0; i < 4096; i += 16, p += 16) {
            const u32 w1 = p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
            const u32 w2 = p[4] | (u32)p[5] << 8 | (u32)p[6] << 16 | (u32)p[7] << 24;
            const u32 w3 = p[8] | (u32)p[9] << 8 | (u32)p[10] << 16 | (u32)p[11] << 24;
            const u32 w4 = p[12] | (u32)p[13] << 8 | (u32)p[14] << 16 | (u32)p[15] << 24;
            v1 = rotl(v1 + w1 * p2, 13) * p1;
            v2 = rotl(v2 + w2 * p2, 13) * p1;
            v3 = rotl(v3 + w3 * p2, 13) * p1;
            v4 = rotl(v4 + w4 * p2, 13) * p1;
        }
        h += rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h ^= h >> 15;
        h *= p2;
        h ^= h >> 13;
        h *= p3;
        h ^= h >> 16;
    }
    return h;
}
