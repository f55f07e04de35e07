/* The two overlays: one loaded at a fixed address, one run from the TLB
   segment. Their data is long runs and repeats, which the file compression
   packs well, beside code that does not repeat. */
#include "synthgame.h"

#define OVL_FIXED_TEXT __attribute__((section(".ovl_fixed.text"), noinline))
#define OVL_FIXED_DATA __attribute__((section(".ovl_fixed.data")))
#define OVL_TLB_TEXT __attribute__((section(".ovl_tlb.text"), noinline))
#define OVL_TLB_DATA __attribute__((section(".ovl_tlb.data")))

OVL_FIXED_DATA unsigned char sg_fixed_pattern[1024] = {[0 ... 255] = 0x11, [256 ... 511] = 0, [512] = 9, [700 ... 1023] = 0x7F};
OVL_TLB_DATA unsigned int sg_tlb_words[256] = {[0 ... 63] = 0x01020304, [128 ... 255] = 0xA5A5A5A5};

OVL_FIXED_TEXT unsigned int sg_fixed_overlay_work(unsigned int v) {
    unsigned int i, s = 0;
    for (i = 0; i < sizeof sg_fixed_pattern; i += 7) s += sg_fixed_pattern[i] ^ (v >> (i & 15));
    return s;
}

OVL_TLB_TEXT unsigned int sg_tlb_overlay_work(unsigned int v) {
    return sg_tlb_words[v & 255] + (v >> 3);
}
