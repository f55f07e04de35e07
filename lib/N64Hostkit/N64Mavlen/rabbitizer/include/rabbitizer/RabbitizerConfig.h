#pragma once
// Process-wide decoder switches. Set them once before decoding; decoding reads
// them without a lock.

struct RabbitizerConfig {
    struct {
        bool enablePseudos;  // master switch for every form below
        bool pseudoBeqz;     // beq rs, $zero  -> beqz rs
        bool pseudoBnez;     // bne rs, $zero  -> bnez rs
        bool pseudoB;        // beq $zero, $zero -> b
        bool pseudoMove;     // or/addu/daddu rd, rs, $zero -> move rd, rs
        bool pseudoNot;      // nor rd, rs, $zero -> not rd, rs
        bool pseudoNegu;     // subu rd, $zero, rt -> negu rd, rt
        bool pseudoBal;      // bgezal $zero -> bal
    } pseudos;
    struct {
        // Decode div and divu as the two-operand alternative ids.
        bool sn64DivFix;
    } toolchainTweaks;
    struct {
        int opcodeLJust;  // width the mnemonic is padded to before the operands
    } misc;
};

extern RabbitizerConfig RabbitizerConfig_Cfg;
