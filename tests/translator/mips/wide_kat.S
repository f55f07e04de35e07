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
