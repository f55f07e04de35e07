/* Lines in the text forms that the C generator emits, compiled as C with
   -fwrapv the way the translated game is, so the header's constructs are
   checked under C's own conversion rules. */
#include "mavlen.h"

MAVLEN_FUNC void c_form_integer(uint8_t* rdram, mavlen_context* ctx) {
    uint64_t hi = 0, lo = 0, result = 0;
    int c1cs = 0;
    (void)rdram;
    (void)c1cs;
    /* The sum is cut to 32 bits and sign-extended: 0x80000010 - 0x18 gives 0x7FFFFFF8. */
    ctx->r8 = ADD32(ctx->r29, -0X18);
    ctx->r9 = S32(0X8000 << 16);
    /* The register is unsigned, so C converts -1 to 0xFFFFFFFFFFFFFFFF and compares unsigned; the
       next line needs SIGNED to compare as signed. */
    ctx->r10 = ctx->r4 < -0X1 ? 1 : 0;
    ctx->r11 = SIGNED(ctx->r5) < SIGNED(ctx->r4) ? 1 : 0;
    ctx->r12 = S32(U32(ctx->r5) >> 4);
    /* The mask keeps the low five bits of the count, so 33 shifts by 1. */
    ctx->r13 = S32(SIGNED(ctx->r5) >> (ctx->r6 & 31));
    ctx->r14 = S32(ctx->r5 << 31);
    ctx->r15 = ctx->r4 & 0XFFFF;
    result = S64(S32(ctx->r5)) * S64(S32(ctx->r6)); lo = S32(result >> 0); hi = S32(result >> 32);
    ctx->r16 = lo;
    ctx->r17 = hi;
    lo = S32(S64(S32(ctx->r5)) / S64(S32(ctx->r6))); hi = S32(S64(S32(ctx->r5)) % S64(S32(ctx->r6)));
    ctx->r18 = lo;
    ctx->r19 = hi;
    DMULTU(U64(ctx->r4), U64(ctx->r4), &lo, &hi);
    ctx->r20 = hi;
    if (SIGNED(ctx->r5) < 0) {
        ctx->r21 = SUB32(0, ctx->r6);
    }
    ;}

MAVLEN_FUNC void c_form_memory(uint8_t* rdram, mavlen_context* ctx) {
    uint64_t hi = 0, lo = 0, result = 0;
    int c1cs = 0;
    (void)hi;
    (void)lo;
    (void)result;
    (void)c1cs;
    MEM_W(0X0, ctx->r4) = ctx->r5;
    MEM_H(0X4, ctx->r4) = ctx->r6;
    MEM_B(0X7, ctx->r4) = ctx->r6;
    /* With 0x11223344 in r5, this stores 11 22 33 at +9 to +11, and the swr below stores 22 33 44
       at +12 to +14. */
    do_swl(rdram, 0X9, ctx->r4, ctx->r5);
    do_swr(rdram, 0XE, ctx->r4, ctx->r5);
    SD(ctx->r7, 0X10, ctx->r4);
    ctx->r8 = MEM_BU(ctx->r4, 0X7);
    ctx->r9 = MEM_H(ctx->r4, 0X4);
    /* The old r10 is passed in because a partial load keeps the bytes it does not replace. */
    ctx->r10 = do_lwl(rdram, ctx->r10, ctx->r4, 0X9);
    ctx->r10 = do_lwr(rdram, ctx->r10, ctx->r4, 0XC);
    ctx->r11 = LD(ctx->r4, 0X10);
    ctx->r12 = MEM_W(ctx->r4, -0X4);
    ctx->r13 = S32(RELOC_HI16(1, 0X7FF8) << 16);
    /* The low half is added as a signed number, so the high half must be one larger when bit 15 of
       the low half is set. */
    ctx->r13 = ADD32(ctx->r13, (int16_t)RELOC_LO16(1, 0X7FF8));
    ;}

MAVLEN_FUNC void c_form_float(uint8_t* rdram, mavlen_context* ctx) {
    uint64_t hi = 0, lo = 0, result = 0;
    int c1cs = 0;
    (void)rdram;
    (void)hi;
    (void)lo;
    (void)result;
    CHECK_FR(ctx, 12);
    NAN_CHECK(ctx->f12.fl); NAN_CHECK(ctx->f14.fl); ctx->f0.fl = MUL_S(ctx->f12.fl, ctx->f14.fl);
    ctx->f2.d = ctx->f12.d + ctx->f14.d;
    c1cs = ctx->f12.fl < ctx->f14.fl;
    if (c1cs) {
        ctx->f4.u32l = TRUNC_W_S(ctx->f0.fl);
    }
    ctx->f_odd[(5 - 1) * 2] = ctx->r4;
    /* Read before the write below, so r8 receives the earlier rounding mode. */
    ctx->r8 = get_cop1_cs();
    set_cop1_cs(ctx->r5);
    ctx->f6.fl = CVT_S_W(ctx->f_odd[(5 - 1) * 2]);
    set_cop1_cs(0);
    ctx->f8.d = CVT_D_S(ctx->f0.fl);
    ;}
