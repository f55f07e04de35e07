/* Boot code at the entry address: a stack, main code (the scenarios), then
   the game's threads, which run on once boot code returns. Padded to 0x60
   bytes so main code starts where the real image's does. */
    .set noreorder
    .section .text.boot, "ax", @progbits
    .globl sg_boot
    .type sg_boot, @function
    .ent sg_boot
sg_boot:
    lui $sp, %hi(sg_stack_top)
    addiu $sp, $sp, %lo(sg_stack_top)
    addiu $sp, $sp, -16
    sw $ra, 12($sp)
    jal sg_main
    nop
    lw $ra, 12($sp)
    j sg_start_threads
    addiu $sp, $sp, 16
    .end sg_boot
    .size sg_boot, . - sg_boot
    .space 0x60 - (. - sg_boot)

/* The game's byte copy and string length, at their addresses: 0x2C bytes
   apart, so written out by hand. */
    .section .text.g_80089DA0, "ax", @progbits
    .globl sg_memcpy
    .type sg_memcpy, @function
    .ent sg_memcpy
sg_memcpy:
    beq $a2, $zero, 2f
    move $v0, $a0
1:  lbu $t0, 0($a1)
    addiu $a2, $a2, -1
    sb $t0, 0($a0)
    addiu $a1, $a1, 1
    bne $a2, $zero, 1b
    addiu $a0, $a0, 1
2:  jr $ra
    nop
    .end sg_memcpy
    .size sg_memcpy, . - sg_memcpy

    .section .text.g_80089DCC, "ax", @progbits
    .globl sg_strlen
    .type sg_strlen, @function
    .ent sg_strlen
sg_strlen:
    move $v0, $a0
1:  lbu $t0, 0($v0)
    bne $t0, $zero, 1b
    addiu $v0, $v0, 1
    addiu $v0, $v0, -1
    jr $ra
    subu $v0, $v0, $a0
    .end sg_strlen
    .size sg_strlen, . - sg_strlen

/* The console library's PIO read: a stand-in the translation maps to the
   runtime's native. */
    .text
    .globl osPiReadIo
    .type osPiReadIo, @function
    .ent osPiReadIo
osPiReadIo:
    jr $ra
    move $v0, $zero
    .end osPiReadIo
    .size osPiReadIo, . - osPiReadIo

/* The host's checkpoint, asked each frame whether to hold (nonzero: redraw
   the last frame): a stand-in the translation maps to the program's native,
   which says no unless a test host answers. */
    .text
    .globl sg_checkpoint
    .type sg_checkpoint, @function
    .ent sg_checkpoint
sg_checkpoint:
    jr $ra
    move $v0, $zero
    .end sg_checkpoint
    .size sg_checkpoint, . - sg_checkpoint

/* The idle thread's loop, which the translation turns into the runtime's
   wait for outside events. */
    .text
    .globl sg_idle
    .type sg_idle, @function
    .ent sg_idle
sg_idle:
    b sg_idle
    nop
    .end sg_idle
    .size sg_idle, . - sg_idle

    .section .bss
    .balign 16
sg_stack:
    .space 0x1000
sg_stack_top:
