/* First overlay: linked at the shared overlay address. */
typedef unsigned int u32;

static u32 helper_a(u32 x) { return x * 3u + 1u; }

u32 overlay_a_entry(u32 x) { return helper_a(x) ^ 0xA0A0u; }

u32 overlay_a_second(u32 x) { return x + 0x100u; }
