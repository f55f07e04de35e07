/* The game's overlays. Fixed-address overlays are stored as they run, outside
   the file table: one holding the routines at 0x8012E8A0, 0x80153908 and
   0x8015B178, one holding 0x801CFDA0 and 0x801CFFDC, and two that take turns
   at 0x8018EB10. The TLB overlay runs in segment 0x0F000000 and is stored
   compressed, after a compressed data file of segment 0x0E000000. */
#include "synthgame.h"

#define IN(name) __attribute__((section(name), noinline, used))
#define DATA_IN(name) __attribute__((section(name), used))

IN(".ovl_0A8420.f_8012E8A0") void sg_hud_image_draw(u32 a) { AT(DISPLAY_LIST_HEAD, u32) += a; }
IN(".ovl_0A8420.f_80153908") void sg_frame_end(void) { AT(DISPLAY_LIST_HEAD, u32) += 8; }
IN(".ovl_0A8420.f_8015B178") void sg_texture_scroll(u32 a) { AT(DISPLAY_LIST_HEAD, u32) += 16 + a; }
IN(".ovl_6B4FC0.f_801CFDA0") void sg_fade_draw(void) { AT(DISPLAY_LIST_HEAD, u32) += 8; }
IN(".ovl_6B4FC0.f_801CFFDC") void sg_fade_draw_wide(void) { AT(DISPLAY_LIST_HEAD, u32) += 16; }

/* The two overlays at 0x8018EB10: a work routine first, then its data. */
IN(".ovl_6B5480.text") u32 sg_fixed_a_work(u32 v);
DATA_IN(".ovl_6B5480.data") u8 sg_fixed_a_pattern[256] = {[0 ... 63] = 0x11, [128] = 9, [200 ... 255] = 0x7F};
u32 sg_fixed_a_work(u32 v) {
    u32 i, s = 0;
    for (i = 0; i < sizeof sg_fixed_a_pattern; i += 7) s += sg_fixed_a_pattern[i] ^ (v >> (i & 15));
    return s;
}

IN(".ovl_6BAB80.text") u32 sg_fixed_b_work(u32 v);
DATA_IN(".ovl_6BAB80.data") u32 sg_fixed_b_words[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
u32 sg_fixed_b_work(u32 v) { return sg_fixed_b_words[v & 15] * 1000 + v; }

/* Segment 0x0E000000: data only, long runs. */
__attribute__((section(".ovl_data.data"), used)) u32 sg_segment_e_words[512] = {
    [0 ... 127] = 0x01020304, [256 ... 511] = 0xA5A5A5A5};

/* Segment 0x0F000000: code first, then its data and a pointer the game's
   relocation table lists. */
IN(".ovl_tlb.text") u32 sg_tlb_overlay_work(u32 v);
__attribute__((section(".ovl_tlb.data"))) u32 sg_tlb_words[64] = {[0 ... 15] = 0x01020304, [32 ... 63] = 0xA5A5A5A5};
__attribute__((section(".ovl_tlb.data"), used)) u32 (*sg_tlb_entry_pointer)(u32) = sg_tlb_overlay_work;
u32 sg_tlb_overlay_work(u32 v) { return sg_tlb_words[v & 63] + (v >> 3); }

/* The scroll object's layers: in the per-frame buffer of its scroll state
   (+0x40, 0x80 bytes a frame), the primitive colour and the two tiles placed
   at their positions x 4; returns the list's physical address. */
extern volatile u32 sg_scroll_layer_draw; /* the list drawing the first layer, physical; 0: none */
IN(".ovl_0A8420.f_80157BD4") u32 sg_scroll_layers(u32 state) {
    const u32 k = (u32)(s32)AT(0x80387AC0u, s16) & 1u;
    volatile u32* at = (volatile u32*)(state + 0x40 + 0x80 * k);
    const s32 s1 = (s32)(AT(state + 0x18, float) * 4.0f), t1 = (s32)(AT(state + 0x20, float) * 4.0f);
    const s32 s2 = (s32)(AT(state + 0x1C, float) * 4.0f), t2 = (s32)(AT(state + 0x24, float) * 4.0f);
    at[0] = 0xFA000000u;
    at[1] = (u32)AT(state + 0x28, u8) << 24 | (u32)AT(state + 0x29, u8) << 16 | (u32)AT(state + 0x2A, u8) << 8 |
            (AT(state + 0x2C, u16) & 0xFFu);
    at[2] = 0xF2000000u | ((u32)s1 & 0xFFF) << 12 | ((u32)t1 & 0xFFF);
    at[3] = ((u32)(s1 + 124) & 0xFFF) << 12 | ((u32)(t1 + 124) & 0xFFF);
    at[4] = 0xF2000000u | ((u32)s2 & 0xFFF) << 12 | ((u32)t2 & 0xFFF);
    at[5] = 0x01000000u | ((u32)(s2 + 124) & 0xFFF) << 12 | ((u32)(t2 + 124) & 0xFFF);
    /* The first layer drawn, while the scene shows it. */
    const u32 draw = sg_scroll_layer_draw;
    if (draw != 0) {
        at[6] = 0xDE000000u;
        at[7] = draw;
        at += 2;
    }
    at[6] = 0xDF000000u;
    at[7] = 0;
    return (u32)(at - (draw != 0 ? 2 : 0)) & 0x1FFFFFFFu;
}

/* The fade element's update, once a frame: the handler of its current state
   (called, not jumped to: a jump through the table would read as a switch). */
IN(".ovl_6B4FC0.f_801CFCD0") __attribute__((optimize("no-optimize-sibling-calls"))) void sg_fade_update(u32 state) {
    const u32 entry = state + 0x08 + 2 * (u32)(s32)AT(state + 0x0E, s16);
    ((void (*)(u32))AT(0x801D0160u + 4 * AT(entry + 1, u8), u32))(state);
}

/* The fade element's drawing step: counts its calls at +0x10 of the state object. */
IN(".ovl_6B4FC0.f_801CFD40") void sg_fade_step(u32 state) { AT(state + 0x10, u32) += 1; }

/* The fade element's handlers by state number: create, fade in, hold. */
__attribute__((section(".ovl_6B4FC0.handlers"), used)) const u32 sg_fade_handlers[3] = {0x801CFDA0u, 0x801CFFDCu,
                                                                                        0x801CFD40u};
