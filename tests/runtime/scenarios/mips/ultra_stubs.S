/* Link-time stand-ins for the console library and the scenario's test doubles.
   After translation the runtime's natives take their addresses. */
    .set noreorder
    .text
#define STUB(name) .globl name; .type name, @function; .ent name; name: jr $ra; move $v0, $zero; .end name
STUB(osCreateThread)
STUB(osStartThread)
STUB(osStopThread)
STUB(osDestroyThread)
STUB(osSetThreadPri)
STUB(osGetThreadPri)
STUB(osGetThreadId)
STUB(osCreateMesgQueue)
STUB(osSendMesg)
STUB(osJamMesg)
STUB(osRecvMesg)
STUB(osSetTimer)
STUB(osStopTimer)
STUB(scenario_done)
STUB(scenario_host_send)
