/* The scenario program: every thread of a scenario runs this interpreter over
   its own step list, calling the console library's thread, queue and timer
   functions. Built natively for the runtime now; the same source builds for
   the console (mips/scenario_os.h) for translation. */
#include "scenario_layout.h"
#include "scenario_os.h"

/* The calling thread is passed as address 0, the null thread pointer that the library takes to
   mean the caller. */
static u32 thread_record(u32 slot) { return slot == SCN_SELF ? 0 : SCN_THREADS + slot * SCN_THREAD_SIZE; }
static u32 queue_record(u32 slot) { return SCN_QUEUES + slot * SCN_QUEUE_SIZE; }
static u32 timer_record(u32 slot) { return SCN_TIMERS + slot * SCN_TIMER_SIZE; }
static u32 program_address(SCN_PARAMS u32 index) { return RD32(SCN_PROGRAM_TABLE + 4 * index); }

/* Word n goes to SCN_LOG + 4 + 4 * n, so the fourth word lands at 0x80223010. Once 512 words are
   stored, further ones are dropped without a trace. The count is read and written back with no
   lock, which relies on only one game thread having the turn at a time. */
static void log_word(SCN_PARAMS u32 word) {
    u32 n = RD32(SCN_LOG);
    if (n < SCN_LOG_CAPACITY) {
        WR32(SCN_LOG + 4 + 4 * n, word);
        WR32(SCN_LOG, n + 1);
    }
}

/* The stack argument is the upper end of the slot's area, since MIPS stacks grow downwards: slot 1
   gets 0x80212000 and uses the 0x1000 bytes below it. The slot number doubles as the thread id.
   The new thread does not run until it is started. */
static void create(SCN_PARAMS u32 slot, u32 priority, u32 program) {
    os_create_thread(SCN_PASS thread_record(slot), slot, SCN_ENTRY_ADDRESS, program_address(SCN_PASS program),
                     SCN_STACKS + (slot + 1) * SCN_STACK_SIZE, priority);
}

/* The argument is the address of the first step. The position is a local variable, so each thread
   keeps its own place while others have the turn. */
SCN_ENTRY(scenario_thread) {
    u32 pc = SCN_ARG;
    for (;;) {
        u32 op = RD32(pc), a = RD32(pc + 4), b = RD32(pc + 8), c = RD32(pc + 12);
        pc += SCN_STEP_SIZE;
        switch (op) {
            case SCN_END:
                return;
            case SCN_LOG_TAG:
                log_word(SCN_PASS a);
                break;
            case SCN_CREATE:
                create(SCN_PASS a, b, c);
                break;
            case SCN_CREATE_FULL:
                create(SCN_PASS a, b, c);
                os_start_thread(SCN_PASS thread_record(a));
                break;
            case SCN_START:
                os_start_thread(SCN_PASS thread_record(a));
                break;
            case SCN_CREATE_QUEUE:
                os_create_queue(SCN_PASS queue_record(a), SCN_MESSAGES + a * SCN_MESSAGE_SLOTS * 4, b);
                break;
            case SCN_SEND:
                /* The message is merged into the marker, so a failed send of 3 logs 0xEEEE0003.
                   Only messages below 0x10000 stay readable this way. */
                if (os_send(SCN_PASS queue_record(a), b, c) != 0) log_word(SCN_PASS SCN_SEND_FAILED | b);
                break;
            case SCN_JAM:
                if (os_jam(SCN_PASS queue_record(a), b, c) != 0) log_word(SCN_PASS SCN_SEND_FAILED | b);
                break;
            case SCN_RECV: {
                /* A word of the thread's own stack: the receive may hand the turn
                   over before its caller reads the message. */
                SCN_STACK_WORD(received);
                if (os_recv(SCN_PASS queue_record(a), received, b) == 0) {
                    log_word(SCN_PASS RD32(received));
                } else {
                    log_word(SCN_PASS SCN_RECV_FAILED);
                }
                break;
            }
            case SCN_SET_PRI:
                os_set_pri(SCN_PASS thread_record(a), b);
                break;
            case SCN_GET_PRI:
                log_word(SCN_PASS SCN_PRIORITY | (u32)os_get_pri(SCN_PASS thread_record(a)));
                break;
            case SCN_GET_ID:
                log_word(SCN_PASS SCN_ID | (u32)os_get_id(SCN_PASS thread_record(a)));
                break;
            case SCN_DESTROY:
                os_destroy_thread(SCN_PASS thread_record(a));
                break;
            case SCN_STOP:
                os_stop_thread(SCN_PASS thread_record(a));
                break;
            case SCN_SET_TIMER:
                /* The low byte of a selects the timer and the rest the queue: 0x0301 is timer 1 on
                   queue 3, with message 0x201. The products are 32-bit, so a time may be at most
                   91625 ms; 100 ms gives 4687500 counts. */
                os_set_timer(SCN_PASS timer_record(a & 0xFF), b * SCN_COUNTS_PER_MS, c * SCN_COUNTS_PER_MS,
                             queue_record(a >> 8), SCN_TIMER_MESSAGE + (a & 0xFF));
                break;
            case SCN_STOP_TIMER:
                os_stop_timer(SCN_PASS timer_record(a));
                break;
            case SCN_IDLE:
                os_idle(SCN_PASS0);
                break;
            case SCN_DONE:
                scenario_done(SCN_PASS0);
                break;
            case SCN_HOST_SEND:
                scenario_host_send(SCN_PASS queue_record(a), b);
                break;
            default:
                /* An unknown op leaves a mark in the log, 0xBAD00013 for op 19, and ends the
                   thread, since the steps after it cannot be relied on. */
                log_word(SCN_PASS 0xBAD00000u | op);
                return;
        }
    }
}
