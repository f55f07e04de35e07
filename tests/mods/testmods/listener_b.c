/* A mod whose callback on a base event prints "b" and returns a value the
   caller must not see. */
typedef unsigned int u32;

typedef void (*print_fn)(const char* text, u32 count);
#define PRINT_N ((print_fn)0x8F000000u)

u32 listener_b(void) {
    PRINT_N("b", 1);
    return 0x5A;
}
