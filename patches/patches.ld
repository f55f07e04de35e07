/* Tables and literals of a code section sit at its end: the data part holds
   only the constants and the log strings. */
/* The patch image: guest memory 0x80801000 to 0x8080AA8F, code sections
   first, each at its address, then the data part. Every part is checked to fit
   below the next, and the image to end exactly where the patch variables
   begin, so that every address the patches and their tables hold stays put. */
OUTPUT_ARCH(mips)
ENTRY(patch_image_start)
SECTIONS
{
  .patch_text1 0x80801000 : SUBALIGN(4) { patch_image_start = .; *section1.c.o(.text .text.*) *section1.c.o(.rodata .rodata.cst*) }
  .patch_text2 0x80802420 : SUBALIGN(4) { *section2.c.o(.text .text.*) *section2.c.o(.rodata .rodata.cst*) }
  .patch_text3 0x80804AD8 : SUBALIGN(4) {
    *section3.c.o(.text) *section3.c.o(.rodata .rodata.cst*)
    . = 0x80804EC4 - 0x80804AD8; *section3.c.o(.text.get_object_from_ID)
    . = 0x80804F28 - 0x80804AD8; *section3.c.o(.text.mavlen_printf)
  }
  .patch_data 0x80804F68 : SUBALIGN(1) {
    *(.data.patch_constants) *(SORT(.rodata.log.*))
    patch_stray_data = .; *(.rodata .rodata.*) *(.data .data.*) *(.sdata .sdata.*) patch_stray_data_end = .;
  }
  .patch_relocs 0x8080519C : { *(.overlay_relocs) }
  .patch_reloc_words 0x80806FF0 : { *(.overlay_reloc_words) }
  .patch_tail 0x8080AA28 : {
    *(.patch_tail) . = 0x8080AA40 - 0x8080AA28; *(.patch_tail.hud_setup) . = 0x8080AA90 - 0x8080AA28;
  }
  patch_image_end = .;
  .bss (NOLOAD) : { *(.bss .bss.* .sbss .sbss.* COMMON) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note .note.*) *(.mdebug.*) }
}
INCLUDE syms.ld
ASSERT(SIZEOF(.patch_text1) <= 0x1420, "patch code section 1 runs into section 2")
ASSERT(SIZEOF(.patch_text2) <= 0x26B8, "patch code section 2 runs into section 3")
ASSERT(SIZEOF(.patch_text3) <= 0x490, "patch code section 3 runs into the data")
ASSERT(get_object_from_ID == 0x80804EC4 && mavlen_printf == 0x80804F28, "the object look-up and printf at their addresses")
ASSERT(hud_image_setup == 0x8080AA40, "the HUD images' set-up list at its address")
ASSERT(print_output_callback == 0x80801020, "the printf output routine at its address")
ASSERT(patch_stray_data_end == patch_stray_data, "the data part holds only the constants and the log strings")
ASSERT(SIZEOF(.patch_data) <= 0x8080519C - 0x80804F68, "the constants and strings run into the relocation table")
ASSERT(SIZEOF(.patch_relocs) == 647 * 12, "the overlay relocation table has 647 entries")
ASSERT(SIZEOF(.patch_reloc_words) <= 0x8080AA28 - 0x80806FF0, "the relocation word lists run into the tail")
ASSERT(patch_image_end - patch_image_start == 0x9A90, "the patch image is 0x9A90 bytes")
ASSERT(SIZEOF(.bss) == 0, "patch variables live at fixed addresses, not in a bss")
