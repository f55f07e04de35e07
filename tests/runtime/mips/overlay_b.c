/* Second overlay: the same link address as the first, another ROM range. */
typedef unsigned int u32;

u32 overlay_b_entry(u32 x) { return (x << 2) - 7u; }

u32 overlay_b_second(u32 x) { return x ^ 0xB0B0B0B0u; }

u32 overlay_b_third(u32 x) { return x | 1u; }
