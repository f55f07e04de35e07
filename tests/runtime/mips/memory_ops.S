/* One memory access per function, a0 = address, a1 = value or old register. */
    .set noreorder
    .set noat
    .text

#define LEAF(name) .globl name; .type name, @function; .ent name; name:
#define END(name) .end name; .size name, . - name

LEAF(store_byte)
    jr $ra
    sb $a1, 0($a0)
END(store_byte)

LEAF(store_half)
    jr $ra
    sh $a1, 0($a0)
END(store_half)

LEAF(store_word)
    jr $ra
    sw $a1, 0($a0)
END(store_word)

LEAF(store_word_left)
    jr $ra
    swl $a1, 0($a0)
END(store_word_left)

LEAF(store_word_right)
    jr $ra
    swr $a1, 0($a0)
END(store_word_right)

/* The doubleword in $f12/$f13 (FR = 0: f13 holds the high word). */
LEAF(store_double)
    jr $ra
    sdc1 $f12, 0($a0)
END(store_double)

LEAF(load_byte)
    jr $ra
    lb $v0, 0($a0)
END(load_byte)

LEAF(load_byte_unsigned)
    jr $ra
    lbu $v0, 0($a0)
END(load_byte_unsigned)

LEAF(load_half)
    jr $ra
    lh $v0, 0($a0)
END(load_half)

LEAF(load_half_unsigned)
    jr $ra
    lhu $v0, 0($a0)
END(load_half_unsigned)

LEAF(load_word)
    jr $ra
    lw $v0, 0($a0)
END(load_word)

LEAF(load_word_left)
    move $v0, $a1
    lwl $v0, 0($a0)
    jr $ra
    nop
END(load_word_left)

LEAF(load_word_right)
    move $v0, $a1
    lwr $v0, 0($a0)
    jr $ra
    nop
END(load_word_right)

LEAF(load_double)
    jr $ra
    ldc1 $f0, 0($a0)
END(load_double)

/* A store sequence as a compiler writes it, for the whole-function comparison. */
LEAF(store_mix)
    sb $a1, 0($a0)
    sh $a1, 2($a0)
    sw $a1, 4($a0)
    swl $a1, 9($a0)
    swr $a1, 14($a0)
    srl $t0, $a1, 8
    sb $t0, 17($a0)
    jr $ra
    sh $t0, 22($a0)
END(store_mix)
