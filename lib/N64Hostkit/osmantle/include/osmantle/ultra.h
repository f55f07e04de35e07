/*
 * Declares the host natives that game code reaches in place of the console library's own routines.
 * They share one signature, the base of emulated RAM and the register context, with no C return
 * value, so arguments and results travel through the context and guest memory. Thread and queue
 * calls work on records in guest RAM, while timer, VI and task calls hand work to host threads
 * that report back with queue messages. The generated tables refer to these symbols, so a rename
 * or a changed signature has to be matched there.
 */
#ifndef OSMANTLE_ULTRA_H
#define OSMANTLE_ULTRA_H
/* Natives standing for the console library's thread, message-queue, event,
   count, timer, VI and task functions. They have the translated-function form, so the
   generated tables list them at the game's addresses of those functions. */
#include "mavlen.h"

/* Takes six arguments. Under the o32 calling convention the first four come in r4 to r7 and the
   last two, stack and priority, from the guest stack. The new thread doesn't run until
   osStartThread. */
MAVLEN_FUNC void osCreateThread_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osStartThread_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osStopThread_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osDestroyThread_mavlen(uint8_t* rdram, mavlen_context* ctx);
/* Thread lists are sorted by priority, so a change to a listed thread also affects its place
   there. */
MAVLEN_FUNC void osSetThreadPri_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osGetThreadPri_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osGetThreadId_mavlen(uint8_t* rdram, mavlen_context* ctx);

/* The queue is a ring in guest RAM: with capacity 8, first 6 and 3 valid messages, the next send
   lands in slot (6 + 3) % 8 = 1. */
MAVLEN_FUNC void osCreateMesgQueue_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osSendMesg_mavlen(uint8_t* rdram, mavlen_context* ctx);
/* Puts the message ahead of the waiting ones by stepping first back: with capacity 8, first goes
   from 0 to 7. */
MAVLEN_FUNC void osJamMesg_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osRecvMesg_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osSetEventMesg_mavlen(uint8_t* rdram, mavlen_context* ctx);

/* The console's count is 32 bits wide, so at 46.875 MHz it wraps about every 91.6 seconds; callers
   compare counts by unsigned difference. */
MAVLEN_FUNC void osGetCount_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osGetTime_mavlen(uint8_t* rdram, mavlen_context* ctx);
/* Setting the time moves only the offset, not the count: setting 0 at count 1000 makes the offset
   1000, and osGetTime then gives 500 at count 1500. */
MAVLEN_FUNC void osSetTime_mavlen(uint8_t* rdram, mavlen_context* ctx);
/* The 64-bit countdown needs an aligned pair under o32, so after the timer in r4 it skips r5 and
   uses r6:r7; interval, queue and message follow on the guest stack. */
MAVLEN_FUNC void osSetTimer_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osStopTimer_mavlen(uint8_t* rdram, mavlen_context* ctx);

/* The VI record keeps a host pointer to the mode, not a copy, so the game's record must stay
   intact while in use. */
MAVLEN_FUNC void osViSetMode_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osViSwapBuffer_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osViBlack_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osViRepeatLine_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osViSetSpecialFeatures_mavlen(uint8_t* rdram, mavlen_context* ctx);
/* A retrace count of 2 gives one message every second VI, about 30 a second. */
MAVLEN_FUNC void osViSetEvent_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osViGetCurrentFramebuffer_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osViGetNextFramebuffer_mavlen(uint8_t* rdram, mavlen_context* ctx);
/* The X and Y scale setters. */
MAVLEN_FUNC void vi_set_scale_noop_mavlen(uint8_t* rdram, mavlen_context* ctx);

MAVLEN_FUNC void osSpTaskStartGo_mavlen(uint8_t* rdram, mavlen_context* ctx);

/* For the port's patch code. */
MAVLEN_FUNC void register_dl_event_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void special_features_flags_mavlen(uint8_t* rdram, mavlen_context* ctx);

/* Controllers, rumble and audio. */
MAVLEN_FUNC void osContInit_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osContSetCh_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osContStartQuery_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osContGetQuery_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osContStartReadData_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osContGetReadData_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osMotorInit_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void motor_access_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osMotorStart_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osMotorStop_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osAiSetFrequency_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osAiSetNextBuffer_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osAiGetLength_mavlen(uint8_t* rdram, mavlen_context* ctx);

/* Controller pak. */
MAVLEN_FUNC void osPfsInitPak_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osPfsInitPak2_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osPfsIsPlug_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osPfsAllocateFile_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osPfsFindFile_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osPfsDeleteFile_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osPfsReadWriteFile_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osPfsFileState_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osPfsFreeBlocks_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osPfsNumFiles_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osPfsGetLabel_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osPfsSetLabel_mavlen(uint8_t* rdram, mavlen_context* ctx);

/* Library calls with nothing to do on the host, and the debug output. */
MAVLEN_FUNC void ultra_noop_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void ultra_return_zero_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void ultra_debug_output_mavlen(uint8_t* rdram, mavlen_context* ctx);

#endif /* OSMANTLE_ULTRA_H */
