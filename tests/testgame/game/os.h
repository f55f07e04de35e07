#ifndef TESTGAME_OS_H
#define TESTGAME_OS_H
/* The console library as the test game sees it: the records it shares with
   the library, laid out at the offsets the runtime reads and writes, and the
   library's functions. The functions are stubs in stubs.S; once the game is
   translated, the runtime's natives stand in for them. Fields the runtime
   neither reads nor writes are reserved. */

typedef unsigned char u8;
typedef signed char s8;
typedef unsigned short u16;
typedef short s16;
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;

#define OS_ASSERT_OFFSET(type, field, offset) \
    _Static_assert(__builtin_offsetof(type, field) == (offset), #type "." #field)

typedef u32 OSMesg;

typedef struct OSThread {
    u32 next;           /* next thread in the list this one is linked in */
    s32 priority;
    u32 queue;          /* the list it is linked in */
    u32 reserved_0c;
    u16 started;
    u16 reserved_12;
    s32 id;
    u32 reserved_18[2];
    u32 host_context[2]; /* the runtime's own pointer */
    u32 initial_sp;
    u32 reserved_2c[5];
} __attribute__((aligned(8))) OSThread;
OS_ASSERT_OFFSET(OSThread, priority, 0x04);
OS_ASSERT_OFFSET(OSThread, queue, 0x08);
OS_ASSERT_OFFSET(OSThread, started, 0x10);
OS_ASSERT_OFFSET(OSThread, id, 0x14);
OS_ASSERT_OFFSET(OSThread, host_context, 0x20);
OS_ASSERT_OFFSET(OSThread, initial_sp, 0x28);

typedef struct OSMesgQueue {
    u32 receive_waiting; /* threads blocked in a receive */
    u32 send_waiting;    /* threads blocked in a send */
    s32 valid_count;
    s32 first;
    s32 capacity;
    OSMesg* messages;
} OSMesgQueue;
OS_ASSERT_OFFSET(OSMesgQueue, valid_count, 0x08);
OS_ASSERT_OFFSET(OSMesgQueue, first, 0x0C);
OS_ASSERT_OFFSET(OSMesgQueue, capacity, 0x10);
OS_ASSERT_OFFSET(OSMesgQueue, messages, 0x14);

/* The runtime keeps the two counts in its own (host) byte order. */
typedef struct OSTimer {
    u32 link[2];
    u64 interval;
    u64 value;
    OSMesgQueue* queue;
    OSMesg message;
} __attribute__((aligned(8))) OSTimer;
OS_ASSERT_OFFSET(OSTimer, interval, 0x08);
OS_ASSERT_OFFSET(OSTimer, value, 0x10);
OS_ASSERT_OFFSET(OSTimer, queue, 0x18);
OS_ASSERT_OFFSET(OSTimer, message, 0x1C);

typedef struct OSViField {
    u32 origin;
    u32 y_scale;
    u32 v_start;
    u32 v_burst;
    u32 v_intr;
} OSViField;

typedef struct OSViMode {
    u8 type;
    u8 reserved_01[3];
    u32 control;
    u32 width;
    u32 burst;
    u32 v_sync;
    u32 h_sync;
    u32 leap;
    u32 h_start;
    u32 x_scale;
    u32 v_current;
    OSViField field[2];
} OSViMode;
OS_ASSERT_OFFSET(OSViMode, control, 0x04);
OS_ASSERT_OFFSET(OSViMode, x_scale, 0x20);
OS_ASSERT_OFFSET(OSViMode, field, 0x28);
_Static_assert(sizeof(OSViMode) == 0x50, "OSViMode size");

typedef struct OSPiHandle {
    u32 reserved_00;
    u8 type;             /* 0 the cartridge ROM */
    u8 reserved_05[4];
    u8 domain;
    u8 reserved_0a[2];
    u32 base_address;    /* OR-ed into device addresses */
} OSPiHandle;
OS_ASSERT_OFFSET(OSPiHandle, type, 0x04);
OS_ASSERT_OFFSET(OSPiHandle, domain, 0x09);
OS_ASSERT_OFFSET(OSPiHandle, base_address, 0x0C);

typedef struct OSIoMesg {
    u32 reserved_00;
    OSMesgQueue* reply_queue;
    void* ram_address;
    u32 device_address;
    u32 size;
} OSIoMesg;
OS_ASSERT_OFFSET(OSIoMesg, reply_queue, 0x04);
OS_ASSERT_OFFSET(OSIoMesg, ram_address, 0x08);
OS_ASSERT_OFFSET(OSIoMesg, device_address, 0x0C);
OS_ASSERT_OFFSET(OSIoMesg, size, 0x10);

typedef struct OSContStatus {
    u16 type;
    u8 status;
    u8 errno;
} OSContStatus;
_Static_assert(sizeof(OSContStatus) == 4, "OSContStatus size");

typedef struct OSContPad {
    u16 button;
    s8 stick_x;
    s8 stick_y;
    u8 errno;
} OSContPad;
OS_ASSERT_OFFSET(OSContPad, errno, 0x04);
_Static_assert(sizeof(OSContPad) == 6, "OSContPad size");

typedef struct OSPfs {
    s32 status;
    OSMesgQueue* queue;
    s32 channel;
    u8 id[32];
    u8 label[32];
    s32 version;
    s32 dir_size;
    s32 inode_table;
    s32 minode_table;
    s32 dir_table;
    s32 inode_start_page;
    u8 banks;
    u8 active_bank;
    u8 reserved_66[2];
} OSPfs;
OS_ASSERT_OFFSET(OSPfs, id, 0x0C);
OS_ASSERT_OFFSET(OSPfs, label, 0x2C);
OS_ASSERT_OFFSET(OSPfs, version, 0x4C);
OS_ASSERT_OFFSET(OSPfs, inode_start_page, 0x60);
OS_ASSERT_OFFSET(OSPfs, banks, 0x64);
OS_ASSERT_OFFSET(OSPfs, active_bank, 0x65);

typedef struct OSPfsState {
    u32 file_size;
    u32 game_code;
    u16 company_code;
    u8 ext_name[4];
    u8 game_name[16];
} OSPfsState;
OS_ASSERT_OFFSET(OSPfsState, company_code, 0x08);
OS_ASSERT_OFFSET(OSPfsState, ext_name, 0x0A);
OS_ASSERT_OFFSET(OSPfsState, game_name, 0x0E);

/* Sixteen words; the runtime reads the four that are named. */
typedef struct OSTask {
    u32 type;
    u32 reserved_04[3];
    u32 ucode;           /* microcode address */
    u32 reserved_14;
    u32 ucode_data;      /* microcode data address */
    u32 reserved_1c[5];
    u32 data_ptr;        /* a graphics task's display list */
    u32 reserved_34[3];
} __attribute__((aligned(8))) OSTask;
OS_ASSERT_OFFSET(OSTask, ucode, 0x10);
OS_ASSERT_OFFSET(OSTask, ucode_data, 0x18);
OS_ASSERT_OFFSET(OSTask, data_ptr, 0x30);
_Static_assert(sizeof(OSTask) == 64, "OSTask size");

#define MESG_NOBLOCK 0
#define MESG_BLOCK 1
#define PI_READ 0
#define PI_WRITE 1
#define EVENT_SP 4
#define EVENT_SI 5
#define EVENT_DP 9

/* Threads. */
void osCreateThread(OSThread* t, s32 id, void (*entry)(void*), void* arg, void* stack, s32 priority);
void osStartThread(OSThread* t);
void osSetThreadPri(OSThread* t, s32 priority);
s32 osGetThreadPri(OSThread* t);
s32 osGetThreadId(OSThread* t);
/* Message queues and events. */
void osCreateMesgQueue(OSMesgQueue* mq, OSMesg* messages, s32 count);
s32 osSendMesg(OSMesgQueue* mq, OSMesg message, s32 flag);
s32 osJamMesg(OSMesgQueue* mq, OSMesg message, s32 flag);
s32 osRecvMesg(OSMesgQueue* mq, OSMesg* message, s32 flag);
void osSetEventMesg(u32 event, OSMesgQueue* mq, OSMesg message);
/* Video. */
void osViSetMode(OSViMode* mode);
void osViSetEvent(OSMesgQueue* mq, OSMesg message, u32 retrace_count);
void osViSwapBuffer(void* framebuffer);
void osViBlack(u8 active);
/* Controllers and the controller pak. */
s32 osContInit(OSMesgQueue* mq, u8* pattern, OSContStatus* status);
s32 osContStartReadData(OSMesgQueue* mq);
void osContGetReadData(OSContPad* pads);
s32 osPfsInitPak(OSMesgQueue* mq, OSPfs* pfs, s32 channel);
s32 osPfsIsPlug(OSMesgQueue* mq, u8* pattern);
s32 osPfsNumFiles(OSPfs* pfs, s32* max_files, s32* files_used);
s32 osPfsFreeBlocks(OSPfs* pfs, s32* bytes_free);
s32 osPfsFindFile(OSPfs* pfs, u16 company_code, u32 game_code, const u8* game_name, const u8* ext_name,
                  s32* note);
s32 osPfsDeleteFile(OSPfs* pfs, u16 company_code, u32 game_code, const u8* game_name, const u8* ext_name);
s32 osPfsAllocateFile(OSPfs* pfs, u16 company_code, u32 game_code, const u8* game_name, const u8* ext_name,
                      s32 size, s32* note);
s32 osPfsReadWriteFile(OSPfs* pfs, s32 note, u8 flag, s32 offset, s32 size, u8* buffer);
s32 osPfsFileState(OSPfs* pfs, s32 note, OSPfsState* state);
/* Cartridge. */
OSPiHandle* osCartRomInit(void);
s32 osEPiStartDma(OSPiHandle* handle, OSIoMesg* request, s32 direction);
s32 osPiStartDma(OSIoMesg* request, s32 priority, s32 direction, u32 device_address, void* ram_address, u32 size,
                 OSMesgQueue* mq);
/* Signal processor, timers, audio. */
void osSpTaskStartGo(OSTask* task);
u64 osGetTime(void);
u32 osGetCount(void);
s32 osSetTimer(OSTimer* timer, u64 countdown, u64 interval, OSMesgQueue* mq, OSMesg message);
s32 osStopTimer(OSTimer* timer);
s32 osAiSetFrequency(u32 frequency);
s32 osAiSetNextBuffer(void* buffer, u32 size);

/* Natives of the port at fixed addresses (absolute symbols of testgame.ld). */
void mavlen_print_n(const char* text, u32 count);
void mavlen_exit(void);
/* The host may look at the screen: the frame just shown (scene.h). */
void mavlen_checkpoint(u32 frame);

/* The endless idle loop (entry.S). */
void tg_idle(void* arg);

#endif
