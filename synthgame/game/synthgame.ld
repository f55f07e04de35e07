/* The synthetic game image, in the shape of the real one: boot code at the
   entry address (ROM 0x1000), main code from 0x80000460 (ROM 0x1060), then the
   files of the file table, laid out as the decompressed image holds them (each
   section's load address is its offset there): an overlay at a fixed address
   and one in the TLB segment. */
OUTPUT_ARCH(mips)
ENTRY(sg_boot)
SECTIONS
{
  . = 0x80000400;
  .boot : AT(0x1000) { *(.text.boot) }
  . = 0x80000460;
  .text : AT(0x1060) { *(.text.main) *(.text .text.*) }
  .rodata : ALIGN(16) { *(.rodata .rodata.*) }
  .data : ALIGN(16) { *(.data .data.*) *(.sdata .sdata.*) }
  .bss : ALIGN(16) { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  sg_image_end = .;

  .ovl_fixed 0x80300000 : AT(0x200000) { *(.ovl_fixed.text) *(.ovl_fixed.data) }
  .ovl_tlb 0x00400000 : AT(ALIGN(LOADADDR(.ovl_fixed) + SIZEOF(.ovl_fixed), 16)) { *(.ovl_tlb.text) *(.ovl_tlb.data) }
  sg_files_end = LOADADDR(.ovl_tlb) + SIZEOF(.ovl_tlb);

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note .note.*) *(.mdebug.*) }
}
ASSERT(sg_boot == 0x80000400, "boot code comes first")
ASSERT(sg_main == 0x80000460, "main code starts at 0x80000460")
ASSERT(sg_image_end <= 0x80094C3C, "the main image stops before the file table's place")
