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

/* Direct calls of callees whose effects are known: the caller keeps in its
   locals what they leave alone (t4, t7), stores what they read (t6, which no
   calling convention passes; t8), and loads what they change (t5, t8, t9,
   v0). The two that call each other, and one that reaches a native, too. */
    .globl corpus_leaf_reads_t6
    .type corpus_leaf_reads_t6, @function
    .ent corpus_leaf_reads_t6
corpus_leaf_reads_t6:
    addu $t5, $t6, $a0
    xori $t5, $t5, 0x5A5
    jr $ra
    addiu $v0, $t5, 3
    .end corpus_leaf_reads_t6

    .globl corpus_ping
    .type corpus_ping, @function
    .ent corpus_ping
corpus_ping:
    beq $a0, $zero, 1f
    addiu $t8, $t8, 1
    addiu $sp, $sp, -8
    sw $ra, 4($sp)
    jal corpus_pong
    addiu $a0, $a0, -1
    lw $ra, 4($sp)
    addiu $sp, $sp, 8
1:  jr $ra
    move $v0, $t8
    .end corpus_ping

    .globl corpus_pong
    .type corpus_pong, @function
    .ent corpus_pong
corpus_pong:
    addiu $sp, $sp, -8
    sw $ra, 4($sp)
    sll $t9, $a0, 1
    jal corpus_ping
    xor $t8, $t8, $t9
    lw $ra, 4($sp)
    jr $ra
    addiu $sp, $sp, 8
    .end corpus_pong

    .globl corpus_via_native
    .type corpus_via_native, @function
    .ent corpus_via_native
corpus_via_native:
    addiu $sp, $sp, -8
    sw $ra, 4($sp)
    jal corpus_native
    addiu $a0, $a0, 1
    lw $ra, 4($sp)
    jr $ra
    addiu $sp, $sp, 8
    .end corpus_via_native

    .globl corpus_known_calls
    .type corpus_known_calls, @function
    .ent corpus_known_calls
corpus_known_calls:
    addiu $sp, $sp, -32
    sw $ra, 28($sp)
    addiu $t6, $a1, 0x66
    addiu $t7, $a2, 0x77
    xor $t4, $a0, $a3
    addiu $t5, $a3, 0x55
    jal corpus_leaf_reads_t6
    addiu $a0, $a0, 9
    addu $v1, $v0, $t5
    addu $v1, $v1, $t7
    xor $v1, $v1, $t4
    andi $a0, $a1, 7
    move $t8, $a2
    jal corpus_ping
    addiu $t7, $t7, 1
    addu $v1, $v1, $v0
    addu $v1, $v1, $t9
    addu $v1, $v1, $t7
    sw $v1, 16($sp)
    jal corpus_via_native
    move $a0, $t4
    lw $v1, 16($sp)
    addu $v0, $v0, $v1
    xor $v0, $v0, $t7
    addu $v0, $v0, $t4
    lw $ra, 28($sp)
    jr $ra
    addiu $sp, $sp, 32
    .end corpus_known_calls

    .section .rodata
    .align 2
corpus_table:
    .word 2b, 3b

/* Callers keep registers in host locals between calls: callees that change
   the caller's registers (with no regard for the ABI, as interprocedural
   register allocation may), callees that read what the caller computed just
   before the call, in the delay slot too, calls through a register and a jump
   table whose cases call. */
/* mtc1 and mfc1 of odd registers, which the assembler refuses for this
   processor (it has no odd single-precision registers of its own under FR = 0). */
    .macro mtc1_odd rt, fs
    .word 0x44800000 | (\rt << 16) | (\fs << 11)
    .endm
    .macro mfc1_odd rt, fs
    .word 0x44000000 | (\rt << 16) | (\fs << 11)
    .endm
    .text
    .globl corpus_clobber
    .type corpus_clobber, @function
    .ent corpus_clobber
corpus_clobber:
    addu $t0, $a0, $a1
    xor $t1, $t0, $a2
    subu $s0, $s0, $t1
    sll $a2, $a3, 3
    addiu $a3, $a3, 7
    addu $v1, $t2, $t3
    jr $ra
    or $v0, $t0, $s1
    .end corpus_clobber

    .globl corpus_clobber_odd
    .type corpus_clobber_odd, @function
    .ent corpus_clobber_odd
corpus_clobber_odd:
    mtc1_odd 4, 3
    mfc1 $t7, $f12
    addiu $t7, $t7, 0x123
    mtc1 $t7, $f2
    subu $t2, $a1, $a0
    jr $ra
    xori $s1, $s1, 0x5A5A
    .end corpus_clobber_odd

    .globl corpus_locals_calls
    .type corpus_locals_calls, @function
    .ent corpus_locals_calls
corpus_locals_calls:
    addiu $sp, $sp, -32
    sw $ra, 28($sp)
    sw $s0, 24($sp)
    sw $s1, 20($sp)
    addiu $t2, $a0, 0x11
    addiu $t3, $a1, 0x22
    xor $s0, $a0, $a1
    addiu $s1, $a2, 0x33
    mtc1 $a1, $f12
    addu $a2, $a2, $a0
    jal corpus_clobber
    addiu $a1, $a1, 5            /* the callee reads this one */
    addu $v0, $v0, $v1
    addu $v0, $v0, $t0
    xor $v0, $v0, $t1
    addu $v0, $v0, $s0
    xor $v0, $v0, $a2
    addu $v0, $v0, $a3
    /* through a register, chosen by the first argument */
    andi $t4, $a0, 1
    lui $t9, %hi(corpus_clobber)
    addiu $t9, $t9, %lo(corpus_clobber)
    beq $t4, $zero, .Lchosen
    nop
    lui $t9, %hi(corpus_clobber_odd)
    addiu $t9, $t9, %lo(corpus_clobber_odd)
.Lchosen:
    move $s1, $v0
    jalr $t9
    move $a0, $v0
    addu $v0, $v0, $s1
    addu $v0, $v0, $t2
    xor $v0, $v0, $s0
    mfc1_odd 13, 3
    mfc1 $t6, $f2
    addu $v0, $v0, $t5
    xor $v1, $v0, $t6
    lw $s1, 20($sp)
    lw $s0, 24($sp)
    lw $ra, 28($sp)
    jr $ra
    addiu $sp, $sp, 32
    .end corpus_locals_calls

    .globl corpus_table_calls
    .type corpus_table_calls, @function
    .ent corpus_table_calls
corpus_table_calls:
    addiu $sp, $sp, -24
    sw $ra, 20($sp)
    sw $s0, 16($sp)
    andi $t0, $a0, 3
    sll $t0, $t0, 2
    lui $t1, %hi(corpus_call_table)
    addiu $t1, $t1, %lo(corpus_call_table)
    addu $t0, $t0, $t1
    lw $t0, 0($t0)
    move $s0, $a1
    jr $t0
    addiu $t2, $a0, 3
.Lcall_case0:
    jal corpus_clobber
    addiu $a2, $a1, 9
    b .Lcall_join
    addu $v0, $v0, $t0
.Lcall_case1:
    jal corpus_clobber_odd
    move $a1, $t2
    b .Lcall_join
    xor $v0, $t2, $s1
.Lcall_case2:
    addiu $v0, $a1, 1
    b .Lcall_join
    nop
.Lcall_case3:
    jal corpus_clobber
    sll $a3, $a0, 4
    addu $v0, $v0, $a3
.Lcall_join:
    addu $v0, $v0, $s0
    move $t0, $zero              /* the translation leaves the table entry's address in the jump register */
    lw $s0, 16($sp)
    lw $ra, 20($sp)
    jr $ra
    addiu $sp, $sp, 24
    .end corpus_table_calls

/* Write-backs before a call store only what may have changed since the
   context was last in step. The callee reads t6 or t8, each written on one
   arm before the join, and s1 and t7, which are in step on entry to the loop
   and written after the loop's call, so only the back edge makes them dirty
   at its head. The loop count lives on the stack. */
    .type corpus_dirty_read, @function
    .ent corpus_dirty_read
corpus_dirty_read:
    xor $v0, $t6, $t8
    addu $v0, $v0, $s1
    sll $v1, $t7, 4
    jr $ra
    addu $v0, $v0, $v1
    .end corpus_dirty_read

    .globl corpus_dirty_join
    .type corpus_dirty_join, @function
    .ent corpus_dirty_join
corpus_dirty_join:
    addiu $sp, $sp, -32
    sw $ra, 28($sp)
    sw $s0, 24($sp)
    sw $s1, 20($sp)
    addiu $s1, $a3, 5
    andi $t7, $a3, 3
    addiu $t7, $t7, 1
    sw $t7, 16($sp)
    andi $t4, $a0, 1
    bnez $t4, .Ldirty_odd
    nop
    addiu $t6, $a2, 0x77
    b .Ldirty_join
    nop
.Ldirty_odd:
    addiu $t8, $a1, 0x99
.Ldirty_join:
    jal corpus_dirty_read
    nop
    move $s0, $v0
.Ldirty_loop:
    jal corpus_dirty_read
    nop
    addu $s0, $s0, $v0
    addiu $s1, $s1, 0x101
    lw $t7, 16($sp)
    addiu $t7, $t7, -1
    sw $t7, 16($sp)
    bnez $t7, .Ldirty_loop
    nop
    move $v0, $s0
    lw $s1, 20($sp)
    lw $s0, 24($sp)
    lw $ra, 28($sp)
    jr $ra
    addiu $sp, $sp, 32
    .end corpus_dirty_join

/* A loop whose call reads what the way in wrote: t6 and f4 are written
   before the loop only, and the callee rewrites t6 and only reads f4, so the
   loop's own paths bring both back to its head in step, while the way in
   brings them changed; t8 is written on one of the loop's two paths only,
   so the other leaves it in step and this one does not. Two ways lead in:
   one writes t3 only, the other t7 only. */
    .globl corpus_entry_read
    .type corpus_entry_read, @function
    .ent corpus_entry_read
corpus_entry_read:
    mfc1 $v1, $f4
    xor $v0, $t6, $t8
    addu $v0, $v0, $v1
    xor $v1, $t3, $t7
    addu $v0, $v0, $v1
    sll $v1, $t6, 3
    addiu $t6, $t6, 0x21
    jr $ra
    addu $v0, $v0, $v1
    .end corpus_entry_read

    .globl corpus_loop_entry
    .type corpus_loop_entry, @function
    .ent corpus_loop_entry
corpus_loop_entry:
    addiu $sp, $sp, -32
    sw $ra, 28($sp)
    sw $s0, 24($sp)
    sw $s1, 20($sp)
    move $s0, $zero
    addiu $t6, $a0, 0x33
    mtc1 $a1, $f4
    addiu $t8, $a1, 0x44
    andi $s1, $a1, 7
    addiu $s1, $s1, 3
    andi $t2, $a0, 1
    bnezl $t2, .Lentry_loop
    addiu $t3, $a1, 5
    addiu $t7, $a0, 9
    move $t0, $a0
.Lentry_loop:
    jal corpus_entry_read
    nop
    addu $s0, $s0, $v0
    andi $t1, $s1, 1
    beqz $t1, .Lentry_even
    nop
    addiu $t8, $t8, 0x11
.Lentry_even:
    addiu $s1, $s1, -1
    bnez $s1, .Lentry_loop
    nop
    addu $v0, $s0, $t0
    lw $s1, 20($sp)
    lw $s0, 24($sp)
    lw $ra, 28($sp)
    jr $ra
    addiu $sp, $sp, 32
    .end corpus_loop_entry

/* 32-bit values in locals of their own: accumulators through lo and a
   loop, a likely branch whose skipped slot keeps the old value, a slot that
   copies before a call, and temporaries that the callee reads and rewrites,
   which the caller must see as the callee left them. */
    .globl corpus_narrow_helper
    .type corpus_narrow_helper, @function
    .ent corpus_narrow_helper
corpus_narrow_helper:
    sll $t1, $t0, 3
    addu $t0, $t1, $t2
    xori $t2, $t2, 0x5A5A
    jr $ra
    addiu $v0, $t0, 7
    .end corpus_narrow_helper

    .globl corpus_narrow_webs
    .type corpus_narrow_webs, @function
    .ent corpus_narrow_webs
corpus_narrow_webs:
    addiu $sp, $sp, -24
    sw $ra, 20($sp)
    andi $t3, $a1, 15
    addiu $t0, $zero, 0
    addiu $t6, $zero, 9
    beq $t3, $zero, .Lnarrow_after
    addiu $t2, $a2, 0
.Lnarrow_loop:
    mult $t0, $a0
    mflo $t4
    addu $t0, $t4, $t3
    andi $t5, $t3, 1
    beql $t5, $zero, .Lnarrow_even
    addiu $t2, $t2, 3
    xor $t2, $t2, $t0
.Lnarrow_even:
    addiu $t3, $t3, -1
    bne $t3, $zero, .Lnarrow_loop
    sltu $t6, $t0, $t2
.Lnarrow_after:
    jal corpus_narrow_helper
    or $t7, $t0, $zero
    addu $v0, $v0, $t0
    addu $v0, $v0, $t2
    subu $v0, $v0, $t7
    lw $ra, 20($sp)
    addu $v1, $t6, $t1
    jr $ra
    addiu $sp, $sp, 24
    .end corpus_narrow_webs

/* Indirect tail call: the register locals go back before the jump. */
    .globl corpus_tail_indirect
    .type corpus_tail_indirect, @function
    .ent corpus_tail_indirect
corpus_tail_indirect:
    lui $t9, %hi(corpus_clobber)
    addiu $t9, $t9, %lo(corpus_clobber)
    addiu $s1, $a1, 1
    jr $t9
    addiu $a0, $a0, 2
    .end corpus_tail_indirect

/* The FPU register mode changes across calls and in the function itself:
   odd registers must follow it. The status register's other bits are kept
   (the processor needs coprocessor 1 enabled; the runtime refuses changes to
   any bit but FR), and the registers that held status words are cleared.
   unicorn keeps an odd register's FR = 0 word apart from the even register
   below, so across these switches the results are known answers:
   v0 = (((a0 + a1) ^ a1) + a0) + (a0 + a1), v1 = a1. */
    .type corpus_fr_on, @function
    .ent corpus_fr_on
corpus_fr_on:
    mfc0 $t0, $12
    lui $t1, 0x0400
    or $t0, $t0, $t1
    mtc0 $t0, $12
    nop
    addu $t2, $a0, $a1
    mtc1_odd 10, 1                /* f1 of its own */
    mfc1 $t3, $f0                /* what the caller wrote just before the call */
    move $t0, $zero
    jr $ra
    move $t1, $zero
    .end corpus_fr_on

    .type corpus_fr_off, @function
    .ent corpus_fr_off
corpus_fr_off:
    mfc0 $t0, $12
    lui $t1, 0x0400
    nor $t1, $t1, $zero
    and $t0, $t0, $t1
    mtc0 $t0, $12
    nop
    move $t0, $zero
    jr $ra
    move $t1, $zero
    .end corpus_fr_off

    .globl corpus_fr_calls
    .type corpus_fr_calls, @function
    .ent corpus_fr_calls
corpus_fr_calls:
    addiu $sp, $sp, -24
    sw $ra, 20($sp)
    mtc1_odd 4, 1                /* FR = 0: the high half of f0 */
    mtc1 $a1, $f0
    jal corpus_fr_on
    nop
    mfc1_odd 2, 1                /* FR = 1 now: the callee's f1 */
    mfc1 $v1, $f0
    xor $v0, $v0, $t3
    mtc1_odd 2, 5                /* f5 of its own */
    jal corpus_fr_off
    nop
    mfc1_odd 12, 1                /* FR = 0 again: the high half of f0 */
    mfc1_odd 13, 5                /* the high half of f4 */
    /* the function's own mode switch, with no call between */
    mfc0 $t0, $12
    lui $t1, 0x0400
    or $t1, $t0, $t1
    mtc0 $t1, $12
    nop
    mfc1_odd 14, 1                /* FR = 1: f1 of its own again */
    mtc1_odd 5, 7
    mtc0 $t0, $12
    nop
    mfc1_odd 15, 7                /* FR = 0: the high half of f6 */
    mtc1_odd 4, 7
    mfc1 $t8, $f6
    move $t0, $zero
    move $t1, $zero
    addu $v0, $v0, $t4
    xor $v0, $v0, $t5
    addu $v0, $v0, $t6
    xor $v1, $v1, $t7
    addu $v1, $v1, $t8
    lw $ra, 20($sp)
    jr $ra
    addiu $sp, $sp, 24
    .end corpus_fr_calls

    .section .rodata
    .align 2
corpus_call_table:
    .word .Lcall_case0, .Lcall_case1, .Lcall_case2, .Lcall_case3

/* Registers that wrap at 32 bits inside loops, in the shapes a compiler may
   not keep: an index that crosses 0x7FFFFFFF while base + index addresses the
   buffer (the sum wraps back into it), and a pointer stepped twice by
   0x80000000 between its accesses. */
    .text
    .globl corpus_wrapping_index
    .type corpus_wrapping_index, @function
    .ent corpus_wrapping_index
corpus_wrapping_index:
    lui $t0, %hi(corpus_buffer)
    addiu $t0, $t0, %lo(corpus_buffer)
    andi $t1, $a0, 12
    lui $t2, 0x7FFF
    ori $t2, $t2, 0xFFF0
    subu $t3, $t0, $t2
    addu $t2, $t2, $t1
    addiu $t4, $t2, 64
    addiu $v0, $zero, 0
.Lwrap_index:
    addu $t5, $t3, $t2
    lw $t6, 0($t5)
    addiu $t2, $t2, 4
    xor $t6, $t6, $a1
    sw $t6, 0($t5)
    bne $t2, $t4, .Lwrap_index
    addu $v0, $v0, $t6
    lui $t7, 0x8000
    addiu $t5, $t0, 96
    addiu $t8, $zero, 8
.Lwrap_pointer:
    lw $t6, 4($t5)
    addu $t5, $t5, $t7
    addu $t5, $t5, $t7
    addiu $t8, $t8, -1
    sll $v1, $v0, 3
    addu $v0, $v1, $t6
    addiu $t5, $t5, 4
    bne $t8, $zero, .Lwrap_pointer
    sw $v0, -4($t5)
    jr $ra
    addu $v0, $v0, $t2
    .end corpus_wrapping_index

/* Callees that save s0 and s1 in their frames: one gives both back as they
   came, one stores another value over s0's slot before loading it, one loads
   s1 from s0's slot. A caller that kept its own values past a call would be
   right after the first only. */
    .text
    .globl corpus_frame_keeps
    .type corpus_frame_keeps, @function
    .ent corpus_frame_keeps
corpus_frame_keeps:
    addiu $sp, $sp, -24
    sw $s0, 16($sp)
    sw $s1, 20($sp)
    addu $s0, $a0, $a1
    xor $s1, $s0, $a0
    addu $v0, $s0, $s1
    lw $s0, 16($sp)
    lw $s1, 20($sp)
    jr $ra
    addiu $sp, $sp, 24
    .end corpus_frame_keeps

    .globl corpus_frame_overwrites
    .type corpus_frame_overwrites, @function
    .ent corpus_frame_overwrites
corpus_frame_overwrites:
    addiu $sp, $sp, -24
    sw $s0, 16($sp)
    sw $s1, 20($sp)
    addiu $s0, $a0, 3
    sw $a1, 16($sp)
    addu $v0, $s0, $a1
    lw $s0, 16($sp)
    lw $s1, 20($sp)
    jr $ra
    addiu $sp, $sp, 24
    .end corpus_frame_overwrites

    .globl corpus_frame_swaps
    .type corpus_frame_swaps, @function
    .ent corpus_frame_swaps
corpus_frame_swaps:
    addiu $sp, $sp, -24
    sw $s0, 16($sp)
    sw $s1, 20($sp)
    addiu $s1, $a0, 9
    addu $v0, $s1, $a1
    lw $s0, 16($sp)
    lw $s1, 16($sp)
    jr $ra
    addiu $sp, $sp, 24
    .end corpus_frame_swaps

    .globl corpus_frame_slots
    .type corpus_frame_slots, @function
    .ent corpus_frame_slots
corpus_frame_slots:
    addiu $sp, $sp, -32
    sw $ra, 28($sp)
    sw $s0, 24($sp)
    sw $s1, 20($sp)
    addiu $s0, $a2, 0x111
    addiu $s1, $a3, 0x222
    jal corpus_frame_keeps
    nop
    addu $v1, $v0, $s0
    xor $v1, $v1, $s1
    jal corpus_frame_overwrites
    move $a0, $v1
    addu $v1, $v0, $s0
    xor $v1, $v1, $s1
    jal corpus_frame_swaps
    move $a1, $v1
    addu $v0, $v0, $s0
    xor $v0, $v0, $s1
    lw $ra, 28($sp)
    lw $s0, 24($sp)
    lw $s1, 20($sp)
    jr $ra
    addiu $sp, $sp, 32
    .end corpus_frame_slots
