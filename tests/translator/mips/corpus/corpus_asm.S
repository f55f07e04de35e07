/* Hand-written parts of the corpus: a native's MIPS stand-in, a call into the
   middle of a function, and the divide instructions on any operands. */
    .set noreorder
    .text

/* The runtime serves this one natively; its MIPS body computes the same. */
    .globl corpus_native
    .type corpus_native, @function
    .ent corpus_native
corpus_native:
    sll $v0, $a0, 1
    addu $v0, $v0, $a0
    jr $ra
    addiu $v0, $v0, 1
    .end corpus_native

/* outer(x) = x + 1 + inner, where inner is reached by a jal that no symbol names. */
    .globl corpus_outer
    .type corpus_outer, @function
    .ent corpus_outer
corpus_outer:
    addiu $a0, $a0, 1
1:  addiu $v0, $a0, 0x100
    jr $ra
    xori $v0, $v0, 0x55
    .end corpus_outer

    .globl corpus_call_inner
    .type corpus_call_inner, @function
    .ent corpus_call_inner
corpus_call_inner:
    addiu $sp, $sp, -24
    sw $ra, 20($sp)
    jal 1b
    addiu $a0, $a0, 2
    lw $ra, 20($sp)
    jr $ra
    addiu $sp, $sp, 24
    .end corpus_call_inner

/* (lo, hi) of div and divu, with no check of the divisor. */
    .globl corpus_div_edges
    .type corpus_div_edges, @function
    .ent corpus_div_edges
corpus_div_edges:
    div $zero, $a0, $a1
    mflo $v0
    mfhi $v1
    divu $zero, $a0, $a1
    mflo $t0
    mfhi $t1
    xor $v0, $v0, $t1
    jr $ra
    xor $v1, $v1, $t0
    .end corpus_div_edges

/* A jump table with no bounds check: an index past it is fatal. */
    .globl corpus_unchecked_switch
    .type corpus_unchecked_switch, @function
    .ent corpus_unchecked_switch
corpus_unchecked_switch:
    sll $t0, $a0, 2
    lui $t1, %hi(corpus_table)
    addiu $t1, $t1, %lo(corpus_table)
    addu $t0, $t0, $t1
    lw $t0, 0($t0)
    jr $t0
    nop
2:  jr $ra
    addiu $v0, $zero, 10
3:  jr $ra
    addiu $v0, $zero, 20
    .end corpus_unchecked_switch

    .section .rodata
    .align 2
corpus_table:
    .word 2b, 3b
