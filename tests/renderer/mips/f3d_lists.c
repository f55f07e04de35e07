/* Display lists of the F3D numbering for the decoder tests, built with the MIPS-side
 * command macros and cross-compiled. */
#include "lumra/gfx_f3d.h"

/* Exercises the F3D numbering and its variants, with one list per variant and shared vertex,
   matrix and small data blocks. Vertex loads come before the triangles that use their slots,
   within a list or, for the four-triangle list, through f3d_load16 run beforehand. */
#define ADDR(x) ((unsigned int)(x))

const unsigned int f3d_vertices[16 * 4] LG_ALIGN8 = {0};
const unsigned int f3d_matrix[16] LG_ALIGN8 = {0};
const unsigned int f3d_small[4] LG_ALIGN8 = {0};
/* Returns at once when called, and ends the run when reached by the branch in f3dex_list. */
const LumraGfx f3d_called[] = {LGF_SP_END_DISPLAY_LIST()};

const LumraGfx f3d_geometry[] = {
    LGF_SP_VERTEX(ADDR(f3d_vertices), 16, 0),
    LGF_SP_TRIANGLE1(1, 2, 3),
    LGF_SP_QUAD(1, 2, 3, 4),
    LGF_SP_MATRIX(ADDR(f3d_matrix), LGF_MTX_PROJECTION | LGF_MTX_LOAD | LGF_MTX_NOPUSH),
    LGF_SP_POP_MATRIX(1),
    LGF_SP_POP_MATRIX(0),
    LGF_SP_CLEAR_GEOMETRY_MODE(0x3000),
    LGF_SP_SET_GEOMETRY_MODE(0x00020000),
    LGF_SP_SET_OTHER_MODE(LGF_SETOTHERMODE_L, 3, 29, 0xFFFFFFF8),
    LGF_SP_SET_OTHER_MODE(LGF_SETOTHERMODE_H, 20, 2, 0x00300000),
    LGF_SP_TEXTURE(0x8000, 0x4000, 3, 5, 1),
    LGF_SP_DISPLAY_LIST(ADDR(f3d_called)),
    LG_DP_SET_TEXTURE_IMAGE(0, 2, 64, 0x06000100),
    LGF_SP_END_DISPLAY_LIST(),
};

const LumraGfx f3d_moves[] = {
    LGF_SP_SEGMENT(6, 0x00123400),
    LGF_SP_NUM_LIGHTS(2),
    LGF_SP_CLIP_RATIO_WORD(3, -2),
    LGF_SP_FOG_FACTORS(0x1F00, -0x1E00),
    LGF_SP_LIGHT_COLOR(1, 0xFF8000FF),
    LGF_SP_MODIFY_POINT(3, 0x14, 0x12345678),
    LGF_SP_VIEWPORT(ADDR(f3d_small)),
    LGF_SP_LOOKAT_X(ADDR(f3d_small)),
    LGF_SP_LOOKAT_Y(ADDR(f3d_small)),
    LGF_SP_LIGHT(ADDR(f3d_small), 0),
    LGF_SP_LIGHT(ADDR(f3d_small), 7),
    LGF_SP_FORCE_MATRIX(ADDR(f3d_matrix)),
    LGF_SP_NUM_LIGHTS(9),
    LGF_SP_END_DISPLAY_LIST(),
};

/* Loaded first so the four-triangle and variant lists find their slots. */
const LumraGfx f3d_load16[] = {
    LGF_SP_VERTEX(ADDR(f3d_vertices), 16, 0),
    LGF_SP_END_DISPLAY_LIST(),
};

/* Corners are 4-bit slot numbers, so they can reach all 16 slots filled by f3d_load16. In the
   all-zero command every corner is slot 0. */
const LumraGfx ge007_triangles[] = {
    LGF_SP_FOUR_TRIANGLES(0x000321, 0x00001200),
    LGF_SP_FOUR_TRIANGLES(0x000000, 0x00000000),
    LGF_SP_END_DISPLAY_LIST(),
};

/* Four vertices from slot 2 fill slots 2 to 5, exactly those the triangles name. */
const LumraGfx waverace_list[] = {
    LGFW_SP_VERTEX(ADDR(f3d_vertices), 4, 2),
    LGFW_SP_TRIANGLE1(2, 3, 4),
    LGFW_SP_TRIANGLE2(2, 3, 5, 5, 4, 3),
    LGF_SP_END_DISPLAY_LIST(),
};

/* Twelve vertices from slot 3 fill slots 3 to 14, which covers each index used below, including 7
   and 9. */
const LumraGfx f3dex_list[] = {
    LGFX_SP_VERTEX(ADDR(f3d_vertices), 12, 3),
    LGFX_SP_TRIANGLE1(3, 4, 5),
    LGFX_SP_TRIANGLE2(3, 4, 5, 14, 13, 12),
    LGFX_SP_QUAD(3, 4, 5, 6),
    LGFX_SP_MODIFY_VERTEX(7, 0x10, 0xAABBCCDD),
    LGFX_SP_BRANCH_LESS_Z(ADDR(f3d_called), 9, 0x1234),
    LGF_SP_END_DISPLAY_LIST(),
};

/* The colour-index variant: a colour buffer, then three vertices from it. */
const unsigned int pd_colors[4] LG_ALIGN8 = {0xFF000080u, 0x00FF0040u, 0x0000FF20u, 0x12345678u};
/* The fifth field is a byte offset into pd_colors: 0, 4 and 12 select 0xFF000080, 0x00FF0040 and
   0x12345678. */
const LumraVtxCI pd_vertices[3] LG_ALIGN8 = {
    {10, -20, 30, 0, 0, 32, 64},
    {-100, 200, -300, 0, 4, -32, 16},
    {1, 2, 3, 0, 12, 0, 0},
};
/* The colour buffer must be set before the vertex load that reads from it. The load fills slots 5
   to 7, and the triangle takes 5 and 6 from the second word and 7 from the first. */
const LumraGfx pd_list[] = {
    LGFP_SP_COLOR_BUFFER(ADDR(pd_colors)),
    LGF_SP_TEXTURE(0x8000, 0x8000, 0, 0, 1),
    LGFP_SP_VERTEX(ADDR(pd_vertices), 3, 5),
    LGF_SP_FOUR_TRIANGLES(0x000007, 0x00000065),
    LGF_SP_END_DISPLAY_LIST(),
};
