/* The game's first code, at the entry address: boot calls it on a context
   without a stack, so it sets one up and goes on in C. Boot copied the whole
   image (with its zero-filled bss) into RAM, so nothing is cleared here. */
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl tg_entry
    .type tg_entry, @function
    .ent tg_entry
tg_entry:
    lui $sp, %hi(tg_boot_stack_top)
    addiu $sp, $sp, %lo(tg_boot_stack_top)
    j tg_boot
    nop
    .end tg_entry
    .size tg_entry, . - tg_entry

/* The idle thread: an endless loop, which the translation turns into the
   runtime's wait for outside events. */
    .text
    .globl tg_idle
    .type tg_idle, @function
    .ent tg_idle
tg_idle:
    b tg_idle
    nop
    .end tg_idle
    .size tg_idle, . - tg_idle

/* The boot context's stack. */
    .section .bss
    .balign 16
tg_boot_stack:
    .space 0x1000
tg_boot_stack_top:
