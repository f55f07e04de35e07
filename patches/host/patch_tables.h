#pragma once
/* The patch image and its tables, as the build generates them from the
   patch ELF. */
#include "mavlen.h"

MAVLEN_BEGIN_C

extern const unsigned char patch_image[0x9A90];
extern mavlen_SectionTableEntry patch_section_table[3];
extern const mavlen_PatchExport patch_exports[];

MAVLEN_END_C
