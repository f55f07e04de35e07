#ifndef SCENARIO_LAYOUT_H
#define SCENARIO_LAYOUT_H
/* Guest memory of the scheduling scenarios, shared by the test driver, the
   native build of the scenario program and its MIPS build. A scenario is a set
   of step programs; every game thread runs one of them. */

#define SCN_THREADS 0x80200000u      /* thread records, one per slot */
#define SCN_THREAD_SIZE 0x200u
#define SCN_STACKS 0x80210000u       /* 0x1000 bytes of stack per slot */
#define SCN_STACK_SIZE 0x1000u
#define SCN_QUEUES 0x80220000u       /* message queue records */
#define SCN_QUEUE_SIZE 0x20u
#define SCN_MESSAGES 0x80221000u     /* message arrays, 16 words per queue */
#define SCN_MESSAGE_SLOTS 16u
#define SCN_TIMERS 0x80222000u       /* timer records */
#define SCN_TIMER_SIZE 0x20u
#define SCN_LOG 0x80223000u          /* word count, then the logged words */
#define SCN_LOG_CAPACITY 512u
#define SCN_PROGRAM_TABLE 0x80230000u /* address of each program by index */
#define SCN_PROGRAMS 0x80231000u
#define SCN_MAX_SLOTS 16u

#define SCN_SELF 0xFFu               /* slot argument meaning the calling thread */
#define SCN_COUNTS_PER_MS 46875u

/* One step: four words {op, a, b, c}. */
#define SCN_STEP_SIZE 16u
enum scenario_op {
    SCN_END = 0,          /* return from the entry function */
    SCN_LOG_TAG = 1,      /* log a */
    SCN_CREATE = 2,       /* thread slot a (id a), priority b, program c */
    SCN_START = 3,        /* start thread slot a */
    SCN_CREATE_QUEUE = 4, /* queue slot a with capacity b */
    SCN_SEND = 5,         /* send b to queue a, flag c; a failure logs SCN_SEND_FAILED | b */
    SCN_JAM = 6,          /* jam b into queue a, flag c; a failure logs SCN_SEND_FAILED | b */
    SCN_RECV = 7,         /* receive from queue a, flag b; logs the message or SCN_RECV_FAILED */
    SCN_SET_PRI = 8,      /* priority of thread slot a := b */
    SCN_GET_PRI = 9,      /* logs SCN_PRIORITY | priority of slot a */
    SCN_DESTROY = 10,     /* destroy thread slot a */
    SCN_STOP = 11,        /* stop thread slot a */
    SCN_SET_TIMER = 12,   /* timer slot a & 0xFF to queue slot a >> 8, countdown b ms, interval c ms; message 0x200 + timer slot */
    SCN_STOP_TIMER = 13,  /* stop timer slot a */
    SCN_IDLE = 14,        /* the game's endless idle loop */
    SCN_DONE = 15,        /* the scenario is over: the test double ends the world */
    SCN_GET_ID = 16,      /* logs SCN_ID | id of slot a */
    SCN_HOST_SEND = 17,   /* a host thread that runs no game code sends b to queue a */
    SCN_CREATE_FULL = 18  /* thread slot a, priority b, program c, created and started */
};

#define SCN_SEND_FAILED 0xEEEE0000u
#define SCN_RECV_FAILED 0xFFFFFFFFu
#define SCN_PRIORITY 0x50000000u
#define SCN_ID 0x1D000000u
#define SCN_TIMER_MESSAGE 0x200u

#endif
