/* Fill rectangles into a 16-bit and a 32-bit colour image, built with the
 * MIPS-side macros and cross-compiled; each list ends with a full sync. */
#include "lumra/gfx_f3dex2.h"

#define FB16 0x00200000u
#define FB32 0x00240000u
/* Rectangle corners in pixels; the command takes 10.2 fixed point. */
#define FILL(ulx, uly, lrx, lry) LG_DP_FILL_RECTANGLE((ulx) << 2, (uly) << 2, (lrx) << 2, (lry) << 2)
#define FILL_MODE LG_SP_SET_OTHER_MODE(LG_SETOTHERMODE_H, 20, 2, 3u << 20)

const LumraGfx fill_16[] = {
    LG_DP_SET_COLOR_IMAGE(0, 2, 96, FB16),
    FILL_MODE,
    LG_DP_SET_SCISSOR(0, 0, 0, 96 << 2, 40 << 2),
    LG_DP_SET_FILL_COLOR(0xF83EF83Eu),
    FILL(4, 2, 40, 20),
    LG_DP_PIPE_SYNC(),
    LG_DP_SET_FILL_COLOR(0x07C107C1u),
    FILL(30, 10, 90, 35),
    LG_DP_FULL_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};

const LumraGfx fill_32[] = {
    LG_DP_SET_COLOR_IMAGE(0, 3, 64, FB32),
    FILL_MODE,
    LG_DP_SET_SCISSOR(0, 0, 0, 64 << 2, 32 << 2),
    LG_DP_SET_FILL_COLOR(0x12345678u),
    FILL(0, 0, 63, 31),
    LG_DP_PIPE_SYNC(),
    LG_DP_SET_FILL_COLOR(0xFF0080FFu),
    FILL(10, 5, 20, 25),
    LG_DP_FULL_SYNC(),
    LG_SP_END_DISPLAY_LIST(),
};
