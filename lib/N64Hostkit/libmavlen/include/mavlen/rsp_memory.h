#ifndef MAVLEN_RSP_MEMORY_H
#define MAVLEN_RSP_MEMORY_H
/* What translated RSP microcode reads and writes besides the emulated RAM: the
   signal processor's data memory, laid out like RAM (words in host order,
   bytes at index XOR 3), and the tables behind its reciprocal and
   inverse-square-root instructions. C and C++. */
#include <stdint.h>

#define MAVLEN_RSP_DMEM_SIZE 0x1000
#define MAVLEN_RSP_TABLE_SIZE 512

#ifdef __cplusplus
extern "C" {
#endif

extern uint8_t mavlen_rsp_dmem[MAVLEN_RSP_DMEM_SIZE];
extern uint16_t mavlen_rsp_reciprocals[MAVLEN_RSP_TABLE_SIZE];
extern uint16_t mavlen_rsp_inverse_square_roots[MAVLEN_RSP_TABLE_SIZE];

/* A translated microcode: (emulated RAM base, microcode address) -> 1 at a
   normal end, anything else for an abnormal one. */
typedef int (*mavlen_rsp_microcode_t)(uint8_t* rdram, uint32_t ucode_address);

#ifdef __cplusplus
}
#endif

#endif
