/* A mod that exports one function for other mods. */
typedef unsigned int u32;

u32 helper_scale(u32 value) { return value * 10u + 7u; }
