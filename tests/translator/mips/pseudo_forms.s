# Words that the decoder shows as pseudo-instructions while their switch is
# on. The comment names the pseudo-instruction each line then decodes as.
    .set noreorder
    .set noat
    .set nomacro
    .text
start:
    beq     $a0, $zero, start   # beqz
    bne     $t0, $zero, end     # bnez
    beq     $zero, $zero, start # b
    bgezal  $zero, end          # bal
    or      $a0, $a1, $zero     # move
    addu    $v0, $s0, $zero     # move
    daddu   $t0, $t1, $zero     # move
    nor     $t2, $t3, $zero     # not
    subu    $a0, $zero, $a1     # negu
end:
    nop
