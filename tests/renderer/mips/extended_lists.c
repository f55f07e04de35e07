/* Every extended command once, each followed by a marker (RDP half word 2 with
 * 0xE0000000 + its index), built with the MIPS-side macros and cross-compiled. */
#include "lumra/gfx_extended.h"

/* Runs the extended commands in one pass under opcode 0x64. The enable entry must stay first,
   since the commands after it are encoded with that opcode. The marker behind each command, such
   as 0xE0000009 for index 9, ties recorded effects to an index and exposes a command that consumes
   too many or too few entries, because its marker then goes missing. */
#define ADDR(x) ((unsigned int)(x))
#define OP 0x64
#define MARK(i) LG_RDP_HALF_2(0xE0000000u | (i))

/* As big-endian half words, scale and translate are both 640, 0, 511, 0; 640 quarter pixels are
   160 pixels. */
unsigned int ext_viewport[4] LG_ALIGN8 = {0x02800000u, 0x01FF0000u, 0x02800000u, 0x01FF0000u};
/* A 4x4 identity in IEEE floats, where 0x3F800000 is 1.0. */
unsigned int ext_matrix[16] LG_ALIGN8 = {0x3F800000u, 0, 0, 0, 0, 0x3F800000u, 0, 0,
                                          0, 0, 0x3F800000u, 0, 0, 0, 0, 0x3F800000u};
/* Records of six words: a 16-byte vertex, then 8 more bytes. The first has position 1, 2, 3 and
   extra half words 0, -1, 5; the second has 10, 20, 30 and 5, 5, 5. The remaining 12 words are
   zero. */
unsigned int ext_vertices[6 * 4] LG_ALIGN8 = {0x00010002u, 0x00030000u, 0, 0, 0x0000FFFFu, 0x00050000u,
                                               0x000A0014u, 0x001E0000u, 0, 0, 0x00050005u, 0x00050000u};

/* Marker 20 sits between 9 and 10 because the vertex load has to precede the vertex test that
   names index 4. */
const LumraGfx ext_all[] = {
    LG_EXTENDED_ENABLE(OP),
    LGX_NOOP(OP), MARK(0),
    LG_EXTENDED(OP, 1, 0), MARK(1),
    LGX_TEXRECT_ALIGNED(OP, 3, 1024, 1024, 1, 0, 0, 64, 64, 32, 64, 1024, 1024), MARK(2),
    LGX_FILLRECT_ALIGNED(OP, 0, 1024, 4, 8, 16, 32), MARK(3),
    LGX_VIEWPORT_ALIGNED(OP, 256, ADDR(ext_viewport)), MARK(4),
    LGX_SCISSOR_ALIGNED(OP, 2, 0x800, 1024, 0, 0, 1280, 960), MARK(5),
    LGX_RECT_ALIGN(OP, 0x800, 0x800, -16, 16, -4, 4), MARK(6),
    LGX_VIEWPORT_ALIGN(OP, 0x800, -8, 12), MARK(7),
    LGX_SCISSOR_ALIGN(OP, 0x800, 0x800, 0, 0, 0, 0, 4, 8, 0xFFFF, 960), MARK(8),
    LGX_REFRESH_RATE(OP, 30), MARK(9),
    LGX_VERTEX_WITH_PREVIOUS(OP, ADDR(ext_vertices), 2, 4), MARK(20),
    LGX_VERTEX_Z_TEST(OP, 4), MARK(10),
    LGX_END_VERTEX_Z_TEST(OP), MARK(11),
    LGX_MATRIX_GROUP(OP, 0x1234, 0x00080000u | (3u << 3) | 1u), MARK(12),
    LGX_POP_MATRIX_GROUP(OP, 1, 0), MARK(13),
    LGX_DRAW_FLAG0(OP, 1), MARK(14),
    LGX_DRAW_FLAGS12(OP, 2), MARK(15),
    LGX_DRAW_FLAG3(OP, 1), MARK(16),
    LGX_FORCE_BRANCH(OP, 1), MARK(17),
    LGX_RENDER_TO_RAM(OP, 1), MARK(18),
    LGX_EDIT_GROUP_BY_ADDRESS(OP, ADDR(ext_matrix), 0), MARK(19),
    LGX_STACK(OP, 21), MARK(21), LGX_STACK(OP, 22), MARK(22),
    LGX_STACK(OP, 23), MARK(23), LGX_STACK(OP, 24), MARK(24),
    LGX_STACK(OP, 25), MARK(25), LGX_STACK(OP, 26), MARK(26),
    LGX_STACK(OP, 27), MARK(27), LGX_STACK(OP, 28), MARK(28),
    LGX_STACK(OP, 29), MARK(29), LGX_STACK(OP, 30), MARK(30),
    LGX_STACK(OP, 31), MARK(31), LGX_STACK(OP, 32), MARK(32),
    LGX_STACK(OP, 33), MARK(33), LGX_STACK(OP, 34), MARK(34),
    LGX_STACK(OP, 35), MARK(35), LGX_STACK(OP, 36), MARK(36),
    LGX_STACK(OP, 37), MARK(37), LGX_STACK(OP, 38), MARK(38),
    LGX_STACK(OP, 39), MARK(39), LGX_STACK(OP, 40), MARK(40),
    LGX_STACK(OP, 41), MARK(41), LGX_STACK(OP, 42), MARK(42),
    LGX_DITHER_NOISE(OP, 1024), MARK(43),
    LGX_EXTENDED_RDRAM(OP, 0), MARK(44),
    LGX_AUX_MATRIX0(OP, ADDR(ext_matrix)), MARK(45),
    LGX_AUX_MATRIX1(OP, ADDR(ext_matrix)), MARK(46),
    LGX_NEAR_CLIPPING(OP, 0), MARK(47),
    LGX_MATRIX_FLOAT(OP, ADDR(ext_matrix), LG_MTX_MODELVIEW | LG_MTX_LOAD | LG_MTX_NOPUSH), MARK(48),
    LGX_VERTEX_FLOAT_ARRAY(OP, 1, 1, ADDR(ext_matrix), ADDR(ext_vertices)), MARK(49),
    LGX_EXTENDED_PAIR(OP, -4, 8), MARK(50),
    LGX_RECT_FLAG(OP, 2), MARK(51),
    LGX_TILE_OFFSET(OP, 5, 0x3FC00000u, 0xBF000000u), MARK(52),
    LG_EXTENDED(OP, 53, 0), MARK(53),
    LG_SP_END_DISPLAY_LIST(),
};
