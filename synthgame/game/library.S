/* The console library's functions the frame loop calls, as link-time
   stand-ins: each is a function of its own under the library's name, which the
   translation maps to the runtime's native of that name (the build reads the
   LIBRARY lines as the list). The bodies never run translated. */
    .set noreorder
    .text
#define LIBRARY(name) \
    .globl name; .type name, @function; .ent name; \
name: jr $ra; move $v0, $zero; .end name; .size name, . - name

LIBRARY(osCreateThread)
LIBRARY(osStartThread)
LIBRARY(osSetThreadPri)
LIBRARY(osCreateMesgQueue)
LIBRARY(osSendMesg)
LIBRARY(osRecvMesg)
LIBRARY(osSetEventMesg)
LIBRARY(osViSetMode)
LIBRARY(osViSetEvent)
LIBRARY(osViSwapBuffer)
LIBRARY(osViBlack)
LIBRARY(osContInit)
LIBRARY(osContStartReadData)
LIBRARY(osContGetReadData)
LIBRARY(osSpTaskStartGo)
LIBRARY(osAiSetFrequency)
LIBRARY(osAiSetNextBuffer)
LIBRARY(osEepromProbe)
LIBRARY(osEepromLongRead)
LIBRARY(osEepromLongWrite)
