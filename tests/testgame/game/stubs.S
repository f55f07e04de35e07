/* The console library's functions, as link-time stand-ins: each is a function
   of its own (8 bytes) under the library's name. The build-time translation
   maps every name listed here to the runtime's native of that name; the bodies
   never run. The build reads the STUB lines of this file as the list of
   natives, so each name appears once, at the start of its line. */
    .set noreorder
    .text
#define STUB(name) \
    .globl name; .type name, @function; .ent name; \
name: jr $ra; move $v0, $zero; .end name; .size name, . - name

/* Threads */
STUB(osCreateThread)
STUB(osStartThread)
STUB(osSetThreadPri)
STUB(osGetThreadPri)
STUB(osGetThreadId)
/* Message queues and events */
STUB(osCreateMesgQueue)
STUB(osSendMesg)
STUB(osJamMesg)
STUB(osRecvMesg)
STUB(osSetEventMesg)
/* Video */
STUB(osViSetMode)
STUB(osViSetEvent)
STUB(osViSwapBuffer)
STUB(osViBlack)
/* Controllers and the controller pak */
STUB(osContInit)
STUB(osContStartReadData)
STUB(osContGetReadData)
STUB(osPfsInitPak)
STUB(osPfsIsPlug)
STUB(osPfsNumFiles)
STUB(osPfsFreeBlocks)
STUB(osPfsFindFile)
STUB(osPfsDeleteFile)
STUB(osPfsAllocateFile)
STUB(osPfsReadWriteFile)
STUB(osPfsFileState)
/* Cartridge */
STUB(osCartRomInit)
STUB(osEPiStartDma)
STUB(osPiStartDma)
/* Signal processor, timers, audio */
STUB(osSpTaskStartGo)
STUB(osGetTime)
STUB(osGetCount)
STUB(osSetTimer)
STUB(osStopTimer)
STUB(osAiSetFrequency)
STUB(osAiSetNextBuffer)
