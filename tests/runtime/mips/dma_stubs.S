/* Link-time stand-ins for the console library and the test's double; the
   runtime's natives take their addresses once translated. */
    .set noreorder
    .text
#define STUB(name) .globl name; .type name, @function; .ent name; name: jr $ra; move $v0, $zero; .end name
STUB(osCreateMesgQueue)
STUB(osRecvMesg)
STUB(osPiStartDma)
STUB(osEPiStartDma)
STUB(osCartRomInit)
STUB(dma_done)
