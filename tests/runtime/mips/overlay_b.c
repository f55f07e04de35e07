/* Second overlay: the same link address as the first, another ROM range. */
typedef unsigned int u32;

u32 overlay_b_entry(u32 x) { return (x << 2) - 7u; }

u32 overlay_b_second(u32 x) { return x ^ 0xB0B0B0B0u; }

u32 overlay_b_third(u32 x) { return x | 1u; }

/* A call inside the overlay and a jump table in its own constants: the
   translation reads both from the ROM image at the overlay's ROM address. */
static __attribute__((noinline)) u32 b_helper(u32 x) { return x * 5u + 3u; }

u32 overlay_b_switch(u32 x) {
    switch (x & 7u) {
    case 0: return x + 11u;
    case 1: return b_helper(x);
    case 2: return x ^ 0x5555u;
    case 3: return x >> 3;
    case 4: return x * 9u;
    case 5: return ~x;
    case 6: return b_helper(x) + 1u;
    default: return 77u;
    }
}
