/* Display-list command macros and records of the 2D microcodes, for MIPS-side code:
 * S2DEX (F3D numbering, LGS_ prefix) and S2DEX2 (F3DEX2 numbering, LGS2_ prefix). The
 * records are the microcode's own layouts; on the console's big-endian side a C
 * initialiser gives the bytes the microcode reads. Display-list control, other modes
 * and the RDP commands come from lumra/gfx_f3d.h and lumra/gfx_f3dex2.h. */
#ifndef LUMRA_GFX_S2DEX_H
#define LUMRA_GFX_S2DEX_H

#include "lumra/gfx_f3d.h"

/* S2DEX command bytes. */
#define LGS_BG_1CYC 0x01
#define LGS_BG_COPY 0x02
#define LGS_OBJ_RENDERMODE 0xB1
#define LGS_OBJ_LOADTXTR 0xC1
#define LGS_OBJ_LDTX_SPRITE 0xC2
#define LGS_OBJ_LDTX_RECT 0xC3
#define LGS_OBJ_LDTX_RECT_R 0xC4

/* S2DEX2 command bytes. */
#define LGS2_OBJ_LOADTXTR 0x05
#define LGS2_OBJ_LDTX_SPRITE 0x06
#define LGS2_OBJ_LDTX_RECT 0x07
#define LGS2_OBJ_LDTX_RECT_R 0x08
#define LGS2_BG_1CYC 0x09
#define LGS2_BG_COPY 0x0A
#define LGS2_OBJ_RENDERMODE 0x0B

/* Object render mode bits. */
#define LGS_OBJRM_NOTXCLAMP 0x01
#define LGS_OBJRM_XLU 0x02
#define LGS_OBJRM_ANTIALIAS 0x04
#define LGS_OBJRM_BILERP 0x08
#define LGS_OBJRM_SHRINKSIZE_1 0x10
#define LGS_OBJRM_SHRINKSIZE_2 0x20
#define LGS_OBJRM_WIDEN 0x40

/* Load kinds of an object texture record (the low six bits of its type). */
#define LGS_OBJLT_TXTRBLOCK 0x00001033
#define LGS_OBJLT_TXTRTILE 0x00fc1034
#define LGS_OBJLT_TLUT 0x00000030

/* A background (40 bytes). For copy mode scaleW and scaleH hold the TMEM width and the
 * strip height; imageYorig is used by the scaled form. */
typedef struct {
    unsigned short imageX; /* 10.5 */
    unsigned short imageW; /* 10.2 */
    short frameX;          /* 10.2 */
    unsigned short frameW; /* 10.2 */
    unsigned short imageY; /* 10.5 */
    unsigned short imageH; /* 10.2 */
    short frameY;          /* 10.2 */
    unsigned short frameH; /* 10.2 */
    unsigned int imagePtr;
    unsigned short imageLoad;
    unsigned char imageFmt;
    unsigned char imageSiz;
    unsigned short imagePal;
    unsigned short imageFlip;
    unsigned short scaleW; /* s5.10 */
    unsigned short scaleH; /* s5.10 */
    int imageYorig;        /* 10.5 */
    unsigned char padding[4];
} LG_ALIGN8 LumraObjBg;

/* An object texture load (24 bytes). */
typedef struct {
    unsigned int type;
    unsigned int image;
    unsigned short tmem;         /* 64-bit words */
    unsigned short size;         /* block: size field; tile: width field; TLUT: entries - 1 */
    unsigned short lineOrHeight; /* block: line field; tile: height field; TLUT: 0 */
    unsigned short sid;          /* status slot x 4 */
    unsigned int flag;
    unsigned int mask;
} LG_ALIGN8 LumraObjTxtr;

/* The record sizes minus one travel in the low byte of w0. */
#define LGS_OBJ_TXTR_BYTES 24
#define LGS_OBJ_SPRITE_BYTES 24
#define LGS_OBJ_MTX_BYTES 24

#define LGS_CMD_RECORD(command, bytes, address) LG_WORDS(LG_CMD(command) | LG_BITS((bytes) - 1, 0, 8), address)

#define LGS_SP_BG_1CYC(bg) LG_WORDS(LG_CMD(LGS_BG_1CYC), bg)
#define LGS_SP_BG_COPY(bg) LG_WORDS(LG_CMD(LGS_BG_COPY), bg)
#define LGS_SP_OBJ_RENDERMODE(mode) LG_WORDS(LG_CMD(LGS_OBJ_RENDERMODE), mode)
#define LGS_SP_OBJ_LOADTXTR(txtr) LGS_CMD_RECORD(LGS_OBJ_LOADTXTR, LGS_OBJ_TXTR_BYTES, txtr)
/* The load-and-draw forms carry a texture record followed by a sprite or matrix. */
#define LGS_SP_OBJ_LDTX_SPRITE(record) \
    LGS_CMD_RECORD(LGS_OBJ_LDTX_SPRITE, LGS_OBJ_TXTR_BYTES + LGS_OBJ_SPRITE_BYTES, record)
#define LGS_SP_OBJ_LDTX_RECT(record) \
    LGS_CMD_RECORD(LGS_OBJ_LDTX_RECT, LGS_OBJ_TXTR_BYTES + LGS_OBJ_SPRITE_BYTES, record)
#define LGS_SP_OBJ_LDTX_RECT_R(record) \
    LGS_CMD_RECORD(LGS_OBJ_LDTX_RECT_R, LGS_OBJ_TXTR_BYTES + LGS_OBJ_SPRITE_BYTES, record)
/* A texture rectangle of the F3D numbering: its coordinates follow in the two half words. */
#define LGS_DP_TEXTURE_RECTANGLE(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy)                       \
    LG_WORDS(LG_CMD(LG_TEXRECT) | LG_BITS(lrx, 12, 12) | LG_BITS(lry, 0, 12),                        \
             LG_BITS(tile, 24, 3) | LG_BITS(ulx, 12, 12) | LG_BITS(uly, 0, 12)),                     \
        LGF_RDP_HALF_1(LG_BITS(s, 16, 16) | LG_BITS(t, 0, 16)),                                      \
        LGF_RDP_HALF_2(LG_BITS(dsdx, 16, 16) | LG_BITS(dtdy, 0, 16))

#define LGS2_SP_BG_1CYC(bg) LG_WORDS(LG_CMD(LGS2_BG_1CYC), bg)
#define LGS2_SP_BG_COPY(bg) LG_WORDS(LG_CMD(LGS2_BG_COPY), bg)
#define LGS2_SP_OBJ_RENDERMODE(mode) LG_WORDS(LG_CMD(LGS2_OBJ_RENDERMODE), mode)
#define LGS2_SP_OBJ_LOADTXTR(txtr) LGS_CMD_RECORD(LGS2_OBJ_LOADTXTR, LGS_OBJ_TXTR_BYTES, txtr)
#define LGS2_SP_OBJ_LDTX_SPRITE(record) \
    LGS_CMD_RECORD(LGS2_OBJ_LDTX_SPRITE, LGS_OBJ_TXTR_BYTES + LGS_OBJ_SPRITE_BYTES, record)
#define LGS2_SP_OBJ_LDTX_RECT(record) \
    LGS_CMD_RECORD(LGS2_OBJ_LDTX_RECT, LGS_OBJ_TXTR_BYTES + LGS_OBJ_SPRITE_BYTES, record)
#define LGS2_SP_OBJ_LDTX_RECT_R(record) \
    LGS_CMD_RECORD(LGS2_OBJ_LDTX_RECT_R, LGS_OBJ_TXTR_BYTES + LGS_OBJ_SPRITE_BYTES, record)

#endif
