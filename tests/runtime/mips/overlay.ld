/* Resident code at 0x80000400 (ROM 0x1000); two overlays share 0x80100000 and
   lie one after the other in the ROM from 0x4000, each with its own constants; each starts with its entry. */
OUTPUT_ARCH(mips)
ENTRY(call_overlay)
SECTIONS
{
  . = 0x80000400;
  .text : AT(0x1000) { *overlay_main.c.o(.text .text.*) }
  resident_rom_start = LOADADDR(.text);
  OVERLAY 0x80100000 : NOCROSSREFS AT(0x4000)
  {
    .ovl_a { *overlay_a.c.o(.text.overlay_a_entry) *overlay_a.c.o(.text .text.* .rodata .rodata.*) }
    .ovl_b { *overlay_b.c.o(.text.overlay_b_entry) *overlay_b.c.o(.text .text.* .rodata .rodata.*) }
  }
  ovl_a_rom_start = LOADADDR(.ovl_a);
  ovl_b_rom_start = LOADADDR(.ovl_b);
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note .note.*) *(.mdebug.*) *(.rodata*) *(.data*) *(.bss*) }
}
