#ifndef TESTGAME_EVENTS_H
#define TESTGAME_EVENTS_H
/* Tags of the game's event log, in the order the game logs them. Each entry
   is {tag, value}; a tag is four characters read as a big-endian word. */

#define TG_TAG(a, b, c, d) \
    (((unsigned)(a) << 24) | ((unsigned)(b) << 16) | ((unsigned)(c) << 8) | (unsigned)(d))

/* Low RAM as boot left it. */
#define TAG_LOW_TV TG_TAG('L', 'T', 'V', ' ')     /* word at 0x80000300 */
#define TAG_LOW_ROM TG_TAG('L', 'R', 'O', 'M')    /* word at 0x80000308 */
#define TAG_LOW_MEM TG_TAG('L', 'M', 'E', 'M')    /* word at 0x80000318 */
/* Save memory read at start. */
#define TAG_SRAM_READ TG_TAG('S', 'R', 'D', ' ')  /* osEPiStartDma result */
#define TAG_BOOT TG_TAG('B', 'O', 'O', 'T')       /* boot count: stored count + 1, or 1 */
/* Threads and message queues. */
#define TAG_PRIORITY TG_TAG('P', 'R', 'I', ' ')   /* osGetThreadPri(0) */
#define TAG_ID TG_TAG('T', 'I', 'D', ' ')         /* osGetThreadId(0) */
#define TAG_WORKER_READY TG_TAG('W', 'R', 'D', 'Y') /* worker: its own id */
#define TAG_STARTED TG_TAG('S', 'T', 'R', 'T')    /* osGetThreadId(worker) */
#define TAG_SEND TG_TAG('S', 'E', 'N', 'D')       /* main: a message for the worker */
#define TAG_WORKER_GOT TG_TAG('W', 'G', 'O', 'T') /* worker: the message received */
#define TAG_REPLY TG_TAG('R', 'P', 'L', 'Y')      /* main: a reply received */
#define TAG_JAM_FIRST TG_TAG('J', 'A', 'M', '1')  /* first message after send A, jam B */
#define TAG_JAM_SECOND TG_TAG('J', 'A', 'M', '2')
#define TAG_EMPTY_RECV TG_TAG('N', 'B', 'R', 'V') /* non-blocking receive on an empty queue */
#define TAG_NEW_PRIORITY TG_TAG('S', 'P', 'R', 'I') /* osGetThreadPri(0) after osSetThreadPri */
/* Video. */
#define TAG_VI TG_TAG('V', 'I', ' ', ' ')         /* VI messages received with the right value */
/* Controllers. */
#define TAG_CONT_INIT TG_TAG('C', 'I', 'N', 'I')  /* osContInit result */
#define TAG_CONT_PATTERN TG_TAG('C', 'P', 'A', 'T') /* its pattern byte */
#define TAG_CONT_STATUS0 TG_TAG('C', 'S', 'T', '0') /* type << 16 | status << 8 | errno */
#define TAG_CONT_STATUS1 TG_TAG('C', 'S', 'T', '1')
#define TAG_CONT_READ TG_TAG('C', 'S', 'R', 'D')  /* osContStartReadData result */
#define TAG_SI TG_TAG('S', 'I', 'M', 'S')         /* the SI message */
#define TAG_PAD0 TG_TAG('P', 'A', 'D', '0')       /* button << 16 | stick_x << 8 | stick_y (bytes) */
#define TAG_PAD0_ERRNO TG_TAG('P', 'E', 'R', '0')
#define TAG_PAD1_ERRNO TG_TAG('P', 'E', 'R', '1')
/* Controller pak (from TAG_PAK_COUNT on only when TAG_PAK_INIT is 0). */
#define TAG_PAK_INIT TG_TAG('P', 'I', 'N', 'I')   /* osPfsInitPak result */
#define TAG_PAK_COUNT TG_TAG('P', 'N', 'U', 'M')  /* max files << 16 | files used */
#define TAG_PAK_FREE TG_TAG('P', 'F', 'R', 'E')   /* free bytes */
#define TAG_PAK_FIND TG_TAG('P', 'F', 'N', 'D')   /* osPfsFindFile result */
#define TAG_PAK_DELETE TG_TAG('P', 'D', 'E', 'L') /* only when the note was found */
#define TAG_PAK_ALLOCATE TG_TAG('P', 'A', 'L', 'C')
#define TAG_PAK_NOTE TG_TAG('P', 'N', 'O', 'T')   /* note number */
#define TAG_PAK_WRITE1 TG_TAG('P', 'W', 'R', '1')
#define TAG_PAK_WRITE2 TG_TAG('P', 'W', 'R', '2')
#define TAG_PAK_READ TG_TAG('P', 'R', 'D', ' ')
#define TAG_PAK_SUM TG_TAG('P', 'S', 'U', 'M')    /* FNV-1a of the 512 bytes read */
#define TAG_PAK_MATCH TG_TAG('P', 'C', 'M', 'P')  /* 1 when they are what was written */
#define TAG_PAK_STATE_SIZE TG_TAG('P', 'S', 'T', 'S')
#define TAG_PAK_STATE_CODE TG_TAG('P', 'S', 'T', 'C')
#define TAG_PAK_FREE_AFTER TG_TAG('P', 'F', 'R', '2')
#define TAG_PAK_PLUG TG_TAG('P', 'P', 'L', 'G')   /* osPfsIsPlug pattern */
/* Cartridge ROM. */
#define TAG_CART TG_TAG('C', 'A', 'R', 'T')       /* osCartRomInit handle */
#define TAG_DMA1 TG_TAG('D', 'M', 'A', '1')       /* osEPiStartDma result */
#define TAG_DMA1_MESSAGE TG_TAG('D', 'M', 'Q', '1')
#define TAG_DMA1_SUM TG_TAG('D', 'S', 'M', '1')
#define TAG_DMA1_MATCH TG_TAG('D', 'O', 'K', '1')
#define TAG_DMA2 TG_TAG('D', 'M', 'A', '2')       /* osPiStartDma result */
#define TAG_DMA2_SUM TG_TAG('D', 'S', 'M', '2')
#define TAG_DMA2_MATCH TG_TAG('D', 'O', 'K', '2')
#define TAG_HEADER_NAME TG_TAG('H', 'N', 'A', 'M') /* 1 when the header name reads back */
/* Signal-processor tasks. */
#define TAG_AUDIO_SP TG_TAG('A', 'S', 'P', ' ')   /* SP message after the audio task */
#define TAG_AUDIO_OUT TG_TAG('A', 'O', 'U', 'T')  /* the word the microcode wrote */
#define TAG_AUDIO_MATCH TG_TAG('A', 'O', 'K', ' ') /* 1 when it is the input's sum */
#define TAG_GFX_SP TG_TAG('G', 'S', 'P', ' ')
#define TAG_GFX_DP TG_TAG('G', 'D', 'P', ' ')
/* Frames. */
#define TAG_FRAMES TG_TAG('F', 'R', 'M', 'S')     /* frames whose task gave SP then DP */
/* Timers and the count. */
#define TAG_TIMER1 TG_TAG('T', 'I', 'M', '1')     /* the one-shot timer's message */
#define TAG_TIMER1_ELAPSED TG_TAG('T', 'E', 'L', '1') /* 1 when osGetTime advanced enough */
#define TAG_TIMER2 TG_TAG('T', 'I', 'M', '2')     /* periodic messages received */
#define TAG_TIMER2_STOP TG_TAG('T', 'S', 'T', 'P') /* osStopTimer result */
#define TAG_COUNT TG_TAG('C', 'N', 'T', ' ')      /* 1 when osGetCount advanced */
/* Audio. */
#define TAG_AUDIO_FREQUENCY TG_TAG('A', 'F', 'R', 'Q') /* osAiSetFrequency result */
#define TAG_AUDIO_BUFFER TG_TAG('A', 'B', 'U', 'F')    /* osAiSetNextBuffer result */

#endif
