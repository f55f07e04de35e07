/* Display-list command macros of the F3D numbering (F3D, its variants and F3DEX), for
 * MIPS-side code: RSP commands at 0x00-0x09 and from 0xBF down; the RDP commands of
 * lumra/gfx_f3dex2.h keep their bytes. Vertex indices are written multiplied by the
 * microcode's vertex size: 10 for F3D, 5 for the Wave Race variant, 2 for F3DEX. */
#ifndef LUMRA_GFX_F3D_H
#define LUMRA_GFX_F3D_H

#include "lumra/gfx_f3dex2.h"

/* Packs RSP commands into the two words of a LumraGfx, using the LG_BITS, LG_CMD and LG_WORDS
   helpers of the included header. Vertex loads and triangles come in families that scale slot
   numbers differently: LGF_ by 10, LGFW_ by 5 and LGFX_ by 2, so a list must draw with the family
   it loaded with. Matrix, mode and moveword commands have one form here. The list must also match
   the running microcode, because bytes overlap between numberings: 0x01 is a matrix here and a
   vertex load in gfx_f3dex2.h. */
#define LGF_MTX 0x01
#define LGF_MOVEMEM 0x03
#define LGF_VTX 0x04
#define LGF_DL 0x06
#define LGF_LOAD_UCODE 0xAF
#define LGF_BRANCH_Z 0xB0
#define LGF_TRI2 0xB1
#define LGF_MODIFYVTX 0xB2
#define LGF_RDPHALF_2 0xB3
#define LGF_RDPHALF_1 0xB4
#define LGF_QUAD 0xB5
#define LGF_CLEARGEOMETRYMODE 0xB6
#define LGF_SETGEOMETRYMODE 0xB7
#define LGF_ENDDL 0xB8
#define LGF_SETOTHERMODE_L 0xB9
#define LGF_SETOTHERMODE_H 0xBA
#define LGF_TEXTURE 0xBB
#define LGF_MOVEWORD 0xBC
#define LGF_POPMTX 0xBD
#define LGF_CULLDL 0xBE
#define LGF_TRI1 0xBF

/* These bits are not interchangeable with LG_MTX_: projection is bit 0 and push is bit 2 here, the
   reverse of the other numbering, and push goes into the command uninverted. */
#define LGF_MTX_MODELVIEW 0x00
#define LGF_MTX_PROJECTION 0x01
#define LGF_MTX_MUL 0x00
#define LGF_MTX_LOAD 0x02
#define LGF_MTX_NOPUSH 0x00
#define LGF_MTX_PUSH 0x04

#define LGF_MV_VIEWPORT 0x80
#define LGF_MV_LOOKATY 0x82
#define LGF_MV_LOOKATX 0x84
#define LGF_MV_L0 0x86
/* The first 16 bytes of a forced matrix go to this index, the highest of the four; the later parts
   go to 0x98, 0x9A and 0x9C. */
#define LGF_MV_MATRIX_1 0x9E

/* The 64 is the matrix size in bytes. Loading a projection matrix gives parameters 3 and w0
   0x01030040. */
#define LGF_SP_MATRIX(address, parameters) \
    LG_WORDS(LG_CMD(LGF_MTX) | LG_BITS(parameters, 16, 8) | LG_BITS(64, 0, 16), address)
#define LGF_SP_MOVEMEM(index, length, address) \
    LG_WORDS(LG_CMD(LGF_MOVEMEM) | LG_BITS(index, 16, 8) | LG_BITS(length, 0, 16), address)
#define LGF_SP_VIEWPORT(address) LGF_SP_MOVEMEM(LGF_MV_VIEWPORT, 16, address)
#define LGF_SP_LOOKAT_X(address) LGF_SP_MOVEMEM(LGF_MV_LOOKATX, 16, address)
#define LGF_SP_LOOKAT_Y(address) LGF_SP_MOVEMEM(LGF_MV_LOOKATY, 16, address)
/* Light indices step by two, so light 0 goes to 0x86 and light 1 to 0x88. */
#define LGF_SP_LIGHT(address, light) LGF_SP_MOVEMEM(LGF_MV_L0 + 2 * (light), 16, address)
/* The whole matrix goes by the first command; the other three carry its later parts. */
#define LGF_SP_FORCE_MATRIX(address)                                                           \
    LGF_SP_MOVEMEM(LGF_MV_MATRIX_1, 16, address), LGF_SP_MOVEMEM(0x98, 16, (address) + 16),    \
        LGF_SP_MOVEMEM(0x9A, 16, (address) + 32), LGF_SP_MOVEMEM(0x9C, 16, (address) + 48)
/* The count is stored minus one in four bits, so 1 to 16 vertices fit; a count of 0 would wrap to
   15 with a length of 0. Sixteen vertices at slot 0 give w0 0x04F00100. */
#define LGF_SP_VERTEX(address, count, first) \
    LG_WORDS(LG_CMD(LGF_VTX) | LG_BITS((count) - 1, 20, 4) | LG_BITS(first, 16, 4) | LG_BITS((count) * 16, 0, 16), address)
#define LGF_SP_DISPLAY_LIST(list) LG_WORDS(LG_CMD(LGF_DL), list)
/* Bit 16 makes this a jump without a return address, so commands after it in the calling list are
   not run. */
#define LGF_SP_BRANCH_LIST(list) LG_WORDS(LG_CMD(LGF_DL) | LG_BITS(1, 16, 8), list)
#define LGF_SP_END_DISPLAY_LIST() LG_WORDS(LG_CMD(LGF_ENDDL), 0)
/* Slots 0, 1 and 2 give w1 0x00000A14. A scaled slot must fit its byte, so 25 (250) is the highest
   that survives the mask. */
#define LGF_SP_TRIANGLE1(a, b, c) \
    LG_WORDS(LG_CMD(LGF_TRI1), LG_BITS((a) * 10, 16, 8) | LG_BITS((b) * 10, 8, 8) | LG_BITS((c) * 10, 0, 8))
#define LGF_SP_QUAD(a, b, c, d)                                                                     \
    LG_WORDS(LG_CMD(LGF_QUAD), LG_BITS((a) * 10, 24, 8) | LG_BITS((b) * 10, 16, 8) |                 \
                                   LG_BITS((c) * 10, 8, 8) | LG_BITS((d) * 10, 0, 8))
#define LGF_SP_CLEAR_GEOMETRY_MODE(bits) LG_WORDS(LG_CMD(LGF_CLEARGEOMETRYMODE), bits)
#define LGF_SP_SET_GEOMETRY_MODE(bits) LG_WORDS(LG_CMD(LGF_SETGEOMETRYMODE), bits)
/* Shift and length are stored as given, unlike in LG_SP_SET_OTHER_MODE. The data is not shifted
   here, so pass it already in its final bit position. */
#define LGF_SP_SET_OTHER_MODE(command, shift, length, data) \
    LG_WORDS(LG_CMD(command) | LG_BITS(shift, 8, 8) | LG_BITS(length, 0, 8), data)
#define LGF_SP_TEXTURE(s, t, level, tile, on)                                                      \
    LG_WORDS(LG_CMD(LGF_TEXTURE) | LG_BITS(level, 11, 3) | LG_BITS(tile, 8, 3) | LG_BITS(on, 0, 8), \
             LG_BITS(s, 16, 16) | LG_BITS(t, 0, 16))
/* The offset sits above the index, the reverse of LG_SP_MOVEWORD, though both take the LG_MW_
   indices. */
#define LGF_SP_MOVEWORD(index, offset, data) \
    LG_WORDS(LG_CMD(LGF_MOVEWORD) | LG_BITS(offset, 8, 16) | LG_BITS(index, 0, 8), data)
#define LGF_SP_SEGMENT(segment, base) LGF_SP_MOVEWORD(LG_MW_SEGMENT, (segment) * 4, base)
#define LGF_SP_NUM_LIGHTS(count) LGF_SP_MOVEWORD(LG_MW_NUMLIGHT, 0, ((count) + 1) * 32)
#define LGF_SP_CLIP_RATIO_WORD(index, value) LGF_SP_MOVEWORD(LG_MW_CLIP, 4 + (index) * 8, (value) & 0xFFFF)
#define LGF_SP_FOG_FACTORS(multiplier, offset) \
    LGF_SP_MOVEWORD(LG_MW_FOG, 0, LG_BITS(multiplier, 16, 16) | LG_BITS(offset, 0, 16))
#define LGF_SP_LIGHT_COLOR(light, color) LGF_SP_MOVEWORD(LG_MW_LIGHTCOL, (light) * 32, color)
/* Addresses the vertex by its 40-byte record: slot 3 with where 16 gives offset 136. Index 12 has
   another meaning in the other numbering, where it is LG_MW_FORCEMTX. */
#define LGF_SP_MODIFY_POINT(vertex, where, value) LGF_SP_MOVEWORD(12, (vertex) * 40 + (where), value)
#define LGF_SP_POP_MATRIX(which) LG_WORDS(LG_CMD(LGF_POPMTX), which)
#define LGF_RDP_HALF_1(value) LG_WORDS(LG_CMD(LGF_RDPHALF_1), value)
#define LGF_RDP_HALF_2(value) LG_WORDS(LG_CMD(LGF_RDPHALF_2), value)

/* Four triangles (two variants): byte k of w1 holds the first two slots, nibble k of
 * w0 the third. */
#define LGF_SP_FOUR_TRIANGLES(w0, w1) LG_WORDS(LG_CMD(LGF_TRI2) | LG_BITS(w0, 0, 24), w1)

/* The colour-index variant (family 4): 12-byte vertices whose colour is the word at the
 * colour buffer plus their index byte. */
typedef struct {
    short x, y, z;
    unsigned char flag;
    /* One byte reaches offsets 0 to 252 in steps of a four-byte colour, so a buffer offers at most
       64 aligned colours. */
    unsigned char colorIndex; /* byte offset into the colour buffer */
    short s, t;
} LumraVtxCI;
#define LGFP_COLOR_BUFFER 0x07
#define LGFP_SP_VERTEX(address, count, first)                                                      \
    LG_WORDS(LG_CMD(LGF_VTX) | LG_BITS((count) - 1, 20, 4) | LG_BITS(first, 16, 4) |                \
                 LG_BITS((count) * 12, 0, 16), address)
#define LGFP_SP_COLOR_BUFFER(address) LG_WORDS(LG_CMD(LGFP_COLOR_BUFFER), address)

/* The Wave Race variant: vertex size 5. */
#define LGFW_SP_VERTEX(address, count, first) \
    LG_WORDS(LG_CMD(LGF_VTX) | LG_BITS((first) * 5, 16, 8) | LG_BITS(count, 9, 7), address)
/* Leaves the top byte clear, so a face can share w0 with the command byte, as the first triangle
   of LGFW_SP_TRIANGLE2 does. */
#define LGFW_FACE(a, b, c) (LG_BITS((a) * 5, 16, 8) | LG_BITS((b) * 5, 8, 8) | LG_BITS((c) * 5, 0, 8))
#define LGFW_SP_TRIANGLE1(a, b, c) LG_WORDS(LG_CMD(LGF_TRI1), LGFW_FACE(a, b, c))
#define LGFW_SP_TRIANGLE2(a0, b0, c0, a1, b1, c1) \
    LG_WORDS(LG_CMD(LGF_TRI2) | LGFW_FACE(a0, b0, c0), LGFW_FACE(a1, b1, c1))

/* F3DEX: vertex size 2. */
#define LGFX_FACE(a, b, c) (LG_BITS((a) * 2, 16, 8) | LG_BITS((b) * 2, 8, 8) | LG_BITS((c) * 2, 0, 8))
/* The count takes six bits and the byte length minus one the ten below. Loading 32 vertices at
   slot 0 gives w0 0x040081FF. */
#define LGFX_SP_VERTEX(address, count, first)                                                   \
    LG_WORDS(LG_CMD(LGF_VTX) | LG_BITS((first) * 2, 16, 8) | LG_BITS(count, 10, 6) |            \
                 LG_BITS((count) * 16 - 1, 0, 10), address)
#define LGFX_SP_TRIANGLE1(a, b, c) LG_WORDS(LG_CMD(LGF_TRI1), LGFX_FACE(a, b, c))
#define LGFX_SP_TRIANGLE2(a0, b0, c0, a1, b1, c1) \
    LG_WORDS(LG_CMD(LGF_TRI2) | LGFX_FACE(a0, b0, c0), LGFX_FACE(a1, b1, c1))
#define LGFX_SP_QUAD(a, b, c, d)                                                                    \
    LG_WORDS(LG_CMD(LGF_QUAD), LG_BITS((a) * 2, 24, 8) | LG_BITS((b) * 2, 16, 8) |                   \
                                   LG_BITS((c) * 2, 8, 8) | LG_BITS((d) * 2, 0, 8))
#define LGFX_SP_MODIFY_VERTEX(vertex, where, value) \
    LG_WORDS(LG_CMD(LGF_MODIFYVTX) | LG_BITS(where, 16, 8) | LG_BITS((vertex) * 2, 0, 16), value)
/* Fills two list entries, which must stay adjacent: the first holds the target for the branch. The
   vertex is stored twice, so slot 3 gives 15 in the upper field and 6 in the lower, making w0
   0xB000F006. */
#define LGFX_SP_BRANCH_LESS_Z(list, vertex, z) \
    LGF_RDP_HALF_1(list), LG_WORDS(LG_CMD(LGF_BRANCH_Z) | LG_BITS((vertex) * 5, 12, 12) | LG_BITS((vertex) * 2, 0, 12), z)
/* Also two entries: the data address goes ahead in the half word because w1 of the load is taken
   by the text address. A size of 2048 is stored as 0x07FF. */
#define LGFX_SP_LOAD_UCODE(text, data, dataSize) \
    LGF_RDP_HALF_1(data), LG_WORDS(LG_CMD(LGF_LOAD_UCODE) | LG_BITS((dataSize) - 1, 0, 16), text)

#endif
