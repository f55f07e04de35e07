// Word to id: table lookups by opcode and sub-opcode, then the reserved-field
// check of the id's format, then the configured pseudo and alternative forms.
#include "descriptors.h"
#include "rabbitizer/InstructionCpu.hpp"
#include "rabbitizer/RabbitizerConfig.h"

namespace rabbitizer {

namespace {

using Id = InstrId::UniqueId;

// Maps a raw 32-bit word to an id and that id's flags through constexpr tables. The constructor
// drives the steps: lookup finds the id the bits select, the mask of that id's format can still
// turn it down, and applyConfiguredForms may swap it for a pseudo or alternative id. A table slot
// that is not filled holds the id of value 0, so cpu_invalid has to stay the first entry of
// instr_ids.inc. The only mutable state is RabbitizerConfig_Cfg, so the same word can decode
// differently after a switch changes.
template <std::size_t N> using Table = std::array<Id, N>;

// Indexed by the opcode in bits 26-31. Slots 0x00, 0x01 and 0x10-0x12 stay empty because lookup
// sends those opcodes to other tables. Gaps such as 0x13 and 0x33 belong to later MIPS levels, not
// to the VR4300.
constexpr Table<64> kNormal = [] {
    Table<64> t{};
    t[0x02] = Id::cpu_j, t[0x03] = Id::cpu_jal, t[0x04] = Id::cpu_beq, t[0x05] = Id::cpu_bne;
    t[0x06] = Id::cpu_blez, t[0x07] = Id::cpu_bgtz, t[0x08] = Id::cpu_addi, t[0x09] = Id::cpu_addiu;
    t[0x0A] = Id::cpu_slti, t[0x0B] = Id::cpu_sltiu, t[0x0C] = Id::cpu_andi, t[0x0D] = Id::cpu_ori;
    t[0x0E] = Id::cpu_xori, t[0x0F] = Id::cpu_lui;
    t[0x14] = Id::cpu_beql, t[0x15] = Id::cpu_bnel, t[0x16] = Id::cpu_blezl, t[0x17] = Id::cpu_bgtzl;
    t[0x18] = Id::cpu_daddi, t[0x19] = Id::cpu_daddiu, t[0x1A] = Id::cpu_ldl, t[0x1B] = Id::cpu_ldr;
    t[0x20] = Id::cpu_lb, t[0x21] = Id::cpu_lh, t[0x22] = Id::cpu_lwl, t[0x23] = Id::cpu_lw;
    t[0x24] = Id::cpu_lbu, t[0x25] = Id::cpu_lhu, t[0x26] = Id::cpu_lwr, t[0x27] = Id::cpu_lwu;
    t[0x28] = Id::cpu_sb, t[0x29] = Id::cpu_sh, t[0x2A] = Id::cpu_swl, t[0x2B] = Id::cpu_sw;
    t[0x2C] = Id::cpu_sdl, t[0x2D] = Id::cpu_sdr, t[0x2E] = Id::cpu_swr, t[0x2F] = Id::cpu_cache;
    t[0x30] = Id::cpu_ll, t[0x31] = Id::cpu_lwc1, t[0x32] = Id::cpu_lwc2, t[0x34] = Id::cpu_lld;
    t[0x35] = Id::cpu_ldc1, t[0x36] = Id::cpu_ldc2, t[0x37] = Id::cpu_ld, t[0x38] = Id::cpu_sc;
    t[0x39] = Id::cpu_swc1, t[0x3A] = Id::cpu_swc2, t[0x3C] = Id::cpu_scd, t[0x3D] = Id::cpu_sdc1;
    t[0x3E] = Id::cpu_sdc2, t[0x3F] = Id::cpu_sd;
    return t;
}();

// Opcode 0, indexed by the function field. The shift amount field holds at most 31, hence the
// separate dsll32, dsrl32 and dsra32 ids, which add 32 to it. Slots 0x0A and 0x0B stay empty: the
// conditional moves there are MIPS IV.
constexpr Table<64> kSpecial = [] {
    Table<64> t{};
    t[0x00] = Id::cpu_sll, t[0x02] = Id::cpu_srl, t[0x03] = Id::cpu_sra, t[0x04] = Id::cpu_sllv;
    t[0x06] = Id::cpu_srlv, t[0x07] = Id::cpu_srav, t[0x08] = Id::cpu_jr, t[0x09] = Id::cpu_jalr;
    t[0x0C] = Id::cpu_syscall, t[0x0D] = Id::cpu_break, t[0x0F] = Id::cpu_sync;
    t[0x10] = Id::cpu_mfhi, t[0x11] = Id::cpu_mthi, t[0x12] = Id::cpu_mflo, t[0x13] = Id::cpu_mtlo;
    t[0x14] = Id::cpu_dsllv, t[0x16] = Id::cpu_dsrlv, t[0x17] = Id::cpu_dsrav;
    t[0x18] = Id::cpu_mult, t[0x19] = Id::cpu_multu, t[0x1A] = Id::cpu_div, t[0x1B] = Id::cpu_divu;
    t[0x1C] = Id::cpu_dmult, t[0x1D] = Id::cpu_dmultu, t[0x1E] = Id::cpu_ddiv, t[0x1F] = Id::cpu_ddivu;
    t[0x20] = Id::cpu_add, t[0x21] = Id::cpu_addu, t[0x22] = Id::cpu_sub, t[0x23] = Id::cpu_subu;
    t[0x24] = Id::cpu_and, t[0x25] = Id::cpu_or, t[0x26] = Id::cpu_xor, t[0x27] = Id::cpu_nor;
    t[0x2A] = Id::cpu_slt, t[0x2B] = Id::cpu_sltu, t[0x2C] = Id::cpu_dadd, t[0x2D] = Id::cpu_daddu;
    t[0x2E] = Id::cpu_dsub, t[0x2F] = Id::cpu_dsubu;
    t[0x30] = Id::cpu_tge, t[0x31] = Id::cpu_tgeu, t[0x32] = Id::cpu_tlt, t[0x33] = Id::cpu_tltu;
    t[0x34] = Id::cpu_teq, t[0x36] = Id::cpu_tne;
    t[0x38] = Id::cpu_dsll, t[0x3A] = Id::cpu_dsrl, t[0x3B] = Id::cpu_dsra;
    t[0x3C] = Id::cpu_dsll32, t[0x3E] = Id::cpu_dsrl32, t[0x3F] = Id::cpu_dsra32;
    return t;
}();

// Opcode 1, where the rt field is a sub-opcode and not a register. Among the branches bit 4 adds
// the link and bit 1 the likely form: 0x01 is bgez, 0x11 bgezal, 0x13 bgezall.
constexpr Table<32> kRegimm = [] {
    Table<32> t{};
    t[0x00] = Id::cpu_bltz, t[0x01] = Id::cpu_bgez, t[0x02] = Id::cpu_bltzl, t[0x03] = Id::cpu_bgezl;
    t[0x08] = Id::cpu_tgei, t[0x09] = Id::cpu_tgeiu, t[0x0A] = Id::cpu_tlti, t[0x0B] = Id::cpu_tltiu;
    t[0x0C] = Id::cpu_teqi, t[0x0E] = Id::cpu_tnei;
    t[0x10] = Id::cpu_bltzal, t[0x11] = Id::cpu_bgezal, t[0x12] = Id::cpu_bltzall, t[0x13] = Id::cpu_bgezall;
    return t;
}();

// Coprocessor rs field: moves, and 8 for the condition branches.
constexpr Table<32> kCop0 = [] {
    Table<32> t{};
    // Slots 0x02 and 0x06 stay empty: coprocessor 0 has no control register moves, unlike the two
    // tables below.
    t[0x00] = Id::cpu_mfc0, t[0x01] = Id::cpu_dmfc0, t[0x04] = Id::cpu_mtc0, t[0x05] = Id::cpu_dmtc0;
    return t;
}();
// The rs values 0x08, 0x10, 0x11, 0x14 and 0x15 never reach this table, as lookup handles them
// first. Other unset values, such as 0x12, end as the zero id.
constexpr Table<32> kCop1 = [] {
    Table<32> t{};
    t[0x00] = Id::cpu_mfc1, t[0x01] = Id::cpu_dmfc1, t[0x02] = Id::cpu_cfc1;
    t[0x04] = Id::cpu_mtc1, t[0x05] = Id::cpu_dmtc1, t[0x06] = Id::cpu_ctc1;
    return t;
}();
constexpr Table<32> kCop2 = [] {
    Table<32> t{};
    t[0x00] = Id::cpu_mfc2, t[0x01] = Id::cpu_dmfc2, t[0x02] = Id::cpu_cfc2;
    t[0x04] = Id::cpu_mtc2, t[0x05] = Id::cpu_dmtc2, t[0x06] = Id::cpu_ctc2;
    return t;
}();
// Indexed by the low two bits of rt: bit 0 picks true over false, bit 1 the likely form. The order
// of the four entries is therefore fixed.
constexpr Table<4> kBc0 = {Id::cpu_bc0f, Id::cpu_bc0t, Id::cpu_bc0fl, Id::cpu_bc0tl};
constexpr Table<4> kBc1 = {Id::cpu_bc1f, Id::cpu_bc1t, Id::cpu_bc1fl, Id::cpu_bc1tl};
constexpr Table<4> kBc2 = {Id::cpu_bc2f, Id::cpu_bc2t, Id::cpu_bc2fl, Id::cpu_bc2tl};

constexpr Table<64> kCop0Function = [] {
    Table<64> t{};
    t[0x01] = Id::cpu_tlbr, t[0x02] = Id::cpu_tlbwi, t[0x06] = Id::cpu_tlbwr, t[0x08] = Id::cpu_tlbp;
    t[0x18] = Id::cpu_eret;
    return t;
}();

// Single precision operations by function field. 0x08-0x0B round to a 64-bit integer and 0x0C-0x0F
// to a 32-bit one; in 0x30-0x3F the low four bits are the compare condition. Slot 0x20 is empty
// since a conversion from single to single does not exist.
constexpr Table<64> kCop1S = [] {
    Table<64> t{};
    t[0x00] = Id::cpu_add_s, t[0x01] = Id::cpu_sub_s, t[0x02] = Id::cpu_mul_s, t[0x03] = Id::cpu_div_s;
    t[0x04] = Id::cpu_sqrt_s, t[0x05] = Id::cpu_abs_s, t[0x06] = Id::cpu_mov_s, t[0x07] = Id::cpu_neg_s;
    t[0x08] = Id::cpu_round_l_s, t[0x09] = Id::cpu_trunc_l_s, t[0x0A] = Id::cpu_ceil_l_s, t[0x0B] = Id::cpu_floor_l_s;
    t[0x0C] = Id::cpu_round_w_s, t[0x0D] = Id::cpu_trunc_w_s, t[0x0E] = Id::cpu_ceil_w_s, t[0x0F] = Id::cpu_floor_w_s;
    t[0x21] = Id::cpu_cvt_d_s, t[0x24] = Id::cpu_cvt_w_s, t[0x25] = Id::cpu_cvt_l_s;
    t[0x30] = Id::cpu_c_f_s, t[0x31] = Id::cpu_c_un_s, t[0x32] = Id::cpu_c_eq_s, t[0x33] = Id::cpu_c_ueq_s;
    t[0x34] = Id::cpu_c_olt_s, t[0x35] = Id::cpu_c_ult_s, t[0x36] = Id::cpu_c_ole_s, t[0x37] = Id::cpu_c_ule_s;
    t[0x38] = Id::cpu_c_sf_s, t[0x39] = Id::cpu_c_ngle_s, t[0x3A] = Id::cpu_c_seq_s, t[0x3B] = Id::cpu_c_ngl_s;
    t[0x3C] = Id::cpu_c_lt_s, t[0x3D] = Id::cpu_c_nge_s, t[0x3E] = Id::cpu_c_le_s, t[0x3F] = Id::cpu_c_ngt_s;
    return t;
}();

constexpr Table<64> kCop1D = [] {
    Table<64> t{};
    t[0x00] = Id::cpu_add_d, t[0x01] = Id::cpu_sub_d, t[0x02] = Id::cpu_mul_d, t[0x03] = Id::cpu_div_d;
    t[0x04] = Id::cpu_sqrt_d, t[0x05] = Id::cpu_abs_d, t[0x06] = Id::cpu_mov_d, t[0x07] = Id::cpu_neg_d;
    t[0x08] = Id::cpu_round_l_d, t[0x09] = Id::cpu_trunc_l_d, t[0x0A] = Id::cpu_ceil_l_d, t[0x0B] = Id::cpu_floor_l_d;
    t[0x0C] = Id::cpu_round_w_d, t[0x0D] = Id::cpu_trunc_w_d, t[0x0E] = Id::cpu_ceil_w_d, t[0x0F] = Id::cpu_floor_w_d;
    t[0x20] = Id::cpu_cvt_s_d, t[0x24] = Id::cpu_cvt_w_d, t[0x25] = Id::cpu_cvt_l_d;
    // Slots 0x38 and 0x3A use the spellings df and deq where the single precision table has sf and
    // seq, so these ids cannot be derived by swapping the suffix.
    t[0x30] = Id::cpu_c_f_d, t[0x31] = Id::cpu_c_un_d, t[0x32] = Id::cpu_c_eq_d, t[0x33] = Id::cpu_c_ueq_d;
    t[0x34] = Id::cpu_c_olt_d, t[0x35] = Id::cpu_c_ult_d, t[0x36] = Id::cpu_c_ole_d, t[0x37] = Id::cpu_c_ule_d;
    t[0x38] = Id::cpu_c_df_d, t[0x39] = Id::cpu_c_ngle_d, t[0x3A] = Id::cpu_c_deq_d, t[0x3B] = Id::cpu_c_ngl_d;
    t[0x3C] = Id::cpu_c_lt_d, t[0x3D] = Id::cpu_c_nge_d, t[0x3E] = Id::cpu_c_le_d, t[0x3F] = Id::cpu_c_ngt_d;
    return t;
}();

// Integer sources, 32-bit here and 64-bit in the next table, can only be converted to a float
// format; arithmetic on them has no encoding.
constexpr Table<64> kCop1W = [] {
    Table<64> t{};
    t[0x20] = Id::cpu_cvt_s_w, t[0x21] = Id::cpu_cvt_d_w;
    return t;
}();
constexpr Table<64> kCop1L = [] {
    Table<64> t{};
    t[0x20] = Id::cpu_cvt_s_l, t[0x21] = Id::cpu_cvt_d_l;
    return t;
}();

// Picks the table and slot but checks no reserved bits. Each index is masked to the size of its
// table, so no word can read outside one. For example 0x46020000 has opcode 0x11, rs 0x10 and
// function 0, which gives cpu_add_s.
Id lookup(std::uint32_t w) {
    const std::uint32_t rs = (w >> 21) & 0x1F, rt = (w >> 16) & 0x1F, funct = w & 0x3F;
    switch (w >> 26) {
    case 0x00: return kSpecial[funct];
    case 0x01: return kRegimm[rt];
    case 0x10:
        // Only rs 0x10 selects the function table; 0x11 to 0x1F fall through to empty slots of
        // kCop0.
        if (rs == 0x10) return kCop0Function[funct];
        // Dropping the upper three bits of rt is harmless only because the CopBranch mask
        // 0x001C0000 covers exactly those bits.
        if (rs == 0x08) return kBc0[rt & 3];
        return kCop0[rs];
    case 0x11:
        switch (rs) {
        case 0x08: return kBc1[rt & 3];
        case 0x10: return kCop1S[funct];
        case 0x11: return kCop1D[funct];
        case 0x14: return kCop1W[funct];
        case 0x15: return kCop1L[funct];
        default: return kCop1[rs];
        }
    case 0x12: return rs == 0x08 ? kBc2[rt & 3] : kCop2[rs];
    default: return kNormal[w >> 26];
    }
}

// Expects an id whose word has already passed the mask check. Only the listed operand position is
// tested, so beq $zero, $a0 stays cpu_beq although it compares the same values as beqz $a0.
Id applyConfiguredForms(Id id, std::uint32_t w) {
    const auto& cfg = RabbitizerConfig_Cfg;
    // Tested ahead of enablePseudos, so the divide ids change even with the pseudo forms switched
    // off.
    if (cfg.toolchainTweaks.sn64DivFix) {
        if (id == Id::cpu_div) return Id::cpu_sn64_div;
        if (id == Id::cpu_divu) return Id::cpu_sn64_divu;
    }
    if (!cfg.pseudos.enablePseudos) return id;
    const std::uint32_t rs = (w >> 21) & 0x1F, rt = (w >> 16) & 0x1F;
    switch (id) {
    case Id::cpu_beq:
        if (rt == 0) {
            // The b test has to come first, since a word with both registers zero also meets the
            // beqz condition. 0x10000003 becomes cpu_b and 0x10800003, with rs 4, cpu_beqz; with
            // pseudoB off the first becomes cpu_beqz too.
            if (rs == 0 && cfg.pseudos.pseudoB) return Id::cpu_b;
            if (cfg.pseudos.pseudoBeqz) return Id::cpu_beqz;
        }
        break;
    case Id::cpu_bne:
        if (rt == 0 && cfg.pseudos.pseudoBnez) return Id::cpu_bnez;
        break;
    case Id::cpu_or:
    case Id::cpu_addu:
    case Id::cpu_daddu:
        // Adding or or-ing $zero leaves rs unchanged: 0x00801025 is or $v0, $a0, $zero and becomes
        // move $v0, $a0.
        if (rt == 0 && cfg.pseudos.pseudoMove) return Id::cpu_move;
        break;
    case Id::cpu_nor:
        if (rt == 0 && cfg.pseudos.pseudoNot) return Id::cpu_not;
        break;
    case Id::cpu_subu:
        if (rs == 0 && cfg.pseudos.pseudoNegu) return Id::cpu_negu;
        break;
    case Id::cpu_bgezal:
        // Zero is always >= 0, so the branch is unconditional.
        if (rs == 0 && cfg.pseudos.pseudoBal) return Id::cpu_bal;
        break;
    default: break;
    }
    return id;
}

} // namespace

InstructionCpu::InstructionCpu(std::uint32_t word, std::uint32_t vram) : InstructionBase(word, vram) {
    Id id;
    // The zero word is also a well-formed sll of $zero, and lookup would return cpu_sll for it, so
    // nop has to be caught first.
    if (word == 0) {
        id = Id::cpu_nop;
    } else {
        id = lookup(word);
        const auto& info = detail::kFormats[std::size_t(detail::descriptor(id).format)];
        // The mask must be that of the id from lookup. The pseudo formats Branch, RdRs and RdRt
        // have a zero mask, so a check after the swap would let reserved bits through.
        id = (word & info.zeroMask) ? Id::cpu_invalid : applyConfiguredForms(id, word);
    }
    uniqueId = id;
    // Flags follow the final id, so a pseudo or alternative entry needs its full set of flags in
    // instr_ids.inc; nothing is inherited from the id it replaces.
    flags = detail::descriptor(id).flags;
}

} // namespace rabbitizer
