#ifndef SCENARIO_OS_H
#define SCENARIO_OS_H
/* The scenario program built natively: a thread entry with the translated-
   function form, guest memory through the contract's access rules, and the
   console library's functions reached by calling their natives with the
   game's calling convention. */
#include "mavlen.h"
#include "osmantle/ultra.h"
#include "support/guest_call.h"

typedef uint32_t u32;
typedef int32_t s32;

#define SCN_ENTRY_VRAM 0x80000400u
#define SCN_ENTRY_ADDRESS SCN_ENTRY_VRAM
#define SCN_ENTRY(name) MAVLEN_FUNC void name(uint8_t* rdram, mavlen_context* ctx)
#define SCN_ARG ((u32)ctx->r4)
#define SCN_PARAMS uint8_t *rdram, mavlen_context *ctx,
#define SCN_PASS rdram, ctx,
#define SCN_PASS0 rdram, ctx
/* Below the 32-byte frame that calls build, inside the thread's own stack. */
#define SCN_STACK_WORD(name) const u32 name = (u32)ctx->r29 - 64
#define RD32(a) ((u32)MEM_WU((a), 0))
#define WR32(a, v) (MEM_WU((a), 0) = (u32)(v))

/* Test doubles of the scenario driver. */
MAVLEN_FUNC void scenario_done_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void scenario_host_send_mavlen(uint8_t* rdram, mavlen_context* ctx);

#define SCN_CALL(f, ...)                                              \
    ({                                                                \
        const u32 scn_args_[] = {__VA_ARGS__};                        \
        guest_call(rdram, ctx, f, scn_args_, (int)(sizeof scn_args_ / 4)); \
    })

static inline void os_create_thread(SCN_PARAMS u32 t, u32 id, u32 entry, u32 arg, u32 stack, u32 pri) {
    SCN_CALL(osCreateThread_mavlen, t, id, entry, arg, stack, pri);
}
static inline void os_start_thread(SCN_PARAMS u32 t) { SCN_CALL(osStartThread_mavlen, t); }
static inline void os_stop_thread(SCN_PARAMS u32 t) { SCN_CALL(osStopThread_mavlen, t); }
static inline void os_destroy_thread(SCN_PARAMS u32 t) { SCN_CALL(osDestroyThread_mavlen, t); }
static inline void os_set_pri(SCN_PARAMS u32 t, u32 pri) { SCN_CALL(osSetThreadPri_mavlen, t, pri); }
static inline s32 os_get_pri(SCN_PARAMS u32 t) { return SCN_CALL(osGetThreadPri_mavlen, t); }
static inline s32 os_get_id(SCN_PARAMS u32 t) { return SCN_CALL(osGetThreadId_mavlen, t); }
static inline void os_create_queue(SCN_PARAMS u32 mq, u32 msgs, u32 count) {
    SCN_CALL(osCreateMesgQueue_mavlen, mq, msgs, count);
}
static inline s32 os_send(SCN_PARAMS u32 mq, u32 msg, u32 flag) { return SCN_CALL(osSendMesg_mavlen, mq, msg, flag); }
static inline s32 os_jam(SCN_PARAMS u32 mq, u32 msg, u32 flag) { return SCN_CALL(osJamMesg_mavlen, mq, msg, flag); }
static inline s32 os_recv(SCN_PARAMS u32 mq, u32 out, u32 flag) { return SCN_CALL(osRecvMesg_mavlen, mq, out, flag); }
/* osSetTimer(timer, u64 countdown, u64 interval, queue, message): the 64-bit
   countdown in the a2:a3 pair, the rest on the stack. */
static inline void os_set_timer(SCN_PARAMS u32 timer, uint64_t countdown, uint64_t interval, u32 mq, u32 msg) {
    SCN_CALL(osSetTimer_mavlen, timer, 0, (u32)(countdown >> 32), (u32)countdown, (u32)(interval >> 32),
             (u32)interval, mq, msg);
}
static inline void os_stop_timer(SCN_PARAMS u32 timer) { SCN_CALL(osStopTimer_mavlen, timer); }
static inline void os_idle(uint8_t* rdram, mavlen_context* ctx) {
    (void)ctx;
    pause_self(rdram);
}
static inline void scenario_done(uint8_t* rdram, mavlen_context* ctx) {
    guest_call(rdram, ctx, scenario_done_mavlen, 0, 0);
}
static inline void scenario_host_send(SCN_PARAMS u32 mq, u32 msg) { SCN_CALL(scenario_host_send_mavlen, mq, msg); }

#endif
