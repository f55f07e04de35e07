// The operation tables: every row reachable from a real instruction word, no
// id in two tables, and the check requests a row turns into.
#include "N64Mavlen/operations.h"
#include "decoder_config.h"
#include "mips_tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

using namespace N64Mavlen;
using Id = rabbitizer::InstrId::UniqueId;

namespace {

std::string name(Id id) { return rabbitizer::InstrId::getOpcodeName(id); }

// Holds the decoder switches for the length of one test: gtest builds the fixture before the test
// body and destroys it afterwards, so the previous switches are back when the next test starts. A
// test that decodes words and looks up their ids has to use this fixture, since the pseudo forms
// decide which id a word gets.
class TranslatorDecoding : public ::testing::Test {
    translator_test::TranslatorDecoderConfig config_;
};

// A template because the four tables have different row types; only the id is kept. Since the
// result is a set, each table contributes an id at most once, which the duplicate test below
// relies on.
template <typename Table> std::set<Id> keys(const Table& table) {
    std::set<Id> ids;
    for (const auto& [id, row] : table) ids.insert(id);
    return ids;
}

TEST(OperationTables, RowCountsAndNoIdInTwoTables) {
    // The sizes are pinned, so adding or removing a row means changing the number here as well.
    EXPECT_EQ(unary_operations.size(), 35u);
    EXPECT_EQ(two_operand_operations.size(), 92u);
    EXPECT_EQ(branch_conditions.size(), 20u);
    EXPECT_EQ(store_operations.size(), 10u);
    // A multiset keeps repeated ids. As each set from keys holds an id once, a count of 2 can only
    // come from two tables sharing it.
    std::multiset<Id> all;
    for (const auto& ids : {keys(unary_operations), keys(two_operand_operations), keys(branch_conditions),
                            keys(store_operations)})
        all.insert(ids.begin(), ids.end());
    for (Id id : all) EXPECT_EQ(all.count(id), 1u) << name(id);
}

// Assembles the mnemonic corpus with the cross toolchain, decodes each word of its .text and
// collects the ids. The check runs one way: a row whose id never turns up fails, while a decoded
// word without a row is no failure here.
TEST_F(TranslatorDecoding, EveryRowIsReachedByARealInstructionWord) {
    std::ifstream in(MNEMONIC_CORPUS);
    std::stringstream source;
    source << in.rdbuf();
    translator_test::TempDir dir;
    std::set<Id> decoded;
    // The same address is given for each word because only the id is read from the decoded
    // instruction, not a branch or jump target.
    for (std::uint32_t w : translator_test::text_words(translator_test::assemble(dir.path(), "corpus", source.str())))
        decoded.insert(rabbitizer::InstructionCpu(w, 0x80000400).getUniqueId());
    auto expect_reached = [&decoded](const std::set<Id>& ids) {
        for (Id id : ids) EXPECT_TRUE(decoded.count(id)) << name(id) << " has a row but no word decodes to it";
    };
    expect_reached(keys(unary_operations));
    expect_reached(keys(two_operand_operations));
    expect_reached(keys(branch_conditions));
    expect_reached(keys(store_operations));
}

TEST(OperationTables, IdsWithoutRows) {
    // Left to the driver, or unhandled there: none of these may have a row.
    const Id without[] = {
        Id::cpu_trunc_l_s, Id::cpu_trunc_l_d, Id::cpu_round_l_s, Id::cpu_round_l_d, Id::cpu_ceil_l_s,
        Id::cpu_ceil_l_d, Id::cpu_floor_l_s, Id::cpu_floor_l_d, Id::cpu_tge, Id::cpu_teqi, Id::cpu_sync,
        Id::cpu_cache, Id::cpu_ll, Id::cpu_sc, Id::cpu_lwc2, Id::cpu_sn64_div, Id::cpu_sn64_divu, Id::cpu_div,
        Id::cpu_divu, Id::cpu_mult, Id::cpu_j, Id::cpu_jal, Id::cpu_jr, Id::cpu_jalr, Id::cpu_b, Id::cpu_nop,
        Id::cpu_syscall, Id::cpu_break, Id::cpu_mfc0, Id::cpu_mtc0, Id::cpu_cfc1, Id::cpu_ctc1, Id::cpu_invalid,
        Id::cpu_beqz, Id::cpu_bnez, Id::cpu_move, Id::cpu_not, Id::cpu_bal, Id::cpu_eret,
    };
    // The id has to be absent from all four tables; a hit in any one of them fails and prints the
    // opcode name.
    for (Id id : without) {
        EXPECT_FALSE(unary_operations.count(id) || two_operand_operations.count(id) || branch_conditions.count(id) ||
                     store_operations.count(id))
            << name(id);
    }
}

// Walks the unary, two-operand and branch tables and fails on a row that uses one of the listed
// kinds, printing the row's opcode name. A row that starts to need such a kind must take it off
// the list here.
TEST(OperationTables, KindsNoRowUses) {
    const std::set<UnaryOpKind> unused_unary = {UnaryOpKind::ToS32,   UnaryOpKind::TruncLS, UnaryOpKind::TruncLD,
                                                UnaryOpKind::RoundLS, UnaryOpKind::RoundLD, UnaryOpKind::CeilLS,
                                                UnaryOpKind::CeilLD,  UnaryOpKind::FloorLS, UnaryOpKind::FloorLD};
    const std::set<OperandKind> hi32 = {OperandKind::FdHi32, OperandKind::FsHi32, OperandKind::FtHi32};
    auto check_kind = [&](OperandKind k, Id id) { EXPECT_FALSE(hi32.count(k)) << name(id); };
    auto check_unary = [&](UnaryOpKind k, Id id) { EXPECT_FALSE(unused_unary.count(k)) << name(id); };
    for (const auto& [id, row] : unary_operations) {
        check_unary(row.operation, id);
        check_kind(row.output, id);
        check_kind(row.input, id);
    }
    for (const auto& [id, row] : two_operand_operations) {
        EXPECT_NE(row.operation, TwoOperandOpKind::AlwaysTrue) << name(id);
        check_kind(row.output, id);
        // A row may apply a unary operation to an operand before the main operation, so the unary
        // kinds are checked here too and not just in the unary table.
        for (auto k : row.operands) check_kind(k, id);
        for (auto k : row.operand_operations) check_unary(k, id);
    }
    for (const auto& [id, row] : branch_conditions) {
        for (auto k : row.operands) check_kind(k, id);
        for (auto k : row.operand_operations) check_unary(k, id);
    }
}

// Compares whole rows, so output, operands, operations and check flags all have to agree. A pair
// with a missing row throws from at() and fails the test.
TEST(OperationTables, TrappingFormsShareTheWrappingRows) {
    const std::pair<Id, Id> pairs[] = {{Id::cpu_add, Id::cpu_addu},   {Id::cpu_addi, Id::cpu_addiu},
                                       {Id::cpu_dadd, Id::cpu_daddu}, {Id::cpu_daddi, Id::cpu_daddiu},
                                       {Id::cpu_sub, Id::cpu_subu},   {Id::cpu_dsub, Id::cpu_dsubu}};
    for (auto [trapping, wrapping] : pairs)
        EXPECT_EQ(two_operand_operations.at(trapping), two_operand_operations.at(wrapping)) << name(trapping);
}

TEST(OperationTables, CompareConditionsFoldToTheirOrderedRows) {
    // By the condition's name: false, equal, less, less-or-equal; NaN makes each of them 0.
    const std::pair<const char*, TwoOperandOpKind> single[] = {
        {"f", TwoOperandOpKind::AlwaysFalse}, {"un", TwoOperandOpKind::AlwaysFalse},
        {"sf", TwoOperandOpKind::AlwaysFalse}, {"ngle", TwoOperandOpKind::AlwaysFalse},
        {"eq", TwoOperandOpKind::EqualFloat},  {"ueq", TwoOperandOpKind::EqualFloat},
        {"seq", TwoOperandOpKind::EqualFloat}, {"ngl", TwoOperandOpKind::EqualFloat},
        {"olt", TwoOperandOpKind::LessFloat},  {"ult", TwoOperandOpKind::LessFloat},
        {"lt", TwoOperandOpKind::LessFloat},   {"nge", TwoOperandOpKind::LessFloat},
        {"ole", TwoOperandOpKind::LessEqFloat}, {"ule", TwoOperandOpKind::LessEqFloat},
        {"le", TwoOperandOpKind::LessEqFloat}, {"ngt", TwoOperandOpKind::LessEqFloat}};
    // Maps the expected single-precision operation to its double counterpart. AlwaysFalse has no
    // operand width and passes through the default unchanged.
    auto as_double = [](TwoOperandOpKind k) {
        switch (k) {
        case TwoOperandOpKind::EqualFloat: return TwoOperandOpKind::EqualDouble;
        case TwoOperandOpKind::LessFloat: return TwoOperandOpKind::LessDouble;
        case TwoOperandOpKind::LessEqFloat: return TwoOperandOpKind::LessEqDouble;
        default: return k;
        }
    };
    std::size_t found = 0;
    for (const auto& [id, row] : two_operand_operations) {
        const std::string n = name(id);
        // The table also holds arithmetic, loads and more; only names that start with "c." are
        // compares.
        if (n.rfind("c.", 0) != 0) continue;
        // Drops the leading "c." and the two-character format suffix: "c.olt.s" has 7 characters,
        // so 3 are taken from position 2, giving "olt".
        std::string cond = n.substr(2, n.size() - 4);
        const bool is_double = n.back() == 'd';
        if (is_double && cond == "df") cond = "sf";  // the decoder's names for c.sf.d and c.seq.d
        if (is_double && cond == "deq") cond = "seq";
        for (const auto& [c, op] : single) {
            if (cond != c) continue;
            // A condition that matches no entry of the list falls through without a failure, so
            // the matches are counted and the total is checked after the loop.
            ++found;
            EXPECT_EQ(row.operation, is_double ? as_double(op) : op) << n;
            EXPECT_EQ(row.output, OperandKind::C1cs) << n;
            // Compares ask for the register mode check but not for a NaN check, since a NaN
            // operand already has a defined result here, namely 0.
            EXPECT_TRUE(row.fr_check && !row.nan_check) << n;
        }
    }
    // 16 conditions, each in single and double format, make 32. A missing row or a name the list
    // does not know shows up as a lower count.
    EXPECT_EQ(found, 32u);
}

// Sets just the three FPR fields float_checks is tested with. The arguments come in the order fd,
// fs, ft; in the cases below fd is an arithmetic result, fs and ft are its inputs, and ft is also
// the value register of loads and stores.
InstructionOperands fields(std::uint32_t fd, std::uint32_t fs, std::uint32_t ft) {
    InstructionOperands o;
    o.fd = fd;
    o.fs = fs;
    o.ft = ft;
    return o;
}

// Feeds rows from the tables and chosen register numbers to float_checks and compares the
// requested registers. The numbers differ within a case where it matters, so a request for the
// wrong field is visible.
TEST(OperationTables, CheckRequestsFollowTheRowFlags) {
    using Checks = FloatChecks;
    // add.d: mode checks for output, operand 1, operand 2; NaN checks on both doubles.
    Checks add = float_checks(two_operand_operations.at(Id::cpu_add_d), fields(2, 4, 6));
    // The vectors are compared in order: the output register comes first, then the operands from
    // left to right.
    EXPECT_EQ(add.mode, (std::vector<std::uint32_t>{2, 4, 6}));
    // The flag beside the register number is true for a double and false for a single.
    EXPECT_EQ(add.nan, (std::vector<std::pair<std::uint32_t, bool>>{{4, true}, {6, true}}));
    // cvt.d.s: a single input NaN-checked as single.
    Checks cvt = float_checks(unary_operations.at(Id::cpu_cvt_d_s), fields(0, 12, 0));
    // Register 0 is an ordinary FPR, so an fd of 0 is still listed; 0 does not mean that there is
    // no output.
    EXPECT_EQ(cvt.mode, (std::vector<std::uint32_t>{0, 12}));
    EXPECT_EQ(cvt.nan, (std::vector<std::pair<std::uint32_t, bool>>{{12, false}}));
    // cvt.s.w reads a raw word: mode-checked, never NaN-checked.
    Checks from_word = float_checks(unary_operations.at(Id::cpu_cvt_s_w), fields(1, 3, 0));
    EXPECT_EQ(from_word.mode, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_TRUE(from_word.nan.empty());
    // c.lt.s: the condition flag is no FPR; only the two inputs are mode-checked.
    Checks compare = float_checks(two_operand_operations.at(Id::cpu_c_lt_s), fields(0, 8, 10));
    // The fd of 0 passed in must not appear here, unlike in the cvt.d.s case, because the row's
    // output is the condition flag.
    EXPECT_EQ(compare.mode, (std::vector<std::uint32_t>{8, 10}));
    EXPECT_TRUE(compare.nan.empty());
    // ldc1 checks its target register; lwc1 and mtc1 check nothing.
    EXPECT_EQ(float_checks(two_operand_operations.at(Id::cpu_ldc1), fields(0, 0, 20)).mode,
              std::vector<std::uint32_t>{20});
    EXPECT_TRUE(float_checks(two_operand_operations.at(Id::cpu_lwc1), fields(0, 0, 20)).mode.empty());
    EXPECT_TRUE(float_checks(unary_operations.at(Id::cpu_mtc1), fields(0, 5, 0)).mode.empty());
    // Of the stores only sdc1 checks the mode of its value register.
    EXPECT_EQ(float_checks(store_operations.at(Id::cpu_sdc1), fields(0, 0, 30)).mode, std::vector<std::uint32_t>{30});
    EXPECT_TRUE(float_checks(store_operations.at(Id::cpu_swc1), fields(0, 0, 30)).mode.empty());
    EXPECT_TRUE(float_checks(store_operations.at(Id::cpu_sw), fields(0, 0, 30)).mode.empty());
}

} // namespace
