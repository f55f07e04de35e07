#ifndef TESTGAME_LAYOUT_H
#define TESTGAME_LAYOUT_H
/* Facts about the test game that its MIPS code, the ROM builder and the host
   tests share. Plain C, so both the cross compiler and the host compiler read it. */

/* ROM image. The header's first word marks the console's byte order; the name
   lies at 0x20, 20 bytes padded with spaces; the boot code region starts at
   0x1000 and boot copies 1 MiB of it to the entry address. */
#define TG_ROM_FIRST_WORD 0x80371240u
#define TG_ROM_CLOCK_RATE 0x0000000Fu
#define TG_ROM_NAME "TESTGAME"
#define TG_ROM_NAME_OFFSET 0x20u
#define TG_ROM_NAME_SIZE 20u
#define TG_ROM_GAME_CODE "NTGE"
#define TG_ROM_GAME_CODE_OFFSET 0x3Bu
#define TG_ENTRY_ADDRESS 0x80000400u
#define TG_ROM_CODE_OFFSET 0x1000u
#define TG_BOOT_COPY_SIZE 0x100000u
/* A block of pattern bytes after the boot region: only DMA brings it into RAM. */
#define TG_ROM_BLOB_OFFSET (TG_ROM_CODE_OFFSET + TG_BOOT_COPY_SIZE)
#define TG_ROM_BLOB_SIZE 0x1000u
#define TG_ROM_BLOB_SEED 0x7E57DA7Au
#define TG_ROM_SIZE (TG_ROM_BLOB_OFFSET + TG_ROM_BLOB_SIZE)
/* The second DMA reads this part of the blob through the older PI call. */
#define TG_ROM_BLOB_TAIL_OFFSET 0x800u
#define TG_ROM_BLOB_TAIL_SIZE 0x100u

/* Low-RAM words that boot leaves for the game's library. */
#define TG_LOW_TV_TYPE 0x80000300u
#define TG_LOW_ROM_BASE 0x80000308u
#define TG_LOW_MEMORY_SIZE 0x80000318u

/* Threads: ids and priorities. */
#define TG_IDLE_ID 1
#define TG_MAIN_ID 2
#define TG_WORKER_ID 3
#define TG_IDLE_PRIORITY 0
#define TG_MAIN_PRIORITY 10
#define TG_MAIN_PRIORITY_LATER 11
#define TG_WORKER_PRIORITY 20
/* Messages the main thread sends the worker, and the worker's answer to x. */
#define TG_WORK_STOP 0xFFFFu
#define TG_WORK_REPLY(x) ((x) * (x) + 7u)

/* Messages of the events and timers (four characters each, to read in dumps). */
#define TG_MSG_VI 0x56490000u     /* "VI\0\0" */
#define TG_MSG_SI 0x53490000u     /* "SI\0\0" */
#define TG_MSG_SP 0x53500000u     /* "SP\0\0" */
#define TG_MSG_DP 0x44500000u     /* "DP\0\0" */
#define TG_MSG_TIMER1 0x544D3100u /* "TM1\0" */
#define TG_MSG_TIMER2 0x544D3200u /* "TM2\0" */
#define TG_VI_MESSAGES 3u
#define TG_TIMER2_MESSAGES 3u
#define TG_COUNTS_PER_MS 46875u
#define TG_TIMER1_COUNTDOWN (3u * TG_COUNTS_PER_MS)
#define TG_TIMER2_INTERVAL (1u * TG_COUNTS_PER_MS)
/* The one-shot timer may fire up to 1 ms early (its wait is whole
   milliseconds); the game accepts any elapsed time of at least this. */
#define TG_TIMER1_MIN_ELAPSED (1u * TG_COUNTS_PER_MS)

/* Video: the framebuffer the game shows, 320 x 240 pixels of 16 bits. */
#define TG_FRAMEBUFFER 0x80300000u
#define TG_FB_WIDTH 320u
#define TG_FB_HEIGHT 240u
#define TG_FB_COLOR 0x07C1u

/* Controller pak note. The name and extension bytes are in the game's order. */
#define TG_PAK_COMPANY 0x3739u
#define TG_PAK_GAME_CODE 0x4E54474Du
#define TG_PAK_GAME_NAME "TESTGAME NOTE"  /* zero-padded to 16 bytes */
#define TG_PAK_EXTENSION "A"             /* zero-padded to 4 bytes */
#define TG_PAK_NOTE_SIZE 300u            /* its data file holds 512 bytes */
#define TG_PAK_NOTE_FILE_SIZE 512u
#define TG_PAK_WRITE1_OFFSET 0u
#define TG_PAK_WRITE1_SIZE 128u
#define TG_PAK_WRITE1_SEED 0x9A4B0001u
#define TG_PAK_WRITE2_OFFSET 256u
#define TG_PAK_WRITE2_SIZE 64u
#define TG_PAK_WRITE2_SEED 0x9A4B0002u
#define TG_PAK_FRESH_FREE_BYTES 0x7B00u
#define TG_PAK_FILL 0xEEu                /* what a read must overwrite */

/* Controller records are filled with this before the library writes them, so
   that fields it leaves alone show. */
#define TG_CONT_FILL 0xEEu

/* Signal-processor tasks. The audio task's "microcode" is a small record in
   RAM: {magic, input address, word count, output address}. A stand-in for the
   microcode sums the input words and stores the sum at the output address
   (which is also the task's data pointer; the input is its microcode data). */
#define TG_TASK_GRAPHICS 1u
#define TG_TASK_AUDIO 2u
#define TG_UCODE_MAGIC 0x54475543u /* "TGUC" */
#define TG_AUDIO_INPUT_WORDS 16u
#define TG_AUDIO_INPUT_SEED 0x5A5A0003u
#define TG_DL_END 0xDF000000u      /* the one command of the graphics task's list */

/* Audio. */
#define TG_AUDIO_FREQUENCY 32000u
#define TG_AUDIO_SAMPLES 128u
#define TG_AUDIO_SEED 0xA0D10004u

/* Save memory (SRAM, 32 KiB). The result record lies at offset 0:
     +0x00 "TGSV"   +0x04 version   +0x08 boot count   +0x0C entries n
     +0x10 FNV-1a of the entry bytes   +0x14..0x1F zero
     +0x20 n entries of {tag, value}, big-endian words.
   The rest of the save memory stays zero. */
#define TG_SAVE_MAGIC 0x54475356u  /* "TGSV" */
#define TG_SAVE_VERSION 1u
#define TG_SAVE_HEADER_SIZE 0x20u
#define TG_SAVE_SIZE 0x8000u
#define TG_SRAM_BASE 0xA8000000u
#define TG_SRAM_DEVICE_TYPE 3u
#define TG_SRAM_DOMAIN 1u
#define TG_LOG_CAPACITY 128u       /* entries */

/* FNV-1a (32 bits) and the pattern generator: each byte is the top byte of a
   32-bit linear congruential state, advanced before every byte. */
#define TG_FNV_OFFSET 0x811C9DC5u
#define TG_FNV_PRIME 0x01000193u
#define TG_LCG_MUL 1664525u
#define TG_LCG_ADD 1013904223u

#endif
