/* Main code of the synthetic game: a little work of its own and calls into
   both overlays, so that their code is reached through ordinary calls. */
#include "synthgame.h"

volatile unsigned int sg_frame_count;
unsigned int sg_table[64] = {1, 2, 3, 5, 8, 13, 21, 34};

static unsigned int sg_step(unsigned int v) {
    unsigned int i;
    for (i = 0; i < 64; ++i) v = v * 33u + sg_table[i];
    return v;
}

/* The TLB segment lies outside the 256 MiB region of a jal from here. */
static unsigned int (*volatile sg_tlb_entry)(unsigned int) = sg_tlb_overlay_work;

__attribute__((section(".text.main"), noreturn)) void sg_main(void) {
    unsigned int v = 7;
    for (;;) {
        v = sg_step(v);
        v ^= sg_fixed_overlay_work(v);
        v += sg_tlb_entry(v);
        ++sg_frame_count;
    }
}
