/*
 * Lets the scenario interpreter compile as an ordinary console program, by mapping the names it
 * uses onto direct library calls. The parameter macros expand to nothing because a console
 * function is handed no memory pointer or register context, and guest addresses are dereferenced
 * as plain pointers. The include guard is the same as the native header's, so one translation unit
 * can take only one of the two.
 */
#ifndef SCENARIO_OS_H
#define SCENARIO_OS_H
/* The scenario program built for the console: plain calls of the console
   library's functions, which the runtime's natives stand for once translated. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;

#define SCN_ENTRY(name) void name(void* scn_arg_)
#define SCN_ARG ((u32)scn_arg_)
#define SCN_PARAMS
#define SCN_PASS
#define SCN_PASS0
#define SCN_ENTRY_ADDRESS ((u32)scenario_thread)
/* Volatile storage gives the word a real stack address and makes the read after a call fetch
   memory again. It expands to two declarations. */
#define SCN_STACK_WORD(name) \
    volatile u32 name##_storage = 0; \
    const u32 name = (u32)&name##_storage
#define RD32(a) (*(volatile u32*)(a))
#define WR32(a, v) (*(volatile u32*)(a) = (u32)(v))

void scenario_thread(void* arg);

void osCreateThread(u32 t, s32 id, u32 entry, u32 arg, u32 stack, s32 pri);
void osStartThread(u32 t);
void osStopThread(u32 t);
void osDestroyThread(u32 t);
void osSetThreadPri(u32 t, s32 pri);
s32 osGetThreadPri(u32 t);
s32 osGetThreadId(u32 t);
void osCreateMesgQueue(u32 mq, u32 msgs, s32 count);
s32 osSendMesg(u32 mq, u32 msg, s32 flag);
s32 osJamMesg(u32 mq, u32 msg, s32 flag);
s32 osRecvMesg(u32 mq, u32 out, s32 flag);
s32 osSetTimer(u32 timer, u64 countdown, u64 interval, u32 mq, u32 msg);
s32 osStopTimer(u32 timer);
void scenario_done(void);
void scenario_host_send(u32 mq, u32 msg);

#define os_create_thread osCreateThread
#define os_start_thread osStartThread
#define os_stop_thread osStopThread
#define os_destroy_thread osDestroyThread
#define os_set_pri osSetThreadPri
#define os_get_pri osGetThreadPri
#define os_get_id osGetThreadId
#define os_create_queue osCreateMesgQueue
#define os_send osSendMesg
#define os_jam osJamMesg
#define os_recv osRecvMesg
#define os_set_timer(t, c, i, q, m) osSetTimer(t, (u64)(c), (u64)(i), q, m)
#define os_stop_timer osStopTimer
/* The translator turns this endless loop into the runtime's idle routine. */
#define os_idle(...) for (;;) {}

#endif
