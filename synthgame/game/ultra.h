#ifndef SYNTHGAME_ULTRA_H
#define SYNTHGAME_ULTRA_H
/* The console library as the synthetic game uses it. The records are the
   library's sizes; the runtime reads and writes their fields itself. The
   functions are stand-ins in library.S that the translation maps to the
   runtime's natives. */
#include "synthgame.h"

typedef u32 OSMesg;
typedef struct { u32 words[16]; } __attribute__((aligned(8))) OSThread;
typedef struct { u32 words[6]; } OSMesgQueue;
typedef struct { u16 type; u8 status; u8 error; } OSContStatus;
typedef struct { u16 button; s8 stick_x; s8 stick_y; u8 error; } OSContPad;

typedef struct {
    u32 type, flags, ucode_boot, ucode_boot_size, ucode, ucode_size, ucode_data, ucode_data_size;
    u32 dram_stack, dram_stack_size, output_buff, output_buff_size, data_ptr, data_size;
    u32 yield_data_ptr, yield_data_size;
} __attribute__((aligned(8))) OSTask;

typedef struct {
    u8 type, pad[3];
    u32 control, width, burst, v_sync, h_sync, leap, h_start, x_scale, v_current;
    u32 field[2][5]; /* origin, y scale, v start, v burst, v interrupt */
} OSViMode;

#define OS_MESG_NOBLOCK 0
#define OS_MESG_BLOCK 1
#define OS_EVENT_SI 5
#define OS_EVENT_SP 4
#define OS_EVENT_DP 9
#define OS_TASK_GRAPHICS 1u
#define OS_TASK_AUDIO 2u
#define OS_EEPROM_16K 2

void osCreateThread(OSThread* t, s32 id, void (*entry)(void*), void* arg, void* stack, s32 priority);
void osStartThread(OSThread* t);
void osSetThreadPri(OSThread* t, s32 priority);
void osCreateMesgQueue(OSMesgQueue* mq, OSMesg* messages, s32 count);
s32 osSendMesg(OSMesgQueue* mq, OSMesg message, s32 flag);
s32 osRecvMesg(OSMesgQueue* mq, OSMesg* message, s32 flag);
void osSetEventMesg(u32 event, OSMesgQueue* mq, OSMesg message);
void osViSetMode(OSViMode* mode);
void osViSetEvent(OSMesgQueue* mq, OSMesg message, u32 retrace_count);
void osViSwapBuffer(void* framebuffer);
void osViBlack(u8 active);
s32 osContInit(OSMesgQueue* mq, u8* pattern, OSContStatus* status);
s32 osContStartReadData(OSMesgQueue* mq);
void osContGetReadData(OSContPad* pads);
void osSpTaskStartGo(OSTask* task);
s32 osAiSetFrequency(u32 frequency);
s32 osAiSetNextBuffer(void* buffer, u32 size);
s32 osEepromProbe(OSMesgQueue* mq);
s32 osEepromLongRead(OSMesgQueue* mq, u8 block, u8* buffer, s32 size);
s32 osEepromLongWrite(OSMesgQueue* mq, u8 block, u8* buffer, s32 size);

#endif
