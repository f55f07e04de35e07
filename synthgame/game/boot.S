/* Boot code at the entry address: a stack, then main code. Padded to 0x60
   bytes so main code starts where the real image's does. */
    .set noreorder
    .section .text.boot, "ax", @progbits
    .globl sg_boot
    .type sg_boot, @function
    .ent sg_boot
sg_boot:
    lui $sp, %hi(sg_stack_top)
    addiu $sp, $sp, %lo(sg_stack_top)
    j sg_main
    nop
    .end sg_boot
    .size sg_boot, . - sg_boot
    .space 0x60 - (. - sg_boot)

    .section .bss
    .balign 16
sg_stack:
    .space 0x1000
sg_stack_top:
