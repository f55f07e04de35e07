/* One frame's display list (frame_loop.h), built with the renderer's
   display-list macros into the graphics context's list buffer. It calls no
   console service, so a test can run it on its own. */
#include "frame_loop.h"
#include "synthgame.h"

#include "lumra/gfx_f3dex2.h"
#include "lumra/gfx_extended.h"

#define PHYS(p) ((u32)(p) & 0x1FFFFFFFu)
#define Q(v) ((u32)(v) << 2)
#define ALIGNED __attribute__((aligned(16)))

typedef struct {
    s32 x, y;
    u32 rgba;
} SgVertex;

static const SgVertex sg_triangle[3] = SG_TRIANGLE;
/* RSP vertices: x, y | z, flag | s, t | r, g, b, a. */
static u32 sg_rsp_vertices[12] ALIGNED;
/* x' = x - 160, y' = 120 - y, w' = 160: with the viewport a vertex lands on its pixel. */
static const u32 sg_projection[16] ALIGNED = {
    0x00010000u, 0, 0x0000FFFFu, 0, 0, 0x00010000u, 0xFF600078u, 0x000000A0u, 0, 0, 0, 0, 0, 0, 0, 0,
};
static const u32 sg_identity[16] ALIGNED = {
    0x00010000u, 0, 0x00000001u, 0, 0, 0x00010000u, 0, 0x00000001u, 0, 0, 0, 0, 0, 0, 0, 0,
};
/* The quad's perspective projection (f = 2, near 10, far 1000, rows applied
   to row vectors: clip w = -z) in the RSP's split fixed point: integer halves,
   then fractions. */
static const u32 sg_quad_projection[16] ALIGNED = {
    0x00020000u, 0, 0x00000002u, 0, 0, 0xFFFEFFFFu, 0, 0xFFEB0000u,
    0, 0, 0, 0, 0, 0xFAD50000u, 0, 0xCC490000u,
};
static u32 sg_quad_vertices[16] ALIGNED;
static const s16 sg_viewport[8] ALIGNED = {640, 640, 511, 0, 640, 480, 511, 0};

/* The graphics microcode as the tasks name it: a stand-in whose text and data
   the renderer is told (by their hashes) are F3DEX2's. */
const char sg_gfx_ucode_text[256] ALIGNED = "synthetic game: graphics microcode text, taken as F3DEX2";
const char sg_gfx_ucode_data[128] ALIGNED = "synthetic game: graphics microcode data";

static void put(const LumraGfx* commands, u32 count) {
    LumraGfx* at = (LumraGfx*)AT(DISPLAY_LIST_HEAD, u32);
    for (u32 i = 0; i < count; ++i) at[i] = commands[i];
    AT(DISPLAY_LIST_HEAD, u32) = (u32)(at + count);
}
#define PUT(...)                                       \
    do {                                               \
        const LumraGfx put_[] = {__VA_ARGS__};         \
        put(put_, sizeof(put_) / sizeof(put_[0]));     \
    } while (0)

u32 sg_build_frame(u32 n, u32 pad_colour) {
    const u32 k = n & 1u;
    const u32 buffer = SG_LIST_BUFFER(k);
    for (u32 i = 0; i < 3; ++i) {
        sg_rsp_vertices[4 * i] = (u32)sg_triangle[i].x << 16 | ((u32)sg_triangle[i].y & 0xFFFFu);
        sg_rsp_vertices[4 * i + 1] = 0;
        sg_rsp_vertices[4 * i + 2] = 0;
        sg_rsp_vertices[4 * i + 3] = sg_triangle[i].rgba;
    }
    {
        const s32 xs[4] = {SG_QUAD_X0, SG_QUAD_X1, SG_QUAD_X1, SG_QUAD_X0};
        const s32 ys[4] = {SG_QUAD_Y1, SG_QUAD_Y1, SG_QUAD_Y0, SG_QUAD_Y0};
        const u32 ss[4] = {0, SG_QUAD_TEXELS << 5, SG_QUAD_TEXELS << 5, 0};
        const u32 ts[4] = {0, 0, SG_QUAD_TEXELS << 5, SG_QUAD_TEXELS << 5};
        for (u32 i = 0; i < 4; ++i) {
            sg_quad_vertices[4 * i] = (u32)xs[i] << 16 | ((u32)ys[i] & 0xFFFFu);
            sg_quad_vertices[4 * i + 1] = (u32)(-SG_QUAD_DEPTH) << 16;
            sg_quad_vertices[4 * i + 2] = ss[i] << 16 | ts[i];
            sg_quad_vertices[4 * i + 3] = 0xFFFFFFFFu;
        }
        for (u32 t = 0; t < SG_QUAD_TEXELS; ++t)
            for (u32 s = 0; s < SG_QUAD_TEXELS; ++s)
                AT(SG_QUAD_TEXTURE + 2 * (t * SG_QUAD_TEXELS + s), u16) = SG_QUAD_TEXEL(s, t);
    }
    AT(SG_LIST_INDEX, s16) = (s16)k;
    AT(DISPLAY_LIST_HEAD, u32) = buffer;
    PUT(LG_DP_PIPE_SYNC());
    ((void (*)(void))SG_FRAME_START)();
    /* The game never reads its frames back from RAM: they need not be drawn
       into it at the console's size as well, only at the output's. */
    PUT(LGX_RENDER_TO_RAM(0x64, 0));
    PUT(LG_DP_SET_COLOR_IMAGE(0, 3, SG_WIDTH, PHYS(SG_FRAMEBUFFER(n))),
        LG_DP_SET_SCISSOR(0, 0, 0, Q(SG_WIDTH), Q(SG_HEIGHT)),
        LG_DP_SET_OTHER_MODE(3u << 20, 0u), /* fill */
        LG_DP_SET_FILL_COLOR(SG_BACKGROUND),
        LG_DP_FILL_RECTANGLE(0, 0, Q(SG_WIDTH - 1), Q(SG_HEIGHT - 1)),
        LG_DP_PIPE_SYNC(),
        LG_DP_SET_FILL_COLOR(pad_colour),
        LG_DP_FILL_RECTANGLE(Q(SG_PAD_RECT_X0), Q(SG_PAD_RECT_Y0), Q(SG_PAD_RECT_X1), Q(SG_PAD_RECT_Y1)),
        LG_DP_PIPE_SYNC());
    PUT(LG_SP_VIEWPORT(PHYS(sg_viewport)),
        LG_SP_MATRIX(PHYS(sg_projection), LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH),
        LG_SP_MATRIX(PHYS(sg_identity), LG_MTX_MODELVIEW | LG_MTX_LOAD | LG_MTX_NOPUSH),
        /* Shade and smooth shading; no depth, no culling, no lighting. */
        LG_SP_GEOMETRY_MODE(0xFFFFFFFFu, 0x00200004u),
        LG_DP_SET_OTHER_MODE(0u << 20, 0x0F0A4000u), /* one cycle, opaque */
        LG_DP_SET_COMBINE(0xFFFFFFu, 0xFFFE793Cu),   /* the shade */
        LG_SP_VERTEX(PHYS(sg_rsp_vertices), 3, 0),
        LG_SP_TRIANGLE1(0, 1, 2));
    /* The quad: 16 x 16 RGBA16 in one block (4 words a line, dxt 2048 / 4),
       point-sampled, perspective-corrected, the texel as it is. */
    PUT(LG_DP_PIPE_SYNC(),
        LG_SP_MATRIX(PHYS(sg_quad_projection), LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH),
        LG_SP_MATRIX(PHYS(sg_identity), LG_MTX_MODELVIEW | LG_MTX_LOAD | LG_MTX_NOPUSH),
        LG_SP_TEXTURE(0xFFFFu, 0xFFFFu, 0, 0, 1),
        LG_DP_SET_OTHER_MODE(1u << 19, 0x0F0A4000u), /* one cycle, perspective texels, point */
        LG_DP_SET_COMBINE(0xFFFFFFu, 0xFFFCF279u),   /* TEXEL0 */
        LG_DP_SET_TEXTURE_IMAGE(0, 2, 1, PHYS(SG_QUAD_TEXTURE)),
        LG_DP_SET_TILE(0, 2, 0, SG_QUAD_TMEM, 7, 0, 0, 0, 0, 0, 0, 0),
        LG_DP_LOAD_SYNC(),
        LG_DP_LOAD_BLOCK(7, 0, 0, SG_QUAD_TEXELS * SG_QUAD_TEXELS, 2048 / 4),
        LG_DP_PIPE_SYNC(),
        LG_DP_SET_TILE(0, 2, 4, SG_QUAD_TMEM, 0, 0, 2, 4, 0, 2, 4, 0),
        LG_DP_SET_TILE_SIZE(0, 0, 0, (SG_QUAD_TEXELS - 1) << 2, (SG_QUAD_TEXELS - 1) << 2),
        LG_SP_VERTEX(PHYS(sg_quad_vertices), 4, 0),
        LG_SP_TRIANGLE2(0, 1, 2, 0, 2, 3),
        LG_SP_TEXTURE(0xFFFFu, 0xFFFFu, 0, 0, 0),
        LG_DP_PIPE_SYNC(),
        LG_SP_DISPLAY_LIST(PHYS(SG_SCENE_LIST(k))),
        LG_DP_FULL_SYNC(),
        LG_SP_END_DISPLAY_LIST());
    return buffer;
}
