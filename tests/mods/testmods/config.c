/* A mod that calls every mod configuration native once, from an entry hook on
   the test game's report, and prints what each gave: its options of every
   kind, its version, the paths, its dependencies, and the save file after
   names it must refuse and one it takes. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;

typedef void (*print_fn)(const char* text, u32 count);
#define PRINT_N ((print_fn)0x8F000000u)

extern u32 mavlen_get_config_u32(const char* option);
extern double mavlen_get_config_double(const char* option);
extern char* mavlen_get_config_string(const char* option);
extern void mavlen_free_config_string(char* text);
extern void mavlen_get_mod_version(u32* major, u32* minor, u32* patch);
extern void mavlen_change_save_file(const char* name);
extern char* mavlen_get_save_file_path(void);
extern char* mavlen_get_mod_folder_path(void);
extern char* mavlen_get_mod_file_path(void);
extern s32 mavlen_is_dependency_met(const char* mod_id);

static u32 length(const char* text) {
    u32 n = 0;
    while (text[n] != 0) ++n;
    return n;
}

static void print(const char* text) { PRINT_N(text, length(text)); }

static void print_hex(u32 value) {
    char digits[8];
    for (int i = 0; i < 8; ++i) digits[i] = "0123456789abcdef"[(value >> (28 - 4 * i)) & 15u];
    PRINT_N(digits, 8);
}

static void line_hex(const char* what, u32 value) {
    print("config: ");
    print(what);
    print(" ");
    print_hex(value);
    print("\n");
}

static void line_double(const char* option) {
    union {
        double d;
        u64 u;
    } value;
    value.d = mavlen_get_config_double(option);
    print("config: double ");
    print(option);
    print(" ");
    print_hex((u32)(value.u >> 32));
    print_hex((u32)value.u);
    print("\n");
}

/* The text between brackets, or "null"; the copy goes back to the heap. */
static void line_string(const char* what, char* text) {
    print("config: ");
    print(what);
    if (text == 0) {
        print(" null\n");
        return;
    }
    print(" [");
    print(text);
    print("]\n");
    mavlen_free_config_string(text);
}

static const char* const options[] = {"mode", "speed", "flag", "title", "empty", "nothing"};
static u32 done;

void config_enter(void) {
    if (done++ != 0) return;
    for (u32 i = 0; i < sizeof options / sizeof options[0]; ++i) {
        line_hex(options[i], mavlen_get_config_u32(options[i]));
        line_double(options[i]);
        line_string(options[i], mavlen_get_config_string(options[i]));
    }
    /* A block given back is the one handed out next. */
    char* first = mavlen_get_config_string("title");
    mavlen_free_config_string(first);
    char* again = mavlen_get_config_string("title");
    line_hex("reused", first == again);
    mavlen_free_config_string(again);

    u32 version[3] = {0, 0, 0};
    mavlen_get_mod_version(&version[0], &version[1], &version[2]);
    line_hex("major", version[0]);
    line_hex("minor", version[1]);
    line_hex("patch", version[2]);

    line_string("mods folder", mavlen_get_mod_folder_path());
    line_string("mod file", mavlen_get_mod_file_path());

    static const char* const dependencies[] = {"test_helper", "test_patch", "test_absent", "test_hook_first"};
    for (u32 i = 0; i < 4; ++i) line_hex(dependencies[i], (u32)mavlen_is_dependency_met(dependencies[i]));

    static const char* const names[] = {"../escape", "sub/escape", "sub\\escape", "a..b", "..", "modsave"};
    line_string("save", mavlen_get_save_file_path());
    for (u32 i = 0; i < sizeof names / sizeof names[0]; ++i) {
        mavlen_change_save_file(names[i]);
        line_string(names[i], mavlen_get_save_file_path());
    }
}
