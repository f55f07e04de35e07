/* The other of two mods that hook the entry and the return of the test
   game's report function; its return hook raises its own event, and it
   listens to both mods' events. Each of its hooks and its callback leave
   another string in a0. */
typedef unsigned int u32;

typedef void (*print_fn)(const char* text, u32 count);
#define PRINT_N ((print_fn)0x8F000000u)

extern void second_ping(const char* what);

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

#define LEAVE_A0_CHANGED() __asm__ volatile("move $4, %0" : : "r"(changed))

void second_enter(const char* what) {
    line("second enter ", 13, what);
    LEAVE_A0_CHANGED();
}

void second_return(void) {
    PRINT_N("second return\n", 14);
    second_ping("return");
    LEAVE_A0_CHANGED();
}

void second_on_ping(const char* what) {
    line("second ping ", 12, what);
    LEAVE_A0_CHANGED();
}
