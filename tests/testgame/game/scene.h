#ifndef TESTGAME_SCENE_H
#define TESTGAME_SCENE_H
/* The frames the test game draws, shared by its MIPS code (which builds the
   display lists) and the host tests (whose CPU model draws the same picture).
   Plain C, so both compilers read it.

   Each frame n (0 to TG_FRAME_COUNT - 1) goes into framebuffer n & 1, 320 x 240
   pixels of 32 bits, and is, in drawing order:
   1. the whole image filled with TG_SCENE_BACKGROUND (fill mode);
   2. TG_SCENE_TRIANGLES shaded triangles through the RSP: vertices in pixels,
      an orthographic projection that maps them onto the same pixels, one
      colour per vertex, the shade combiner, no depth, no culling;
   3. the 32 x 32 RGBA16 texture (pattern bytes of TG_SCENE_TEXTURE_SEED, alpha
      bit set) as a one-cycle texture rectangle at TG_SCENE_QUAD_X(n),
      TG_SCENE_QUAD_Y(n), point sampled, one texel per pixel. */

#define TG_FRAME_COUNT 16u
/* After these frames the game calls the checkpoint native (the frame number). */
#define TG_FRAME_CHECKPOINT1 7u
#define TG_FRAME_CHECKPOINT2 (TG_FRAME_COUNT - 1u)
/* Two VIs per frame: the game runs at 30 frames per second. */
#define TG_FRAME_RETRACE 2u

#define TG_SCENE_WIDTH 320u
#define TG_SCENE_HEIGHT 240u
#define TG_SCENE_FRAMEBUFFER0 0x80340000u
#define TG_SCENE_FRAMEBUFFER1 0x80390000u
#define TG_SCENE_FRAMEBUFFER(n) (((n) & 1u) ? TG_SCENE_FRAMEBUFFER1 : TG_SCENE_FRAMEBUFFER0)
#define TG_SCENE_BACKGROUND 0x203040FFu /* RGBA8888 */

#define TG_SCENE_TRIANGLES 3u
/* x, y (pixels) and RGBA of each vertex, three per triangle. */
#define TG_SCENE_VERTICES                                                                    \
    {20, 12, 0xFA1E14FFu}, {150, 60, 0x14F03CFFu}, {40, 200, 0x2832E6FFu},                   \
    {170, 20, 0xFFFF00FFu}, {300, 110, 0x00FFFFFFu}, {190, 150, 0xFF00FFFFu},                \
    {100, 120, 0xC8C8C8FFu}, {260, 230, 0x0A0A0AFFu}, {90, 235, 0x783C1EFFu}

#define TG_SCENE_QUAD_SIZE 32u
#define TG_SCENE_QUAD_X(n) (24u + 10u * (n))
#define TG_SCENE_QUAD_Y(n) (40u + 5u * (n))
#define TG_SCENE_TEXTURE_SEED 0x7E47E4A5u

/* The combiners: the shade for the triangles, texel 0 for the quad. */
#define TG_SCENE_SHADE_COMBINE_H 0xFFFFFFu
#define TG_SCENE_SHADE_COMBINE_L 0xFFFE793Cu
#define TG_SCENE_DECAL_COMBINE_H 0xFFFFFFu
#define TG_SCENE_DECAL_COMBINE_L 0xFFFCF279u

/* The graphics microcode's text and data as the game's task names them:
   pattern bytes (the stand-in has no code of its own), which a renderer must
   be told are F3DEX2's. */
#define TG_UCODE_TEXT_SIZE 0x1000u
#define TG_UCODE_TEXT_SEED 0x6D1C0DE1u
#define TG_UCODE_DATA_SIZE 0x400u
#define TG_UCODE_DATA_SEED 0x6D1C0DE2u

/* Where the port's checkpoint native sits. */
#define TG_CHECKPOINT_ADDRESS 0x8F000008u

#endif
