/* Texture rectangles in copy mode and in one-cycle mode, built with the
 * MIPS-side macros and cross-compiled; each list ends with a full sync. The
 * textures are put into RDRAM by the test. */
#include "lumra/gfx_f3dex2.h"

#define TEX16 0x00280000u /* 16 x 16 RGBA16 */
#define TEX32 0x00281000u /* 8 x 8 RGBA32 */
#define IMG16 0x00300000u /* 64 x 32, 16-bit */
#define IMG32 0x00340000u /* 48 x 24, 32-bit */
#define Q(v) ((v) << 2)

/* Decal: both cycles pass texel 0 (colour and alpha). */
#define DECAL LG_DP_SET_COMBINE(0xFFFFFFu, 0xFFFCF279u)
/* One cycle, point sampling; the blender passes the pixel (force blend). */
#define ONE_CYCLE_OPAQUE LG_DP_SET_OTHER_MODE(0u << 20, 0x0F0A4000u)
#define COPY_MODE LG_DP_SET_OTHER_MODE(2u << 20, 0u)
/* A 16 x 16 RGBA16 texture at `address` loaded into TMEM 0 as tile 0. */
#define LOAD_RGBA16_16X16(address)                                                                   \
    LG_DP_SET_TEXTURE_IMAGE(0, 2, 16, address), LG_DP_SET_TILE(0, 2, 4, 0, 7, 0, 0, 0, 0, 0, 0, 0),   \
        LG_DP_LOAD_SYNC(), LG_DP_LOAD_TILE(7, 0, 0, Q(15), Q(15)), LG_DP_PIPE_SYNC(),                 \
        LG_DP_SET_TILE(0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0), LG_DP_SET_TILE_SIZE(0, 0, 0, Q(15), Q(15))

const LumraGfx texrect_copy[] = {
    LG_DP_SET_COLOR_IMAGE(0, 2, 64, IMG16),
    LG_DP_SET_SCISSOR(0, 0, 0, Q(64), Q(32)),
    COPY_MODE,
    LOAD_RGBA16_16X16(TEX16),
    /* Copy mode takes four texels per pixel step and includes the lower-right edge. */
    LG_DP_TEXTURE_RECTANGLE(Q(8), Q(4), Q(23), Q(19), 0, 0, 0, 4 << 10, 1 << 10),
    LG_DP_FULL_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};

const LumraGfx texrect_one_cycle[] = {
    LG_DP_SET_COLOR_IMAGE(0, 3, 48, IMG32),
    LG_DP_SET_SCISSOR(0, 0, 0, Q(48), Q(24)),
    ONE_CYCLE_OPAQUE,
    DECAL,
    LG_DP_SET_TEXTURE_IMAGE(0, 3, 8, TEX32),
    LG_DP_SET_TILE(0, 3, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0),
    LG_DP_LOAD_SYNC(),
    LG_DP_LOAD_TILE(7, 0, 0, Q(7), Q(7)),
    LG_DP_PIPE_SYNC(),
    /* Wrapped over a mask of 8 on both axes, so a rectangle twice the texture repeats it. */
    LG_DP_SET_TILE(0, 3, 2, 0, 0, 0, 0, 3, 0, 0, 3, 0),
    LG_DP_SET_TILE_SIZE(0, 0, 0, Q(7), Q(7)),
    LG_DP_TEXTURE_RECTANGLE(Q(4), Q(2), Q(20), Q(18), 0, 0, 0, 1 << 10, 1 << 10),
    LG_DP_PIPE_SYNC(),
    /* A second rectangle further right, stepping two texels per pixel in s. */
    LG_DP_TEXTURE_RECTANGLE(Q(26), Q(4), Q(42), Q(12), 0, 0, 0, 2 << 10, 1 << 10),
    LG_DP_FULL_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};

/* Two shaded triangles through the RSP with the depth test: the nearer one is
 * drawn first, so the farther one stays behind it where they overlap. */
#define IMG_TRI 0x00380000u /* 64 x 48, 32-bit */
#define ZBUF 0x003A0000u    /* 64 x 48, 16-bit depth */
#define ADDR(x) ((unsigned int)(x))
#define XY(x, y) ((((unsigned int)(x) & 0xFFFFu) << 16) | ((unsigned int)(y) & 0xFFFFu))
#define VTX(x, y, z, rgba) XY(x, y), ((unsigned int)(z) & 0xFFFFu) << 16, 0u, rgba

/* x, y and z divided by 32 (s15.16), w = 1; the model view is the identity. */
const unsigned int ortho_matrix[16] LG_ALIGN8 = {
    0, 0, 0, 0, 0, 0, 0, 1,
    0x08000000u, 0, 0x00000800u, 0, 0, 0x08000000u, 0, 0,
};
const unsigned int identity_matrix[16] LG_ALIGN8 = {
    0x00010000u, 0, 0x00000001u, 0, 0, 0x00010000u, 0, 0x00000001u,
    0, 0, 0, 0, 0, 0, 0, 0,
};
/* Scale and translate in quarter pixels (x, y) and depth units: a 64 x 48 image. */
const short tri_viewport[8] LG_ALIGN8 = {128, 96, 511, 0, 128, 96, 511, 0};
const unsigned int tri_vertices[6 * 4] LG_ALIGN8 = {
    VTX(-24, 24, -16, 0xFF2010FFu), VTX(20, 20, -16, 0x10F040FFu), VTX(-16, -28, -16, 0x3020E0FFu),
    VTX(-8, 28, 16, 0xF0E000FFu), VTX(28, -8, 16, 0xF0E000FFu), VTX(-28, -20, 16, 0xF0E000FFu),
};

const LumraGfx tri_depth[] = {
    LG_DP_SET_COLOR_IMAGE(0, 3, 64, IMG_TRI),
    LG_DP_SET_DEPTH_IMAGE(ZBUF),
    LG_DP_SET_SCISSOR(0, 0, 0, Q(64), Q(48)),
    LG_SP_VIEWPORT(ADDR(tri_viewport)),
    LG_SP_MATRIX(ADDR(ortho_matrix), LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH),
    LG_SP_MATRIX(ADDR(identity_matrix), LG_MTX_MODELVIEW | LG_MTX_LOAD | LG_MTX_NOPUSH),
    /* Depth buffer, shade and smooth shading on; no culling, no lighting. */
    LG_SP_GEOMETRY_MODE(0xFFFFFFFFu, 0x00200005u),
    /* One cycle, point sampling; opaque blender, depth compare and update. */
    LG_DP_SET_OTHER_MODE(0u << 20, 0x0F0A4030u),
    LG_DP_SET_COMBINE(0xFFFFFFu, 0xFFFE793Cu),
    LG_SP_VERTEX(ADDR(tri_vertices), 6, 0),
    LG_SP_TRIANGLE1(0, 1, 2),
    LG_SP_TRIANGLE1(3, 4, 5),
    LG_DP_FULL_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};

/* A textured quad through the RSP over a 16 x 12 texel area of a texture
 * loaded with a block load; texture coordinates sit half a texel in, so that
 * every pixel's upper-left corner samples inside its texel. */
#define IMG_TEX 0x003C0000u /* 64 x 48, 32-bit */
#define ST(s, t) ((((unsigned int)((s) * 32 + 16)) & 0xFFFFu) << 16 | (((unsigned int)((t) * 32 + 16)) & 0xFFFFu))
const unsigned int quad_vertices[4 * 4] LG_ALIGN8 = {
    XY(-16, 16), 0, ST(0, 0), 0xFFFFFFFFu,  XY(0, 16), 0, ST(16, 0), 0xFFFFFFFFu,
    XY(-16, 0), 0, ST(0, 12), 0xFFFFFFFFu,  XY(0, 0), 0, ST(16, 12), 0xFFFFFFFFu,
};

const LumraGfx tri_textured[] = {
    LG_DP_SET_COLOR_IMAGE(0, 3, 64, IMG_TEX),
    LG_DP_SET_SCISSOR(0, 0, 0, Q(64), Q(48)),
    LG_SP_VIEWPORT(ADDR(tri_viewport)),
    LG_SP_MATRIX(ADDR(ortho_matrix), LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH),
    LG_SP_MATRIX(ADDR(identity_matrix), LG_MTX_MODELVIEW | LG_MTX_LOAD | LG_MTX_NOPUSH),
    LG_SP_GEOMETRY_MODE(0xFFFFFFFFu, 0u),
    LG_DP_SET_OTHER_MODE(0u << 20, 0x0F0A4000u),
    DECAL,
    LG_SP_TEXTURE(0xFFFF, 0xFFFF, 0, 0, 1),
    LG_DP_SET_TEXTURE_IMAGE(0, 2, 1, TEX16),
    LG_DP_SET_TILE(0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),
    LG_DP_LOAD_SYNC(),
    LG_DP_LOAD_BLOCK(7, 0, 0, 256, 512),
    LG_DP_PIPE_SYNC(),
    LG_DP_SET_TILE(0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0),
    LG_DP_SET_TILE_SIZE(0, 0, 0, Q(15), Q(15)),
    LG_SP_VERTEX(ADDR(quad_vertices), 4, 0),
    LG_SP_TRIANGLE2(0, 1, 2, 2, 1, 3),
    LG_DP_FULL_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};

/* One pair fills a 16-bit image; the next loads it as a texture and copies it
 * into its own image: the copy must see the fill, not what RDRAM held before. */
#define IMG_A 0x003C8000u /* 16 x 16, 16-bit */
#define IMG_B 0x003D0000u /* 32 x 24, 16-bit */
const LumraGfx pair_feedback[] = {
    LG_DP_SET_COLOR_IMAGE(0, 2, 16, IMG_A),
    LG_DP_SET_SCISSOR(0, 0, 0, Q(16), Q(16)),
    LG_DP_SET_OTHER_MODE(3u << 20, 0u),
    LG_DP_SET_FILL_COLOR(0xF83FF83Fu),
    LG_DP_FILL_RECTANGLE(Q(0), Q(0), Q(15), Q(15)),
    LG_DP_PIPE_SYNC(),
    LG_DP_SET_COLOR_IMAGE(0, 2, 32, IMG_B),
    LG_DP_SET_SCISSOR(0, 0, 0, Q(32), Q(24)),
    COPY_MODE,
    LOAD_RGBA16_16X16(IMG_A),
    LG_DP_TEXTURE_RECTANGLE(Q(4), Q(4), Q(19), Q(19), 0, 0, 0, 4 << 10, 1 << 10),
    LG_DP_FULL_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};

/* Batches of render to RAM: two pairs fill images C and D, then two pairs copy
 * C and D into E and F (each of those needs what an earlier pair drew). The
 * second list's only pair copies C again, in a workload of its own. */
#define IMG_C 0x003C0000u /* 16 x 16, 16-bit */
#define IMG_D 0x003C1000u
#define IMG_E 0x003C2000u /* 32 x 24, 16-bit */
#define IMG_F 0x003C4000u
#define FILL_16X16(image, color)                                                                  \
    LG_DP_SET_COLOR_IMAGE(0, 2, 16, image), LG_DP_SET_SCISSOR(0, 0, 0, Q(16), Q(16)),             \
        LG_DP_SET_OTHER_MODE(3u << 20, 0u), LG_DP_SET_FILL_COLOR(color),                          \
        LG_DP_FILL_RECTANGLE(Q(0), Q(0), Q(15), Q(15)), LG_DP_PIPE_SYNC()
#define COPY_16X16(from, to)                                                                      \
    LG_DP_SET_COLOR_IMAGE(0, 2, 32, to), LG_DP_SET_SCISSOR(0, 0, 0, Q(32), Q(24)), COPY_MODE,     \
        LOAD_RGBA16_16X16(from), LG_DP_TEXTURE_RECTANGLE(Q(4), Q(4), Q(19), Q(19), 0, 0, 0, 4 << 10, 1 << 10), \
        LG_DP_PIPE_SYNC()
const LumraGfx batch_pairs[] = {
    FILL_16X16(IMG_C, 0xF83FF83Fu),
    FILL_16X16(IMG_D, 0x07C107C1u),
    COPY_16X16(IMG_C, IMG_E),
    COPY_16X16(IMG_D, IMG_F),
    LG_DP_FULL_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};
const LumraGfx batch_first_reads[] = {
    COPY_16X16(IMG_C, IMG_F),
    LG_DP_FULL_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};

/* Vertex tests: a background triangle with depth update over most of the
 * image, then (from the test) two triangles without depth compare, one behind
 * the background and one in front, each behind a vertex test of its first
 * vertex. The list leaves the workload open. */
#define IMG_VT 0x00380000u /* 64 x 48, 32-bit */
#define ZBUF_VT 0x003A0000u
const unsigned int vt_vertices[9 * 4] LG_ALIGN8 = {
    VTX(-30, 30, 0, 0x2040C0FFu),   VTX(30, 30, 0, 0x2040C0FFu),   VTX(-30, -30, 0, 0x2040C0FFu),
    VTX(-20, 20, 16, 0xE02020FFu),  VTX(-4, 20, 16, 0xE02020FFu),  VTX(-20, 4, 16, 0xE02020FFu),
    VTX(4, 20, -16, 0x20E040FFu),   VTX(20, 20, -16, 0x20E040FFu), VTX(4, 4, -16, 0x20E040FFu),
};

const LumraGfx vertex_test_open[] = {
    LG_DP_SET_COLOR_IMAGE(0, 3, 64, IMG_VT),
    LG_DP_SET_DEPTH_IMAGE(ZBUF_VT),
    LG_DP_SET_SCISSOR(0, 0, 0, Q(64), Q(48)),
    LG_SP_VIEWPORT(ADDR(tri_viewport)),
    LG_SP_MATRIX(ADDR(ortho_matrix), LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH),
    LG_SP_MATRIX(ADDR(identity_matrix), LG_MTX_MODELVIEW | LG_MTX_LOAD | LG_MTX_NOPUSH),
    LG_SP_GEOMETRY_MODE(0xFFFFFFFFu, 0x00200005u),
    LG_DP_SET_OTHER_MODE(0u << 20, 0x0F0A4030u),
    LG_DP_SET_COMBINE(0xFFFFFFu, 0xFFFE793Cu),
    LG_SP_VERTEX(ADDR(vt_vertices), 9, 0),
    LG_SP_TRIANGLE1(0, 1, 2),
    /* Neither compare nor update: only the vertex tests keep the triangles out. */
    LG_DP_SET_OTHER_MODE(0u << 20, 0x0F0A4000u),
    LG_SP_END_DISPLAY_LIST(),
};
