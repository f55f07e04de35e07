#ifndef DMA_LAYOUT_H
#define DMA_LAYOUT_H
/* Guest memory of the DMA program, shared by the test and the MIPS program. */

#define DMA_REQUESTS 0x80240000u  /* word count, then {kind, ROM offset, RAM address, size} */
#define DMA_REQUEST_SIZE 16u
#define DMA_RESULTS 0x80241000u   /* per request: start result, receive result, message */
#define DMA_RESULT_SIZE 12u
#define DMA_QUEUE 0x80242000u
#define DMA_QUEUE_SLOTS 0x80242020u
#define DMA_IO_MESG 0x80242100u   /* the OSIoMesg of osEPiStartDma */
#define DMA_NO_MESSAGE 0xDEADu

#define DMA_KIND_PI 0u            /* osPiStartDma */
#define DMA_KIND_EPI 1u           /* osEPiStartDma through the cartridge handle */

#endif
