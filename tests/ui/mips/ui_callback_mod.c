/* A mod's UI callbacks as a mod's code has them: each logs what it was given.
   The game side runs the queued ones through the native at 0x8F0000C8. */
typedef void (*native_fn)(void);

#define LOG_WORDS 8
#define LOG_ENTRIES 16

unsigned int callback_log[LOG_ENTRIES * LOG_WORDS];
unsigned int callback_log_count;
unsigned int caller_sp;
unsigned int caller_sp_after;

static void record(unsigned int tag, unsigned int element, const unsigned int* event, unsigned int userdata) {
    unsigned int* out;
    if (callback_log_count >= LOG_ENTRIES)
        return;
    out = &callback_log[callback_log_count * LOG_WORDS];
    out[0] = tag;
    out[1] = element;
    out[2] = (unsigned int)event;
    out[3] = event[0];
    out[4] = event[1];
    out[5] = event[2];
    out[6] = event[3];
    out[7] = userdata;
    callback_log_count++;
}

void on_first(unsigned int element, const unsigned int* event, unsigned int userdata) {
    record(0xF1, element, event, userdata);
}

void on_second(unsigned int element, const unsigned int* event, unsigned int userdata) {
    record(0xF2, element, event, userdata);
    /* A probe native of the test: sees which UI context is open meanwhile. */
    ((native_fn)0x8F0000FC)();
}

void run_ui_callbacks(void) {
    unsigned int sp;
    __asm__ volatile("move %0, $sp" : "=r"(sp));
    caller_sp = sp;
    ((native_fn)0x8F0000C8)();
    __asm__ volatile("move %0, $sp" : "=r"(sp));
    caller_sp_after = sp;
}
