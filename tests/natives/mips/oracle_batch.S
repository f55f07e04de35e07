# Runs one abicalls routine over an array of 40-byte records, so that a test
# needs one emulator run per batch instead of one per call.
#   oracle_batch(routine, records, count)
# Record (8-byte aligned): +0 a0, +4 a1, +8 a2, +12 a3, +16 f12 (inputs);
# +20 v0, +24 v1, +32 the f1:f0 pair as a double, so f0 alone is at +36 (outputs).
        .set    noreorder
        .text
        .globl  oracle_batch
        .ent    oracle_batch
oracle_batch:
        addiu   $sp, $sp, -32           # 16 bytes of argument slots for the callee
        sw      $ra, 28($sp)
        sw      $s0, 24($sp)
        sw      $s1, 20($sp)
        sw      $s2, 16($sp)
        move    $s0, $a0
        move    $s1, $a1
        beqz    $a2, 2f
        move    $s2, $a2
1:      lw      $a0, 0($s1)
        lw      $a1, 4($s1)
        lw      $a2, 8($s1)
        lw      $a3, 12($s1)
        lwc1    $f12, 16($s1)
        jalr    $s0
        move    $t9, $s0                # abicalls: the callee finds its GOT through $t9
        sw      $v0, 20($s1)
        sw      $v1, 24($s1)
        sdc1    $f0, 32($s1)
        addiu   $s2, $s2, -1
        bnez    $s2, 1b
        addiu   $s1, $s1, 40
2:      lw      $ra, 28($sp)
        lw      $s0, 24($sp)
        lw      $s1, 20($sp)
        lw      $s2, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        .end    oracle_batch
