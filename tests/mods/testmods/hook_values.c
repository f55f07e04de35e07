/* A mod whose return hook on the test game's tg_length prints what each hook
   return native gives, calls tg_equal (whose return it hooks as well) in
   between, and reads the outer result again afterwards. */
typedef unsigned int u32;
typedef int s32;
typedef short s16;
typedef unsigned short u16;
typedef signed char s8;
typedef unsigned char u8;
typedef long long s64;
typedef unsigned long long u64;

typedef void (*print_fn)(const char* text, u32 count);
#define PRINT_N ((print_fn)0x8F000000u)

extern s32 mavlenhook_get_return_s32(void);
extern u32 mavlenhook_get_return_u32(void);
extern void* mavlenhook_get_return_ptr(void);
extern s16 mavlenhook_get_return_s16(void);
extern u16 mavlenhook_get_return_u16(void);
extern s8 mavlenhook_get_return_s8(void);
extern u8 mavlenhook_get_return_u8(void);
extern s64 mavlenhook_get_return_s64(void);
extern u64 mavlenhook_get_return_u64(void);
extern float mavlenhook_get_return_float(void);
extern double mavlenhook_get_return_double(void);
extern s32 tg_equal(const void* a, const void* b, u32 size);

/* Writes the name, an equals sign, eight hex digits and a space into 16 bytes, so a name may have
   at most six characters. The longest here, such as "s64hi", has five and fills 15 bytes. */
static void put_hex(const char* name, u32 value) {
    char text[16];
    u32 n = 0;
    while (name[n] != 0) {
        text[n] = name[n];
        ++n;
    }
    text[n++] = '=';
    for (int shift = 28; shift >= 0; shift -= 4) text[n++] = "0123456789abcdef"[(value >> shift) & 15u];
    text[n++] = ' ';
    PRINT_N(text, n);
}

/* Passed as both arguments of tg_equal, so the nested call compares eight bytes with themselves. */
static const u32 same[2] = {0x12345678u, 0x9ABCDEF0u};

void values_length_return(void) {
    union {
        float f;
        u32 u;
    } single;
    union {
        double d;
        u64 u;
    } wide;
    put_hex("s32", (u32)mavlenhook_get_return_s32());
    put_hex("u32", mavlenhook_get_return_u32());
    put_hex("ptr", (u32)mavlenhook_get_return_ptr());
    /* The cast through s32 keeps the sign: a halfword 0x8000 prints as ffff8000 here and as
       00008000 from the unsigned read below. */
    put_hex("s16", (u32)(s32)mavlenhook_get_return_s16());
    put_hex("u16", (u32)mavlenhook_get_return_u16());
    put_hex("s8", (u32)(s32)mavlenhook_get_return_s8());
    put_hex("u8", (u32)mavlenhook_get_return_u8());
    put_hex("s64hi", (u32)((u64)mavlenhook_get_return_s64() >> 32));
    put_hex("u64hi", (u32)(mavlenhook_get_return_u64() >> 32));
    /* The union prints the bits of the float without converting it: 1.0 would show as 3f800000. */
    single.f = mavlenhook_get_return_float();
    put_hex("float", single.u);
    wide.d = mavlenhook_get_return_double();
    put_hex("dhi", (u32)(wide.u >> 32));
    put_hex("dlo", (u32)wide.u);
    /* The call runs before put_hex prints anything, so the "inner=" text of its return hook comes
       ahead of "call=". */
    put_hex("call", (u32)tg_equal(same, same, sizeof same));
    /* Must match the "s32" value printed first: the nested hooked call may not disturb the outer
       result. */
    put_hex("again", (u32)mavlenhook_get_return_s32());
    PRINT_N("\n", 1);
}

void values_equal_return(void) { put_hex("inner", (u32)mavlenhook_get_return_s32()); }
