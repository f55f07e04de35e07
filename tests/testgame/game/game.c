/* The test game: boot starts the main thread, which goes through the
   console's services one after the other, logs what each returned, prints a
   line per service, stores the log in its save memory and quits. Everything it
   does is fixed, so what it leaves behind can be known in advance. */
#include "events.h"
#include "layout.h"
#include "os.h"
#include "scene.h"
#include "util.h"

/* Stacks grow downwards, so a thread is given the address just past its array. The argument must
   be the array itself, since sizeof on a pointer would give the pointer's size. */
#define STACK_TOP(stack) ((void*)((stack) + sizeof(stack)))
#define ALIGNED __attribute__((aligned(16)))

/* The event log, read by tests from the game's RAM or from its save memory. */
u32 tg_log[2 * TG_LOG_CAPACITY];
/* Counts entries, not words: with 5 logged, the next tag goes to tg_log[10] and its value to
   tg_log[11]. */
u32 tg_log_entries;

static OSThread idle_thread, main_thread, worker_thread;
static u8 idle_stack[0x800] ALIGNED;
static u8 main_stack[0x4000] ALIGNED;
static u8 worker_stack[0x2000] ALIGNED;

static OSMesgQueue work_queue, reply_queue, order_queue, vi_queue, si_queue, sp_queue, dp_queue, dma_queue,
    timer_queue;
/* These lengths are repeated as plain numbers in main_entry's osCreateMesgQueue calls, so an array
   and its call have to change together. */
static OSMesg work_messages[1], reply_messages[4], order_messages[2], vi_messages[8], si_messages[1],
    sp_messages[2], dp_messages[1], dma_messages[1], timer_messages[4];

static u32 boot_count;

/* A full log drops further events without a sign. Main and the worker both append without a lock;
   the worker blocks on work_queue and wakes on main's sends, so it does not cut into an append by
   main. */
static void log_event(u32 tag, u32 value) {
    if (tg_log_entries >= TG_LOG_CAPACITY) return;
    tg_log[2 * tg_log_entries] = tag;
    tg_log[2 * tg_log_entries + 1] = value;
    ++tg_log_entries;
}

static void print(const char* text) { mavlen_print_n(text, tg_length(text)); }

/* Writes no terminator; the caller provides the room and keeps the length. The result is the next
   write position, so append(line, 0, "testgame: ") gives 10 and calls can be chained. */
static u32 append(char* line, u32 n, const char* text) {
    const u32 length = tg_length(text);
    tg_copy(line + n, text, length);
    return n + length;
}

/* "testgame: <what> <result>\n" */
static void report(const char* what, const char* result) {
    /* The longest line is a failed "controllers" report: 10 + 11 + 1 + 6 + 1 = 29 bytes with the
       newline. */
    char line[64];
    u32 n = append(line, 0, "testgame: ");
    n = append(line, n, what);
    n = append(line, n, " ");
    n = append(line, n, result);
    line[n++] = '\n';
    mavlen_print_n(line, n);
}

static void report_ok(const char* what, s32 ok) { report(what, ok ? "ok" : "failed"); }

static OSMesg receive(OSMesgQueue* mq) {
    OSMesg message = 0;
    osRecvMesg(mq, &message, MESG_BLOCK);
    return message;
}

/* ---- Save memory --------------------------------------------------------- */

static OSPiHandle sram_handle;
/* Static because the transfer may go on after osEPiStartDma returns. One request is enough, since
   sram_transfer waits for the completion message before it returns. */
static OSIoMesg sram_request;
/* Sized in words for the largest record: the header and a full log at eight bytes an entry. */
static u32 save_record[(TG_SAVE_HEADER_SIZE + 8 * TG_LOG_CAPACITY) / 4] ALIGNED;
static u32 save_check[sizeof(save_record) / 4] ALIGNED;

static s32 sram_transfer(void* ram, u32 offset, u32 size, s32 direction) {
    sram_request.reply_queue = &dma_queue;
    sram_request.ram_address = ram;
    sram_request.device_address = offset;
    sram_request.size = size;
    const s32 result = osEPiStartDma(&sram_handle, &sram_request, direction);
    /* The wait keeps callers from using the RAM before the transfer ends, and it empties
       dma_queue, whose single slot the ROM reads use as well. */
    receive(&dma_queue);
    return result;
}

static void read_boot_count(void) {
    sram_handle.type = TG_SRAM_DEVICE_TYPE;
    sram_handle.domain = TG_SRAM_DOMAIN;
    sram_handle.base_address = TG_SRAM_BASE;
    log_event(TAG_SRAM_READ, (u32)sram_transfer(save_check, 0, TG_SAVE_HEADER_SIZE, PI_READ));
    /* The header's first three words are magic, version and count. A stored count of 4 gives 5; if
       magic or version differs, as in blank save memory, counting starts again at 1. */
    boot_count = save_check[0] == TG_SAVE_MAGIC && save_check[1] == TG_SAVE_VERSION ? save_check[2] + 1 : 1;
    log_event(TAG_BOOT, boot_count);

    char line[32];
    /* The prefix takes 15 bytes, a 32-bit number at most 10 and the newline 1, so 26 of the 32 are
       used at most. */
    u32 n = append(line, 0, "testgame: boot ");
    n += tg_format_decimal(line + n, boot_count);
    line[n++] = '\n';
    mavlen_print_n(line, n);
}

/* The log so far becomes the save record; it is written, then read back. */
static void store_record(void) {
    /* The record holds the log as it stands now, so an event logged after this point would be in
       tg_log but not in the save memory. */
    const u32 size = tg_build_record((u8*)save_record, boot_count, tg_log, tg_log_entries);
    const s32 written = sram_transfer(save_record, 0, size, PI_WRITE);
    /* Clears what is left in the buffer, so a read that delivers nothing cannot pass the
       comparison. */
    tg_fill(save_check, 0, size);
    const s32 read = sram_transfer(save_check, 0, size, PI_READ);
    report_ok("save", written == 0 && read == 0 && tg_equal(save_check, save_record, size));
}

/* ---- Threads and message queues ------------------------------------------ */

static void worker_entry(void* arg) {
    (void)arg;
    log_event(TAG_WORKER_READY, (u32)osGetThreadId(0));
    for (;;) {
        const OSMesg x = receive(&work_queue);
        log_event(TAG_WORKER_GOT, x);
        /* Stop is logged but not answered, and returning from the entry function ends the thread. */
        if (x == TG_WORK_STOP) return;
        /* Not blocking is enough: main collects after three sends and the queue has four places,
           so a reply finds room. */
        osSendMesg(&reply_queue, TG_WORK_REPLY(x), MESG_NOBLOCK);
    }
}

static void run_threads(void) {
    s32 ok = 1;
    log_event(TAG_PRIORITY, (u32)osGetThreadPri(0));
    log_event(TAG_ID, (u32)osGetThreadId(0));
    /* The idle thread gives the processor something to run while main and the worker are both
       blocked. */
    osCreateThread(&idle_thread, TG_IDLE_ID, tg_idle, 0, STACK_TOP(idle_stack), TG_IDLE_PRIORITY);
    osStartThread(&idle_thread);
    /* The worker has the higher priority: it runs at once, until it blocks. */
    osCreateThread(&worker_thread, TG_WORKER_ID, worker_entry, 0, STACK_TOP(worker_stack), TG_WORKER_PRIORITY);
    osStartThread(&worker_thread);
    /* The worker has already logged its ready entry and is waiting on work_queue, so that entry
       comes before this one in the log. */
    log_event(TAG_STARTED, (u32)osGetThreadId(&worker_thread));

    /* Each send wakes the worker, which takes the turn, answers and blocks again. */
    for (u32 x = 1; x <= 3; ++x) {
        log_event(TAG_SEND, x);
        /* The worker runs before main continues, so the log alternates: SEND 1, WGOT 1, SEND 2,
           WGOT 2, SEND 3, WGOT 3. The replies pile up in reply_queue until the next loop. */
        osSendMesg(&work_queue, x, MESG_BLOCK);
    }
    for (u32 x = 1; x <= 3; ++x) {
        OSMesg reply = 0;
        /* The replies should be waiting by now. With a non-blocking receive a lost one clears ok
           and logs 0, where a blocking receive would hang the game. */
        ok &= osRecvMesg(&reply_queue, &reply, MESG_NOBLOCK) == 0 && reply == TG_WORK_REPLY(x);
        log_event(TAG_REPLY, reply);
    }
    log_event(TAG_SEND, TG_WORK_STOP);
    osSendMesg(&work_queue, TG_WORK_STOP, MESG_BLOCK);

    /* A jammed message goes ahead of the one sent before it. */
    osSendMesg(&order_queue, 0xA, MESG_NOBLOCK);
    osJamMesg(&order_queue, 0xB, MESG_NOBLOCK);
    const OSMesg first = receive(&order_queue);
    const OSMesg second = receive(&order_queue);
    OSMesg none = 0;
    /* Both messages have been taken, so this receive has to return -1 at once. */
    const s32 empty = osRecvMesg(&order_queue, &none, MESG_NOBLOCK);
    log_event(TAG_JAM_FIRST, first);
    log_event(TAG_JAM_SECOND, second);
    log_event(TAG_EMPTY_RECV, (u32)empty);
    ok &= first == 0xB && second == 0xA && empty == -1;

    osSetThreadPri(0, TG_MAIN_PRIORITY_LATER);
    const s32 priority = osGetThreadPri(0);
    log_event(TAG_NEW_PRIORITY, (u32)priority);
    ok &= priority == TG_MAIN_PRIORITY_LATER;
    report_ok("threads", ok);
}

/* ---- Video ---------------------------------------------------------------- */

static OSViMode vi_mode = {
    .type = 2,
    .control = 0x311E,
    .width = TG_FB_WIDTH,
    .burst = 0x3E52239,
    .v_sync = 0x20D,
    .h_sync = 0xC15,
    .leap = 0x0C150C15,
    .h_start = 0x006C02EC,
    .x_scale = 0x200,
    .v_current = 0,
    .field = {{0x280, 0x400, 0x002501FF, 0x000E0204, 2}, {0x280, 0x400, 0x002501FF, 0x000E0204, 2}},
};

static void run_video(void) {
    u16* pixels = (u16*)TG_FRAMEBUFFER;
    /* The image is filled before it is handed to the VI, so no half-drawn picture is shown. */
    for (u32 i = 0; i < TG_FB_WIDTH * TG_FB_HEIGHT; ++i) pixels[i] = TG_FB_COLOR;
    osViSetMode(&vi_mode);
    osViSetEvent(&vi_queue, TG_MSG_VI, 1);
    osViSwapBuffer(pixels);
    osViBlack(0);
    u32 seen = 0;
    /* Each turn blocks for one message, right or wrong, so a wrong value lowers the count without
       prolonging the wait. The event stays registered afterwards, which is why run_frames drops
       old messages first. */
    for (u32 i = 0; i < TG_VI_MESSAGES; ++i) seen += receive(&vi_queue) == TG_MSG_VI;
    log_event(TAG_VI, seen);
    report_ok("vi", seen == TG_VI_MESSAGES);
}

/* ---- Controllers and the controller pak ---------------------------------- */

static OSContStatus cont_status[4];
static OSContPad pads[4];

/* Packs three fields into one log value: type 5, status 1 and errno 0 give 0x00050100. */
static u32 status_word(const OSContStatus* s) { return (u32)s->type << 16 | (u32)s->status << 8 | s->errno; }

static void run_controllers(void) {
    u8 pattern = 0;
    /* The fill value marks fields that the calls leave untouched, so the log shows a known value
       for them instead of zeros that could be real results. */
    tg_fill(cont_status, TG_CONT_FILL, sizeof(cont_status));
    tg_fill(pads, TG_CONT_FILL, sizeof(pads));
    osSetEventMesg(EVENT_SI, &si_queue, TG_MSG_SI);
    const s32 init = osContInit(&si_queue, &pattern, cont_status);
    log_event(TAG_CONT_INIT, (u32)init);
    log_event(TAG_CONT_PATTERN, pattern);
    log_event(TAG_CONT_STATUS0, status_word(&cont_status[0]));
    log_event(TAG_CONT_STATUS1, status_word(&cont_status[1]));
    const s32 start = osContStartReadData(&si_queue);
    log_event(TAG_CONT_READ, (u32)start);
    /* The read runs in the background; its data may be fetched by osContGetReadData once this
       message has come. */
    const OSMesg si = receive(&si_queue);
    log_event(TAG_SI, si);
    osContGetReadData(pads);
    /* The u8 casts keep a negative stick value from spreading its sign over the button bits:
       button 0x8000, x -2 and y 3 give 0x8000FE03. */
    log_event(TAG_PAD0, (u32)pads[0].button << 16 | (u32)(u8)pads[0].stick_x << 8 | (u8)pads[0].stick_y);
    log_event(TAG_PAD0_ERRNO, pads[0].errno);
    log_event(TAG_PAD1_ERRNO, pads[1].errno);
    report_ok("controllers", init == 0 && start == 0 && si == TG_MSG_SI);
}

static OSPfs pfs;
static const u8 pak_game_name[16] = TG_PAK_GAME_NAME;
static const u8 pak_extension[4] = TG_PAK_EXTENSION;
static u8 pak_buffer[TG_PAK_NOTE_FILE_SIZE] ALIGNED;
static u8 pak_expected[TG_PAK_NOTE_FILE_SIZE] ALIGNED;

static void run_pak(void) {
    const s32 init = osPfsInitPak(&si_queue, &pfs, 0);
    log_event(TAG_PAK_INIT, (u32)init);
    /* Without a usable pak the log has no further pak entries, so the entries that follow sit at
       lower positions than in a run with one. */
    if (init != 0) {
        report("pak", init == 1 ? "absent" : "failed");
        return;
    }
    /* If neither the search nor the allocation sets note, the log shows 0xFFFFFFFF, which cannot
       be mistaken for note 0. */
    s32 max_files = 0, files_used = 0, free_bytes = 0, note = -1;
    osPfsNumFiles(&pfs, &max_files, &files_used);
    log_event(TAG_PAK_COUNT, (u32)max_files << 16 | (u32)files_used);
    osPfsFreeBlocks(&pfs, &free_bytes);
    log_event(TAG_PAK_FREE, (u32)free_bytes);

    /* A note left by an earlier run is replaced, so the pak ends the same. */
    const s32 found = osPfsFindFile(&pfs, TG_PAK_COMPANY, TG_PAK_GAME_CODE, pak_game_name, pak_extension, &note);
    log_event(TAG_PAK_FIND, (u32)found);
    /* The delete entry exists only when a note was found, so a first run on an empty pak logs one
       entry fewer than a later run. */
    if (found == 0)
        log_event(TAG_PAK_DELETE,
                  (u32)osPfsDeleteFile(&pfs, TG_PAK_COMPANY, TG_PAK_GAME_CODE, pak_game_name, pak_extension));
    /* The allocation sets note anew; the number from the search belongs to the deleted file and
       must not be used for the writes. */
    const s32 allocated = osPfsAllocateFile(&pfs, TG_PAK_COMPANY, TG_PAK_GAME_CODE, pak_game_name, pak_extension,
                                            TG_PAK_NOTE_SIZE, &note);
    log_event(TAG_PAK_ALLOCATE, (u32)allocated);
    log_event(TAG_PAK_NOTE, (u32)note);

    /* Bytes that neither write covers are expected to read as zero, so the comparison checks the
       gaps in the new note too. */
    tg_fill(pak_expected, 0, sizeof(pak_expected));
    tg_pattern_fill(pak_expected + TG_PAK_WRITE1_OFFSET, TG_PAK_WRITE1_SIZE, TG_PAK_WRITE1_SEED);
    tg_pattern_fill(pak_expected + TG_PAK_WRITE2_OFFSET, TG_PAK_WRITE2_SIZE, TG_PAK_WRITE2_SEED);
    /* The piece goes to the start of pak_buffer; its place in the note is given to
       osPfsReadWriteFile as the offset. The second write reuses the buffer in this way. */
    tg_copy(pak_buffer, pak_expected + TG_PAK_WRITE1_OFFSET, TG_PAK_WRITE1_SIZE);
    const s32 write1 = osPfsReadWriteFile(&pfs, note, PI_WRITE, TG_PAK_WRITE1_OFFSET, TG_PAK_WRITE1_SIZE, pak_buffer);
    log_event(TAG_PAK_WRITE1, (u32)write1);
    tg_copy(pak_buffer, pak_expected + TG_PAK_WRITE2_OFFSET, TG_PAK_WRITE2_SIZE);
    const s32 write2 = osPfsReadWriteFile(&pfs, note, PI_WRITE, TG_PAK_WRITE2_OFFSET, TG_PAK_WRITE2_SIZE, pak_buffer);
    log_event(TAG_PAK_WRITE2, (u32)write2);
    /* Overwrites the data just written, so a read that stores nothing cannot match by leftovers. */
    tg_fill(pak_buffer, TG_PAK_FILL, sizeof(pak_buffer));
    const s32 read = osPfsReadWriteFile(&pfs, note, PI_READ, 0, TG_PAK_NOTE_FILE_SIZE, pak_buffer);
    log_event(TAG_PAK_READ, (u32)read);
    log_event(TAG_PAK_SUM, tg_fnv1a(pak_buffer, sizeof(pak_buffer)));
    const s32 match = tg_equal(pak_buffer, pak_expected, sizeof(pak_buffer));
    log_event(TAG_PAK_MATCH, (u32)match);

    OSPfsState state;
    /* If osPfsFileState fills in nothing, size and code are logged as 0 and the report fails,
       where an uninitialised struct would give chance values. */
    tg_fill(&state, 0, sizeof(state));
    osPfsFileState(&pfs, note, &state);
    log_event(TAG_PAK_STATE_SIZE, state.file_size);
    log_event(TAG_PAK_STATE_CODE, state.game_code);
    osPfsFreeBlocks(&pfs, &free_bytes);
    log_event(TAG_PAK_FREE_AFTER, (u32)free_bytes);
    u8 plugged = 0;
    osPfsIsPlug(&si_queue, &plugged);
    log_event(TAG_PAK_PLUG, plugged);
    report_ok("pak", allocated == 0 && write1 == 0 && write2 == 0 && read == 0 && match &&
                         state.file_size == TG_PAK_NOTE_SIZE && state.game_code == TG_PAK_GAME_CODE);
}

/* ---- Cartridge ROM -------------------------------------------------------- */

static OSIoMesg rom_request;
static u8 rom_buffer[TG_ROM_BLOB_SIZE] ALIGNED;
static u8 rom_expected[TG_ROM_BLOB_SIZE] ALIGNED;
static u8 header_buffer[TG_ROM_NAME_SIZE] ALIGNED;

static void run_rom(void) {
    tg_pattern_fill(rom_expected, sizeof(rom_expected), TG_ROM_BLOB_SEED);
    OSPiHandle* cart = osCartRomInit();
    log_event(TAG_CART, (u32)cart);

    rom_request.reply_queue = &dma_queue;
    rom_request.ram_address = rom_buffer;
    rom_request.device_address = TG_ROM_BLOB_OFFSET;
    rom_request.size = TG_ROM_BLOB_SIZE;
    const s32 dma1 = osEPiStartDma(cart, &rom_request, PI_READ);
    log_event(TAG_DMA1, (u32)dma1);
    /* This receive has to come before the sum and the comparison, which read the buffer that the
       DMA fills. */
    log_event(TAG_DMA1_MESSAGE, receive(&dma_queue));
    log_event(TAG_DMA1_SUM, tg_fnv1a(rom_buffer, TG_ROM_BLOB_SIZE));
    const s32 match1 = tg_equal(rom_buffer, rom_expected, TG_ROM_BLOB_SIZE);
    log_event(TAG_DMA1_MATCH, (u32)match1);

    /* The first transfer left the whole block here; clearing it makes the second match depend on
       the second transfer. */
    tg_fill(rom_buffer, 0, sizeof(rom_buffer));
    /* The tail lands at the start of rom_buffer, so it is compared with rom_expected from
       TG_ROM_BLOB_TAIL_OFFSET on. The request may be reused because the first transfer's message
       has been received. */
    const s32 dma2 = osPiStartDma(&rom_request, 0, PI_READ, TG_ROM_BLOB_OFFSET + TG_ROM_BLOB_TAIL_OFFSET, rom_buffer,
                                  TG_ROM_BLOB_TAIL_SIZE, &dma_queue);
    receive(&dma_queue);
    log_event(TAG_DMA2, (u32)dma2);
    log_event(TAG_DMA2_SUM, tg_fnv1a(rom_buffer, TG_ROM_BLOB_TAIL_SIZE));
    const s32 match2 = tg_equal(rom_buffer, rom_expected + TG_ROM_BLOB_TAIL_OFFSET, TG_ROM_BLOB_TAIL_SIZE);
    log_event(TAG_DMA2_MATCH, (u32)match2);

    osPiStartDma(&rom_request, 0, PI_READ, TG_ROM_NAME_OFFSET, header_buffer, TG_ROM_NAME_SIZE, &dma_queue);
    receive(&dma_queue);
    /* The byte after the name must be a space, the header's padding, so a longer name that begins
       the same way is turned down. */
    const s32 name = tg_equal(header_buffer, TG_ROM_NAME, tg_length(TG_ROM_NAME)) &&
                     header_buffer[tg_length(TG_ROM_NAME)] == ' ';
    log_event(TAG_HEADER_NAME, (u32)name);
    report_ok("rom", dma1 == 0 && dma2 == 0 && match1 && match2 && name);
}

/* ---- Signal-processor tasks ----------------------------------------------- */

static OSTask audio_task, gfx_task;
static u32 audio_input[TG_AUDIO_INPUT_WORDS] ALIGNED;
static u32 audio_output[4] ALIGNED;
static u32 audio_ucode[4] ALIGNED;
static u32 display_list[2] ALIGNED = {TG_DL_END, 0};

static void run_rsp(void) {
    /* Registered before the first task starts, so its completion message has a queue to go to.
       run_frames relies on both registrations and does not repeat them. */
    osSetEventMesg(EVENT_SP, &sp_queue, TG_MSG_SP);
    osSetEventMesg(EVENT_DP, &dp_queue, TG_MSG_DP);

    tg_pattern_fill((u8*)audio_input, sizeof(audio_input), TG_AUDIO_INPUT_SEED);
    u32 sum = 0;
    for (u32 i = 0; i < TG_AUDIO_INPUT_WORDS; ++i) sum += audio_input[i];
    /* The ucode pointer leads to four words instead of RSP instructions: the magic, the input's
       address, its length in words and the address for the result. */
    audio_ucode[0] = TG_UCODE_MAGIC;
    audio_ucode[1] = (u32)audio_input;
    audio_ucode[2] = TG_AUDIO_INPUT_WORDS;
    audio_ucode[3] = (u32)audio_output;
    audio_task.type = TG_TASK_AUDIO;
    audio_task.ucode = (u32)audio_ucode;
    audio_task.ucode_data = (u32)audio_input;
    audio_task.data_ptr = (u32)audio_output;
    osSpTaskStartGo(&audio_task);
    /* The output word is read after the SP message, since until then the task may not have written
       it. */
    const OSMesg audio_sp = receive(&sp_queue);
    log_event(TAG_AUDIO_SP, audio_sp);
    log_event(TAG_AUDIO_OUT, audio_output[0]);
    log_event(TAG_AUDIO_MATCH, audio_output[0] == sum);

    gfx_task.type = TG_TASK_GRAPHICS;
    /* This display list has the end command and draws nothing, yet the task must still give both
       an SP and a DP message; a missing one would block the thread here. */
    gfx_task.data_ptr = (u32)display_list;
    osSpTaskStartGo(&gfx_task);
    const OSMesg gfx_sp = receive(&sp_queue);
    const OSMesg gfx_dp = receive(&dp_queue);
    log_event(TAG_GFX_SP, gfx_sp);
    log_event(TAG_GFX_DP, gfx_dp);
    report_ok("rsp", audio_sp == TG_MSG_SP && audio_output[0] == sum && gfx_sp == TG_MSG_SP && gfx_dp == TG_MSG_DP);
}

/* ---- Frames --------------------------------------------------------------- */

/* Built by scene.c. */
void tg_scene_init(void);
u32 tg_build_frame(u32 n);
u32 tg_ucode_text(void);
u32 tg_ucode_data(void);

/* 320 x 240 at 32 bits, gamma off; the field starts one line into the image. */
static OSViMode vi_mode32 = {
    .type = 3,
    .control = 0x3203,
    .width = TG_SCENE_WIDTH,
    .burst = 0x3E52239,
    .v_sync = 0x20D,
    .h_sync = 0xC15,
    .leap = 0x0C150C15,
    .h_start = 0x006C02EC,
    .x_scale = 0x200,
    .v_current = 0,
    .field = {{0x500, 0x400, 0x002501FF, 0x000E0204, 2}, {0x500, 0x400, 0x002501FF, 0x000E0204, 2}},
};

/* One task serves all frames, because the loop waits for a frame's SP and DP messages before it
   fills in the next. */
static OSTask frame_task;

/* As a game draws: each frame's display list goes to the RSP as a graphics
   task into the image not shown; when the RDP is done the image is swapped in
   and the next frame waits for the VI, two VIs apart. */
/* VIs that came while the game was busy elsewhere: the next frame waits for a new one. */
static void drop_stale_vis(void) {
    /* Takes messages until a receive fails, which means the queue is empty; it does not block. */
    OSMesg stale = 0;
    while (osRecvMesg(&vi_queue, &stale, MESG_NOBLOCK) == 0) {
    }
}

static void run_frames(void) {
    tg_scene_init();
    drop_stale_vis();
    osViSetMode(&vi_mode32);
    /* Registers the queue again with a longer interval, in place of the message on each VI that
       run_video asked for. */
    osViSetEvent(&vi_queue, TG_MSG_VI, TG_FRAME_RETRACE);
    u32 done = 0;
    for (u32 n = 0; n < TG_FRAME_COUNT; ++n) {
        frame_task.type = TG_TASK_GRAPHICS;
        frame_task.ucode = tg_ucode_text();
        frame_task.ucode_data = tg_ucode_data();
        frame_task.data_ptr = tg_build_frame(n);
        osSpTaskStartGo(&frame_task);
        const OSMesg sp = receive(&sp_queue);
        const OSMesg dp = receive(&dp_queue);
        done += sp == TG_MSG_SP && dp == TG_MSG_DP;
        /* The swap comes after the DP message: shown earlier, the image could still be in the
           middle of being drawn. */
        osViSwapBuffer((void*)TG_SCENE_FRAMEBUFFER(n));
        receive(&vi_queue);
        if (n == TG_FRAME_CHECKPOINT1 || n == TG_FRAME_CHECKPOINT2) {
            /* VIs go on during the checkpoint and their messages queue up. Without the drop after
               it, the next frames would take these old messages and not wait. */
            mavlen_checkpoint(n);
            drop_stale_vis();
        }
    }
    log_event(TAG_FRAMES, done);
    report_ok("frames", done == TG_FRAME_COUNT);
}

/* ---- Timers --------------------------------------------------------------- */

static OSTimer one_shot, periodic;

static void run_timers(void) {
    const u32 count_before = osGetCount();
    const u64 before = osGetTime();
    osSetTimer(&one_shot, TG_TIMER1_COUNTDOWN, 0, &timer_queue, TG_MSG_TIMER1);
    const OSMesg first = receive(&timer_queue);
    /* The time is taken after the message arrives, so the difference spans the whole countdown. */
    const u64 elapsed = osGetTime() - before;
    log_event(TAG_TIMER1, first);
    log_event(TAG_TIMER1_ELAPSED, elapsed >= TG_TIMER1_MIN_ELAPSED);

    /* With a countdown of 0 the first message comes after one interval, and the timer then repeats
       until stopped. */
    osSetTimer(&periodic, 0, TG_TIMER2_INTERVAL, &timer_queue, TG_MSG_TIMER2);
    u32 ticks = 0;
    for (u32 i = 0; i < TG_TIMER2_MESSAGES; ++i) ticks += receive(&timer_queue) == TG_MSG_TIMER2;
    /* Stopped once the wanted messages are in, as the timer would otherwise go on posting to
       timer_queue. The result must be 0 for the report to pass. */
    const s32 stopped = osStopTimer(&periodic);
    log_event(TAG_TIMER2, ticks);
    log_event(TAG_TIMER2_STOP, (u32)stopped);
    /* Tests for a change, not for a larger value, because the 32-bit count can wrap round to a
       smaller one. */
    const s32 counted = osGetCount() != count_before;
    log_event(TAG_COUNT, (u32)counted);
    report_ok("timers", first == TG_MSG_TIMER1 && elapsed >= TG_TIMER1_MIN_ELAPSED && ticks == TG_TIMER2_MESSAGES &&
                            stopped == 0 && counted);
}

/* ---- Audio ---------------------------------------------------------------- */

static u16 audio_samples[TG_AUDIO_SAMPLES] ALIGNED;

static void run_audio(void) {
    tg_pattern_fill((u8*)audio_samples, sizeof(audio_samples), TG_AUDIO_SEED);
    /* The call returns the frequency it achieved, and the report accepts nothing but the exact one
       asked for. */
    const s32 frequency = osAiSetFrequency(TG_AUDIO_FREQUENCY);
    log_event(TAG_AUDIO_FREQUENCY, (u32)frequency);
    const s32 buffer = osAiSetNextBuffer(audio_samples, sizeof(audio_samples));
    log_event(TAG_AUDIO_BUFFER, (u32)buffer);
    report_ok("audio", frequency == (s32)TG_AUDIO_FREQUENCY && buffer == 0);
}

/* ---- The main thread and boot --------------------------------------------- */

static void main_entry(void* arg) {
    (void)arg;
    print("testgame: start\n");
    log_event(TAG_LOW_TV, *(volatile u32*)TG_LOW_TV_TYPE);
    log_event(TAG_LOW_ROM, *(volatile u32*)TG_LOW_ROM_BASE);
    log_event(TAG_LOW_MEM, *(volatile u32*)TG_LOW_MEMORY_SIZE);
    /* The queues are set up before the first service runs: even reading the boot count waits on
       dma_queue. */
    osCreateMesgQueue(&work_queue, work_messages, 1);
    osCreateMesgQueue(&reply_queue, reply_messages, 4);
    osCreateMesgQueue(&order_queue, order_messages, 2);
    osCreateMesgQueue(&vi_queue, vi_messages, 8);
    osCreateMesgQueue(&si_queue, si_messages, 1);
    osCreateMesgQueue(&sp_queue, sp_messages, 2);
    osCreateMesgQueue(&dp_queue, dp_messages, 1);
    osCreateMesgQueue(&dma_queue, dma_messages, 1);
    osCreateMesgQueue(&timer_queue, timer_messages, 4);

    /* The order matters beyond the log: the pak and controllers share si_queue and its event, and
       run_frames needs the VI queue in use since run_video and the SP and DP events from run_rsp. */
    read_boot_count();
    run_threads();
    run_video();
    run_controllers();
    run_pak();
    run_rom();
    run_rsp();
    run_frames();
    run_timers();
    run_audio();
    /* Stays behind the other services so that their entries are in the record; its own result is
       printed but not logged. */
    store_record();
    print("testgame: done\n");
    mavlen_exit();
    /* The thread ends here and the idle thread keeps the turn. */
}

/* Runs on the boot context: the main thread starts at once, beside the rest
   of boot, so nothing after the start may touch the game's state. */
void tg_boot(void) {
    /* The thread and its stack are static because they must outlive this function, which returns
       while the thread runs. */
    osCreateThread(&main_thread, TG_MAIN_ID, main_entry, 0, STACK_TOP(main_stack), TG_MAIN_PRIORITY);
    osStartThread(&main_thread);
}
