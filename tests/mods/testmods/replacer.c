/* A mod that replaces the test game's report function: the line it prints
   gains " [mod N]", where N comes from another mod's export, the line is
   built in memory from the mod heap (a base export), and its fixed pieces
   are reached through a table of pointers that loading relocates. */
typedef unsigned int u32;

extern void* mavlen_alloc(u32 size);
extern void mavlen_free(void* block);
extern u32 helper_scale(u32 value);

/* The port's print native, at its fixed address. */
typedef void (*print_fn)(const char* text, u32 count);
#define PRINT_N ((print_fn)0x8F000000u)

const char* pieces[] = {"testgame: ", " ", " [mod ", "]\n"};
static u32 calls;

static u32 put(char* line, u32 n, const char* text) {
    while (*text != 0) line[n++] = *text++;
    return n;
}

static u32 put_decimal(char* line, u32 n, u32 value) {
    char digits[10];
    u32 count = 0;
    do {
        digits[count++] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    while (count > 0) line[n++] = digits[--count];
    return n;
}

void replacer_report(const char* what, const char* result) {
    char* line = (char*)mavlen_alloc(96);
    u32 n = put(line, 0, pieces[0]);
    n = put(line, n, what);
    n = put(line, n, pieces[1]);
    n = put(line, n, result);
    n = put(line, n, pieces[2]);
    n = put_decimal(line, n, helper_scale(++calls));
    n = put(line, n, pieces[3]);
    PRINT_N(line, n);
    mavlen_free(line);
}
