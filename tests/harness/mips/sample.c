/* A few small functions that exercise integer, memory and FPU paths. */
typedef unsigned int u32;

u32 gcd(u32 a, u32 b) {
    while (b != 0) {
        u32 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

u32 table[8];

void fill_squares(u32 n) {
    for (u32 i = 0; i < n && i < 8; i++) table[i] = i * i;
}

/* Horner's rule in doubles: exercises paired FPU registers. */
double poly(double x) { return ((2.0 * x + 3.0) * x - 5.0) * x + 0.25; }

float scale(float x, float y) { return x * y + 1.5f; }

u32 sum_args(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) { return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f; }
