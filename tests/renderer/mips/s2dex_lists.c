/* Display lists and records of the 2D microcodes for the decoder tests, built with the
 * MIPS-side macros and records and cross-compiled: the compiler lays the records out
 * as the microcode reads them. Images live in segment 6, whose base the tests leave 0. */
#include "lumra/gfx_s2dex.h"

#define ADDR(x) ((unsigned int)(x))

/* Object texture loads: a block into slot 0, a tile (with a sprite after it) into
 * slot 1, a palette into slot 2, a type that loads nothing into slot 3, and a record
 * naming slot 4, which does not exist. */
LumraObjTxtr s_txtr_block = {LGS_OBJLT_TXTRBLOCK, 0x06001000, 0x100, 255, 256, 0, 0x1234, 0xFFFFFFFF};
struct {
    LumraObjTxtr txtr;
    unsigned char sprite[24];
} s_ldtx LG_ALIGN8 = {{LGS_OBJLT_TXTRTILE, 0x06002000, 0x80, 31, 124, 4, 0x55, 0xFF}, {0}};
LumraObjTxtr s_txtr_tlut = {LGS_OBJLT_TLUT, 0x06003000, 0x100, 15, 0, 8, 1, 1};
LumraObjTxtr s_txtr_other = {0x00001031, 0x06004000, 0, 7, 0, 12, 2, 3};
LumraObjTxtr s_txtr_bad_slot = {LGS_OBJLT_TXTRBLOCK, 0x06001000, 0, 255, 256, 16, 9, 0xF};

const LumraGfx s_objects[] = {
    LGS_SP_OBJ_RENDERMODE(LGS_OBJRM_BILERP),
    LGS_SP_OBJ_LOADTXTR(ADDR(&s_txtr_block)),
    /* The status already matches: nothing is loaded. */
    LGS_SP_OBJ_LOADTXTR(ADDR(&s_txtr_block)),
    LGS_SP_OBJ_LDTX_RECT(ADDR(&s_ldtx)),
    LGS_SP_OBJ_LOADTXTR(ADDR(&s_txtr_tlut)),
    LGS_SP_OBJ_LOADTXTR(ADDR(&s_txtr_other)),
    LGS_SP_OBJ_LOADTXTR(ADDR(&s_txtr_bad_slot)),
    LGF_SP_END_DISPLAY_LIST(),
};

/* The texture rectangle runs only with its half words after it; the status moveword
 * (index 8) is ignored, the segment moveword is not. */
const LumraGfx s_control[] = {
    LGS_DP_TEXTURE_RECTANGLE(16, 20, 144, 84, 2, 32, 64, 0x400, 0x200),
    LG_WORDS(LG_CMD(LG_TEXRECT) | LG_BITS(144, 12, 12) | LG_BITS(84, 0, 12), 0),
    LG_DP_PIPE_SYNC(),
    LGF_SP_MOVEWORD(8, 0, 0x12345678),
    LGF_SP_SEGMENT(5, 0x00200000),
    LGF_SP_SET_OTHER_MODE(LGF_SETOTHERMODE_H, 12, 2, 0x2000),
    LGF_SP_END_DISPLAY_LIST(),
};

/* S2DEX2: a copy-mode background of 320 x 50 pixels in strips of 16 lines. */
LumraObjBg s2_bg_copy = {0, 320 << 2, 0, 320 << 2, 0, 50 << 2, 0, 50 << 2, 0x06010000, 0, 0, 2, 0, 0,
                         320 << 2, 16 << 2, 0, {0}};
/* A scaled background of 64 x 32 pixels at scale 1, the tests patch its fields. */
LumraObjBg s2_bg_scaled = {0, 64 << 2, 0, 64 << 2, 0, 32 << 2, 0, 32 << 2, 0x06020000, 0, 0, 2, 0, 0,
                           1 << 10, 1 << 10, 0, {0}};

const LumraGfx s2_copy[] = {
    LGS2_SP_BG_COPY(ADDR(&s2_bg_copy)),
    LG_SP_END_DISPLAY_LIST(),
};

const LumraGfx s2_scaled[] = {
    LGS2_SP_BG_1CYC(ADDR(&s2_bg_scaled)),
    LG_SP_END_DISPLAY_LIST(),
};

const LumraGfx s2_control[] = {
    LGS2_SP_OBJ_RENDERMODE(LGS_OBJRM_BILERP | LGS_OBJRM_XLU),
    LGS2_SP_OBJ_LDTX_SPRITE(ADDR(&s_ldtx)),
    LG_DP_TEXTURE_RECTANGLE(16, 20, 144, 84, 2, 32, 64, 0x400, 0x200),
    LG_WORDS(LG_CMD(LG_TEXRECT) | LG_BITS(144, 12, 12) | LG_BITS(84, 0, 12), 0),
    LG_DP_PIPE_SYNC(),
    LG_SP_MOVEWORD(8, 0, 0x12345678),
    LG_SP_SEGMENT(5, 0x00200000),
    LG_SP_END_DISPLAY_LIST(),
};
