/* Display lists for the decoder tests, built with the MIPS-side command macros and
 * cross-compiled, so packing and byte order come from the compiler. Addresses are
 * KSEG0 addresses of these arrays: segment 0, physical address in the low 24 bits. */
#include "lumra/gfx_f3dex2.h"

/* Command lists and the small data blocks they reference, stored as constant arrays. The decoder
   tests find lists by symbol name, as with "rdp_commands" and "raw_rdp", so an array's name is
   part of its interface. A run starts at the first entry and goes forward until an end command, a
   branch or a fault; calls and branches link some arrays to others. Many arguments differ from
   their neighbours, so a swapped or badly packed field shows up in the recorded calls. */
#define ADDR(x) ((unsigned int)(x))

extern const LumraGfx called_list[];
extern const LumraGfx branch_target[];

/* Data the commands point at. */
const unsigned int vertex_data[3 * 4] LG_ALIGN8 = {0};
/* 16 words are 64 bytes, the size of one fixed-point 4x4 matrix. The matrix, insert and force
   commands only need a valid address here, so the contents stay zero. */
const unsigned int matrix_data[16] LG_ALIGN8 = {0};
const unsigned int viewport_data[4] LG_ALIGN8 = {0};
const unsigned int light_data[4] LG_ALIGN8 = {0};
/* The one data block here that is not const; extended_list passes its physical address to the
   probe command. */
unsigned int probe_word[2] LG_ALIGN8 = {0, 0};

/* One table row per command of the geometry and RSP control families. */
const LumraGfx f3dex2_geometry[] = {
    LG_SP_VERTEX(ADDR(vertex_data), 3, 7),
    LG_SP_TRIANGLE1(7, 8, 9),
    LG_SP_TRIANGLE2(7, 8, 9, 9, 8, 7),
    LG_SP_QUAD(9, 7, 8, 8, 9, 7),
    LG_SP_MODIFY_VERTEX(8, 0x14, 0x12345678),
    LG_SP_CULL_DL(0, 9),
    LG_SP_TEXTURE(0x8000, 0x4000, 3, 5, 1),
    LG_SP_POP_MATRICES(2),
    LG_SP_GEOMETRY_MODE(0x00000400, 0x00220000),
    LG_SP_MATRIX(ADDR(matrix_data), LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH),
    LG_SP_MATRIX(ADDR(matrix_data), LG_MTX_MODELVIEW | LG_MTX_MUL | LG_MTX_PUSH),
    LG_SP_END_DISPLAY_LIST(),
};

/* The segment command stands first because the image commands near the end use segment 6:
   0x06000100 resolves to 0x00123400 + 0x100 = 0x00123500. Negative clip and fog arguments exercise
   sign handling. The other-mode entries give a shift and a length: 0, 32 replaces the whole word,
   20, 2 covers bits 20 and 21 (0x00300000), and 3, 29 covers bits 3 to 31 (0xFFFFFFF8). */
const LumraGfx f3dex2_movewords[] = {
    LG_SP_SEGMENT(6, 0x00123400),
    LG_SP_NUM_LIGHTS(2),
    LG_SP_CLIP_RATIO_WORD(3, -2),
    LG_SP_FOG_FACTORS(0x1F00, -0x1E00),
    LG_SP_LIGHT_COLOR(1, 0xFF8000FF),
    LG_SP_FORCE_MATRIX_FLAG(0),
    LG_SP_FORCE_MATRIX_FLAG(1),
    LG_SP_INSERT_MATRIX(0x18, 0x00010002),
    LG_SP_MOVEWORD(LG_MW_PERSPNORM, 0, 0xFFFF),
    LG_SP_VIEWPORT(ADDR(viewport_data)),
    LG_SP_LOOKAT_X(ADDR(light_data)),
    LG_SP_LOOKAT_Y(ADDR(light_data)),
    LG_SP_LIGHT(ADDR(light_data), 0),
    LG_SP_LIGHT(ADDR(light_data), 5),
    LG_SP_FORCE_MATRIX(ADDR(matrix_data)),
    LG_SP_SET_OTHER_MODE(LG_SETOTHERMODE_L, 0, 32, 0xCAFEF00D),
    LG_SP_SET_OTHER_MODE(LG_SETOTHERMODE_H, 20, 2, 0x00300000),
    LG_SP_SET_OTHER_MODE(LG_SETOTHERMODE_L, 3, 29, 0xFFFFFFF8),
    LG_DP_SET_OTHER_MODE(0x00EF0F00, 0x0F0A4000),
    LG_RDP_HALF_1(0x11111111),
    LG_RDP_HALF_2(0x22222222),
    LG_SP_SPECIAL_1(1),
    LG_DP_SET_TEXTURE_IMAGE(0, 2, 64, 0x06000100),
    LG_DP_SET_DEPTH_IMAGE(0x06000200),
    LG_DP_SET_COLOR_IMAGE(0, 2, 320, 0x06000300),
    LG_SP_END_DISPLAY_LIST(),
};

/* Out-of-range light and clip indices. */
const LumraGfx f3dex2_bad_indices[] = {
    LG_SP_MOVEWORD(LG_MW_CLIP, 4 + 4 * 8, 2),
    LG_SP_LIGHT_COLOR(8, 0xFFFFFFFF),
    LG_SP_MOVEMEM(LG_MV_LIGHT, 0xF0, 16, ADDR(light_data)),
    LG_SP_NUM_LIGHTS(8),
    LG_SP_END_DISPLAY_LIST(),
};

/* The RDP commands in the GBI numbering. */
const LumraGfx rdp_commands[] = {
    LG_DP_TEXTURE_RECTANGLE(40, 48, 200, 208, 3, -32, 64, 0x0400, -0x0400),
    LG_DP_TEXTURE_RECTANGLE_FLIP(1, 2, 3, 4, 1, 5, 6, 7, 8),
    LG_DP_LOAD_SYNC(),
    LG_DP_PIPE_SYNC(),
    LG_DP_TILE_SYNC(),
    LG_DP_SET_KEY_GB(0x12, 0x34, 0xABC, 0x56, 0x78, 0xDEF),
    LG_DP_SET_KEY_R(0x9A, 0xBC, 0x123),
    LG_DP_SET_CONVERT(175, -43, 0x1FF, 222, 114, 42),
    LG_DP_SET_SCISSOR(2, 0, 4, 1280, 960),
    LG_DP_SET_PRIM_DEPTH(0x7FFF, 0x1234),
    LG_DP_SET_OTHER_MODE(0x00CB3AFF, 0x00504DD8),
    LG_DP_LOAD_TLUT(7, 256),
    LG_DP_SET_TILE_SIZE(2, 4, 8, 124, 252),
    LG_DP_LOAD_BLOCK(7, 0, 0, 1024, 0x800),
    LG_DP_LOAD_TILE(6, 8, 12, 16, 20),
    LG_DP_SET_TILE(2, 1, 3, 256, 5, 9, 2, 5, 11, 1, 6, 12),
    LG_DP_FILL_RECTANGLE(0, 0, 1276, 956),
    LG_DP_SET_FILL_COLOR(0xFFFEFFFE),
    LG_DP_SET_FOG_COLOR(1, 2, 3, 4),
    LG_DP_SET_BLEND_COLOR(5, 6, 7, 8),
    LG_DP_SET_PRIM_COLOR(0x1F, 0xAB, 9, 10, 11, 12),
    LG_DP_SET_ENV_COLOR(13, 14, 15, 16),
    LG_DP_SET_COMBINE(0x00FFFFFF, 0xFFFE793C),
    LG_SP_END_DISPLAY_LIST(),
};

/* Texture rectangle whose two following commands carry other command bytes. */
const LumraGfx texrect_any_bytes[] = {
    LG_WORDS(LG_CMD(LG_TEXRECT) | (8 << 12) | 8, (0 << 24) | (4 << 12) | 4),
    LG_WORDS(LG_CMD(LG_TRI1), 0x00100020),
    LG_WORDS(LG_CMD(LG_DL), 0x04000400),
    LG_DP_PIPE_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};

/* Calls, branches and ends. */
const LumraGfx called_list[] = {
    LG_DP_PIPE_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};
/* Entered by a branch, which stacks no return position, so the end command here finishes the whole
   run. */
const LumraGfx branch_target[] = {
    LG_DP_TILE_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};
/* The end of called_list returns to the load sync, and the end here then finishes the run. */
const LumraGfx call_and_return[] = {
    LG_SP_DISPLAY_LIST(ADDR(called_list)),
    LG_DP_LOAD_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};
/* Execution goes from the branch to the tile sync and end of branch_target. The two entries after
   the branch must not run. */
const LumraGfx branch_ends_all[] = {
    LG_SP_BRANCH_LIST(ADDR(branch_target)),
    LG_DP_LOAD_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};
/* With no call pending, the first end stops the run, so the load sync after it must stay unread. */
const LumraGfx end_only[] = {
    LG_SP_END_DISPLAY_LIST(),
    LG_DP_LOAD_SYNC(),
};

/* Faults that must end the list with a message. */
const LumraGfx calls_itself[] = {
    LG_SP_DISPLAY_LIST(ADDR(calls_itself)),
    LG_SP_END_DISPLAY_LIST(),
};
/* A branch does not deepen the call stack, so a depth limit that stops calls_itself cannot stop
   this loop; only a limit on the number of commands can. */
const LumraGfx branches_to_itself[] = {
    LG_DP_PIPE_SYNC(),
    LG_SP_BRANCH_LIST(ADDR(branches_to_itself)),
};
/* 0x00F00000 lies above 0x00800000, the end of an 8 MiB console memory. The pipe sync before the
   call is still a valid command. */
const LumraGfx jumps_outside_ram[] = {
    LG_DP_PIPE_SYNC(),
    LG_SP_DISPLAY_LIST(0x00F00000),
    LG_DP_LOAD_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};
/* The same triangle is drawn from freshly loaded slots, again after the full sync without a
   reload, and once more after a reload. Slots 3 to 5 are not loaded by this list at all. The order
   is the test: moving the full sync changes which triangles count as stale. */
const LumraGfx stale_vertices[] = {
    LG_SP_VERTEX(ADDR(vertex_data), 3, 0),
    LG_SP_TRIANGLE1(0, 1, 2),
    LG_DP_FULL_SYNC(),
    LG_SP_TRIANGLE1(0, 1, 2),
    LG_SP_TRIANGLE1(3, 4, 5),
    LG_SP_VERTEX(ADDR(vertex_data), 3, 0),
    LG_SP_TRIANGLE1(0, 1, 2),
    LG_SP_END_DISPLAY_LIST(),
};
/* Three 16-byte vertices from 0x00FFFFF0 end at 0x01000020, so the range also runs past the 24-bit
   address space. */
const LumraGfx vertices_outside_ram[] = {
    LG_SP_VERTEX(0x00FFFFF0, 3, 0),
    LG_SP_TRIANGLE1(0, 1, 2),
    LG_SP_END_DISPLAY_LIST(),
};

/* The extended GBI: control operations and the dispatcher. */
const LumraGfx extended_list[] = {
    LG_WORDS(LG_CMD(LG_SPNOOP) | 0x517A77, 0x10000064),
    LG_EXTENDED_PROBE(LG_PHYSICAL(probe_word)),
    LG_EXTENDED_ENABLE(0x64),
    LG_EXTENDED(0x64, 9, 30),
    LG_EXTENDED(0x64, 43, 2048),
    LG_EXTENDED(0x64, 50, (40u << 16) | 20u),
    LG_EXTENDED(0x64, 53, 1),
    LG_EXTENDED_CALL(LG_PHYSICAL(called_list)),
    LG_EXTENDED_DISABLE(),
    LG_WORDS(0x64000009u, 15),
    LG_EXTENDED_CONTROL(15, 0),
    LG_EXTENDED_BRANCH(LG_PHYSICAL(branch_target)),
    LG_DP_LOAD_SYNC(),
};
/* The second entry has command byte 0x00, the same value the first entry offers as the extended
   opcode. The common table already has a handler at that byte, so the two meanings compete. */
const LumraGfx extended_enable_zero[] = {
    LG_EXTENDED_ENABLE(0),
    LG_WORDS(0x00000009u, 15),
    LG_SP_END_DISPLAY_LIST(),
};

/* Microcode load from a display list. */
const LumraGfx load_ucode[] = {
    LG_SP_LOAD_UCODE(0x00200000, 0x00300000, 0x800),
    LG_SP_END_DISPLAY_LIST(),
};

/* Raw RDP command stream: a texture rectangle of 16 bytes between two syncs. */
const LumraGfx raw_rdp[] = {
    LG_WORDS(LG_CMD(LG_RAW(LG_RDPPIPESYNC)), 0),
    LG_RAW_TEXTURE_RECTANGLE(4, 8, 12, 16, 2, 1, 2, 3, 4),
    LG_WORDS(LG_CMD(LG_RAW(LG_SETFILLCOLOR)), 0xAABBCCDD),
    LG_WORDS(LG_CMD(0x31), 0),
};
