#ifndef RSP_N_ASPMAIN_H
#define RSP_N_ASPMAIN_H
/* The audio microcode for type-2 tasks. The game's real microcode would be
   translated from its RSP code by a tool outside this project; this stand-in
   has the same calling form and runs the synthetic game's audio tasks.

   Like RSP code it finds its task at DMEM 0xFC0 (staged there by the task
   runner) and reads the task's data, a command list at data_ptr of data_size
   bytes, from RAM. Each command is two big-endian words; the top byte of the
   first word is the opcode:

     SG_ACMD_END     0x00  end of the list; the task ends normally
     SG_ACMD_TONE    0x01  w0 bits 0-15: peak amplitude (signed 16-bit);
                           w1: phase step per sample frame (2^32 is one cycle)
     SG_ACMD_PHASE   0x02  w1: the phase of the next sample frame
     SG_ACMD_RENDER  0x03  w0 bits 0-15: sample frames; w1: RAM address of the
                           output, 16-bit stereo frames (left, right)

   A rendered frame is round(amplitude * sin(2 pi phase / 2^32)) in both
   channels, then phase += step (modulo 2^32). The list ending without END,
   an unknown opcode or an output outside RAM ends the task abnormally. */

#define SG_ACMD(opcode) ((unsigned int)(opcode) << 24)
#define SG_ACMD_END 0x00u
#define SG_ACMD_TONE 0x01u
#define SG_ACMD_PHASE 0x02u
#define SG_ACMD_RENDER 0x03u

#ifndef __mips__
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
/* (emulated RAM, microcode address) -> 1 at a normal end, 3 otherwise. */
int n_aspMain(uint8_t* rdram, uint32_t ucode_address);
#ifdef __cplusplus
}
#endif
#endif

#endif
