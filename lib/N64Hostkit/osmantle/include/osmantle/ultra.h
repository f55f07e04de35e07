#ifndef OSMANTLE_ULTRA_H
#define OSMANTLE_ULTRA_H
/* Natives standing for the console library's thread, message-queue, event,
   count and timer functions. They have the translated-function form, so the
   generated tables list them at the game's addresses of those functions. */
#include "mavlen.h"

MAVLEN_FUNC void osCreateThread_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osStartThread_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osStopThread_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osDestroyThread_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osSetThreadPri_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osGetThreadPri_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osGetThreadId_mavlen(uint8_t* rdram, mavlen_context* ctx);

MAVLEN_FUNC void osCreateMesgQueue_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osSendMesg_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osJamMesg_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osRecvMesg_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osSetEventMesg_mavlen(uint8_t* rdram, mavlen_context* ctx);

MAVLEN_FUNC void osGetCount_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osGetTime_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osSetTime_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osSetTimer_mavlen(uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osStopTimer_mavlen(uint8_t* rdram, mavlen_context* ctx);

#endif /* OSMANTLE_ULTRA_H */
