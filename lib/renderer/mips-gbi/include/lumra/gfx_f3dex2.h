/*
 * Display-list commands for the MIPS side: static initialisers of 8-byte commands in
 * the F3DEX2 numbering and of the RDP commands, built from the console's documented
 * command encodings. Usable from C on the console side (the port's patches) and from
 * the host; a list is an array of LumraGfx.
 *
 * Coordinates of RDP commands are 10.2 fixed point (quarter pixels), as the RDP takes
 * them; vertex indices are slot numbers (the encoding doubles them).
 */
#ifndef LUMRA_GFX_F3DEX2_H
#define LUMRA_GFX_F3DEX2_H

/* Display lists must be 8-byte aligned: the microcode masks list addresses to 8 bytes. */
#if defined(__GNUC__)
#define LG_ALIGN8 __attribute__((aligned(8)))
#else
#define LG_ALIGN8
#endif

/* Encodes a command's operands into two 32-bit words at compile time: LG_BITS cuts each field to
   its width, LG_CMD places the command byte in bits 24 to 31 and LG_WORDS wraps the pair as an
   initialiser. Operands are not range-checked, so an oversized one silently loses its high bits.
   Several macros expand to two or three comma-separated commands; these take as many array entries
   and must stay together in order. The shared packers and RDP macros also serve gfx_f3d.h and
   gfx_s2dex.h. */
typedef struct {
    unsigned int w0;
    unsigned int w1;
} LG_ALIGN8 LumraGfx;

/* Masks before shifting, so an operand cannot spill into its neighbour: 300 in an 8-bit field
   becomes 44, and -1 in a 16-bit field becomes 0xFFFF. The width must stay below 32, since
   shifting 1u by 32 is undefined. */
#define LG_BITS(value, shift, width) ((((unsigned int)(value)) & ((1u << (width)) - 1u)) << (shift))
#define LG_CMD(byte) LG_BITS(byte, 24, 8)
/* The braces make this an initialiser, not an expression, so it cannot be assigned to an existing
   element as it stands. The casts keep 32 bits, which cuts a wider host pointer. */
#define LG_WORDS(a, b) { (unsigned int)(a), (unsigned int)(b) }

/* Command bytes. */
#define LG_NOOP 0x00
#define LG_VTX 0x01
#define LG_MODIFYVTX 0x02
#define LG_CULLDL 0x03
#define LG_BRANCH_Z 0x04
#define LG_TRI1 0x05
#define LG_TRI2 0x06
#define LG_QUAD 0x07
#define LG_LINE3D 0x08
#define LG_SPECIAL_1 0xD5
#define LG_DMA_IO 0xD6
#define LG_TEXTURE 0xD7
#define LG_POPMTX 0xD8
#define LG_GEOMETRYMODE 0xD9
#define LG_MTX 0xDA
#define LG_MOVEWORD 0xDB
#define LG_MOVEMEM 0xDC
#define LG_LOAD_UCODE 0xDD
#define LG_DL 0xDE
#define LG_ENDDL 0xDF
#define LG_SPNOOP 0xE0
#define LG_RDPHALF_1 0xE1
#define LG_SETOTHERMODE_L 0xE2
#define LG_SETOTHERMODE_H 0xE3
#define LG_TEXRECT 0xE4
#define LG_TEXRECTFLIP 0xE5
#define LG_RDPLOADSYNC 0xE6
#define LG_RDPPIPESYNC 0xE7
#define LG_RDPTILESYNC 0xE8
#define LG_RDPFULLSYNC 0xE9
#define LG_SETKEYGB 0xEA
#define LG_SETKEYR 0xEB
#define LG_SETCONVERT 0xEC
#define LG_SETSCISSOR 0xED
#define LG_SETPRIMDEPTH 0xEE
#define LG_RDPSETOTHERMODE 0xEF
#define LG_LOADTLUT 0xF0
#define LG_RDPHALF_2 0xF1
#define LG_SETTILESIZE 0xF2
#define LG_LOADBLOCK 0xF3
#define LG_LOADTILE 0xF4
#define LG_SETTILE 0xF5
#define LG_FILLRECT 0xF6
#define LG_SETFILLCOLOR 0xF7
#define LG_SETFOGCOLOR 0xF8
#define LG_SETBLENDCOLOR 0xF9
#define LG_SETPRIMCOLOR 0xFA
#define LG_SETENVCOLOR 0xFB
#define LG_SETCOMBINE 0xFC
#define LG_SETTIMG 0xFD
#define LG_SETZIMG 0xFE
#define LG_SETCIMG 0xFF

/* Matrix parameters of this numbering (the push bit is inverted in the command). */
#define LG_MTX_MODELVIEW 0x00
#define LG_MTX_PROJECTION 0x04
#define LG_MTX_MUL 0x00
#define LG_MTX_LOAD 0x02
#define LG_MTX_NOPUSH 0x00
/* LG_SP_MATRIX flips this bit with an exclusive or, so callers ask for a push in the positive
   sense and the command carries a 0 for it. */
#define LG_MTX_PUSH 0x01

/* Moveword and movemem indices. */
#define LG_MW_MATRIX 0x00
#define LG_MW_NUMLIGHT 0x02
#define LG_MW_CLIP 0x04
#define LG_MW_SEGMENT 0x06
#define LG_MW_FOG 0x08
#define LG_MW_LIGHTCOL 0x0A
#define LG_MW_FORCEMTX 0x0C
#define LG_MW_PERSPNORM 0x0E
#define LG_MV_VIEWPORT 0x08
#define LG_MV_LIGHT 0x0A
#define LG_MV_MATRIX 0x0E

/* RSP geometry. */
#define LG_SP_VERTEX(address, count, first) \
    LG_WORDS(LG_CMD(LG_VTX) | LG_BITS(count, 12, 8) | LG_BITS((first) + (count), 1, 7), address)
#define LG_SP_MODIFY_VERTEX(vertex, where, value) \
    LG_WORDS(LG_CMD(LG_MODIFYVTX) | LG_BITS(where, 16, 8) | LG_BITS((vertex) * 2, 0, 16), value)
/* Both ends are doubled slot numbers, and last is itself tested, not one past the end. */
#define LG_SP_CULL_DL(first, last) LG_WORDS(LG_CMD(LG_CULLDL) | LG_BITS((first) * 2, 0, 16), (last) * 2)
/* Slots 0, 1 and 2 give 0x000204. Doubling leaves room for slots up to 127, and the clear top byte
   lets the face share w0 with the command byte. */
#define LG_TRI_FACE(a, b, c) (LG_BITS((a) * 2, 16, 8) | LG_BITS((b) * 2, 8, 8) | LG_BITS((c) * 2, 0, 8))
#define LG_SP_TRIANGLE1(a, b, c) LG_WORDS(LG_CMD(LG_TRI1) | LG_TRI_FACE(a, b, c), 0)
#define LG_SP_TRIANGLE2(a0, b0, c0, a1, b1, c1) \
    LG_WORDS(LG_CMD(LG_TRI2) | LG_TRI_FACE(a0, b0, c0), LG_TRI_FACE(a1, b1, c1))
/* Takes two complete faces, as LG_SP_TRIANGLE2 does, whereas LGFX_SP_QUAD takes four corners. */
#define LG_SP_QUAD(a0, b0, c0, a1, b1, c1) \
    LG_WORDS(LG_CMD(LG_QUAD) | LG_TRI_FACE(a0, b0, c0), LG_TRI_FACE(a1, b1, c1))
/* Branch to list when the vertex's depth is at most z: two commands. */
#define LG_SP_BRANCH_LESS_Z(list, vertex, z) \
    LG_WORDS(LG_CMD(LG_RDPHALF_1), list),    \
    LG_WORDS(LG_CMD(LG_BRANCH_Z) | LG_BITS((vertex) * 5, 12, 12) | LG_BITS((vertex) * 2, 0, 12), z)
#define LG_SP_SPECIAL_1(parameter) LG_WORDS(LG_CMD(LG_SPECIAL_1) | LG_BITS(parameter, 0, 8), 0)
/* The on value starts at bit 1 here, so 1 is stored as 2; LGF_SP_TEXTURE stores it from bit 0. */
#define LG_SP_TEXTURE(s, t, level, tile, on) \
    LG_WORDS(LG_CMD(LG_TEXTURE) | LG_BITS(level, 11, 3) | LG_BITS(tile, 8, 3) | LG_BITS(on, 1, 7), \
             LG_BITS(s, 16, 16) | LG_BITS(t, 0, 16))
/* The amount to pop is in bytes, 64 for each matrix, so a count of 2 gives 128. The 0x38 in the
   constant is the same 7 in bits 19 to 23 that LG_SP_MATRIX writes. */
#define LG_SP_POP_MATRICES(count) LG_WORDS(LG_CMD(LG_POPMTX) | 0x380002u, (count) * 64)
/* The microcode ANDs the mode with the low 24 bits of w0 and then ORs in w1, so the bits to clear
   are stored inverted. Clearing 0x200 stores 0xFFFDFF, clearing 0 keeps the old mode, and a bit
   named in both ends up set. */
#define LG_SP_GEOMETRY_MODE(clear, set) LG_WORDS(LG_CMD(LG_GEOMETRYMODE) | LG_BITS(~(unsigned int)(clear), 0, 24), set)
/* The 7 is the 64-byte length as (64 - 1) / 8. Loading a projection matrix without a push gives
   parameters 6, stored as 7, and w0 0xDA380007. */
#define LG_SP_MATRIX(address, parameters) \
    LG_WORDS(LG_CMD(LG_MTX) | LG_BITS(7, 19, 5) | LG_BITS((parameters) ^ LG_MTX_PUSH, 0, 8), address)
#define LG_SP_MOVEWORD(index, offset, data) \
    LG_WORDS(LG_CMD(LG_MOVEWORD) | LG_BITS(index, 16, 8) | LG_BITS(offset, 0, 16), data)
/* The segment table holds four-byte entries, so segment 6 is written at offset 24, giving w0
   0xDB060018. */
#define LG_SP_SEGMENT(segment, base) LG_SP_MOVEWORD(LG_MW_SEGMENT, (segment) * 4, base)
#define LG_SP_NUM_LIGHTS(count) LG_SP_MOVEWORD(LG_MW_NUMLIGHT, 0, (count) * 24)
/* The four clip words lie 8 bytes apart starting at 4, so indices 0 to 3 give offsets 4, 12, 20
   and 28. The mask keeps a negative ratio to its low 16 bits. */
#define LG_SP_CLIP_RATIO_WORD(index, value) LG_SP_MOVEWORD(LG_MW_CLIP, 4 + (index) * 8, (value) & 0xFFFF)
#define LG_SP_FOG_FACTORS(multiplier, offset) \
    LG_SP_MOVEWORD(LG_MW_FOG, 0, LG_BITS(multiplier, 16, 16) | LG_BITS(offset, 0, 16))
/* Light records are 24 bytes apart in this numbering, against 32 in LGF_SP_LIGHT_COLOR. */
#define LG_SP_LIGHT_COLOR(light, color) LG_SP_MOVEWORD(LG_MW_LIGHTCOL, (light) * 24, color)
#define LG_SP_FORCE_MATRIX_FLAG(value) LG_SP_MOVEWORD(LG_MW_FORCEMTX, 0, value)
#define LG_SP_INSERT_MATRIX(offset, value) LG_SP_MOVEWORD(LG_MW_MATRIX, offset, value)
/* Length and offset travel in units of 8 bytes, and an offset that is not a multiple of 8 is
   rounded down. A 16-byte viewport stores (16 - 1) / 8 = 1, giving w0 0xDC080008. */
#define LG_SP_MOVEMEM(index, offset, length, address)                                              \
    LG_WORDS(LG_CMD(LG_MOVEMEM) | LG_BITS(((length) - 1) / 8, 19, 5) | LG_BITS((offset) / 8, 8, 8) | \
                 LG_BITS(index, 0, 8),                                                             \
             address)
#define LG_SP_VIEWPORT(address) LG_SP_MOVEMEM(LG_MV_VIEWPORT, 0, 16, address)
/* Light slots count from 0; the two look-at records come before them. */
#define LG_SP_LIGHT(address, light) LG_SP_MOVEMEM(LG_MV_LIGHT, ((light) + 2) * 24, 16, address)
#define LG_SP_LOOKAT_X(address) LG_SP_MOVEMEM(LG_MV_LIGHT, 0, 16, address)
#define LG_SP_LOOKAT_Y(address) LG_SP_MOVEMEM(LG_MV_LIGHT, 24, 16, address)
/* One command moves the 64 bytes, where LGF_SP_FORCE_MATRIX needs four. */
#define LG_SP_FORCE_MATRIX(address) LG_SP_MOVEMEM(LG_MV_MATRIX, 0, 64, address)
#define LG_SP_LOAD_UCODE(text, data, dataSize)  \
    LG_WORDS(LG_CMD(LG_RDPHALF_1), data),       \
    LG_WORDS(LG_CMD(LG_LOAD_UCODE) | LG_BITS((dataSize) - 1, 0, 16), text)
#define LG_SP_DISPLAY_LIST(list) LG_WORDS(LG_CMD(LG_DL), list)
#define LG_SP_BRANCH_LIST(list) LG_WORDS(LG_CMD(LG_DL) | LG_BITS(1, 16, 8), list)
#define LG_SP_END_DISPLAY_LIST() LG_WORDS(LG_CMD(LG_ENDDL), 0)
#define LG_SP_NOOP() LG_WORDS(LG_CMD(LG_SPNOOP), 0)
#define LG_RDP_HALF_1(value) LG_WORDS(LG_CMD(LG_RDPHALF_1), value)
#define LG_RDP_HALF_2(value) LG_WORDS(LG_CMD(LG_RDPHALF_2), value)
/* The microcode wants the field's distance from the top and its length minus one: shift 20 and
   length 2 are stored as 10 and 1. The data is not shifted here, so pass it already in place. */
#define LG_SP_SET_OTHER_MODE(command, shift, length, data) \
    LG_WORDS(LG_CMD(command) | LG_BITS(32 - (shift) - (length), 8, 8) | LG_BITS((length) - 1, 0, 8), data)
/* Replaces both mode words at once instead of one field; only the low 24 bits of high fit beside
   the command byte. */
#define LG_DP_SET_OTHER_MODE(high, low) LG_WORDS(LG_CMD(LG_RDPSETOTHERMODE) | LG_BITS(high, 0, 24), low)

/* The renderer's extended command set: switched on through the no-op command. */
#define LG_EXTENDED_MAGIC 0x517A76u
/* The operand is a 28-bit segmented address; it is added, not masked, so that a
 * static initialiser may name a symbol: give KSEG0 pointers through LG_PHYSICAL. */
#define LG_PHYSICAL(pointer) ((unsigned int)(pointer) - 0x80000000u)
/* Because the operand is added, it must stay below 0x10000000, or it would carry into the
   operation number. Operation 3 with 0x06001000 gives 0x36001000. */
#define LG_EXTENDED_CONTROL(operation, operand) \
    LG_WORDS(LG_CMD(LG_SPNOOP) | LG_EXTENDED_MAGIC, LG_BITS(operation, 28, 4) + (operand))
#define LG_EXTENDED_PROBE(address) LG_EXTENDED_CONTROL(0, address)
#define LG_EXTENDED_ENABLE(opcode) LG_EXTENDED_CONTROL(1, opcode)
#define LG_EXTENDED_DISABLE() LG_EXTENDED_CONTROL(2, 0)
#define LG_EXTENDED_CALL(list) LG_EXTENDED_CONTROL(3, list)
#define LG_EXTENDED_BRANCH(list) LG_EXTENDED_CONTROL(4, list)
#define LG_EXTENDED(opcode, index, w1) LG_WORDS(LG_CMD(opcode) | LG_BITS(index, 0, 24), w1)

/* RDP. */
#define LG_DP_TEXTURE_RECTANGLE_AS(command, ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy)             \
    LG_WORDS(LG_CMD(command) | LG_BITS(lrx, 12, 12) | LG_BITS(lry, 0, 12),                             \
             LG_BITS(tile, 24, 3) | LG_BITS(ulx, 12, 12) | LG_BITS(uly, 0, 12)),                       \
    LG_RDP_HALF_1(LG_BITS(s, 16, 16) | LG_BITS(t, 0, 16)), LG_RDP_HALF_2(LG_BITS(dsdx, 16, 16) | LG_BITS(dtdy, 0, 16))
/* Fills three list entries; the half words with the texture start and steps must directly follow
   the rectangle. The lower-right corner goes in w0 and the upper-left in w1. Pixel 320 is passed
   as 1280, and 12 bits end at 1023.75 pixels. */
#define LG_DP_TEXTURE_RECTANGLE(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy) \
    LG_DP_TEXTURE_RECTANGLE_AS(LG_TEXRECT, ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy)
#define LG_DP_TEXTURE_RECTANGLE_FLIP(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy) \
    LG_DP_TEXTURE_RECTANGLE_AS(LG_TEXRECTFLIP, ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy)
#define LG_DP_LOAD_SYNC() LG_WORDS(LG_CMD(LG_RDPLOADSYNC), 0)
/* Needed before changing RDP state that primitives still in the pipeline use; otherwise they may
   be drawn with the new settings. */
#define LG_DP_PIPE_SYNC() LG_WORDS(LG_CMD(LG_RDPPIPESYNC), 0)
#define LG_DP_TILE_SYNC() LG_WORDS(LG_CMD(LG_RDPTILESYNC), 0)
/* Waits until the RDP has finished its work and then raises its interrupt, so it belongs at the
   end of a frame's commands. */
#define LG_DP_FULL_SYNC() LG_WORDS(LG_CMD(LG_RDPFULLSYNC), 0)
#define LG_DP_SET_KEY_GB(centerG, scaleG, widthG, centerB, scaleB, widthB)                           \
    LG_WORDS(LG_CMD(LG_SETKEYGB) | LG_BITS(widthG, 12, 12) | LG_BITS(widthB, 0, 12),                   \
             LG_BITS(centerG, 24, 8) | LG_BITS(scaleG, 16, 8) | LG_BITS(centerB, 8, 8) | LG_BITS(scaleB, 0, 8))
#define LG_DP_SET_KEY_R(centerR, scaleR, widthR) \
    LG_WORDS(LG_CMD(LG_SETKEYR), LG_BITS(widthR, 16, 12) | LG_BITS(centerR, 8, 8) | LG_BITS(scaleR, 0, 8))
/* Six 9-bit coefficients do not divide evenly between the words, so k2 is split: its upper four
   bits end w0 and its lower five start w1. A k2 of 100 is stored as 3 and 4. */
#define LG_DP_SET_CONVERT(k0, k1, k2, k3, k4, k5)                                                     \
    LG_WORDS(LG_CMD(LG_SETCONVERT) | LG_BITS(k0, 13, 9) | LG_BITS(k1, 4, 9) | LG_BITS(((k2) >> 5), 0, 4), \
             LG_BITS(k2, 27, 5) | LG_BITS(k3, 18, 9) | LG_BITS(k4, 9, 9) | LG_BITS(k5, 0, 9))
/* Corners are in quarter pixels: a 320 by 240 area from the origin has lrx 1280 and lry 960, so
   mode 0 gives w1 0x005003C0. */
#define LG_DP_SET_SCISSOR(mode, ulx, uly, lrx, lry)                                 \
    LG_WORDS(LG_CMD(LG_SETSCISSOR) | LG_BITS(ulx, 12, 12) | LG_BITS(uly, 0, 12),       \
             LG_BITS(mode, 24, 2) | LG_BITS(lrx, 12, 12) | LG_BITS(lry, 0, 12))
#define LG_DP_SET_PRIM_DEPTH(z, dz) LG_WORDS(LG_CMD(LG_SETPRIMDEPTH), LG_BITS(z, 16, 16) | LG_BITS(dz, 0, 16))
#define LG_DP_TILE_COMMAND(command, tile, uls, ult, lrs, lrt)                   \
    LG_WORDS(LG_CMD(command) | LG_BITS(uls, 12, 12) | LG_BITS(ult, 0, 12),     \
             LG_BITS(tile, 24, 3) | LG_BITS(lrs, 12, 12) | LG_BITS(lrt, 0, 12))
/* The last entry goes in as a 10.2 coordinate, hence the shift by two: 16 colours give 60 and 256
   give 1020. */
#define LG_DP_LOAD_TLUT(tile, count) LG_DP_TILE_COMMAND(LG_LOADTLUT, tile, 0, 0, ((count) - 1) << 2, 0)
/* The lower-right corner is inclusive and is not reduced here: a tile 32 texels wide from 0 needs
   lrs (32 - 1) * 4 = 124. */
#define LG_DP_SET_TILE_SIZE(tile, uls, ult, lrs, lrt) LG_DP_TILE_COMMAND(LG_SETTILESIZE, tile, uls, ult, lrs, lrt)
/* Reuses the tile layout with other meanings: the lrs field holds the texel count minus one,
   unshifted, and the lrt field holds dxt. The 12-bit field limits the count to 4096. */
#define LG_DP_LOAD_BLOCK(tile, uls, ult, texels, dxt) LG_DP_TILE_COMMAND(LG_LOADBLOCK, tile, uls, ult, (texels) - 1, dxt)
#define LG_DP_LOAD_TILE(tile, uls, ult, lrs, lrt) LG_DP_TILE_COMMAND(LG_LOADTILE, tile, uls, ult, lrs, lrt)
/* Line and tmem count 64-bit words, so a row of 32 texels at 16 bits takes a line of 8. The t
   settings come before the s settings, in the arguments as in w1. */
#define LG_DP_SET_TILE(format, size, line, tmem, tile, palette, cmt, maskt, shiftt, cms, masks, shifts)          \
    LG_WORDS(LG_CMD(LG_SETTILE) | LG_BITS(format, 21, 3) | LG_BITS(size, 19, 2) | LG_BITS(line, 9, 9) |          \
                 LG_BITS(tmem, 0, 9),                                                                            \
             LG_BITS(tile, 24, 3) | LG_BITS(palette, 20, 4) | LG_BITS(cmt, 18, 2) | LG_BITS(maskt, 14, 4) |      \
                 LG_BITS(shiftt, 10, 4) | LG_BITS(cms, 8, 2) | LG_BITS(masks, 4, 4) | LG_BITS(shifts, 0, 4))
#define LG_DP_FILL_RECTANGLE(ulx, uly, lrx, lry)                            \
    LG_WORDS(LG_CMD(LG_FILLRECT) | LG_BITS(lrx, 12, 12) | LG_BITS(lry, 0, 12), \
             LG_BITS(ulx, 12, 12) | LG_BITS(uly, 0, 12))
/* The colour is the raw 32-bit fill pattern; for a 16-bit image it covers two pixels, so the
   colour is normally repeated in both halves. */
#define LG_DP_SET_FILL_COLOR(color) LG_WORDS(LG_CMD(LG_SETFILLCOLOR), color)
#define LG_DP_SET_FOG_COLOR(r, g, b, a) \
    LG_WORDS(LG_CMD(LG_SETFOGCOLOR), LG_BITS(r, 24, 8) | LG_BITS(g, 16, 8) | LG_BITS(b, 8, 8) | LG_BITS(a, 0, 8))
#define LG_DP_SET_BLEND_COLOR(r, g, b, a) \
    LG_WORDS(LG_CMD(LG_SETBLENDCOLOR), LG_BITS(r, 24, 8) | LG_BITS(g, 16, 8) | LG_BITS(b, 8, 8) | LG_BITS(a, 0, 8))
#define LG_DP_SET_PRIM_COLOR(minLevel, lodFraction, r, g, b, a)                                    \
    LG_WORDS(LG_CMD(LG_SETPRIMCOLOR) | LG_BITS(minLevel, 8, 8) | LG_BITS(lodFraction, 0, 8),          \
             LG_BITS(r, 24, 8) | LG_BITS(g, 16, 8) | LG_BITS(b, 8, 8) | LG_BITS(a, 0, 8))
#define LG_DP_SET_ENV_COLOR(r, g, b, a) \
    LG_WORDS(LG_CMD(LG_SETENVCOLOR), LG_BITS(r, 24, 8) | LG_BITS(g, 16, 8) | LG_BITS(b, 8, 8) | LG_BITS(a, 0, 8))
#define LG_DP_SET_COMBINE(mux0, mux1) LG_WORDS(LG_CMD(LG_SETCOMBINE) | LG_BITS(mux0, 0, 24), mux1)
/* The width is stored minus one: a 320-pixel colour image of format 0 and size 2 gives w0
   0xFF10013F. */
#define LG_DP_SET_IMAGE(command, format, size, width, address) \
    LG_WORDS(LG_CMD(command) | LG_BITS(format, 21, 3) | LG_BITS(size, 19, 2) | LG_BITS((width) - 1, 0, 12), address)
#define LG_DP_SET_TEXTURE_IMAGE(format, size, width, address) LG_DP_SET_IMAGE(LG_SETTIMG, format, size, width, address)
/* Carries only an address, as the RDP uses the colour image's width for the depth image too. */
#define LG_DP_SET_DEPTH_IMAGE(address) LG_WORDS(LG_CMD(LG_SETZIMG), address)
#define LG_DP_SET_COLOR_IMAGE(format, size, width, address) LG_DP_SET_IMAGE(LG_SETCIMG, format, size, width, address)

/* Raw RDP command lists use the bare 6-bit ids; the texture rectangle is 16 bytes. */
#define LG_RAW(command) ((command) & 0x3F)
/* Fills two entries instead of three: the texture start and steps follow as plain data without
   half-word command bytes, since the RDP reads this list directly. The command byte 0xE4 becomes
   0x24. */
#define LG_RAW_TEXTURE_RECTANGLE(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy)                          \
    LG_WORDS(LG_CMD(LG_RAW(LG_TEXRECT)) | LG_BITS(lrx, 12, 12) | LG_BITS(lry, 0, 12),                  \
             LG_BITS(tile, 24, 3) | LG_BITS(ulx, 12, 12) | LG_BITS(uly, 0, 12)),                       \
    LG_WORDS(LG_BITS(s, 16, 16) | LG_BITS(t, 0, 16), LG_BITS(dsdx, 16, 16) | LG_BITS(dtdy, 0, 16))

#endif
