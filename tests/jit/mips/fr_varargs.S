/* Doubles passed as o32 varargs (the first in a2:a3, the others in the stack
   slots), moved through odd FPU registers in both register modes: with
   Status.FR set they are doubles of their own, loaded from their slots and
   computed on; with FR clear they are the high words of the even registers
   below them. The assembler refuses odd registers for this processor, so
   those instructions are written as their encodings. */
    .set noreorder
    .set noat

    .macro cop1_word op, rt, fs
    .word 0x44000000 | (\op << 21) | (\rt << 16) | (\fs << 11)
    .endm
    .macro mtc1_odd rt, fs
    cop1_word 4, \rt, \fs
    .endm
    .macro mfc1_odd rt, fs
    cop1_word 0, \rt, \fs
    .endm
    .macro fpu_mem op, ft, offset, base
    .word (\op << 26) | (\base << 21) | (\ft << 16) | (\offset & 0xFFFF)
    .endm
    .macro lwc1_odd ft, offset, base
    fpu_mem 0x31, \ft, \offset, \base
    .endm
    .macro swc1_odd ft, offset, base
    fpu_mem 0x39, \ft, \offset, \base
    .endm
    .macro ldc1_odd ft, offset, base
    fpu_mem 0x35, \ft, \offset, \base
    .endm
    .macro sdc1_odd ft, offset, base
    fpu_mem 0x3D, \ft, \offset, \base
    .endm
    /* fmt 16 = single, 17 = double */
    .macro fpu_op fmt, funct, fd, fs, ft
    .word 0x44000000 | (\fmt << 21) | (\ft << 16) | (\fs << 11) | (\fd << 6) | \funct
    .endm

    .text
/* void fr_varargs(uint8_t* out, int pad, ...): three doubles a, b, c.
   Returns words of the results in v0 and v1 and the rest in out. */
    .globl fr_varargs
    .type fr_varargs, @function
    .ent fr_varargs
fr_varargs:
    sw $a2, 8($sp)               /* the register double to its home slot */
    sw $a3, 12($sp)
    /* Valid in both modes, with results that differ. */
    ldc1 $f0, 24($sp)            /* c */
    mtc1 $a3, $f0                /* a's low word */
    mtc1_odd 6, 1                /* FR = 0: a's high word, so f0 = a; FR = 1: f1 of its own */
    ldc1 $f2, 16($sp)            /* b */
    add.d $f4, $f0, $f2
    sdc1 $f4, 0($a0)
    mfc1_odd 3, 5                /* FR = 0: the sum's high word */
    mfc0 $t0, $12
    srl $t0, $t0, 26
    andi $t0, $t0, 1
    beqz $t0, .Lfr0
    nop

    /* FR = 1: each double straight from its slot into an odd register. */
    ldc1_odd 1, 8, 29            /* a */
    ldc1_odd 3, 16, 29           /* b */
    ldc1_odd 5, 24, 29           /* c */
    fpu_op 17, 0, 7, 1, 3        /* add.d f7, f1, f3 */
    fpu_op 17, 2, 9, 7, 5        /* mul.d f9, f7, f5 */
    fpu_op 17, 1, 11, 9, 1       /* sub.d f11, f9, f1 */
    fpu_op 17, 3, 13, 11, 3      /* div.d f13, f11, f3 */
    fpu_op 17, 6, 15, 13, 0      /* mov.d f15, f13 */
    fpu_op 17, 7, 17, 15, 0      /* neg.d f17, f15 */
    fpu_op 17, 5, 19, 17, 0      /* abs.d f19, f17 */
    fpu_op 17, 4, 21, 19, 0      /* sqrt.d f21, f19 */
    fpu_op 17, 0x20, 23, 21, 0   /* cvt.s.d f23, f21 */
    fpu_op 16, 0, 25, 23, 23     /* add.s f25, f23, f23 */
    fpu_op 16, 0x21, 27, 25, 0   /* cvt.d.s f27, f25 */
    fpu_op 17, 0x3C, 0, 1, 3     /* c.lt.d f1, f3 */
    li $t1, 0
    bc1f 1f
    nop
    li $t1, 1
1:  sdc1_odd 7, 8, 4
    sdc1_odd 9, 16, 4
    sdc1_odd 13, 24, 4
    sdc1_odd 17, 32, 4
    sdc1_odd 21, 40, 4
    sdc1_odd 27, 48, 4
    swc1_odd 25, 56, 4
    sdc1 $f0, 64($a0)            /* c's high word and a's low: f1 left f0 alone */
    mfc1_odd 2, 23
    lwc1_odd 29, 8, 29           /* a's high word into f29's own low word */
    mfc1_odd 10, 29
    xor $v0, $v0, $t2
    b 2f
    addu $v0, $v0, $t1

    /* FR = 0: the odd registers are the doubles' high words. */
.Lfr0:
    lwc1_odd 7, 8, 29            /* a's high word: f6's upper half */
    lwc1 $f6, 12($sp)
    lwc1_odd 9, 16, 29           /* b */
    lwc1 $f8, 20($sp)
    ldc1 $f10, 24($sp)           /* c */
    add.d $f12, $f6, $f8
    mul.d $f14, $f12, $f10
    sub.d $f16, $f14, $f6
    div.d $f18, $f16, $f8
    neg.d $f20, $f18
    abs.d $f22, $f20
    sqrt.d $f24, $f22
    cvt.s.d $f26, $f24
    cvt.d.s $f28, $f26
    c.lt.d $f6, $f8
    li $t1, 0
    bc1f 1f
    nop
    li $t1, 1
1:  swc1_odd 13, 8, 4            /* the sum, high word first */
    swc1 $f12, 12($a0)
    sdc1 $f14, 16($a0)
    sdc1 $f18, 24($a0)
    sdc1 $f20, 32($a0)
    sdc1 $f24, 40($a0)
    sdc1 $f28, 48($a0)
    swc1 $f26, 56($a0)
    mfc1_odd 2, 15               /* the product's high word */
    mtc1_odd 7, 25               /* a's low word as the root's high word */
    sdc1 $f24, 64($a0)
    xor $v0, $v0, $t1
2:  jr $ra
    nop
    .end fr_varargs

    .bss
    .align 3
    .globl fr_out
fr_out:
    .space 80
