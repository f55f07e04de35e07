/* The synthetic game image, in the shape of the real one: boot code at the
   entry address (ROM 0x1000), main code from 0x80000460 (ROM 0x1060) with the
   game routines at the addresses the port's patches know, then the
   fixed-address overlays stored as they run, and the files of the file table,
   laid out as the decompressed image holds them (each section's load address
   is its offset there). */
OUTPUT_ARCH(mips)
ENTRY(sg_boot)

/* The port's print native. */
sg_print_native = 0x8F000000;

SECTIONS
{
  . = 0x80000400;
  .boot : AT(0x1000) { *(.text.boot) }
  . = 0x80000460;
  /* Each game routine's section at its address. */
  .text : AT(0x1060) {
    *(.text.main)
    . = 0x80000694 - 0x80000460; KEEP(*(.text.g_80000694))
    . = 0x800008D0 - 0x80000460; KEEP(*(.text.g_800008D0))
    . = 0x80001448 - 0x80000460; KEEP(*(.text.g_80001448))
    . = 0x800017DC - 0x80000460; KEEP(*(.text.g_800017DC))
    . = 0x80001980 - 0x80000460; KEEP(*(.text.g_80001980))
    . = 0x80002740 - 0x80000460; KEEP(*(.text.g_80002740))
    . = 0x80002A98 - 0x80000460; KEEP(*(.text.g_80002A98))
    . = 0x80002DA8 - 0x80000460; KEEP(*(.text.g_80002DA8))
    . = 0x80004394 - 0x80000460; KEEP(*(.text.g_80004394))
    . = 0x80004E68 - 0x80000460; KEEP(*(.text.g_80004E68))
    . = 0x80005590 - 0x80000460; KEEP(*(.text.g_80005590))
    . = 0x80005684 - 0x80000460; KEEP(*(.text.g_80005684))
    . = 0x80005AD8 - 0x80000460; KEEP(*(.text.g_80005AD8))
    . = 0x80006194 - 0x80000460; KEEP(*(.text.g_80006194))
    . = 0x8000C800 - 0x80000460; KEEP(*(.text.g_8000C800))
    . = 0x8000CA9C - 0x80000460; KEEP(*(.text.g_8000CA9C))
    . = 0x8000CB50 - 0x80000460; KEEP(*(.text.g_8000CB50))
    . = 0x8000CC50 - 0x80000460; KEEP(*(.text.g_8000CC50))
    . = 0x8000EE18 - 0x80000460; KEEP(*(.text.g_8000EE18))
    . = 0x8000EF7C - 0x80000460; KEEP(*(.text.g_8000EF7C))
    . = 0x800158E0 - 0x80000460; KEEP(*(.text.g_800158E0))
    . = 0x800166F0 - 0x80000460; KEEP(*(.text.g_800166F0))
    . = 0x800167BC - 0x80000460; KEEP(*(.text.g_800167BC))
    . = 0x80016968 - 0x80000460; KEEP(*(.text.g_80016968))
    . = 0x80017734 - 0x80000460; KEEP(*(.text.g_80017734))
    . = 0x800177EC - 0x80000460; KEEP(*(.text.g_800177EC))
    . = 0x8007F5D0 - 0x80000460; KEEP(*(.text.g_8007F5D0))
    . = 0x8007FCF0 - 0x80000460; KEEP(*(.text.g_8007FCF0))
    . = 0x8007FEB0 - 0x80000460; KEEP(*(.text.g_8007FEB0))
    . = 0x80082EB0 - 0x80000460; KEEP(*(.text.g_80082EB0))
    . = 0x80089400 - 0x80000460; KEEP(*(.text.g_80089400))
    . = 0x80089A70 - 0x80000460; KEEP(*(.text.g_80089A70))
    . = 0x80089DA0 - 0x80000460; KEEP(*(.text.g_80089DA0))
    . = 0x80089DCC - 0x80000460; KEEP(*(.text.g_80089DCC))
    . = 0x8008A6E0 - 0x80000460; KEEP(*(.text.g_8008A6E0))
    . = 0x8008C1E0 - 0x80000460; KEEP(*(.text.g_8008C1E0))
    *(.text .text.*)
  }
  .rodata : ALIGN(16) { *(.rodata .rodata.*) }
  .data : ALIGN(16) { *(.data .data.*) *(.sdata .sdata.*) }
  .bss : ALIGN(16) { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  sg_image_end = .;

  .ovl_0A8420 0x80125230 : AT(0xA8420) {
    . = 0x8012B34C - 0x80125230; KEEP(*(.ovl_0A8420.f_8012B34C))
    . = 0x8012E35C - 0x80125230; KEEP(*(.ovl_0A8420.f_8012E35C))
    . = 0x8012E8A0 - 0x80125230; KEEP(*(.ovl_0A8420.f_8012E8A0))
    . = 0x80153908 - 0x80125230; KEEP(*(.ovl_0A8420.f_80153908))
    . = 0x80157BD4 - 0x80125230; KEEP(*(.ovl_0A8420.f_80157BD4))
    . = 0x8015AC7C - 0x80125230; KEEP(*(.ovl_0A8420.f_8015AC7C))
    . = 0x8015B178 - 0x80125230; KEEP(*(.ovl_0A8420.f_8015B178))
  }
  sg_ovl_0a8420_size = SIZEOF(.ovl_0A8420);
  .ovl_6B4FC0 0x801CFCD0 : AT(0x6B4FC0) {
    KEEP(*(.ovl_6B4FC0.f_801CFCD0))
    . = 0x801CFD40 - 0x801CFCD0; KEEP(*(.ovl_6B4FC0.f_801CFD40))
    . = 0x801CFDA0 - 0x801CFCD0; KEEP(*(.ovl_6B4FC0.f_801CFDA0))
    . = 0x801CFFDC - 0x801CFCD0; KEEP(*(.ovl_6B4FC0.f_801CFFDC))
    . = 0x801D0160 - 0x801CFCD0; KEEP(*(.ovl_6B4FC0.handlers))
  }
  sg_ovl_6b4fc0_size = SIZEOF(.ovl_6B4FC0);
  /* Two overlays that take turns at one address; the first is padded so the
     second is stored where its ROM start says. */
  OVERLAY 0x8018EB10 : AT(0x6B5480) {
    .ovl_6B5480 { *(.ovl_6B5480.text) *(.ovl_6B5480.data) . = 0x6BAB80 - 0x6B5480; }
    .ovl_6BAB80 { *(.ovl_6BAB80.text) *(.ovl_6BAB80.data) }
  }
  sg_ovl_a_rom = LOADADDR(.ovl_6B5480);
  sg_ovl_a_size = SIZEOF(.ovl_6B5480);
  sg_ovl_b_rom = LOADADDR(.ovl_6BAB80);
  sg_ovl_b_size = SIZEOF(.ovl_6BAB80);

  /* The file table's files, from 0x700000 in both the ROM and the image. */
  .ovl_data 0x0E000000 : AT(0x700000) { *(.ovl_data.data) }
  .ovl_tlb 0x0F000000 : AT(ALIGN(LOADADDR(.ovl_data) + SIZEOF(.ovl_data), 16)) { *(.ovl_tlb.text) *(.ovl_tlb.data) }
  sg_files_end = LOADADDR(.ovl_tlb) + SIZEOF(.ovl_tlb);

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note .note.*) *(.mdebug.*) }
}
ASSERT(sg_boot == 0x80000400, "boot code comes first")
ASSERT(sg_main == 0x80000460, "main code starts at 0x80000460")
ASSERT(sg_create_object == 0x80001980, "object creation at 0x80001980")
ASSERT(sg_cart_read == 0x800177EC, "cartridge read at 0x800177EC")
ASSERT(sg_strlen == 0x80089DCC, "string length at 0x80089DCC")
ASSERT(sg_fixed_a_work == 0x8018EB10 && sg_fixed_b_work == 0x8018EB10, "the turn-taking overlays start with their work")
ASSERT(sg_fade_update == 0x801CFCD0, "the fade overlay starts with its update")
ASSERT(sg_tlb_overlay_work == 0x0F000000, "the TLB overlay starts with its work")
ASSERT(sg_image_end <= 0x80094C3C, "the main image stops before the file table's place")
ASSERT(sg_image_end <= 0x80092270, "the main image stops before the per-kind tables")
