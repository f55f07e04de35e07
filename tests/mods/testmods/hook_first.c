/* One of two mods that hook the entry and the return of the test game's
   report function. Its entry hook raises its own event; both mods listen to
   both mods' events. Every hook and callback leaves another string in a0 on
   its way out, which the next one must not see. */
typedef unsigned int u32;

typedef void (*print_fn)(const char* text, u32 count);
#define PRINT_N ((print_fn)0x8F000000u)

extern void first_ping(const char* what);

static const char changed[] = "changed";

static u32 length(const char* text) {
    u32 n = 0;
    while (text[n] != 0) ++n;
    return n;
}

static void line(const char* head, u32 head_length, const char* what) {
    PRINT_N(head, head_length);
    PRINT_N(what, length(what));
    PRINT_N("\n", 1);
}

/* a0 is the caller's to lose, so no compiler keeps it: the write stays. */
#define LEAVE_A0_CHANGED() __asm__ volatile("move $4, %0" : : "r"(changed))

void first_enter(const char* what) {
    line("first enter ", 12, what);
    first_ping(what);
    LEAVE_A0_CHANGED();
}

void first_return(void) { PRINT_N("first return\n", 13); }

void first_on_ping(const char* what) {
    line("first ping ", 11, what);
    LEAVE_A0_CHANGED();
}
