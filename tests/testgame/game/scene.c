/* The display list of one frame of the test game's graphics step (scene.h),
   built with the renderer's display-list macros into the game's own buffer. */
#include "scene.h"

#include "lumra/gfx_f3dex2.h"
#include "os.h"
#include "util.h"

#define PHYS(p) ((u32)(p) & 0x1FFFFFFFu)
#define Q(v) ((u32)(v) << 2)
#define ALIGNED __attribute__((aligned(16)))

typedef struct {
    s32 x, y;
    u32 rgba;
} SceneVertex;

static const SceneVertex scene_vertices[3 * TG_SCENE_TRIANGLES] = {TG_SCENE_VERTICES};

/* RSP vertices, 16 bytes each: x, y | z, flag | s, t | r, g, b, a. */
static u32 rsp_vertices[4 * 3 * TG_SCENE_TRIANGLES] ALIGNED;
/* s15.16, integer halves first: x' = x - 160, y' = 120 - y, z' = z, w' = 160, so
   with the viewport below a vertex lands on the pixel it names. */
static const u32 projection[16] ALIGNED = {
    0x00010000u, 0, 0x0000FFFFu, 0, 0, 0x00010000u, 0xFF600078u, 0x000000A0u,
    0, 0, 0, 0, 0, 0, 0, 0,
};
static const u32 identity[16] ALIGNED = {
    0x00010000u, 0, 0x00000001u, 0, 0, 0x00010000u, 0, 0x00000001u,
    0, 0, 0, 0, 0, 0, 0, 0,
};
/* Scale and translate in quarter pixels: 160 both ways around (160, 120). */
static const s16 viewport[8] ALIGNED = {640, 640, 511, 0, 640, 480, 511, 0};

static u16 scene_texture[TG_SCENE_QUAD_SIZE * TG_SCENE_QUAD_SIZE] ALIGNED;
static u8 ucode_text[TG_UCODE_TEXT_SIZE] ALIGNED;
static u8 ucode_data[TG_UCODE_DATA_SIZE] ALIGNED;

LumraGfx tg_frame_list[64];
static LumraGfx* list_at;

static void put_all(const LumraGfx* commands, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        list_at->w0 = commands[i].w0;
        list_at->w1 = commands[i].w1;
        ++list_at;
    }
}
#define PUT(...)                                                       \
    do {                                                               \
        const LumraGfx put_[] = {__VA_ARGS__};                         \
        put_all(put_, sizeof(put_) / sizeof(put_[0]));                 \
    } while (0)

void tg_scene_init(void) {
    for (u32 i = 0; i < 3 * TG_SCENE_TRIANGLES; ++i) {
        const SceneVertex* v = &scene_vertices[i];
        rsp_vertices[4 * i] = (u32)v->x << 16 | ((u32)v->y & 0xFFFFu);
        rsp_vertices[4 * i + 1] = 0;
        rsp_vertices[4 * i + 2] = 0;
        rsp_vertices[4 * i + 3] = v->rgba;
    }
    tg_pattern_fill((u8*)scene_texture, sizeof(scene_texture), TG_SCENE_TEXTURE_SEED);
    for (u32 i = 0; i < TG_SCENE_QUAD_SIZE * TG_SCENE_QUAD_SIZE; ++i) scene_texture[i] |= 1;
    tg_pattern_fill(ucode_text, sizeof(ucode_text), TG_UCODE_TEXT_SEED);
    tg_pattern_fill(ucode_data, sizeof(ucode_data), TG_UCODE_DATA_SEED);
}

u32 tg_ucode_text(void) { return (u32)ucode_text; }
u32 tg_ucode_data(void) { return (u32)ucode_data; }

u32 tg_build_frame(u32 n) {
    const u32 image = PHYS(TG_SCENE_FRAMEBUFFER(n));
    const u32 x = TG_SCENE_QUAD_X(n), y = TG_SCENE_QUAD_Y(n);
    list_at = tg_frame_list;
    PUT(LG_DP_SET_COLOR_IMAGE(0, 3, TG_SCENE_WIDTH, image),
        LG_DP_SET_SCISSOR(0, 0, 0, Q(TG_SCENE_WIDTH), Q(TG_SCENE_HEIGHT)),
        LG_DP_SET_OTHER_MODE(3u << 20, 0u), /* fill */
        LG_DP_SET_FILL_COLOR(TG_SCENE_BACKGROUND),
        LG_DP_FILL_RECTANGLE(0, 0, Q(TG_SCENE_WIDTH - 1), Q(TG_SCENE_HEIGHT - 1)),
        LG_DP_PIPE_SYNC());
    PUT(LG_SP_VIEWPORT(PHYS(viewport)),
        LG_SP_MATRIX(PHYS(projection), LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH),
        LG_SP_MATRIX(PHYS(identity), LG_MTX_MODELVIEW | LG_MTX_LOAD | LG_MTX_NOPUSH),
        /* Shade and smooth shading; no depth, no culling, no lighting. */
        LG_SP_GEOMETRY_MODE(0xFFFFFFFFu, 0x00200004u),
        LG_DP_SET_OTHER_MODE(0u << 20, 0x0F0A4000u), /* one cycle, opaque */
        LG_DP_SET_COMBINE(TG_SCENE_SHADE_COMBINE_H, TG_SCENE_SHADE_COMBINE_L),
        LG_SP_VERTEX(PHYS(rsp_vertices), 3 * TG_SCENE_TRIANGLES, 0),
        LG_SP_TRIANGLE1(0, 1, 2), LG_SP_TRIANGLE1(3, 4, 5), LG_SP_TRIANGLE1(6, 7, 8),
        LG_DP_PIPE_SYNC());
    PUT(LG_DP_SET_COMBINE(TG_SCENE_DECAL_COMBINE_H, TG_SCENE_DECAL_COMBINE_L),
        LG_DP_SET_TEXTURE_IMAGE(0, 2, TG_SCENE_QUAD_SIZE, PHYS(scene_texture)),
        LG_DP_SET_TILE(0, 2, TG_SCENE_QUAD_SIZE * 2 / 8, 0, 7, 0, 0, 0, 0, 0, 0, 0),
        LG_DP_LOAD_SYNC(),
        LG_DP_LOAD_TILE(7, 0, 0, Q(TG_SCENE_QUAD_SIZE - 1), Q(TG_SCENE_QUAD_SIZE - 1)),
        LG_DP_PIPE_SYNC(),
        LG_DP_SET_TILE(0, 2, TG_SCENE_QUAD_SIZE * 2 / 8, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        LG_DP_SET_TILE_SIZE(0, 0, 0, Q(TG_SCENE_QUAD_SIZE - 1), Q(TG_SCENE_QUAD_SIZE - 1)),
        /* One cycle: the lower-right edge is not drawn; one texel per pixel. */
        LG_DP_TEXTURE_RECTANGLE(Q(x), Q(y), Q(x + TG_SCENE_QUAD_SIZE), Q(y + TG_SCENE_QUAD_SIZE), 0, 0, 0, 1 << 10,
                                1 << 10),
        LG_DP_FULL_SYNC(),
        LG_SP_END_DISPLAY_LIST());
    return (u32)tg_frame_list;
}
