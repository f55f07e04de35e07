/* A game thread that reads parts of the cartridge ROM into RAM with the
   console library's PI DMA functions and waits for each completion message. */
#include "dma_layout.h"

typedef unsigned int u32;
typedef int s32;

void osCreateMesgQueue(u32 mq, u32 msgs, s32 count);
s32 osRecvMesg(u32 mq, u32 out, s32 flag);
s32 osPiStartDma(u32 mb, s32 priority, s32 direction, u32 device, u32 ram, u32 size, u32 mq);
s32 osEPiStartDma(u32 handle, u32 mb, s32 direction);
u32 osCartRomInit(void);
void dma_done(void);

#define RD32(a) (*(volatile u32*)(a))
#define WR32(a, v) (*(volatile u32*)(a) = (u32)(v))

void dma_thread(void* arg) {
    u32 count = RD32(DMA_REQUESTS);
    u32 handle;
    u32 i;
    (void)arg;
    /* One slot is enough, because the loop takes each completion message before it starts the next
       transfer. */
    osCreateMesgQueue(DMA_QUEUE, DMA_QUEUE_SLOTS, 1);
    handle = osCartRomInit();
    for (i = 0; i < count; i++) {
        /* The requests begin after the count word: request 2 is at 0x80240024, and its result at
           0x80241018. */
        u32 request = DMA_REQUESTS + 4 + i * DMA_REQUEST_SIZE;
        u32 result = DMA_RESULTS + i * DMA_RESULT_SIZE;
        u32 rom = RD32(request + 4), ram = RD32(request + 8), size = RD32(request + 12);
        /* Preset so that a receive which stores nothing can be seen in the results. It is volatile
           because osRecvMesg gets its address as a plain number. */
        volatile u32 message = DMA_NO_MESSAGE;
        s32 started;
        if (RD32(request) == DMA_KIND_PI) {
            started = osPiStartDma(DMA_IO_MESG, 0, 0, rom, ram, size, DMA_QUEUE);
        } else {
            /* osEPiStartDma has no parameters for these four values, so they must be in the
               message block before the call. */
            WR32(DMA_IO_MESG + 0x04, DMA_QUEUE);
            WR32(DMA_IO_MESG + 0x08, ram);
            WR32(DMA_IO_MESG + 0x0C, rom);
            WR32(DMA_IO_MESG + 0x10, size);
            started = osEPiStartDma(handle, DMA_IO_MESG, 0);
        }
        WR32(result, started);
        WR32(result + 4, osRecvMesg(DMA_QUEUE, (u32)&message, 1));
        WR32(result + 8, message);
    }
    dma_done();
}
