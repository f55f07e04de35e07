/* A mod that hooks the entry and the return of the test game's report
   function, which another mod replaces. The entry hook prints the first
   argument, which the call to print itself overwrites. */
typedef unsigned int u32;

typedef void (*print_fn)(const char* text, u32 count);
#define PRINT_N ((print_fn)0x8F000000u)

static u32 length(const char* text) {
    u32 n = 0;
    while (text[n] != 0) ++n;
    return n;
}

void hooker_enter(const char* what) {
    PRINT_N("enter ", 6);
    PRINT_N(what, length(what));
    PRINT_N("\n", 1);
}

void hooker_return(void) { PRINT_N("return\n", 7); }
