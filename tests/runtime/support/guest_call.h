#ifndef RUNTIME_TEST_GUEST_CALL_H
#define RUNTIME_TEST_GUEST_CALL_H
/* A call of a native as compiled MIPS code makes it: a 32-byte frame below the
   caller's stack pointer, four register arguments, then stack words from
   sp + 16. Returns r2. Usable from C (game code built natively) and C++. */
#include "mavlen.h"

static inline int32_t guest_call(uint8_t* rdram, mavlen_context* ctx, mavlen_func_t f, const uint32_t* args,
                                 int count) {
    gpr sp = ctx->r29;
    gpr* regs[4] = {&ctx->r4, &ctx->r5, &ctx->r6, &ctx->r7};
    int i;
    ctx->r29 = sp - 32;
    for (i = 0; i < count; i++) {
        if (i < 4) {
            *regs[i] = (gpr)(int64_t)(int32_t)args[i];
        } else {
            MEM_WU(ctx->r29, 16 + 4 * (i - 4)) = args[i];
        }
    }
    f(rdram, ctx);
    ctx->r29 = sp;
    return (int32_t)ctx->r2;
}

#ifdef __cplusplus
#include <initializer_list>

inline std::int32_t guest_call(std::uint8_t* rdram, mavlen_context* ctx, mavlen_func_t f,
                               std::initializer_list<std::uint32_t> args = {}) {
    return guest_call(rdram, ctx, f, args.begin(), static_cast<int>(args.size()));
}
#endif

#endif
