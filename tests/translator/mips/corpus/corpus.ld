/* The corpus image: code, then its data on pages of their own, so resetting
   the data between calls never touches a page that holds code. */
OUTPUT_ARCH(mips)
ENTRY(arith32)
SECTIONS
{
  . = 0x80000400;
  .text : { *(.text .text.*) }
  .rodata : ALIGN(16) { *(.rodata .rodata.*) }
  .data : ALIGN(4096) { *(.data .data.*) *(.sdata .sdata.*) }
  .bss : ALIGN(16) { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  _end = .;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note .note.*) *(.mdebug.*) }
}
