# Every instruction of the VR4300 CPU set, one machine word per line.
# The decoder tests pair each line with the word the assembler made for it.
    .set noreorder
    .set noat
    .set nomacro
    .text
start:
    # shifts
    sll     $t0, $t1, 7
    srl     $a0, $a1, 31
    sra     $v0, $s7, 1
    sllv    $t2, $t3, $t4
    srlv    $s0, $s1, $s2
    srav    $k0, $k1, $gp
    dsll    $t0, $t1, 3
    dsrl    $a2, $a3, 30
    dsra    $s5, $s6, 17
    dsll32  $t0, $t0, 0
    dsrl32  $v1, $a0, 31
    dsra32  $t8, $t9, 16
    dsllv   $a0, $a1, $a2
    dsrlv   $s3, $s4, $s5
    dsrav   $t5, $t6, $t7
    # jumps
backward:
    jr      $t9
    jr      $ra
    jalr    $t9
    jalr    $a0, $t9
    jalr    $zero, $a1
    j       start
    jal     forward
    # system
    syscall
    syscall 0x12345
    break
    break   7
    break   7, 3
    sync
    # hi and lo
    mfhi    $t0
    mthi    $a0
    mflo    $v0
    mtlo    $s8
    mult    $a0, $a1
    multu   $t0, $t1
    div     $zero, $a2, $a3
    divu    $zero, $s0, $s1
    dmult   $t2, $t3
    dmultu  $t4, $t5
    ddiv    $zero, $t6, $t7
    ddivu   $zero, $v0, $v1
    # integer arithmetic and logic
    add     $t0, $t1, $t2
    addu    $sp, $sp, $t0
    sub     $a0, $a1, $a2
    subu    $v0, $zero, $a0
    subu    $t3, $a1, $a0
    and     $s0, $s1, $s2
    or      $s3, $s4, $zero
    xor     $t7, $t8, $t9
    nor     $a3, $a2, $zero
    slt     $at, $a0, $a1
    sltu    $at, $t0, $zero
    dadd    $t0, $t1, $t2
    daddu   $v0, $a0, $zero
    dsub    $a0, $a1, $a2
    dsubu   $s0, $zero, $s1
    addi    $t0, $t1, -1
    addiu   $sp, $sp, -24
    slti    $at, $a0, 100
    sltiu   $at, $a1, -1
    andi    $t0, $t0, 0xFFFF
    ori     $a0, $zero, 0x8000
    xori    $v0, $v1, 1
    lui     $at, 0x8000
    daddi   $s0, $s1, 32767
    daddiu  $sp, $sp, -32768
    # traps
    tge     $a0, $a1
    tgeu    $a0, $a1, 5
    tlt     $t0, $t1, 1023
    tltu    $s0, $s1
    teq     $a0, $zero, 7
    tne     $v0, $v1
    tgei    $a0, -5
    tgeiu   $a1, 100
    tlti    $a2, 0
    tltiu   $a3, -1
    teqi    $t0, 12
    tnei    $t1, -12
    # branches
    beq     $a0, $a1, backward
    bne     $t0, $zero, forward
    blez    $a0, backward
    bgtz    $v0, forward
    beql    $s0, $s1, backward
    bnel    $a2, $a3, forward
    blezl   $t9, backward
    bgtzl   $k0, forward
    bltz    $a0, backward
    bgez    $sp, forward
    bltzl   $t1, backward
    bgezl   $t2, forward
    bltzal  $a0, backward
    bgezal  $a1, forward
    bltzall $s0, backward
    bgezall $s1, forward
    # loads and stores
    lb      $t0, 0($a0)
    lbu     $t1, -1($a0)
    lh      $t2, 2($sp)
    lhu     $t3, -32768($gp)
    lw      $ra, 20($sp)
    lwu     $a0, 32767($a1)
    lwl     $v0, 3($a1)
    lwr     $v0, 0($a1)
    ld      $s0, 8($sp)
    ldl     $a2, 7($t0)
    ldr     $a2, 0($t0)
    ll      $t0, 0($a0)
    lld     $t1, 8($a0)
    sb      $zero, 0($a0)
    sh      $t0, -2($s1)
    sw      $ra, 20($sp)
    swl     $a0, 3($a1)
    swr     $a0, 0($a1)
    sd      $s0, 16($sp)
    sdl     $t4, 7($t5)
    sdr     $t4, 0($t5)
    sc      $t0, 0($a0)
    scd     $t1, 8($a0)
    cache   0x10, 0($a0)
    cache   0x19, -16($t0)
    lwc1    $f0, 4($sp)
    swc1    $f31, -4($a0)
    ldc1    $f2, 8($sp)
    sdc1    $f30, 0($a1)
    lwc2    $5, 4($a0)
    swc2    $31, 0($a1)
    ldc2    $1, -8($sp)
    sdc2    $0, 16($t0)
    # coprocessor 0
    mfc0    $a0, $12
    mfc0    $t0, $9
    dmfc0   $v0, $14
    mtc0    $a0, $12
    mtc0    $zero, $11
    dmtc0   $t1, $30
    tlbr
    tlbwi
    tlbwr
    tlbp
    eret
    bc0f    backward
    bc0t    forward
    bc0fl   backward
    bc0tl   forward
    # coprocessor 1 moves and branches
    mfc1    $a0, $f12
    dmfc1   $v0, $f0
    cfc1    $t0, $31
    cfc1    $t1, $0
    mtc1    $a1, $f13
    mtc1    $zero, $f4
    dmtc1   $a2, $f14
    ctc1    $t0, $31
    bc1f    backward
    bc1t    forward
    bc1fl   backward
    bc1tl   forward
    # single precision
    add.s   $f0, $f12, $f14
    sub.s   $f2, $f4, $f6
    mul.s   $f8, $f10, $f12
    div.s   $f31, $f30, $f29
    sqrt.s  $f0, $f1
    abs.s   $f2, $f3
    mov.s   $f4, $f5
    neg.s   $f6, $f7
    round.l.s $f0, $f2
    trunc.l.s $f4, $f6
    ceil.l.s  $f8, $f10
    floor.l.s $f12, $f14
    round.w.s $f1, $f2
    trunc.w.s $f3, $f4
    ceil.w.s  $f5, $f6
    floor.w.s $f7, $f8
    cvt.d.s $f0, $f12
    cvt.w.s $f2, $f2
    cvt.l.s $f4, $f6
    c.f.s   $f0, $f1
    c.un.s  $f2, $f3
    c.eq.s  $f12, $f14
    c.ueq.s $f4, $f5
    c.olt.s $f6, $f7
    c.ult.s $f8, $f9
    c.ole.s $f10, $f11
    c.ule.s $f12, $f13
    c.sf.s  $f14, $f15
    c.ngle.s $f16, $f17
    c.seq.s $f18, $f19
    c.ngl.s $f20, $f21
    c.lt.s  $f22, $f23
    c.nge.s $f24, $f25
    c.le.s  $f26, $f27
    c.ngt.s $f28, $f29
    # double precision
    add.d   $f0, $f12, $f14
    sub.d   $f2, $f4, $f6
    mul.d   $f8, $f10, $f12
    div.d   $f30, $f28, $f26
    sqrt.d  $f0, $f2
    abs.d   $f4, $f6
    mov.d   $f8, $f10
    neg.d   $f12, $f14
    round.l.d $f0, $f2
    trunc.l.d $f4, $f6
    ceil.l.d  $f8, $f10
    floor.l.d $f12, $f14
    round.w.d $f16, $f18
    trunc.w.d $f20, $f22
    ceil.w.d  $f24, $f26
    floor.w.d $f28, $f30
    cvt.s.d $f0, $f12
    cvt.w.d $f2, $f4
    cvt.l.d $f6, $f8
    c.f.d   $f0, $f2
    c.un.d  $f2, $f4
    c.eq.d  $f12, $f14
    c.ueq.d $f4, $f6
    c.olt.d $f6, $f8
    c.ult.d $f8, $f10
    c.ole.d $f10, $f12
    c.ule.d $f12, $f14
    c.sf.d  $f14, $f16
    c.ngle.d $f16, $f18
    c.seq.d $f18, $f20
    c.ngl.d $f20, $f22
    c.lt.d  $f22, $f24
    c.nge.d $f24, $f26
    c.le.d  $f26, $f28
    c.ngt.d $f28, $f30
    # word and long conversions
    cvt.s.w $f0, $f2
    cvt.d.w $f4, $f6
    cvt.s.l $f8, $f10
    cvt.d.l $f12, $f14
    # coprocessor 2 moves
    mfc2    $a0, $5
    dmfc2   $a1, $6
    cfc2    $a2, $7
    mtc2    $a3, $8
    dmtc2   $t0, $9
    ctc2    $t1, $10
    bc2f    backward
    bc2t    forward
    bc2fl   backward
    bc2tl   forward
forward:
    nop
