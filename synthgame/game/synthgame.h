#ifndef SYNTHGAME_H
#define SYNTHGAME_H

unsigned int sg_fixed_overlay_work(unsigned int v);
unsigned int sg_tlb_overlay_work(unsigned int v);

#endif
