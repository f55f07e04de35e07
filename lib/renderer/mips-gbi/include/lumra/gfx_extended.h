/* The renderer's extended commands, for MIPS-side code. `op` is the command byte the
 * control command enabled (LG_EXTENDED_ENABLE); the low 24 bits of w0 select the
 * command, and some commands carry one or two more 8-byte words. */
#ifndef LUMRA_GFX_EXTENDED_H
#define LUMRA_GFX_EXTENDED_H

#include "lumra/gfx_f3dex2.h"

/* The first value takes the high half: 1 and 2 give 0x00010002. Corner pairs and texture steps are
   all packed this way. */
#define LGX_HALVES(a, b) (LG_BITS(a, 16, 16) | LG_BITS(b, 0, 16))
#define LGX_RECT_WORDS(ulx, uly, lrx, lry) LG_WORDS(LGX_HALVES(ulx, uly), LGX_HALVES(lrx, lry))

#define LGX_NOOP(op) LG_EXTENDED(op, 0, 0)
/* Expands to three 8-byte words separated by commas, so it belongs in an initialiser list or a
   similar place. The tile takes bits 0 to 2, which moves left and right up to bits 3 and 15: tile
   2 with left and right both 1 packs to 0x800A. */
#define LGX_TEXRECT_ALIGNED(op, tile, left, right, flip, ulx, uly, lrx, lry, s, t, dsdx, dtdy)              \
    LG_EXTENDED(op, 2, LG_BITS(tile, 0, 3) | LG_BITS(left, 3, 12) | LG_BITS(right, 15, 12) | LG_BITS(flip, 27, 1)), \
        LGX_RECT_WORDS(ulx, uly, lrx, lry), LG_WORDS(LGX_HALVES(s, t), LGX_HALVES(dsdx, dtdy))
/* With no tile to store, left starts at bit 0 and right at bit 12, unlike the texture rectangle. */
#define LGX_FILLRECT_ALIGNED(op, left, right, ulx, uly, lrx, lry) \
    LG_EXTENDED(op, 3, LG_BITS(left, 0, 12) | LG_BITS(right, 12, 12)), LGX_RECT_WORDS(ulx, uly, lrx, lry)
#define LGX_VIEWPORT_ALIGNED(op, origin, address) LG_EXTENDED(op, 4, LG_BITS(origin, 0, 12)), LG_WORDS(0, address)
/* The two mode bits come first, so left starts at bit 2 and right at bit 14. */
#define LGX_SCISSOR_ALIGNED(op, mode, left, right, ulx, uly, lrx, lry)                                   \
    LG_EXTENDED(op, 5, LG_BITS(mode, 0, 2) | LG_BITS(left, 2, 12) | LG_BITS(right, 14, 12)),             \
        LGX_RECT_WORDS(ulx, uly, lrx, lry)
#define LGX_RECT_ALIGN(op, left, right, dulx, duly, dlrx, dlry) \
    LG_EXTENDED(op, 6, LG_BITS(left, 0, 12) | LG_BITS(right, 12, 12)), LGX_RECT_WORDS(dulx, duly, dlrx, dlry)
#define LGX_VIEWPORT_ALIGN(op, origin, dx, dy) LG_EXTENDED(op, 7, LG_BITS(origin, 0, 12)), LG_WORDS(LGX_HALVES(dx, dy), 0)
/* The second word holds the corner offsets and the third the bounds, each as two packed corners. */
#define LGX_SCISSOR_ALIGN(op, left, right, dulx, duly, dlrx, dlry, minx, miny, maxx, maxy)              \
    LG_EXTENDED(op, 8, LG_BITS(left, 0, 12) | LG_BITS(right, 12, 12)), LGX_RECT_WORDS(dulx, duly, dlrx, dlry), \
        LGX_RECT_WORDS(minx, miny, maxx, maxy)
#define LGX_REFRESH_RATE(op, rate) LG_EXTENDED(op, 9, LG_BITS(rate, 0, 16))
#define LGX_VERTEX_Z_TEST(op, vertex) LG_EXTENDED(op, 10, LG_BITS(vertex, 0, 8))
#define LGX_END_VERTEX_Z_TEST(op) LG_EXTENDED(op, 11, 0)
/* The id fills a whole 32-bit half, which is why the settings need a word of their own. */
#define LGX_MATRIX_GROUP(op, id, settings) LG_EXTENDED(op, 12, id), LG_WORDS(settings, 0)
/* A count of 2 with the projection bit set packs to 0x102. */
#define LGX_POP_MATRIX_GROUP(op, count, projection) LG_EXTENDED(op, 13, LG_BITS(count, 0, 8) | LG_BITS(projection, 8, 1))
#define LGX_DRAW_FLAG0(op, v) LG_EXTENDED(op, 14, LG_BITS(v, 0, 1))
#define LGX_DRAW_FLAGS12(op, v) LG_EXTENDED(op, 15, LG_BITS(v, 0, 2))
#define LGX_DRAW_FLAG3(op, v) LG_EXTENDED(op, 16, LG_BITS(v, 0, 1))
#define LGX_FORCE_BRANCH(op, v) LG_EXTENDED(op, 17, LG_BITS(v, 0, 1))
#define LGX_RENDER_TO_RAM(op, v) LG_EXTENDED(op, 18, LG_BITS(v, 0, 1))
#define LGX_EDIT_GROUP_BY_ADDRESS(op, address, settings) LG_EXTENDED(op, 19, address), LG_WORDS(settings, 0)
/* The count sits above the first index: 32 vertices from 0 pack to 0x2000. Eight bits hold a count
   of at most 255. */
#define LGX_VERTEX_WITH_PREVIOUS(op, address, count, first) \
    LG_EXTENDED(op, 20, LG_BITS(count, 8, 8) | LG_BITS(first, 0, 8)), LG_WORDS(0, address)
/* The index is itself the command number and is not checked; a value outside the range selects
   some other command. */
#define LGX_STACK(op, index) LG_EXTENDED(op, index, 0) /* 21 to 42: the push and pop pairs */
#define LGX_DITHER_NOISE(op, v) LG_EXTENDED(op, 43, LG_BITS(v, 0, 16))
#define LGX_EXTENDED_RDRAM(op, v) LG_EXTENDED(op, 44, LG_BITS(v, 0, 1))
#define LGX_AUX_MATRIX0(op, address) LG_EXTENDED(op, 45, address)
#define LGX_AUX_MATRIX1(op, address) LG_EXTENDED(op, 46, address)
#define LGX_NEAR_CLIPPING(op, on) LG_EXTENDED(op, 47, LG_BITS(on, 0, 1))
#define LGX_MATRIX_FLOAT(op, address, parameters) LG_EXTENDED(op, 48, LG_BITS(parameters, 0, 8)), LG_WORDS(0, address)
/* The slot has four bits, so 0 to 15; slot 3 enabled packs to 7. */
#define LGX_VERTEX_FLOAT_ARRAY(op, enabled, slot, array, base) \
    LG_EXTENDED(op, 49, LG_BITS(enabled, 0, 1) | LG_BITS(slot, 1, 4)), LG_WORDS(array, base)
#define LGX_EXTENDED_PAIR(op, a, b) LG_EXTENDED(op, 50, LGX_HALVES(a, b))
#define LGX_RECT_FLAG(op, v) LG_EXTENDED(op, 51, LG_BITS(v, 0, 2))
/* Both offsets travel as full 32-bit values, with no packing into halves. */
#define LGX_TILE_OFFSET(op, tile, sBits, tBits) LG_EXTENDED(op, 52, LG_BITS(tile, 0, 3)), LG_WORDS(sBits, tBits)

#endif
