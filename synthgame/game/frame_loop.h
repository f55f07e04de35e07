#ifndef SYNTHGAME_FRAME_LOOP_H
#define SYNTHGAME_FRAME_LOOP_H
/* The synthetic game's frame loop, shared by its MIPS code and the host tests
   (plain C, both compilers read it).

   After its scenarios the boot code starts the INIT thread (id 1), which sets
   up the console's services and starts CONT (7), AUDIO (4) and MAIN (6), then
   idles. VIs come every second retrace. On each VI message MAIN:
   1. asks AUDIO for the frame's sound: AUDIO runs an audio task (type 2) that
      renders SG_AUDIO_FRAMES stereo frames of the tone into one of two sample
      buffers and queues them with osAiSetNextBuffer;
   2. asks CONT for a pad reading (osContStartReadData, the SI message,
      osContGetReadData) and prints it, "synthgame: frame N pad BBBB X Y";
   3. builds frame N's display list in list buffer N & 1 of the graphics
      context and runs it as a graphics task (type 1), then swaps framebuffer
      N & 1 in;
   4. after frame SG_SAVE_FRAME writes the save record to the EEPROM.

   Frame N's display list, from the start of its list buffer:
     pipe sync; then the frame start routine's commands (the port's, from
     +0x08: the renderer's extended commands on, the game's rate of 30,
     segment 0 := 0; then the call of the initial-state list and the colour
     image and scissor of the game's routines); the renderer's extended
     command that its frames are not drawn into RAM as well (the game reads
     none back); colour image := framebuffer N & 1 (32-bit RGBA, 320 wide);
     scissor over the screen; fill mode; fill colour SG_BACKGROUND over the
     screen; pipe sync; fill colour := the pad colour over the pad rectangle;
     pipe sync; viewport, projection and model-view matrices; shade mode;
     one-cycle mode with the shade combiner; three vertices; one triangle;
     the textured quad under its perspective projection (below); the call of
     the scene's list (SG_SCENE_LIST(N & 1), built before it);
     full sync; end of list. */

#define SG_WIDTH 320u
#define SG_HEIGHT 240u
#define SG_FRAMEBUFFER0 0x80200000u
#define SG_FRAMEBUFFER1 0x80280000u
#define SG_FRAMEBUFFER(n) (((n) & 1u) ? SG_FRAMEBUFFER1 : SG_FRAMEBUFFER0)
#define SG_RETRACE 2u

/* The graphics context: two display-list buffers, the index of the current one. */
#define SG_GRAPHICS_CONTEXT 0x80363AB8u
#define SG_LIST_BUFFER_SIZE 0x12000u
#define SG_LIST_BUFFER(k) (SG_GRAPHICS_CONTEXT + (k) * SG_LIST_BUFFER_SIZE)
#define SG_LIST_INDEX (SG_GRAPHICS_CONTEXT + 0x24008u)
#define SG_FRAME_START 0x80000694u
/* The game's initial-state list, which the frame start calls. */
#define SG_INITIAL_STATE_LIST 0x800A4800u

#define SG_BACKGROUND 0x182030FFu /* RGBA8888 */
/* The pad colour: red from the stick's x, green from its y, blue from the
   buttons' high byte. */
#define SG_PAD_COLOUR(buttons, x, y) \
    ((((unsigned int)(x) + 128u) & 0xFFu) << 24 | (((unsigned int)(y) + 128u) & 0xFFu) << 16 | \
     ((unsigned int)(buttons) >> 8 & 0xFFu) << 8 | 0xFFu)
#define SG_PAD_RECT_X0 96u
#define SG_PAD_RECT_Y0 64u
#define SG_PAD_RECT_X1 224u /* inclusive, as fill mode draws */
#define SG_PAD_RECT_Y1 176u
/* The triangle, in pixels, under a projection that maps them onto those pixels. */
#define SG_TRIANGLE {{40, 200, 0xF04020FFu}, {160, 24, 0x20F040FFu}, {280, 200, 0x4020F0FFu}}

/* A textured quad under a perspective projection (60 degrees wide and high
   through the viewport's 160 pixels a unit of NDC, near 10, far 1000), flat
   at depth 200 in front of the eye: from view-space x 49 to 79 and y -8 to 22
   it covers about game pixels 238 to 286 and 85 to 133. Its texture is
   16 x 16 RGBA16, loaded with one block at TMEM word 128 (byte 1024, clear
   of what the scene loads later in the frame: the renderer takes the HUD
   images' texels at TMEM 0 into this call's texture otherwise) and
   point-sampled:
   texel (s, t) has red 2s, green 2t, blue 2 ((s ^ t) & 15) in five bits
   and alpha 1. */
#define SG_QUAD_X0 49
#define SG_QUAD_X1 79
#define SG_QUAD_Y0 (-8)
#define SG_QUAD_Y1 22
#define SG_QUAD_DEPTH 200
#define SG_QUAD_TEXELS 16u
#define SG_QUAD_TEXTURE 0x806B0000u
#define SG_QUAD_TMEM 128u
#define SG_QUAD_TEXEL(s, t) \
    ((unsigned short)((2u * (s)) << 11 | (2u * (t)) << 6 | (2u * (((s) ^ (t)) & 15u)) << 1 | 1u))

/* The hold: while the host's checkpoint native says so (it is asked with the
   last frame's number before each frame), the game redraws its last frame
   (runs its display list again) instead of building the next one, so a test
   sees one frame for as long as it likes. */

/* The scene (scene.c), drawn into a list of its own that the frame's list
   calls after its triangle. */
#define SG_SCENE_LIST(k) (0x80680000u + (k) * 0x4000u)
#define SG_FIGURE_MATRICES 0x80690000u /* the game's fixed-point matrix per figure */
#define SG_HUD_IMAGE_RECORD(w) (0x806A0000u + (w) * 0x100u)
#define SG_HUD_IMAGE_BUFFER(w, k) (0x806A1000u + (2u * (w) + (k)) * 0x1000u)
#define SG_HUD_IMAGE_PALETTES 0x600u
#define SG_HUD_IMAGE_TEXELS 0x800u
/* Frames 0 to 6 are a cutscene, panning SG_PAN_STEP a frame with one cut at
   frame 4; the pause menu is open in frames 7 and 8. */
#define SG_CUTSCENE_FRAMES 7u
#define SG_PAN_STEP 2u
#define SG_CUT_FRAME 4u
#define SG_CUT_JUMP 300.0f
#define SG_PAUSE_FIRST 7u
#define SG_PAUSE_END 9u
#define SG_SCROLL_SPEED_X1 0.3f
/* While the pad holds START the pause menu is open too. */
#define SG_PAUSE_BUTTON 0x1000u
/* While the pad holds C-up a second cutscene plays: the camera, looking
   straight ahead, pans SG_PAN_SHOT_STEP a frame through two shots of
   SG_PAN_SHOT_FRAMES frames each, eye x from SG_PAN_SHOT_A and from
   SG_PAN_SHOT_B, and back, so that each shot begins with a cut. A flat bar,
   world x from SG_PAN_BAR_X0 to SG_PAN_BAR_X1 at depth SG_PAN_BAR_Z, shows the
   pan (at 4:3 its columns are 160 + (x - eye x) x 160 / (|z| tan 30 4/3)),
   over rows SG_PAN_BAR_Y0 to SG_PAN_BAR_Y1. Without the button nothing of it
   is drawn. */
#define SG_PAN_BUTTON 0x0008u
#define SG_PAN_SHOT_FRAMES 4u
#define SG_PAN_SHOT_STEP 8
#define SG_PAN_SHOT_A (-40)
#define SG_PAN_SHOT_B 40
#define SG_PAN_CUTSCENE_ID 2u
#define SG_PAN_BAR_X0 0
#define SG_PAN_BAR_X1 8
#define SG_PAN_BAR_Z (-100)
#define SG_PAN_BAR_WY0 (-41) /* world y, top */
#define SG_PAN_BAR_WY1 (-47)
#define SG_PAN_BAR_RGB 0xF040C0u
/* While the pad holds C-down the scroll object's first layer (tile 0) is
   shown, under the HUD camera: a rectangle over columns SG_SCROLL_X0 to
   SG_SCROLL_X1 and rows SG_SCROLL_Y0 to SG_SCROLL_Y1, SG_SCROLL_TEXEL pixels a
   texel from s = 0 at its left edge, of a 32 x 32 intensity texture (bilinear,
   wrapping) whose columns are white and black by turns, 2 texels each. */
#define SG_SCROLL_BUTTON 0x0004u
#define SG_SCROLL_X0 64u
#define SG_SCROLL_X1 256u
#define SG_SCROLL_Y0 204u
#define SG_SCROLL_Y1 218u
#define SG_SCROLL_TEXEL 8u

/* What the scene shows, in the 320 x 240 game pixels of a 4:3 picture
   (rectangles from x0, y0 to x1, y1, exclusive):
   - two flat HUD figures of the HUD object: group 0 (the left edge) and
     group 1 (the right edge), each in its primitive colour (RGB);
   - three 16 x 16 HUD images at scale 1 from one image of 4-bit indices in
     four 8 x 8 quarters (top left 3, top right 12, bottom left 7, bottom
     right 14) through its first palette, entry i = 0xF801 + 0x0842 i in
     RGBA16: at (270, 39) and (228, 25), the placements the port anchors to
     the right edge, and a plain one;
   - the fade element (its overlay and game file 93): a band over the full
     width, white at the figure's alpha times the file's 128, blended over the
     background; its alpha climbs by 3 a frame to 255 and stays. */
#define SG_HUD_Y0 222u
#define SG_HUD_Y1 236u
#define SG_HUD_LEFT_X0 4u
#define SG_HUD_LEFT_X1 32u
#define SG_HUD_LEFT_RGB 0x20D0F0u
#define SG_HUD_RIGHT_X0 284u
#define SG_HUD_RIGHT_X1 312u
#define SG_HUD_RIGHT_RGB 0xF0D020u
#define SG_PLAIN_IMAGE_X 24u
#define SG_PLAIN_IMAGE_Y 40u
#define SG_FADE_FILE 93u
#define SG_FADE_FILE_RAM 0x80640000u
#define SG_FADE_STAGING 0x80660000u
#define SG_FADE_OBJECT_ID 0x0150u
#define SG_FADE_BAND_Y0 1u
#define SG_FADE_BAND_Y1 7u

/* Audio: a tone, SG_AUDIO_FRAMES stereo frames per video frame. */
#define SG_AUDIO_RATE 32000u
#define SG_AUDIO_FRAMES 1068u
#define SG_TONE_HZ 500u
#define SG_TONE_STEP 0x04000000u /* 2^32 * SG_TONE_HZ / SG_AUDIO_RATE */
#define SG_TONE_AMPLITUDE 8192
#define SG_AUDIO_BUFFER0 0x80708000u
#define SG_AUDIO_BUFFER1 0x8070A000u
#define SG_AUDIO_LIST 0x8070C000u

/* The save: after this frame, SG_SAVE_SIZE bytes at EEPROM block 0:
   "SGSV", the number of boots (the stored number + 1, or 1 when the record
   was not there), the frame number, and the pad buttons of that frame. */
#define SG_SAVE_FRAME 3u
#define SG_SAVE_SIZE 16u
#define SG_SAVE_MAGIC 0x53475356u

/* Stacks of the game's threads, 8 KiB each. */
#define SG_STACKS 0x80700000u
#define SG_STACK_SIZE 0x2000u

/* Messages. */
#define SG_MSG_VI 0x56u
#define SG_MSG_SP 0x53u
#define SG_MSG_DP 0x44u
#define SG_MSG_SI 0x49u

#endif
