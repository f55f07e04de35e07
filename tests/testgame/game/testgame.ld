/* The test game's image: code and data from the entry address, stored in the
   ROM from its boot code region on (each section's load address is its ROM
   offset), then the bss, which boot's 1 MiB copy of zero-filled ROM clears. */
OUTPUT_ARCH(mips)
ENTRY(tg_entry)
SECTIONS
{
  . = 0x80000400;
  .text : AT(0x1000) { *(.text.start) *(.text .text.*) }
  .rodata : ALIGN(16) { *(.rodata .rodata.*) }
  .data : ALIGN(16) { *(.data .data.*) *(.sdata .sdata.*) }
  .bss : ALIGN(16) { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  tg_image_end = .;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note .note.*) *(.mdebug.*) }
}
/* The port's natives at fixed guest addresses, called with jal like any
   function. Written as offsets from a code address so that the linker holds
   them sign-extended, as it holds the addresses of the code that calls them. */
mavlen_print_n = ABSOLUTE(tg_entry) - 0x80000400 + 0x8F000000;
mavlen_exit = ABSOLUTE(tg_entry) - 0x80000400 + 0x8F000004;
mavlen_checkpoint = ABSOLUTE(tg_entry) - 0x80000400 + 0x8F000008;

ASSERT(tg_entry == 0x80000400, "the entry function must come first")
ASSERT(tg_image_end <= 0x80000400 + 0x100000, "the image must fit in the boot copy")
