#ifndef OSMANTLE_ULTRA_MATH_H
#define OSMANTLE_ULTRA_MATH_H
/* Natives standing for the 64-bit arithmetic routines that the game's compiler
   calls. A 64-bit operand arrives in an aligned register pair, high word first
   (r4:r5, r6:r7); a 64-bit result leaves in r2 (high) and r3 (low). */
#include "mavlen.h"

MAVLEN_FUNC void __ull_div_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void __ll_div_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void __ull_rem_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void __ll_mul_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void __ull_rshift_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void __ll_lshift_mavlen(uint8_t* rdram, mavlen_context* ctx);

/* Conversions: the integer in r4:r5 or the float in f12; a float or double
   result in f0. Conversions to floating point round in the game's current
   rounding mode; the one to an integer truncates. */
MAVLEN_FUNC void __ull_to_d_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void __ull_to_f_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void __ll_to_f_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void __f_to_ll_mavlen(uint8_t* rdram, mavlen_context* ctx);

#endif /* OSMANTLE_ULTRA_MATH_H */
