/* Address references that the linker resolves through HI16/LO16 pairs. */
typedef unsigned int u32;

u32 near_table[4] = {1, 2, 3, 4};
u32 pad_block[0x2000] = {5};
u32 far_table[4] = {6, 7, 8, 9};

u32* addr_near(void) { return &near_table[1]; }
u32* addr_far(void) { return &far_table[3]; }
u32 read_far(void) { return far_table[2]; }
u32 read_pad_end(void) { return pad_block[0x1FFF]; }
