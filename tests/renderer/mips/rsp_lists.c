/* Display lists for the RSP model tests, built with the MIPS-side command macros and
 * cross-compiled. The data arrays they point at are filled by the tests. */
#include "lumra/gfx_f3dex2.h"

#define ADDR(x) ((unsigned int)(x))

unsigned int rsp_viewport[4] LG_ALIGN8 = {1};
unsigned int rsp_projection[16] LG_ALIGN8 = {1};
unsigned int rsp_modelview0[16] LG_ALIGN8 = {1};
unsigned int rsp_modelview1[16] LG_ALIGN8 = {1};
unsigned int rsp_lights[3 * 4] LG_ALIGN8 = {1};
unsigned int rsp_lookat[2 * 4] LG_ALIGN8 = {1};
unsigned int rsp_vertices[16 * 4] LG_ALIGN8 = {1};
unsigned int rsp_tri_vertices[4 * 4] LG_ALIGN8 = {1};
const LumraGfx rsp_branch_target[] = {LG_SP_END_DISPLAY_LIST()};

/* Two loads: lit and fogged under modelview1 x modelview0, then with texture
 * generation under modelview0 alone after the pop. */
const LumraGfx rsp_scene[] = {
    LG_SP_VIEWPORT(ADDR(rsp_viewport)),
    LG_SP_MATRIX(ADDR(rsp_projection), LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH),
    LG_SP_MATRIX(ADDR(rsp_modelview0), LG_MTX_MODELVIEW | LG_MTX_LOAD | LG_MTX_NOPUSH),
    LG_SP_MATRIX(ADDR(rsp_modelview1), LG_MTX_MODELVIEW | LG_MTX_MUL | LG_MTX_PUSH),
    LG_SP_GEOMETRY_MODE(0, 0x00030000),
    LG_SP_NUM_LIGHTS(2),
    LG_SP_LIGHT(ADDR(&rsp_lights[0]), 0),
    LG_SP_LIGHT(ADDR(&rsp_lights[4]), 1),
    LG_SP_LIGHT(ADDR(&rsp_lights[8]), 2),
    LG_SP_FOG_FACTORS(0x1F00, -0x1E00),
    LG_SP_TEXTURE(0x8000, 0x4000, 0, 0, 1),
    LG_SP_VERTEX(ADDR(rsp_vertices), 8, 0),
    LG_SP_POP_MATRICES(1),
    LG_SP_GEOMETRY_MODE(0x00010000, 0x00040000),
    LG_SP_LOOKAT_X(ADDR(&rsp_lookat[0])),
    LG_SP_LOOKAT_Y(ADDR(&rsp_lookat[4])),
    LG_SP_VERTEX(ADDR(&rsp_vertices[32]), 8, 8),
    LG_SP_END_DISPLAY_LIST(),
};

/* One triangle over four loaded vertices; the tests set the geometry mode. */
const LumraGfx rsp_triangle[] = {
    LG_SP_VIEWPORT(ADDR(rsp_viewport)),
    LG_SP_MATRIX(ADDR(rsp_projection), LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH),
    LG_SP_MATRIX(ADDR(rsp_modelview0), LG_MTX_MODELVIEW | LG_MTX_LOAD | LG_MTX_NOPUSH),
    LG_SP_VERTEX(ADDR(rsp_tri_vertices), 4, 0),
    LG_SP_TRIANGLE1(0, 1, 2),
    LG_SP_END_DISPLAY_LIST(),
};

/* Loads vertices and branches back to itself: only the step budget ends it. */
const LumraGfx rsp_vertex_loop[] = {
    LG_SP_VERTEX(ADDR(rsp_vertices), 16, 0),
    LG_SP_BRANCH_LIST(ADDR(rsp_vertex_loop)),
};

/* The same load, then a depth branch on vertex 1 and a marker triangle it skips. */
const LumraGfx rsp_branch[] = {
    LG_SP_VIEWPORT(ADDR(rsp_viewport)),
    LG_SP_MATRIX(ADDR(rsp_projection), LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH),
    LG_SP_MATRIX(ADDR(rsp_modelview0), LG_MTX_MODELVIEW | LG_MTX_LOAD | LG_MTX_NOPUSH),
    LG_SP_VERTEX(ADDR(rsp_tri_vertices), 4, 0),
    LG_SP_BRANCH_LESS_Z(ADDR(rsp_branch_target), 1, 0x2000001),
    LG_SP_TRIANGLE1(0, 1, 2),
    LG_SP_END_DISPLAY_LIST(),
};

/* Triangles over the same vertices without an end. */
extern const LumraGfx rsp_triangle_loop_body[];
const LumraGfx rsp_triangle_loop[] = {
    LG_SP_VERTEX(ADDR(rsp_vertices), 16, 0),
    LG_SP_BRANCH_LIST(ADDR(rsp_triangle_loop_body)),
};
const LumraGfx rsp_triangle_loop_body[] = {
    LG_SP_TRIANGLE2(0, 1, 2, 3, 4, 5),
    LG_SP_TRIANGLE2(6, 7, 8, 9, 10, 11),
    LG_SP_BRANCH_LIST(ADDR(rsp_triangle_loop_body)),
};
