/* Two functions in the translated code's form, built as a position-
   independent executable's code (-fPIE) where GCC may otherwise let a caller
   keep values in the registers its callee's body leaves alone. */
#include "mavlen.h"

MAVLEN_FUNC void pie_callee(uint8_t* rdram, mavlen_context* ctx) {
    (void)rdram;
    ctx->r2 = ctx->r4 + 1;
}

/* Values read before the call and used after it. */
MAVLEN_FUNC void pie_caller(uint8_t* rdram, mavlen_context* ctx) {
    const uint64_t a = ctx->r4, b = ctx->r5, c = ctx->r6, d = ctx->r7;
    const uint64_t e = ctx->r8, f = ctx->r9, g = ctx->r10, h = ctx->r11;
    pie_callee(rdram, ctx);
    ctx->r3 = ctx->r2 + a * 3 + b * 5 + c * 7 + d * 11 + e * 13 + f * 17 + g * 19 + h * 23;
}
