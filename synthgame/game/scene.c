/* The frame's scene, drawn through the game routines the port's patches
   replace, in the real image's shape (frame_loop.h): a perspective camera with
   a target, in a cutscene with one cut, and an orthographic HUD camera; HUD
   figures owned by the HUD object (0x129) in both of its groups; a scrolling
   texture object (0x175); two HUD images at their placements; a pause-menu
   object (0x134) for some frames; the render reset at the end. The scene
   goes into its own list, which the frame's list calls after its triangle. */
#include "frame_loop.h"
#include "synthgame.h"

#include "lumra/gfx_f3dex2.h"

#define GRAPHICS(offset) (SG_GRAPHICS_CONTEXT + (offset))
#define ACTIVE_CAMERA 0x8009B438u
#define CUTSCENE_ID GRAPHICS(0x26440)
#define FIGURE_MATRIX_ARRAY_WORD GRAPHICS(0x24030)
#define ALIGNED __attribute__((aligned(16)))

typedef void (*figure_routine)(u32);
#define CALL1(address, a) ((void (*)(u32))(address))(a)

extern char sg_ovl_0a8420_size[], sg_ovl_6b4fc0_size[];
#define PHYS(p) ((u32)(p) & 0x1FFFFFFFu)

/* Records of the scene (game data). */
static const LumraGfx sg_empty_list[1] ALIGNED = {LG_SP_END_DISPLAY_LIST()};
static const LumraGfx sg_camera_tail[5] ALIGNED = {LG_DP_PIPE_SYNC(), LG_DP_PIPE_SYNC(), LG_DP_PIPE_SYNC(),
                                                   LG_DP_PIPE_SYNC(), LG_DP_PIPE_SYNC()};
static const s16 sg_camera_viewport[8] ALIGNED = {640, 480, 511, 0, 640, 480, 511, 0};
static const float sg_perspective_params[5] = {60.0f, 4.0f / 3.0f, 10.0f, 1000.0f, 1.0f};
static const float sg_ortho_params[7] = {-160.0f, 160.0f, -120.0f, 120.0f, 1.0f, 1000.0f, 1.0f};
static u32 sg_scroll_state[0x140 / 4] ALIGNED;

static u32 sg_camera, sg_hud_camera, sg_hud_right, sg_hud_left, sg_scroll_figure;
static u32 sg_hud_object, sg_scroll_object, sg_pause_object, sg_held_pause_object, sg_fade_object;

/* The HUD figures' models: a flat rectangle each, in the HUD camera's space
   (x = column - 160, y = 120 - row). */
static u32 sg_hud_vertices[2][16] ALIGNED;
static LumraGfx sg_hud_lists[2][10] ALIGNED;

static void hud_model(u32 which, u32 x0, u32 x1, u32 rgb) {
    const s32 xs[4] = {(s32)x0 - 160, (s32)x1 - 160, (s32)x1 - 160, (s32)x0 - 160};
    const s32 ys[4] = {120 - (s32)SG_HUD_Y0, 120 - (s32)SG_HUD_Y0, 120 - (s32)SG_HUD_Y1, 120 - (s32)SG_HUD_Y1};
    u32* v = sg_hud_vertices[which];
    for (u32 i = 0; i < 4; ++i) {
        v[4 * i] = (u32)xs[i] << 16 | ((u32)ys[i] & 0xFFFFu);
        v[4 * i + 1] = 0;
        v[4 * i + 2] = 0;
        v[4 * i + 3] = rgb << 8 | 0xFFu;
    }
    const LumraGfx list[10] = {
        LG_DP_PIPE_SYNC(),
        LG_DP_SET_OTHER_MODE(0u << 20, 0x0F0A4000u), /* one cycle, opaque */
        LG_DP_SET_COMBINE(0xFFFFFFu, 0xFFFDF6FBu),   /* the primitive colour */
        LG_WORDS(0xFA000000u, rgb << 8 | 0xFFu),
        LG_SP_GEOMETRY_MODE(0xFFFFFFFFu, 0),
        LG_SP_VERTEX(PHYS(v), 4, 0),
        LG_SP_TRIANGLE2(0, 1, 2, 0, 2, 3),
        LG_SP_END_DISPLAY_LIST(),
        LG_SP_END_DISPLAY_LIST(),
        LG_SP_END_DISPLAY_LIST(),
    };
    for (u32 i = 0; i < 10; ++i) sg_hud_lists[which][i] = list[i];
}

static u32 new_figure(u32 kind, u32 parent) { return ((u32(*)(u32, u32))0x80004E68u)(kind, parent); }

/* The pan bar's model: a flat quad at its depth, in world units. */
static u32 sg_pan_bar_vertices[16] ALIGNED;
static LumraGfx sg_pan_bar_list[8] ALIGNED;
static u32 sg_pan_bar_figure, sg_panning, sg_pan_frames;
static float sg_pan_saved_target_x;

static void pan_bar_model(void) {
    const s32 xs[4] = {SG_PAN_BAR_X0, SG_PAN_BAR_X1, SG_PAN_BAR_X1, SG_PAN_BAR_X0};
    const s32 ys[4] = {SG_PAN_BAR_WY0, SG_PAN_BAR_WY0, SG_PAN_BAR_WY1, SG_PAN_BAR_WY1};
    for (u32 i = 0; i < 4; ++i) {
        sg_pan_bar_vertices[4 * i] = (u32)xs[i] << 16 | ((u32)ys[i] & 0xFFFFu);
        sg_pan_bar_vertices[4 * i + 1] = (u32)SG_PAN_BAR_Z << 16;
        sg_pan_bar_vertices[4 * i + 2] = 0;
        sg_pan_bar_vertices[4 * i + 3] = SG_PAN_BAR_RGB << 8 | 0xFFu;
    }
    const LumraGfx list[8] = {
        LG_DP_PIPE_SYNC(),
        LG_DP_SET_OTHER_MODE(0u << 20, 0x0F0A4000u), /* one cycle, opaque */
        LG_DP_SET_COMBINE(0xFFFFFFu, 0xFFFDF6FBu),   /* the primitive colour */
        LG_WORDS(0xFA000000u, SG_PAN_BAR_RGB << 8 | 0xFFu),
        LG_SP_GEOMETRY_MODE(0xFFFFFFFFu, 0),
        LG_SP_VERTEX(PHYS(sg_pan_bar_vertices), 4, 0),
        LG_SP_TRIANGLE2(0, 1, 2, 0, 2, 3),
        LG_SP_END_DISPLAY_LIST(),
    };
    for (u32 i = 0; i < 8; ++i) sg_pan_bar_list[i] = list[i];
}

/* The scroll's first layer, shown while the pad holds C-down (frame_loop.h):
   its texture, and the list that the layers' list calls after placing the
   tiles. Its vertices are in the HUD camera's space; s in 10.5 under a
   texture scale of one half. Its texels are at TMEM 0, where the HUD images
   that follow load theirs. */
#define SG_SCROLL_TMEM 0u /* 64-bit words */
static u8 sg_scroll_texture[32 * 32] ALIGNED;
static u32 sg_scroll_vertices[16] ALIGNED;
static LumraGfx sg_scroll_draw_list[16] ALIGNED;
volatile u32 sg_scroll_layer_draw;

static void scroll_layer_model(void) {
    for (u32 i = 0; i < sizeof sg_scroll_texture; ++i) sg_scroll_texture[i] = (i & 3u) < 2u ? 0xFFu : 0;
    const u32 s1 = (SG_SCROLL_X1 - SG_SCROLL_X0) / SG_SCROLL_TEXEL * 64u;
    const u32 xs[4] = {SG_SCROLL_X0, SG_SCROLL_X1, SG_SCROLL_X1, SG_SCROLL_X0};
    const u32 ys[4] = {SG_SCROLL_Y0, SG_SCROLL_Y0, SG_SCROLL_Y1, SG_SCROLL_Y1};
    const u32 ss[4] = {0, s1, s1, 0};
    for (u32 i = 0; i < 4; ++i) {
        sg_scroll_vertices[4 * i] = (u32)((s32)xs[i] - 160) << 16 | ((u32)(120 - (s32)ys[i]) & 0xFFFFu);
        sg_scroll_vertices[4 * i + 1] = 0;
        sg_scroll_vertices[4 * i + 2] = ss[i] << 16 | (i >= 2 ? 128u : 0u);
        sg_scroll_vertices[4 * i + 3] = 0xFFFFFFFFu;
    }
    const LumraGfx list[16] = {
        LG_DP_PIPE_SYNC(),
        LG_DP_SET_OTHER_MODE(0x2000u, 0x0F0A4000u), /* one cycle, bilinear, opaque */
        LG_DP_SET_COMBINE(0xFFFFFFu, 0xFFFCFC7Eu),  /* the texel, alpha 1 */
        LG_DP_SET_TEXTURE_IMAGE(4, 2, 1, PHYS(sg_scroll_texture)), /* intensity, loaded as 16-bit */
        LG_DP_SET_TILE(4, 2, 0, SG_SCROLL_TMEM, 7, 0, 0, 5, 0, 0, 5, 0),
        LG_DP_LOAD_SYNC(),
        LG_DP_LOAD_BLOCK(7, 0, 0, 512, 512),
        LG_DP_PIPE_SYNC(),
        LG_DP_SET_TILE(4, 1, 4, SG_SCROLL_TMEM, 0, 0, 0, 5, 0, 0, 5, 0), /* 8-bit, 32 bytes a row */
        LG_SP_TEXTURE(0x8000u, 0x8000u, 0, 0, 1),
        LG_SP_GEOMETRY_MODE(0xFFFFFFFFu, 0),
        LG_SP_VERTEX(PHYS(sg_scroll_vertices), 4, 0),
        LG_SP_TRIANGLE2(0, 1, 2, 0, 2, 3),
        LG_SP_TEXTURE(0x8000u, 0x8000u, 0, 0, 0),
        LG_SP_END_DISPLAY_LIST(),
        LG_SP_END_DISPLAY_LIST(),
    };
    for (u32 i = 0; i < 16; ++i) sg_scroll_draw_list[i] = list[i];
}

/* The second cutscene while the pad holds C-up (frame_loop.h). Its bar's
   figure is made when it first plays, so that the figures of the scene keep
   their places in the figure array. */
static void pan(u32 buttons) {
    if (!(buttons & SG_PAN_BUTTON)) {
        if (sg_panning) AT(sg_camera + 0x58, float) = sg_pan_saved_target_x;
        sg_panning = 0;
        return;
    }
    if (!sg_panning) {
        sg_panning = 1;
        sg_pan_frames = 0;
        sg_pan_saved_target_x = AT(sg_camera + 0x58, float);
        if (sg_pan_bar_figure == 0) {
            pan_bar_model();
            sg_pan_bar_figure = new_figure(0, 0);
            AT(sg_pan_bar_figure + 0x34, u32) = (u32)sg_pan_bar_list;
        }
    }
    const u32 phase = sg_pan_frames % (2 * SG_PAN_SHOT_FRAMES);
    const s32 x = (phase < SG_PAN_SHOT_FRAMES ? SG_PAN_SHOT_A : SG_PAN_SHOT_B) +
                  SG_PAN_SHOT_STEP * (s32)(phase % SG_PAN_SHOT_FRAMES);
    sg_pan_frames += 1;
    AT(CUTSCENE_ID, u32) = SG_PAN_CUTSCENE_ID;
    /* Looking straight ahead: the target moves with the eye. */
    AT(sg_camera + 0x40, float) = (float)x;
    AT(sg_camera + 0x58, float) = (float)x;
}

/* Game file 93, which the fade element draws from: read from the ROM as its
   file table says (the boot copy), through a staging buffer since its start
   need not be a whole word. */
static void load_fade_file(void) {
    const u32 start = AT(FILE_ROM_TABLE + 8 * SG_FADE_FILE, u32) & 0x0FFFFFFFu;
    const u32 end = AT(FILE_ROM_TABLE + 8 * SG_FADE_FILE + 4, u32) & 0x0FFFFFFFu;
    sg_cart_read(start & ~3u, SG_FADE_STAGING, (end - (start & ~3u) + 3) & ~3u);
    sg_memcpy((void*)SG_FADE_FILE_RAM, (const void*)(SG_FADE_STAGING + (start & 3u)), end - start);
    AT(FILE_ADDRESSES + 4 * SG_FADE_FILE, u32) = SG_FADE_FILE_RAM;
}

static u32 new_object(u32 id) { return ((u32(*)(u32, u32))0x80001980u)(0, id); }

static void camera_figure(u32 f, u16 kind, const float* params) {
    AT(f, u16) = kind;
    AT(f + 0x30, u32) = (u32)sg_camera_viewport;
    AT(f + 0x34, u32) = (u32)params;
    AT(f + 0x3C, u32) = (u32)sg_camera_tail;
}

/* Once, on the MAIN thread: the overlays of the HUD image and scroll routines
   and of the fade element are read (which registers them), and game file 93;
   then the scene's objects and figures. */
void sg_load_scene(void) {
    sg_cart_read(0xA8420, 0x80125230u, (u32)sg_ovl_0a8420_size);
    sg_cart_read(0x6B4FC0, 0x801CFCD0u, (u32)sg_ovl_6b4fc0_size);
    load_fade_file();
    sg_init_scene();
}

void sg_init_scene(void) {
    /* Play starts afresh: the scenarios' objects are gone (they fill the table). */
    for (u32 i = 0; i < OBJECT_COUNT * OBJECT_SIZE; i += 4) AT(OBJECT_TABLE + i, u32) = 0;
    AT(FIGURE_MATRIX_ARRAY_WORD, u32) = SG_FIGURE_MATRICES;
    sg_camera = new_figure(0, 0);
    camera_figure(sg_camera, 0x0200, sg_perspective_params);
    AT(sg_camera + 0x02, u16) = 0x0020; /* looks at its target */
    AT(sg_camera + 0x60, float) = -100.0f;
    sg_hud_camera = new_figure(0, 0);
    camera_figure(sg_hud_camera, 0x0100, sg_ortho_params);
    AT(sg_hud_camera + 0x48, float) = 10.0f;

    sg_hud_object = new_object(0x129);
    const u32 root = new_figure(0, 0);
    AT(sg_hud_object + 0x24, u32) = root;
    sg_hud_right = new_figure(0, root);
    sg_hud_left = new_figure(0, root);
    AT(sg_hud_object + 0x2C, u32) = sg_hud_right; /* group 1: the right edge */
    AT(sg_hud_object + 0x34, u32) = sg_hud_left;  /* group 0: the left edge */
    hud_model(0, SG_HUD_RIGHT_X0, SG_HUD_RIGHT_X1, SG_HUD_RIGHT_RGB);
    hud_model(1, SG_HUD_LEFT_X0, SG_HUD_LEFT_X1, SG_HUD_LEFT_RGB);
    AT(sg_hud_right + 0x34, u32) = (u32)sg_hud_lists[0];
    AT(sg_hud_left + 0x34, u32) = (u32)sg_hud_lists[1];

    sg_scroll_object = new_object(0x175);
    sg_scroll_figure = new_figure(0, 0);
    AT(sg_scroll_object + 0x24, u32) = sg_scroll_figure;
    AT(sg_scroll_figure + 0x34, u32) = (u32)sg_empty_list;
    AT(sg_scroll_object + 0x34, u32) = (u32)sg_scroll_state;
    AT(sg_scroll_object + 0x44, float) = SG_SCROLL_SPEED_X1;
    AT(sg_scroll_object + 0x48, float) = 0.125f;
    AT(sg_scroll_object + 0x4C, float) = -0.2f;
    AT(sg_scroll_object + 0x50, float) = 0.05f;
    AT(ACTIVE_CAMERA, u32) = sg_camera;

    /* The fade element: its states create its figure (at the root), fade it
       in, then hold it. */
    sg_fade_object = new_object(SG_FADE_OBJECT_ID);
    AT(0x8009B450u, u32) = 0;
    const u8 states[6] = {0, 0, 0, 1, 0, 2};
    for (u32 i = 0; i < 6; ++i) AT(sg_fade_object + 0x08 + i, u8) = states[i];
    AT(sg_fade_object + 0x0E, s16) = 0;
    sg_held_pause_object = 0;
    sg_pan_bar_figure = sg_panning = 0;
    sg_scroll_layer_draw = 0;
}

/* The HUD images: a 16 by 16 image of 4-bit indices with its two palettes,
   copied into the frame's buffer of each image record before it is drawn. */
static const u8 sg_image_record[0x40] ALIGNED = {[0x2C] = 0, [0x2D] = 16, [0x30] = 1, [0x3C] = 1, [0x3D] = 1};
static const u16 sg_placements[3][0x10] ALIGNED = {
    {[9] = 270, [10] = 39}, {[9] = 228, [10] = 25}, {[9] = SG_PLAIN_IMAGE_X, [10] = SG_PLAIN_IMAGE_Y}};

static void hud_image(u32 which) {
    const u32 k = (u32)(s32)AT(SG_LIST_INDEX, s16) & 1u;
    const u32 record = SG_HUD_IMAGE_RECORD(which), buffer = SG_HUD_IMAGE_BUFFER(which, k);
    AT(record + 4 + 4 * k, u32) = buffer;
    /* Four 8 x 8 quarters of one index each, 4 bits a texel, 8 bytes a row. */
    for (u32 i = 0; i < 128; i += 4)
        AT(buffer + SG_HUD_IMAGE_TEXELS + i, u32) = (i < 64 ? 0x3Cu : 0x7Eu) >> ((i & 4) ? 0 : 4) & 15u;
    for (u32 i = 0; i < 128; i += 4) AT(buffer + SG_HUD_IMAGE_TEXELS + i, u32) *= 0x11111111u;
    for (u32 i = 0; i < 32; ++i) AT(buffer + SG_HUD_IMAGE_PALETTES + 2 * i, u16) = (u16)(0xF801u + 0x0842u * (i & 15));
    ((void (*)(u32, u32, u32, u32, u32, u32))0x8012E8A0u)(record, SG_HUD_IMAGE_TEXELS, SG_HUD_IMAGE_PALETTES, 0,
                                                          (u32)sg_image_record, (u32)sg_placements[which]);
    const u32 at = AT(DISPLAY_LIST_HEAD, u32);
    AT(at, u32) = 0xDE000000u;
    AT(at + 4, u32) = buffer & 0x1FFFFFFFu;
    AT(DISPLAY_LIST_HEAD, u32) = at + 8;
}

/* The two callers of the HUD image routine, at their addresses. */
__attribute__((section(".ovl_0A8420.f_8012B34C"), noinline, used)) void sg_hud_image_a(void) { hud_image(0); }
__attribute__((section(".ovl_0A8420.f_8012E35C"), noinline, used)) void sg_hud_image_b(void) {
    hud_image(1);
    hud_image(2);
}
/* The scroll object's routine: one scroll step a frame. */
__attribute__((section(".ovl_0A8420.f_8015AC7C"), noinline, used)) void sg_scroll_object_step(u32 object) {
    CALL1(0x8015B178u, object);
}

void sg_draw_scene(u32 n, u32 buttons) {
    const u32 k = n & 1u;
    AT(SG_LIST_INDEX, s16) = (s16)k;
    AT(DISPLAY_LIST_HEAD, u32) = SG_SCENE_LIST(k);
    /* The cutscene: a pan of SG_PAN_STEP a frame, cut at SG_CUT_FRAME. */
    AT(CUTSCENE_ID, u32) = n < SG_CUTSCENE_FRAMES ? 1 : 0;
    AT(sg_camera + 0x40, float) = (float)(n * SG_PAN_STEP) + (n >= SG_CUT_FRAME ? SG_CUT_JUMP : 0.0f);
    pan(buttons);
    /* The pause menu is open for some frames. */
    if (n == SG_PAUSE_FIRST) sg_pause_object = new_object(0x134);
    if (n == SG_PAUSE_END && sg_pause_object != 0) AT(sg_pause_object, u16) = 0;
    if ((buttons & SG_PAUSE_BUTTON) && sg_held_pause_object == 0) sg_held_pause_object = new_object(0x134);
    if (!(buttons & SG_PAUSE_BUTTON) && sg_held_pause_object != 0) {
        AT(sg_held_pause_object, u16) = 0;
        sg_held_pause_object = 0;
    }
    CALL1(0x801CFCD0u, sg_fade_object);
    const u32 fade_figure = AT(sg_fade_object + 0x24, u32);

    const u32 figures[6] = {sg_camera, sg_hud_camera, sg_hud_right, sg_hud_left, sg_scroll_figure, fade_figure};
    for (u32 i = 0; i < 6; ++i) CALL1(0x8000C800u, figures[i]);
    if (sg_panning) CALL1(0x8000C800u, sg_pan_bar_figure);
    /* Its first layer shown: drawn under the HUD camera, which stays still. */
    if ((buttons & SG_SCROLL_BUTTON) && sg_scroll_layer_draw == 0) {
        scroll_layer_model();
        sg_scroll_layer_draw = PHYS(sg_scroll_draw_list);
    }
    if (!(buttons & SG_SCROLL_BUTTON)) sg_scroll_layer_draw = 0;
    CALL1(0x80005684u, sg_camera);
    ((void (*)(u32))0x8015AC7Cu)(sg_scroll_object);
    if (sg_scroll_layer_draw == 0) CALL1(0x80006194u, sg_scroll_figure);
    if (sg_panning) CALL1(0x80006194u, sg_pan_bar_figure);
    CALL1(0x80005684u, sg_hud_camera);
    if (sg_scroll_layer_draw != 0) CALL1(0x80006194u, sg_scroll_figure);
    CALL1(0x80006194u, sg_hud_right);
    CALL1(0x80006194u, sg_hud_left);
    CALL1(0x80006194u, fade_figure);
    ((void (*)(void))0x8012B34Cu)();
    ((void (*)(void))0x8012E35Cu)();
    CALL1(0x80153908u, DISPLAY_LIST_HEAD);
    const u32 at = AT(DISPLAY_LIST_HEAD, u32);
    AT(at, u32) = 0xDF000000u;
    AT(at + 4, u32) = 0;
}
