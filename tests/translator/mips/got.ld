/* Code that reaches its jump tables through a GOT: the layout of the default
   script with a .got and the gp value 0x7FF0 past its start. */
OUTPUT_ARCH(mips)
PROVIDE(_start = 0x80000400);
ENTRY(_start)
SECTIONS
{
  . = 0x80000400;
  .text : { *(.text .text.*) }
  .rodata : ALIGN(16) { *(.rodata .rodata.*) }
  .data : ALIGN(16) { *(.data .data.*) }
  _gp = ALIGN(16) + 0x7FF0;
  .got : { *(.got) }
  .bss : ALIGN(16) { *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note .note.*) *(.mdebug.*) }
}
