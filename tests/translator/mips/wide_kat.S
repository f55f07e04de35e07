/* 64-bit instructions, each function on full 64-bit argument registers, for
   known-answer tests of their translation (unicorn cannot run them). */
    .set noreorder
    .set noat
    .text
#define FN(name) .globl name; .type name, @function; .ent name; name:
#define END(name) .end name

FN(kat_shifts)
    dsll32 $v0, $a0, 4
    dsrl32 $v1, $a0, 8
    dsra32 $t0, $a0, 0
    dsrav $t1, $a0, $a1
    dsllv $t2, $a0, $a1
    dsrlv $t3, $a0, $a1
    dsll $a2, $a0, 3
    jr $ra
    dsra $a3, $a0, 7
END(kat_shifts)

FN(kat_add_sub)
    daddu $v0, $a0, $a1
    dsubu $v1, $a0, $a1
    daddiu $t0, $a0, -1
    dadd $t1, $a0, $a1
    jr $ra
    dsub $t2, $a1, $a0
END(kat_add_sub)

FN(kat_multiply_divide)
    dmult $a0, $a1
    mflo $v0
    mfhi $v1
    dmultu $a0, $a1
    mflo $t0
    mfhi $t1
    ddiv $zero, $a0, $a1
    mflo $t2
    mfhi $t3
    ddivu $zero, $a0, $a1
    mflo $t4
    jr $ra
    mfhi $t5
END(kat_multiply_divide)

/* a0: an address; a1: a value stored as a doubleword and in pieces. */
FN(kat_memory)
    sd $a1, 0($a0)
    ld $v0, 0($a0)
    sdl $a1, 9($a0)
    sdr $a1, 16($a0)
    ldl $v1, 9($a0)
    ldr $v1, 16($a0)
    lwu $t0, 0($a0)
    jr $ra
    lw $t1, 0($a0)
END(kat_memory)

/* 32-bit results beside 64-bit values in one register: which local holds a
   value must follow every path, the skipped slot of a likely branch and the
   values a callee leaves. a1 == 0 picks the other arms. */
FN(kat_narrow_join)
    or $v0, $a0, $zero
    beq $a1, $zero, 1f
    andi $v1, $a0, 0xFFFF
    addiu $v0, $a0, 1
1:  or $t0, $v0, $zero
    beql $a1, $zero, 2f
    addiu $t1, $a0, 2
    dsll32 $t1, $a0, 0
2:  xor $t2, $v1, $a0
    and $t3, $v1, $a0
    dsll32 $t4, $a1, 0
    or $t4, $t4, $v1
    jr $ra
    or $t5, $t4, $zero
END(kat_narrow_join)

FN(kat_wide_helper)
    dsll32 $v0, $a0, 0
    jr $ra
    daddu $t0, $v0, $a1
END(kat_wide_helper)

FN(kat_narrow_call)
    addiu $sp, $sp, -24
    sw $ra, 20($sp)
    addiu $t0, $zero, 5
    jal kat_wide_helper
    nop
    or $v1, $t0, $zero
    dmultu $a0, $a1
    mflo $t1
    or $t2, $t1, $zero
    multu $a0, $a1
    mflo $t3
    lw $ra, 20($sp)
    jr $ra
    addiu $sp, $sp, 24
END(kat_narrow_call)
