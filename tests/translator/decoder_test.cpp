// Known answers for the decoder: fields, classification, targets, invalid
// words, the configuration switches and the text with an immediate override.
// Encodings come from the cross assembler, not from the decoder's tables.
#include "disasm_compare.h"
#include "mips_tools.h"
#include "rabbitizer.hpp"

#include <gtest/gtest.h>

#include <optional>

using rabbitizer::InstructionCpu;
using Id = rabbitizer::InstrId::UniqueId;
using namespace translator_test;

namespace {

// Checks the decoder against fixed expectations: extracted fields, control-flow classes and
// targets, register writes, rejected words, the effect of configuration switches and the printed
// text. Most tests assemble a whole list of lines in one go, so that references such as 1f and 2f
// resolve between entries, and then pair word i with case i. Decoding follows the global
// RabbitizerConfig_Cfg, so a test sets its switches before it constructs an instruction. Tests
// that change them use the fixture, which copies the configuration when it is constructed and puts
// it back in TearDown; the others run with the configuration as they find it.
class DecoderConfigTest : public ::testing::Test {
protected:
    void TearDown() override { RabbitizerConfig_Cfg = saved_; }
    RabbitizerConfig saved_ = RabbitizerConfig_Cfg;
};

// One line with the values its fields must have. -1 means that a field is not checked, which works
// because register numbers and codes are never negative. The immediate is an optional instead,
// since -1 is a real value there, as in the sltiu case.
struct FieldCase {
    std::string line;
    Id id;
    int rs = -1, rt = -1, rd = -1, sa = -1, fs = -1, ft = -1, fd = -1, cop0d = -1, cop1cs = -1, op = -1;
    std::optional<std::int32_t> imm{};
    int code = -1, code_upper = -1, code_lower = -1;
};

TEST(DecoderFields, FieldsMatchWhatTheAssemblerEncoded) {
    std::vector<FieldCase> cases = {
        {.line = "addiu $a0, $sp, -24", .id = Id::cpu_addiu, .rs = 29, .rt = 4, .imm = -24},
        {.line = "ori $t0, $t1, 0x8001", .id = Id::cpu_ori, .rs = 9, .rt = 8, .imm = 0x8001},
        {.line = "andi $v0, $v0, 0xFFFF", .id = Id::cpu_andi, .rs = 2, .rt = 2, .imm = 0xFFFF},
        {.line = "lui $at, 0x8000", .id = Id::cpu_lui, .rs = 0, .rt = 1, .imm = 0x8000},
        {.line = "sltiu $at, $a1, -1", .id = Id::cpu_sltiu, .rs = 5, .rt = 1, .imm = -1},
        {.line = "tgeiu $a1, -2", .id = Id::cpu_tgeiu, .rs = 5, .imm = -2},
        {.line = "sll $t0, $t1, 7", .id = Id::cpu_sll, .rt = 9, .rd = 8, .sa = 7},
        {.line = "dsra32 $t8, $t9, 16", .id = Id::cpu_dsra32, .rt = 25, .rd = 24, .sa = 16},
        {.line = "srav $k0, $k1, $gp", .id = Id::cpu_srav, .rs = 28, .rt = 27, .rd = 26},
        {.line = "subu $v0, $a0, $a1", .id = Id::cpu_subu, .rs = 4, .rt = 5, .rd = 2},
        {.line = "lw $ra, 20($sp)", .id = Id::cpu_lw, .rs = 29, .rt = 31, .imm = 20},
        {.line = "sw $t0, -32768($gp)", .id = Id::cpu_sw, .rs = 28, .rt = 8, .imm = -32768},
        {.line = "lbu $t1, 32767($a0)", .id = Id::cpu_lbu, .rs = 4, .rt = 9, .imm = 32767},
        {.line = "add.s $f0, $f12, $f14", .id = Id::cpu_add_s, .fs = 12, .ft = 14, .fd = 0},
        {.line = "mul.d $f30, $f28, $f26", .id = Id::cpu_mul_d, .fs = 28, .ft = 26, .fd = 30},
        {.line = "cvt.s.w $f1, $f3", .id = Id::cpu_cvt_s_w, .fs = 3, .fd = 1},
        {.line = "c.lt.d $f2, $f4", .id = Id::cpu_c_lt_d, .fs = 2, .ft = 4},
        {.line = "mfc1 $a0, $f13", .id = Id::cpu_mfc1, .rt = 4, .fs = 13},
        {.line = "dmtc1 $a2, $f14", .id = Id::cpu_dmtc1, .rt = 6, .fs = 14},
        {.line = "ctc1 $t0, $31", .id = Id::cpu_ctc1, .rt = 8, .cop1cs = 31},
        {.line = "mfc0 $k0, $14", .id = Id::cpu_mfc0, .rt = 26, .cop0d = 14},
        {.line = "lwc1 $f7, 4($a0)", .id = Id::cpu_lwc1, .rs = 4, .ft = 7, .imm = 4},
        {.line = "sdc1 $f30, -8($sp)", .id = Id::cpu_sdc1, .rs = 29, .ft = 30, .imm = -8},
        {.line = "cache 0x19, 8($t0)", .id = Id::cpu_cache, .rs = 8, .op = 0x19, .imm = 8},
        {.line = "break 7, 3", .id = Id::cpu_break, .code_upper = 7, .code_lower = 3},
        {.line = "syscall 0x12345", .id = Id::cpu_syscall, .code = 0x12345},
        {.line = "teq $a0, $a1, 9", .id = Id::cpu_teq, .rs = 4, .rt = 5, .code_lower = 9},
        {.line = "jalr $a0, $t9", .id = Id::cpu_jalr, .rs = 25, .rd = 4},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) lines.push_back(c.line);
    const auto words = assemble_lines(lines);
    // The loop pairs words with cases by index, so a line that expanded to two words has to stop
    // the test here.
    ASSERT_EQ(words.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FieldCase& c = cases[i];
        SCOPED_TRACE(c.line);
        // No case in this list is a branch or jump, so one address serves for all of them; it is
        // only read back through getVram.
        InstructionCpu in(words[i], 0x80000400);
        EXPECT_EQ(in.getUniqueId(), c.id) << in.getOpcodeName();
        EXPECT_EQ(in.getRaw(), words[i]);
        EXPECT_EQ(in.getVram(), 0x80000400u);
        // A negative expectation skips the field, while 0 is a real one: lui demands rs 0 and
        // add.s demands fd 0. The name is passed along because a failure would otherwise not say
        // which field differed.
        auto check = [](const char* field, int expected, int actual) {
            if (expected >= 0) {
                EXPECT_EQ(actual, expected) << field;
            }
        };
        check("rs", c.rs, int(in.GetO32_rs()));
        check("rt", c.rt, int(in.GetO32_rt()));
        check("rd", c.rd, int(in.GetO32_rd()));
        check("sa", c.sa, in.Get_sa());
        check("fs", c.fs, int(in.GetO32_fs()));
        check("ft", c.ft, int(in.GetO32_ft()));
        check("fd", c.fd, int(in.GetO32_fd()));
        check("cop0d", c.cop0d, int(in.Get_cop0d()));
        check("cop1cs", c.cop1cs, int(in.Get_cop1cs()));
        check("op", c.op, in.Get_op());
        check("code", c.code, int(in.Get_code()));
        check("code_upper", c.code_upper, int(in.Get_code_upper()));
        check("code_lower", c.code_lower, int(in.Get_code_lower()));
        if (c.imm) {
            // The processed value is sign- or zero-extended according to the instruction, while
            // Get_immediate gives the raw 16 bits. For addiu with -24 these are -24 and 0xFFE8;
            // for ori with 0x8001 both are 32769.
            EXPECT_EQ(in.getProcessedImmediate(), *c.imm);
            EXPECT_EQ(in.Get_immediate(), std::uint16_t(*c.imm));
        }
    }
}

struct FlowCase {
    std::string line;
    bool branch, likely, jump, link;
    std::uint32_t target;  // 0: none
};

TEST(DecoderFields, BranchAndJumpClassificationAndTargets) {
    // Laid out from 0x80000000 so the j/jal index fields of the object file
    // hold the label offsets.
    const std::vector<FlowCase> cases = {
        {"1: beq $a0, $a1, 2f", true, false, false, false, 0x80000030},
        {"bnel $t0, $zero, 1b", true, true, false, false, 0x80000000},
        {"j 2f", false, false, true, false, 0x80000030},
        {"jal 1b", false, false, true, true, 0x80000000},
        {"jr $ra", false, false, true, false, 0},
        {"jalr $t9", false, false, true, true, 0},
        {"bc1t 2f", true, false, false, false, 0x80000030},
        {"bc1fl 1b", true, true, false, false, 0x80000000},
        {"bgezal $a0, 1b", true, false, false, true, 0x80000000},
        {"bltzall $a1, 2f", true, true, false, true, 0x80000030},
        {"blez $v0, 2f", true, false, false, false, 0x80000030},
        {"addiu $a0, $a0, 1", false, false, false, false, 0},
        {"2: nop", false, false, false, false, 0},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) lines.push_back(c.line);
    const auto words = assemble_lines(lines);
    ASSERT_EQ(words.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FlowCase& c = cases[i];
        SCOPED_TRACE(c.line);
        // Has to repeat the layout the assembler used, or the targets would not match. Label 2 is
        // on the entry with index 12, so it lies at 0x80000000 + 48 = 0x80000030.
        const std::uint32_t vram = 0x80000000 + 4 * std::uint32_t(i);
        InstructionCpu in(words[i], vram);
        EXPECT_EQ(in.isBranch(), c.branch);
        EXPECT_EQ(in.isBranchLikely(), c.likely);
        EXPECT_EQ(in.isJump(), c.jump);
        EXPECT_EQ(in.doesLink(), c.link);
        EXPECT_EQ(in.hasDelaySlot(), c.branch || c.jump);
        // For jr and jalr the destination is in a register and cannot be known from the word, so 0
        // is expected, as it is for instructions that do not jump.
        EXPECT_EQ(in.getBranchVramGeneric(), c.target);
        if (c.target != 0) {
            // The offset counts from the instruction itself, not from its delay slot: bnel at
            // 0x80000004 going back to label 1 gives -4.
            EXPECT_EQ(in.getBranchOffsetGeneric(), std::int32_t(c.target - vram));
        }
    }
    // Entry 4 is jr $ra. Its address does not matter here, since the answer depends only on the
    // register.
    EXPECT_TRUE(InstructionCpu(words[4], 0).isJrRa());
    EXPECT_FALSE(InstructionCpu(words[4], 0).isJrNotRa());
}

TEST(DecoderFields, JumpTargetsStayInTheRegionOfTheDelaySlot) {
    // j at the last word of a 256 MiB region jumps within the next region.
    InstructionCpu last(0x08000004, 0x8FFFFFFC);
    // The upper four bits come from the delay slot at 0x8FFFFFFC + 4 = 0x90000000, not from the
    // jump. The index 4 is shifted left by two and adds 0x10.
    EXPECT_EQ(last.getInstrIndexAsVram(), 0x90000010u);
    // The usual case: index 0x100 gives 0x400, joined with the upper bits of 0x80001238.
    InstructionCpu normal(0x0C000100, 0x80001234);
    EXPECT_EQ(normal.getBranchVramGeneric(), 0x80000400u);
}

TEST(DecoderFields, ModifiesRtAndRdAsTheInstructionWrites) {
    struct Case {
        std::string line;
        bool rt, rd;
    };
    // Some rows are less obvious. sc writes rt because it leaves its success flag there. lwc1 and
    // ldc1 load a floating-point register, which does not count as rt. jalr with one operand still
    // writes rd, which is $ra by default. mult writes neither, as its result goes to HI and LO.
    const std::vector<Case> cases = {
        {"lw $t0, 0($a0)", true, false},      {"sw $t0, 0($a0)", false, false},
        {"lwc1 $f4, 0($a0)", false, false},   {"ldc1 $f4, 0($a0)", false, false},
        {"addiu $a0, $a0, 1", true, false},   {"lui $at, 1", true, false},
        {"addu $v0, $a0, $a1", false, true},  {"sll $t0, $t1, 2", false, true},
        {"mflo $t0", false, true},            {"mtlo $t0", false, false},
        {"jalr $t9", false, true},            {"jr $t9", false, false},
        {"mfc1 $a0, $f12", true, false},      {"mtc1 $a0, $f12", false, false},
        {"cfc1 $a0, $31", true, false},       {"ctc1 $a0, $31", false, false},
        {"mfc0 $a0, $12", true, false},       {"mtc0 $a0, $12", false, false},
        {"sc $t0, 0($a0)", true, false},      {"ll $t0, 0($a0)", true, false},
        {"beq $a0, $a1, 1f", false, false},   {"1: mult $a0, $a1", false, false},
        {"teq $a0, $a1", false, false},       {"add.s $f0, $f2, $f4", false, false},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) lines.push_back(c.line);
    const auto words = assemble_lines(lines);
    ASSERT_EQ(words.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        InstructionCpu in(words[i], 0x80000000);
        EXPECT_EQ(in.modifiesRt(), cases[i].rt);
        EXPECT_EQ(in.modifiesRd(), cases[i].rd);
    }
}

TEST(DecoderInvalid, WordsOutsideTheSetDecodeAsInvalid) {
    // Many of these words have a known opcode and function and fail only because a reserved field
    // is set: 0x00851000 has the function of sll, but rs is 4. A lookup of the opcode tables alone
    // would accept them.
    const std::vector<std::pair<std::uint32_t, const char*>> words = {
        {0x4C000000, "coprocessor 3"},
        {0xCC850004, "opcode 0x33"},
        {0x7000003F, "opcode 0x1C"},
        {0x00000001, "SPECIAL function 1"},
        {0x00000005, "SPECIAL function 5"},
        {0x0000004F, "sync with a type"},
        {0x00851000, "sll with rs set"},
        {0x3C248000, "lui with rs set"},
        {0x03E0F808, "jr with rd set"},
        {0x00A40018 | (1 << 6), "mult with sa set"},
        {0x44042801, "mfc1 with low bits"},
        {0x45040000, "bc1f with condition code 1"},
        {0x46220078, "c.f.d with condition code 2"},
        {0x46010004, "sqrt.s with ft set"},
        {0x46200029, "double function 0x29"},
        {0x46A00024, "cvt.w.l"},
        {0x46000020, "cvt.s.s"},
        {0x46600000, "cop1 format 0x13"},
        {0x42100018, "eret with a set bit"},
        {0x42000020, "wait, not on this CPU"},
        {0x04040000, "REGIMM rt 4"},
        {0x4A000000, "coprocessor 2 operation"},
    };
    TempDir dir;
    std::vector<std::uint32_t> raw;
    for (const auto& [w, why] : words) raw.push_back(w);
    auto dump = objdump_words(dir.path(), raw, true);
    ASSERT_GE(dump.size(), words.size());
    // The dump may end in padding, so it is cut to the words under test; the check before it makes
    // sure that the resize can only shorten it.
    dump.resize(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto [w, why] = words[i];
        SCOPED_TRACE(why);
        InstructionCpu in(w, 0x80000000);
        EXPECT_FALSE(in.isValid());
        EXPECT_EQ(in.getUniqueId(), Id::cpu_invalid);
        EXPECT_EQ(in.getOpcodeName(), "INVALID");
        // An invalid word must not look like a branch, a jump or a register write, or code that
        // asks only these questions would act on data.
        EXPECT_FALSE(in.isBranch() || in.isJump() || in.modifiesRt() || in.modifiesRd());
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", w);
        // The mnemonic column is 12 wide here, so the seven letters of INVALID are followed by
        // five blanks and then the whole word in eight hex digits.
        EXPECT_EQ(in.disassemble(), std::string("INVALID     ") + hex);
        // objdump rejects them too, except wait: a MIPS III name the VR4300 lacks.
        if (w != 0x42000020) {
            EXPECT_TRUE(objdump_says_invalid(dump[i].text)) << dump[i].text;
        }
    }
    // Ids at or beyond the end marker give the name INVALID too, so a number outside the table can
    // be passed without a check beforehand.
    EXPECT_EQ(rabbitizer::InstrId::getOpcodeName(Id::ALL_MAX), "INVALID");
    EXPECT_EQ(rabbitizer::InstrId::getOpcodeName(Id(0xFFFF)), "INVALID");
}

TEST_F(DecoderConfigTest, EachPseudoSwitchControlsOnlyItsForm) {
    using P = decltype(RabbitizerConfig::pseudos);
    // pseudo is the id with all switches on, and base is the id once this form's own switch is
    // off. The pointer to member lets one loop flip any switch; nullptr marks nop, which has none.
    struct Switch {
        const char* line;
        Id pseudo, base;
        bool P::*member;
    };
    // The forms overlap: beq $zero, $zero also fits beqz, so with just pseudoB off it becomes beqz
    // and not beq.
    const std::vector<Switch> cases = {
        {"beq $a0, $zero, 1f", Id::cpu_beqz, Id::cpu_beq, &P::pseudoBeqz},
        {"bne $a0, $zero, 1f", Id::cpu_bnez, Id::cpu_bne, &P::pseudoBnez},
        {"beq $zero, $zero, 1f", Id::cpu_b, Id::cpu_beqz, &P::pseudoB},
        {"bgezal $zero, 1f", Id::cpu_bal, Id::cpu_bgezal, &P::pseudoBal},
        {"or $a0, $a1, $zero", Id::cpu_move, Id::cpu_or, &P::pseudoMove},
        {"addu $a0, $a1, $zero", Id::cpu_move, Id::cpu_addu, &P::pseudoMove},
        {"daddu $a0, $a1, $zero", Id::cpu_move, Id::cpu_daddu, &P::pseudoMove},
        {"nor $a0, $a1, $zero", Id::cpu_not, Id::cpu_nor, &P::pseudoNot},
        {"subu $a0, $zero, $a1", Id::cpu_negu, Id::cpu_subu, &P::pseudoNegu},
        {"1: nop", Id::cpu_nop, Id::cpu_nop, nullptr},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) lines.push_back(c.line);
    const auto words = assemble_lines(lines);
    ASSERT_EQ(words.size(), cases.size());
    // Words that only look similar keep their own ids.
    const auto others = assemble_lines({"or $a0, $zero, $a1", "subu $a0, $a1, $zero", "bgezal $a0, 1f",
                                        "beq $zero, $a0, 1f", "1: sub $a0, $zero, $a1"});
    const RabbitizerConfig all_on = RabbitizerConfig_Cfg;
    // Everything below compares with the state in which all forms are on, so this state is a
    // precondition and not a result of the test.
    ASSERT_TRUE(all_on.pseudos.enablePseudos);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        RabbitizerConfig_Cfg = all_on;
        EXPECT_EQ(InstructionCpu(words[i], 0).getUniqueId(), cases[i].pseudo);
        // nop keeps its own id but does not count as a pseudo form.
        EXPECT_EQ(InstructionCpu(words[i], 0).isPseudo(), cases[i].pseudo != Id::cpu_nop);
        if (cases[i].member) {
            RabbitizerConfig_Cfg.pseudos.*cases[i].member = false;
            EXPECT_EQ(InstructionCpu(words[i], 0).getUniqueId(), cases[i].base);
            // The other forms are unaffected by this switch.
            for (std::size_t j = 0; j < cases.size(); ++j) {
                // One switch can control several lines: pseudoMove turns off the or, addu and
                // daddu versions together, so cases with the same member are left out of the check
                // for side effects.
                if (cases[j].member == cases[i].member) continue;
                EXPECT_EQ(InstructionCpu(words[j], 0).getUniqueId(), cases[j].pseudo) << cases[j].line;
            }
        }
        RabbitizerConfig_Cfg = all_on;
        RabbitizerConfig_Cfg.pseudos.enablePseudos = false;
        // The master switch overrules the individual ones, which are all on again here. Entry 2
        // needs its own answer: its base is beqz, itself a pseudo form, and with all forms off the
        // word is beq.
        const Id expected_off = i == 2 ? Id::cpu_beq : cases[i].base;
        EXPECT_EQ(InstructionCpu(words[i], 0).getUniqueId(), expected_off);
    }
    RabbitizerConfig_Cfg = all_on;
    // In the or, subu and beq words $zero stands in the other operand, so the forms depend on its
    // position; bgezal needs $zero to become bal, and sub is not subu.
    const Id other_ids[] = {Id::cpu_or, Id::cpu_subu, Id::cpu_bgezal, Id::cpu_beq, Id::cpu_sub};
    for (std::size_t i = 0; i < others.size(); ++i) EXPECT_EQ(InstructionCpu(others[i], 0).getUniqueId(), other_ids[i]);
}

TEST_F(DecoderConfigTest, TranslatorConfigurationKeepsBAndNegu) {
    // The translator's set-up: beqz, bnez, move, not and bal off; b and negu on.
    auto& p = RabbitizerConfig_Cfg.pseudos;
    // pseudoB and pseudoNegu keep their values. The first word shows that b does not depend on
    // beqz: it is still chosen with pseudoBeqz off, while an ordinary beq against $zero stays beq.
    p.pseudoBeqz = p.pseudoBnez = p.pseudoMove = p.pseudoNot = p.pseudoBal = false;
    const auto words = assemble_lines({"beq $zero, $zero, 1f", "subu $v0, $zero, $a0", "beq $a0, $zero, 1f",
                                       "bgezal $zero, 1f", "or $a0, $a1, $zero", "1: nor $a0, $a1, $zero"});
    const Id expected[] = {Id::cpu_b, Id::cpu_negu, Id::cpu_beq, Id::cpu_bgezal, Id::cpu_or, Id::cpu_nor};
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(InstructionCpu(words[i], 0x80000000 + 4 * i).getUniqueId(), expected[i]) << i;
    // The branch is entry 0 and its label is on entry 5, so the target is 0x80000000 + 20 =
    // 0x80000014.
    InstructionCpu b(words[0], 0x80000000);
    EXPECT_TRUE(b.isBranch());
    EXPECT_TRUE(b.isUnconditionalBranch());
    EXPECT_EQ(b.getBranchVramGeneric(), 0x80000014u);
    EXPECT_EQ(b.disassemble(), "b           0x80000014");
    EXPECT_EQ(InstructionCpu(words[1], 0).disassemble(), "negu        $v0, $a0");
}

TEST_F(DecoderConfigTest, AlternativeDivideIdsOnlyWithTheToolchainTweak) {
    const auto words = assemble_lines({"div $zero, $a0, $a1", "divu $zero, $t0, $t1", "ddiv $zero, $a0, $a1"});
    EXPECT_EQ(InstructionCpu(words[0], 0).getUniqueId(), Id::cpu_div);
    EXPECT_EQ(InstructionCpu(words[0], 0).disassemble(), "div         $zero, $a0, $a1");
    RabbitizerConfig_Cfg.toolchainTweaks.sn64DivFix = true;
    // Constructed anew after the tweak is set, from the same words that gave the ordinary ids
    // before. ddiv comes along to show that the tweak covers only div and divu.
    InstructionCpu alt(words[0], 0), altu(words[1], 0), ddiv(words[2], 0);
    EXPECT_EQ(alt.getUniqueId(), Id::cpu_sn64_div);
    EXPECT_EQ(altu.getUniqueId(), Id::cpu_sn64_divu);
    EXPECT_EQ(ddiv.getUniqueId(), Id::cpu_ddiv);
    // Same mnemonic, different id.
    EXPECT_EQ(alt.getOpcodeName(), "div");
    EXPECT_EQ(altu.getOpcodeName(), "divu");
    // The alternative id prints two operands, without the leading $zero of the ordinary div, while
    // the register fields of the word still read as 4 and 5.
    EXPECT_EQ(alt.disassemble(), "div         $a0, $a1");
    EXPECT_EQ(int(alt.GetO32_rs()), 4);
    EXPECT_EQ(int(alt.GetO32_rt()), 5);
}

TEST(DecoderText, ImmediateOverrideReplacesOnlyTheImmediate) {
    const auto words = assemble_lines({"1: beq $a0, $a1, 1b", "lw $t0, 8($at)", "jal 1b", "addiu $a0, $a0, -4",
                                       "lui $at, 0x1234", "syscall", "jr $ra", "bc1t 1b", "sw $ra, 20($sp)"});
    struct Case {
        std::string plain, overridden;
    };
    // The override takes the place of an immediate or a target and leaves the rest, so the base
    // register stays in L_X($at). syscall and jr print neither, and their text must not change.
    const Case expected[] = {
        {"beq         $a0, $a1, 0x80000000", "beq         $a0, $a1, L_X"},
        {"lw          $t0, 0x8($at)", "lw          $t0, L_X($at)"},
        {"jal         0x80000000", "jal         L_X"},
        {"addiu       $a0, $a0, -0x4", "addiu       $a0, $a0, L_X"},
        {"lui         $at, 0x1234", "lui         $at, L_X"},
        {"syscall", "syscall"},
        {"jr          $ra", "jr          $ra"},
        {"bc1t        0x80000000", "bc1t        L_X"},
        {"sw          $ra, 0x14($sp)", "sw          $ra, L_X($sp)"},
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        InstructionCpu in(words[i], 0x80000000 + 4 * std::uint32_t(i));
        EXPECT_EQ(in.disassemble(0), expected[i].plain);
        EXPECT_EQ(in.disassemble(0, "L_X"), expected[i].overridden);
    }
    InstructionCpu lw(words[1], 0);
    // The first argument widens the mnemonic column: 4 makes it 16 characters instead of 12, and
    // the operands stay the same.
    EXPECT_EQ(lw.disassemble(4), "lw              $t0, 0x8($at)");
    EXPECT_EQ(lw.disassembleOperands(), "$t0, 0x8($at)");
    // The override is inserted as it stands, so a relocation expression can be used as well as a
    // plain label.
    EXPECT_EQ(lw.disassembleOperands("%lo(sym)"), "$t0, %lo(sym)($at)");
}

} // namespace
