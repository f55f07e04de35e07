/* Kernels whose translated forms are timed side by side: float and double
   arithmetic, integer loops with divisions by constants, memory copies at
   every width, a sort, a bytecode interpreter (a jump table) and recursion. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef unsigned char u8;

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
