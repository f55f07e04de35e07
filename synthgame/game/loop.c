/* The game's threads and their frame loop (frame_loop.h): VI messages drive
   MAIN, which hands work to AUDIO and CONT through message queues, runs each
   frame's graphics task and swaps the framebuffers. */
#include "frame_loop.h"
#include "rsp/n_aspMain.h"
#include "synthgame.h"
#include "ultra.h"

#include <stdarg.h>

/* INIT creates the queues, binds the hardware events to them, works out the boot number and starts
   the other three threads before dropping to idle priority. For each VI message MAIN makes one
   request to AUDIO and then one to CONT, waiting for each reply before it goes on. That lockstep
   is what lets the threads share sp_queue, si_queue and sg_pads without locks: a new request must
   not overlap one still unanswered. Frames are counted apart from VI messages, so a frame can be
   held while sound and pad reading continue. */
#define PHYS(p) ((u32)(p) & 0x1FFFFFFFu)
/* Stacks grow downwards, so slot i starts at the address where slot i + 1 begins. Slot 0 is INIT,
   1 CONT, 2 AUDIO and 3 MAIN; two threads must not use the same slot. */
#define STACK_TOP(i) ((void*)(SG_STACKS + ((i) + 1u) * SG_STACK_SIZE))
#define ALIGNED __attribute__((aligned(16)))

/* ---- Printing: the game's formatter, out through the port's print native ---- */

static void* sg_print_out(void* arg, const char* text, u32 count) {
    sg_print_native(text, count);
    return arg;
}

void sg_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    sg_format(sg_print_out, 0, format, ap);
    va_end(ap);
}

/* ---- Threads and queues ---- */

static OSThread sg_init_thread, sg_main_thread, sg_audio_thread, sg_cont_thread;
static OSMesgQueue vi_queue, sp_queue, dp_queue, si_queue, audio_queue, audio_done_queue, cont_queue, cont_done_queue;
static OSMesg vi_messages[4], sp_messages[2], dp_messages[2], si_messages[2], audio_messages[1],
    audio_done_messages[1], cont_messages[1], cont_done_messages[1];

static OSMesg receive(OSMesgQueue* mq) {
    OSMesg m = 0;
    osRecvMesg(mq, &m, OS_MESG_BLOCK);
    return m;
}

/* 320 x 240 at 32 bits. */
static OSViMode sg_vi_mode = {
    .type = 3,
    .control = 0x3203,
    .width = SG_WIDTH,
    .burst = 0x3E52239,
    .v_sync = 0x20D,
    .h_sync = 0xC15,
    .leap = 0x0C150C15,
    .h_start = 0x006C02EC,
    .x_scale = 0x200,
    .v_current = 0,
    .field = {{0x500, 0x400, 0x002501FF, 0x000E0204, 2}, {0x500, 0x400, 0x002501FF, 0x000E0204, 2}},
};

/* ---- CONT: one pad reading per request ---- */

static OSContPad sg_pads[4];

static void sg_cont_entry(void* arg) {
    (void)arg;
    for (;;) {
        receive(&cont_queue);
        /* osContGetReadData leaves the buttons and stick of a pad that reports an error untouched,
           so without this clearing an unplugged pad would repeat its last reading. */
        for (u32 i = 0; i < 4; ++i) {
            sg_pads[i].button = 0;
            sg_pads[i].stick_x = 0;
            sg_pads[i].stick_y = 0;
        }
        osContStartReadData(&si_queue);
        receive(&si_queue);
        osContGetReadData(sg_pads);
        osSendMesg(&cont_done_queue, 0, OS_MESG_BLOCK);
    }
}

/* ---- AUDIO: one audio task per frame, rendering the tone ---- */

static const char sg_audio_ucode[64] ALIGNED = "synthetic game: audio microcode";
static OSTask sg_audio_task;
static u32 sg_tone_phase;

static void sg_audio_entry(void* arg) {
    (void)arg;
    for (;;) {
        const u32 n = receive(&audio_queue);
        /* Even ticks render into buffer 0 and odd ticks into buffer 1, so the buffer handed over
           last time is not overwritten by the next rendering. */
        const u32 out = (n & 1u) ? SG_AUDIO_BUFFER1 : SG_AUDIO_BUFFER0;
        u32* list = (u32*)SG_AUDIO_LIST;
        list[0] = SG_ACMD(SG_ACMD_TONE) | ((u32)SG_TONE_AMPLITUDE & 0xFFFFu);
        list[1] = SG_TONE_STEP;
        list[2] = SG_ACMD(SG_ACMD_PHASE);
        list[3] = sg_tone_phase;
        list[4] = SG_ACMD(SG_ACMD_RENDER) | SG_AUDIO_FRAMES;
        list[5] = PHYS(out);
        list[6] = SG_ACMD(SG_ACMD_END);
        list[7] = 0;
        /* The list above holds the phase at which this buffer starts; advancing it by the whole
           buffer makes the next one continue the wave without a jump. Overflow simply wraps modulo
           2^32. */
        sg_tone_phase += SG_AUDIO_FRAMES * SG_TONE_STEP;
        sg_audio_task.type = OS_TASK_AUDIO;
        sg_audio_task.ucode = PHYS(sg_audio_ucode);
        sg_audio_task.ucode_size = sizeof sg_audio_ucode;
        sg_audio_task.ucode_data = PHYS(sg_audio_ucode);
        sg_audio_task.ucode_data_size = sizeof sg_audio_ucode;
        sg_audio_task.data_ptr = PHYS(list);
        sg_audio_task.data_size = 8 * 4;
        osSpTaskStartGo(&sg_audio_task);
        /* Takes the SP message of the audio task before replying, so that MAIN's next wait on
           sp_queue sees only its own graphics task. */
        receive(&sp_queue);
        /* A frame is 4 bytes: two 16-bit samples, left and right. */
        osAiSetNextBuffer((void*)out, SG_AUDIO_FRAMES * 4);
        osSendMesg(&audio_done_queue, 0, OS_MESG_BLOCK);
    }
}

/* ---- MAIN: the frame loop ---- */

static OSTask sg_gfx_task;
static u32 sg_boots;
static u32 sg_save_record[SG_SAVE_SIZE / 4] ALIGNED;

/* Waits on si_queue for the EEPROM, so it must run while CONT has no pad read in progress; MAIN
   calls it after CONT's reply. */
static void sg_write_save(u32 frame, u32 buttons) {
    sg_save_record[0] = SG_SAVE_MAGIC;
    sg_save_record[1] = sg_boots;
    sg_save_record[2] = frame;
    sg_save_record[3] = buttons;
    const s32 r = osEepromLongWrite(&si_queue, 0, (u8*)sg_save_record, SG_SAVE_SIZE);
    sg_printf("synthgame: save %s, boot %u\n", r == 0 ? "written" : "failed", sg_boots);
}

static void sg_main_entry(void* arg) {
    (void)arg;
    sg_load_scene();
    /* n counts frames built, tick counts VI messages. The hold's continue still advances tick but
       not n, so the audio buffers keep alternating during a hold. */
    for (u32 n = 0, tick = 0;; ++tick) {
        receive(&vi_queue);
        osSendMesg(&audio_queue, (OSMesg)tick, OS_MESG_BLOCK);
        receive(&audio_done_queue);
        osSendMesg(&cont_queue, 0, OS_MESG_BLOCK);
        receive(&cont_done_queue);
        const OSContPad pad = sg_pads[0];
        /* At n = 0 there is no earlier task to repeat and n - 1 would wrap. At n = 5 a nonzero
           result for frame 4 runs frame 4's task again, and 5 is tried anew at the next VI
           message. */
        if (n > 0 && sg_checkpoint(n - 1)) {
            /* The hold: the last frame's task again, into the same framebuffer. */
            osSpTaskStartGo(&sg_gfx_task);
            receive(&sp_queue);
            receive(&dp_queue);
            osViSwapBuffer((void*)SG_FRAMEBUFFER(n - 1));
            continue;
        }
        sg_printf("synthgame: frame %u pad %04X %d %d\n", n, pad.button, pad.stick_x, pad.stick_y);

        sg_gfx_task.type = OS_TASK_GRAPHICS;
        sg_gfx_task.ucode = PHYS(sg_gfx_ucode_text);
        sg_gfx_task.ucode_size = sizeof sg_gfx_ucode_text;
        sg_gfx_task.ucode_data = PHYS(sg_gfx_ucode_data);
        sg_gfx_task.ucode_data_size = sizeof sg_gfx_ucode_data;
        sg_draw_scene(n, pad.button);
        const u32 list = sg_build_frame(n, SG_PAD_COLOUR(pad.button, pad.stick_x, pad.stick_y));
        sg_gfx_task.data_ptr = PHYS(list);
        /* The length is how far the list head has moved past the list's start, in bytes: a start
           of 0x80200000 and a head of 0x80200140 give 0x140. The head must therefore be read after
           the frame is built. */
        sg_gfx_task.data_size = AT(DISPLAY_LIST_HEAD, u32) - list;
        osSpTaskStartGo(&sg_gfx_task);
        receive(&sp_queue);
        /* Both messages have to be taken, or a leftover would satisfy a later wait too early. The
           swap follows the DP message because the RDP may still be drawing when the SP is done. */
        receive(&dp_queue);
        osViSwapBuffer((void*)SG_FRAMEBUFFER(n));
        /* Held ticks do not reach this line, so holding the frame does not write the save again. */
        if (n == SG_SAVE_FRAME) sg_write_save(n, pad.button);
        ++n;
    }
}

/* ---- INIT: sets up the services, starts the others, then idles ---- */

static void sg_init_entry(void* arg) {
    (void)arg;
    static u8 pattern;
    static OSContStatus status[4];
    osCreateMesgQueue(&vi_queue, vi_messages, 4);
    osCreateMesgQueue(&sp_queue, sp_messages, 2);
    osCreateMesgQueue(&dp_queue, dp_messages, 2);
    osCreateMesgQueue(&si_queue, si_messages, 2);
    osCreateMesgQueue(&audio_queue, audio_messages, 1);
    osCreateMesgQueue(&audio_done_queue, audio_done_messages, 1);
    osCreateMesgQueue(&cont_queue, cont_messages, 1);
    osCreateMesgQueue(&cont_done_queue, cont_done_messages, 1);
    /* The SI event must be bound before osContInit and the EEPROM calls below, which wait for it
       on si_queue. */
    osSetEventMesg(OS_EVENT_SP, &sp_queue, SG_MSG_SP);
    osSetEventMesg(OS_EVENT_DP, &dp_queue, SG_MSG_DP);
    osSetEventMesg(OS_EVENT_SI, &si_queue, SG_MSG_SI);
    osContInit(&si_queue, &pattern, status);
    osAiSetFrequency(SG_AUDIO_RATE);

    sg_boots = 1;
    /* The checks run in order and stop at the first failure, leaving the boot number at 1. A valid
       record storing 3 makes this boot 4. */
    if (osEepromProbe(&si_queue) == OS_EEPROM_16K &&
        osEepromLongRead(&si_queue, 0, (u8*)sg_save_record, SG_SAVE_SIZE) == 0 && sg_save_record[0] == SG_SAVE_MAGIC)
        sg_boots = sg_save_record[1] + 1;
    sg_printf("synthgame: start, boot %u, pads %02X\n", sg_boots, pattern);

    osViSetMode(&sg_vi_mode);
    osViBlack(0);
    osViSetEvent(&vi_queue, SG_MSG_VI, SG_RETRACE);
    osCreateThread(&sg_cont_thread, 7, sg_cont_entry, 0, STACK_TOP(1), 30);
    osCreateThread(&sg_audio_thread, 4, sg_audio_entry, 0, STACK_TOP(2), 40);
    osCreateThread(&sg_main_thread, 6, sg_main_entry, 0, STACK_TOP(3), 20);
    /* INIT runs at priority 1, below all three, so each started thread runs at once until it
       blocks. The queues and sg_boots must be ready by now. */
    osStartThread(&sg_cont_thread);
    osStartThread(&sg_audio_thread);
    osStartThread(&sg_main_thread);
    osSetThreadPri(&sg_init_thread, 0);
    sg_idle();
}

/* From the boot code, after the scenarios. */
void sg_start_threads(void) {
    osCreateThread(&sg_init_thread, 1, sg_init_entry, 0, STACK_TOP(0), 100);
    osStartThread(&sg_init_thread);
}
