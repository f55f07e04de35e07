/* Flat image of routines taken from the cross compiler's libgcc. They are PIC
   (abicalls): the linker builds their GOT, and each routine finds it through $t9. */
OUTPUT_ARCH(mips)
PROVIDE(__oracle_start = 0x80000400);
ENTRY(__oracle_start)
SECTIONS
{
  . = 0x80000400;
  .text : { *(.text .text.*) }
  .rodata : ALIGN(16) { *(.rodata .rodata.*) }
  .data : ALIGN(16) { *(.data .data.*) }
  _gp = ALIGN(16) + 0x7ff0;
  .got : ALIGN(16) { *(.got) }
  .sdata : { *(.sdata .sdata.*) }
  .bss : ALIGN(16) { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.pdr) *(.comment) *(.gnu.attributes) *(.eh_frame) *(.note .note.*) *(.mdebug.*) }
}
