/* A mod whose replacement of the test game's report function prints values
   of a dense switch. The switch's jump table lies in .rodata, which loading
   places apart from .text. */
typedef unsigned int u32;

typedef void (*print_fn)(const char* text, u32 count);
#define PRINT_N ((print_fn)0x8F000000u)

static u32 calls;

u32 switch_value(u32 x) {
    switch (x % 9u) {
    case 0: return x * 3u + 1u;
    case 1: return x ^ 0x5A5Au;
    case 2: return (x << 4) - x;
    case 3: return x + 0x1234u;
    case 4: return ~x;
    case 5: return x >> 3;
    case 6: return x * x;
    case 7: return x | 0x8000u;
    default: return x - 77u;
    }
}

/* "switch:" and the values for 9k .. 9k+8 in hexadecimal, for the k-th report. */
void switcher_report(const char* what, const char* result) {
    static const char digits[] = "0123456789ABCDEF";
    char line[96];
    const char* prefix = "switch:";
    u32 n = 0;
    (void)what;
    (void)result;
    while (*prefix != 0) line[n++] = *prefix++;
    for (u32 i = 0; i < 9u; ++i) {
        const u32 value = switch_value(9u * calls + i);
        line[n++] = ' ';
        for (int shift = 28; shift >= 0; shift -= 4) line[n++] = digits[(value >> shift) & 15u];
    }
    line[n++] = '\n';
    ++calls;
    PRINT_N(line, n);
}
