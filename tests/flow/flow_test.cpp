// The function translation that the driver builds once and hands to every
// generator: its effects table (the 32-bit results that the C form's locals
// and the live generator's words both follow), the calls the driver makes on
// a generator that is neither of the two, and the C form's 32-bit products.
#include "N64Mavlen/driver.h"
#include "N64Mavlen/function_translation.h"
#include "decoder_config.h"
#include "mips_tools.h"
#include "one_section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace N64Mavlen;
using translator_test::assemble_lines;

namespace {

constexpr std::uint32_t kBase = 0x80001000;

class Flow : public ::testing::Test {
protected:
    std::size_t add(const std::vector<std::string>& lines) {
        const std::size_t f = section.add_words("f" + std::to_string(next_), kBase + 0x80 * next_, assemble_lines(lines));
        ++next_;
        return f;
    }
    std::string c_text(std::size_t f) {
        std::ostringstream text;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = translate_function(section.context, f, text, statics, false);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ok) << err;
        return text.str();
    }

    translator_test::TranslatorDecoderConfig config_;
    translator_test::OneSection section{kBase, 0x2000};
    StaticFunctionLists statics{1};
    std::uint32_t next_ = 0;
};

// The effects table's word results, the one list both generators follow
// (before it, the live generator's own list missed the partial word loads,
// masks, moves, mflo and the coprocessor reads).
TEST_F(Flow, EffectsTableNamesEveryThirtyTwoBitResult) {
    const struct {
        std::vector<std::string> lines;  // the last one is looked at
        ResultWidth width;
        RegSet word_inputs;
    } cases[] = {
        {{"addiu $2, $4, 1"}, ResultWidth::Word, 0},
        {{"lwl $2, 0($4)"}, ResultWidth::Word, 0},
        {{"lwr $2, 0($4)"}, ResultWidth::Word, 0},
        {{"lw $2, 0($4)"}, ResultWidth::Word, 0},
        {{"lwu $2, 0($4)"}, ResultWidth::Wide, 0},
        {{"andi $2, $4, 0xFF"}, ResultWidth::Word, 0},
        {{"and $2, $4, $5"}, ResultWidth::Operands, (RegSet(1) << 4) | (RegSet(1) << 5)},
        {{"or $2, $4, $0"}, ResultWidth::Operands, RegSet(1) << 4},
        {{"dsll $2, $4, 2"}, ResultWidth::Wide, 0},
        {{"daddu $2, $4, $5"}, ResultWidth::Wide, 0},
        {{"mult $4, $5", "mflo $2"}, ResultWidth::Word, 0},
        {{"dmult $4, $5", "mflo $2"}, ResultWidth::Wide, 0},
        {{"mthi $4", "mfhi $2"}, ResultWidth::Wide, 0},
        {{"mfc0 $2, $12"}, ResultWidth::Word, 0},
        {{"cfc1 $2, $31"}, ResultWidth::Word, 0},
        {{"slt $2, $4, $5"}, ResultWidth::Word, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = c.lines;
        const std::size_t look = lines.size() - 1;
        lines.push_back("jr $31");
        lines.push_back("nop");
        const std::size_t f = add(lines);
        std::ostringstream sink;
        FunctionTranslation t(section.context, f, sink, statics, false);
        t.prepare();
        ASSERT_TRUE(t.analysed);
        ASSERT_EQ(t.instructions.size(), lines.size());
        ASSERT_EQ(t.flow.instrs.size(), lines.size());
        const FlowInstr& e = t.flow.instrs[look];
        EXPECT_EQ(int(e.width), int(c.width)) << c.lines.back();
        EXPECT_EQ(e.word_inputs, c.word_inputs) << c.lines.back();
        EXPECT_TRUE(e.gpr_writes.test(2)) << c.lines.back();
    }
}

// A jump table's load is translated as an addiu: the ids, the rows and the
// effects all say so, so no analysis sees a load there.
TEST_F(Flow, JumpTableLoadIsAnAddiuForEveryUser) {
    const std::uint32_t table = kBase + 0x1000;
    const std::size_t f = add({"sltiu $1, $4, 2", "beq $1, $0, out", "sll $4, $4, 2", "lui $1, 0x8000",
                               "addu $1, $1, $4", "lw $1, 0x2000($1)", "jr $1", "nop", "case0: addiu $2, $0, 1",
                               "case1: addiu $2, $0, 2", "out: jr $31", "nop"});
    section.place_word(table, kBase + 8 * 4);
    section.place_word(table + 4, kBase + 9 * 4);
    std::ostringstream sink;
    FunctionTranslation t(section.context, f, sink, statics, false);
    t.prepare();
    ASSERT_TRUE(t.analysed);
    ASSERT_EQ(t.analysis.jump_tables.size(), 1u);
    EXPECT_EQ(t.ids[5], rabbitizer::InstrId::UniqueId::cpu_addiu);
    EXPECT_NE(t.rows[5].two_operand, nullptr);
    EXPECT_EQ(t.jump_table_loads, std::vector<std::uint32_t>{kBase + 5 * 4});
    EXPECT_TRUE(t.labels.count(kBase + 8 * 4) && t.labels.count(kBase + 9 * 4));
    EXPECT_TRUE(t.flow.targeted[8] && t.flow.targeted[9]);
}

// A generator of neither kind sees the whole translation first, then where
// each instruction starts; the delay slot's copy starts inside the branch,
// whose text resumes after it.
class Recorder final : public Generator {
public:
    std::vector<std::string> calls;
    const FunctionTranslation* seen = nullptr;
    std::size_t instructions_seen = 0;

    void prepare_function(const FunctionTranslation& t) override {
        seen = &t;
        instructions_seen = t.instructions.size();
        calls.push_back("prepare");
    }
    void at_instruction(std::size_t index, InstructionPoint point) override {
        const char* kind = point == InstructionPoint::Place ? "place" : point == InstructionPoint::Begin ? "begin" : "resume";
        calls.push_back(std::string(kind) + " " + std::to_string(index));
    }
    void hook_text(const std::string& text) override { calls.push_back("hook " + text); }
    bool returns_in_place(std::size_t) const override { return false; }
    bool reads_comments() const override { return false; }
    void comment(const std::string&) override { calls.push_back("comment"); }
    void begin_function(const std::string&, std::size_t) override { calls.push_back("begin_function"); }
    void end_function() override { calls.push_back("end_function"); }
    void begin_branch(const BranchCondition&, const InstructionOperands&) override { calls.push_back("begin_branch"); }
    void end_branch() override { calls.push_back("end_branch"); }
    void jump_to_label(LabelId label) override { calls.push_back("goto " + label_name(label)); }
    void place_label(LabelId label) override { calls.push_back("label " + label_name(label)); }
    void return_from_function(const TranslationContext&, std::size_t) override { calls.push_back("return"); }
    void write_two_operand_op(const TwoOperandOperation&, const InstructionOperands&) override { calls.push_back("op"); }
    void write_unary_op(const UnaryOperation&, const InstructionOperands&) override { calls.push_back("op"); }
    void write_store(const StoreOperation&, const InstructionOperands&) override { calls.push_back("store"); }
    void call_by_address(std::uint32_t) override {}
    void call_by_register(std::uint32_t) override {}
    void call_reference_symbol(const TranslationContext&, std::uint16_t, std::size_t, std::uint32_t) override {}
    void call_local_function(const TranslationContext&, std::size_t) override {}
    void call_by_name(const std::string&) override {}
    void declare_jump_table_addend(const JumpTable&, std::uint32_t) override {}
    void begin_switch(const TranslationContext&, const JumpTable&, std::uint32_t) override {}
    void switch_case(std::uint32_t, LabelId) override {}
    void switch_default(std::uint32_t, std::uint32_t) override {}
    void end_switch() override {}
    void check_float_mode(std::uint32_t) override {}
    void check_nan(std::uint32_t, bool) override {}
    void read_status(std::uint32_t) override {}
    void write_status(std::uint32_t) override {}
    void read_rounding_mode(std::uint32_t) override {}
    void write_rounding_mode(std::uint32_t) override {}
    void multiply_divide(rabbitizer::InstrId::UniqueId, std::uint32_t, std::uint32_t) override {}
    void system_call(std::uint32_t) override {}
    void break_trap(std::uint32_t) override {}
    void pause_thread() override {}
    void trigger_event(std::size_t) override {}
};

TEST_F(Flow, DriverTellsAnyGeneratorWhereItIs) {
    const std::size_t f = add({"beq $4, $0, out", "addiu $2, $0, 1", "addiu $2, $0, 2", "out: jr $31", "nop"});
    section.context.functions[f].hook_texts[1] = "hook_one();";
    Recorder gen;
    std::ostringstream sink;
    ASSERT_TRUE(translate_function_with_generator(gen, section.context, f, sink, statics, false));
    EXPECT_EQ(gen.instructions_seen, 5u);
    const std::vector<std::string> expected = {
        "prepare", "begin_function",
        "place 0", "begin 0", "begin_branch", "begin 1", "hook hook_one();", "op", "resume 0", "goto L_8000100C",
        "end_branch",
        "place 1", "begin 1", "hook hook_one();", "op",
        "place 2", "begin 2", "op",
        "place 3", "label L_8000100C", "begin 3", "begin 4", "resume 3", "return",
        "place 4", "begin 4",
        "end_function"};
    std::vector<std::string> got = gen.calls;
    EXPECT_EQ(got, expected);
    // No comment text was made for a generator that reads none.
    EXPECT_EQ(std::count(got.begin(), got.end(), "comment"), 0);
    EXPECT_TRUE(sink.str().empty()) << sink.str();
}

// With hi read nowhere after it, mult and multu keep their product 32-bit;
// where hi is read the whole product stays.
TEST_F(Flow, ThirtyTwoBitProductsWhereHiIsNotRead) {
    const struct {
        std::vector<std::string> lines;
        const char* present;
        const char* absent;
    } cases[] = {
        {{"mult $4, $5", "mflo $2"}, "lo = S32(U32(r4) * U32(r5));", "hi = S32"},
        {{"multu $4, $5", "mflo $2"}, "lo = S32(U32(r4) * U32(r5));", "hi = S32"},
        {{"mult $4, $5", "mfhi $2"}, "result = S64(S32(r4)) * S64(S32(r5)); lo = S32(result >> 0); hi = S32(result >> 32);",
         "lo = S32(U32"},
        {{"multu $4, $5", "mflo $2", "mfhi $3"},
         "result = U64(U32(r4)) * U64(U32(r5)); lo = S32(result >> 0); hi = S32(result >> 32);", "lo = S32(U32"},
        // hi read on one path only, after a branch.
        {{"mult $4, $5", "beq $6, $0, out", "mflo $2", "mfhi $2", "out: jr $31", "nop"}, "hi = S32(result >> 32);",
         "lo = S32(U32"},
        // Written again before any read: the first product is a word.
        {{"mult $4, $5", "mult $6, $7", "mfhi $2"}, "lo = S32(U32(r4) * U32(r5));", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = c.lines;
        if (lines.back() != "nop") {
            lines.push_back("jr $31");
            lines.push_back("nop");
        }
        const std::string text = c_text(add(lines));
        EXPECT_NE(text.find(c.present), std::string::npos) << c.present << "\n" << text;
        if (c.absent != nullptr) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << c.absent << "\n" << text;
        }
    }
}

// Liveness and words, found on the function's blocks, are the fixpoints that
// sweeping every instruction until nothing changes finds, on random
// functions with loops, forward branches, likely branches and jumps (whose
// targets and skipped slots start blocks), of lengths around the
// analysis' 64-instruction sets; translations one after another on a thread
// share the lists' storage, so each also follows a longer and a shorter one.
TEST(FlowFixpoints, MatchSweepingEverythingUntilNothingChanges) {
    translator_test::TranslatorDecoderConfig config;
    constexpr std::uint32_t kAt = 0x80100000;
    translator_test::OneSection section{kAt, 0x40000};
    StaticFunctionLists statics{1};
    std::mt19937 random(17);
    auto reg = [&] { return std::uint32_t(random() % 8 + 1); };  // few registers: long webs
    auto r_type = [](std::uint32_t rs, std::uint32_t rt, std::uint32_t rd, std::uint32_t sa, std::uint32_t funct) {
        return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
    };
    auto i_type = [](std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t imm) {
        return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
    };
    std::vector<std::size_t> functions;
    const std::size_t lengths[] = {3, 63, 64, 65, 130, 200, 17, 128, 129};
    for (std::size_t f = 0; f < std::size(lengths); ++f) {
        const std::size_t n = lengths[f];
        std::vector<std::uint32_t> words;
        for (std::size_t i = 0; i + 2 < n; ++i) {
            const std::uint32_t before = words.empty() ? 0 : words.back() >> 26;
            const bool slot =
                !words.empty() && (before == 2 || before == 4 || before == 5 || before == 0x14 || before == 0x15);
            const unsigned pick = unsigned(random() % (slot ? 8 : 13));
            switch (pick) {
            case 0: words.push_back(r_type(reg(), reg(), reg(), 0, 0x21)); break;  // addu
            case 1: words.push_back(i_type(9, reg(), reg(), random())); break;   // addiu
            case 2: words.push_back(r_type(reg(), reg(), reg(), 0, 0x2D)); break;  // daddu: wide
            case 3: words.push_back(r_type(0, reg(), reg(), 3, 0x38)); break;      // dsll: wide
            case 4: words.push_back(r_type(reg(), reg(), reg(), 0, 0x25)); break;  // or: follows its operands
            case 5: words.push_back(i_type(0x23, 29, reg(), 4 * (random() % 8))); break;  // lw
            case 6: words.push_back(i_type(0x2B, 29, reg(), 4 * (random() % 8))); break;  // sw
            case 7: words.push_back(i_type(0x0C, reg(), reg(), random())); break;  // andi
            case 12: {
                // j anywhere in the function: its slot's copy on the way through is reached only by a target.
                const auto target = std::uint32_t(random() % (n - 2));
                words.push_back(2u << 26 | (((kAt + 0x1000 * std::uint32_t(f) + 4 * target) >> 2) & 0x03FFFFFF));
                break;
            }
            default: {
                // beq, bne, beql or bnel anywhere in the function, backwards or forwards.
                const auto target = std::int64_t(random() % (n - 2));
                const std::int64_t offset = target - std::int64_t(i + 1);
                const std::uint32_t op[] = {4, 5, 0x14, 0x15};
                words.push_back(i_type(op[pick - 8], reg(), reg(), std::uint32_t(offset)));
                break;
            }
            }
        }
        words.push_back(0x03E00008);  // jr $ra
        words.push_back(0);
        functions.push_back(section.add_words("r" + std::to_string(f), kAt + 0x1000 * std::uint32_t(f), words));
    }
    for (const std::size_t f : functions) {
        std::ostringstream sink;
        FunctionTranslation t(section.context, f, sink, statics, false);
        t.prepare();
        ASSERT_TRUE(t.analysed);
        const FunctionFlow& flow = t.flow;
        const std::size_t n = flow.instrs.size();
        ASSERT_EQ(n, section.context.functions[f].words.size());
        // Words: forward sweeps from everything known, entry and calls unknown.
        std::vector<RegSet> words(n, kAllRegs);
        words[0] = 0;
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t i = 0; i < n; ++i) {
                const FlowInstr& e = flow.instrs[i];
                RegSet out = words[i] & ~e.defs;
                if (e.word_result() && (e.word_inputs & ~words[i]) == 0) out |= e.defs & kGprs;
                if (e.uses == kAllRegs || flow.call_after[i]) out = 0;
                flow.successors[i].each([&](std::size_t s) {
                    if (s < n && (words[s] & out) != words[s]) {
                        words[s] &= out;
                        changed = true;
                    }
                });
            }
        }
        // Liveness: backward sweeps from nothing live; leaving reads every register.
        std::vector<RegSet> in(n, 0), out(n, 0);
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t i = n; i-- > 0;) {
                RegSet o = 0;
                flow.successors[i].each([&](std::size_t s) { o |= s >= n ? kGprs : in[s]; });
                const RegSet x = flow.instrs[i].uses | (o & ~flow.instrs[i].defs);
                if (x != in[i] || o != out[i]) {
                    in[i] = x;
                    out[i] = o;
                    changed = true;
                }
            }
        }
        EXPECT_EQ(flow.words_in, words) << section.context.functions[f].name;
        EXPECT_EQ(flow.live_in, in) << section.context.functions[f].name;
        EXPECT_EQ(flow.live_out, out) << section.context.functions[f].name;
        // Without the C form's reads and writes (the live generator's flow)
        // everything else is the same, and those are left empty.
        const FunctionFlow bare = analyse_flow(section.context, t.function, t.instructions, t.ids, t.rows, t.operands,
                                               t.analysis, t.analysed, false);
        ASSERT_EQ(bare.instrs.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const FlowInstr& a = flow.instrs[i];
            const FlowInstr& b = bare.instrs[i];
            EXPECT_EQ(a.uses, b.uses);
            EXPECT_EQ(a.defs, b.defs);
            EXPECT_EQ(a.plain, b.plain);
            EXPECT_EQ(a.branch, b.branch);
            EXPECT_EQ(a.call, b.call);
            EXPECT_EQ(int(a.width), int(b.width));
            EXPECT_EQ(a.word_inputs, b.word_inputs);
            EXPECT_TRUE(b.gpr_reads.none() && b.gpr_writes.none() && b.fpr_writes.none());
            EXPECT_EQ(flow.successors[i].size(), bare.successors[i].size());
        }
        EXPECT_EQ(bare.words_in, words);
        EXPECT_EQ(bare.live_in, in);
        EXPECT_EQ(bare.live_out, out);
        EXPECT_EQ(bare.loop_heads, flow.loop_heads);
        EXPECT_EQ(bare.targeted, flow.targeted);
        EXPECT_EQ(bare.call_after, flow.call_after);

        // The longer random webs are not trivial: some word and some dead register somewhere.
        if (n < 10) continue;
        EXPECT_NE(std::count(words.begin() + 1, words.end(), RegSet(0)), std::ptrdiff_t(n - 1));
        EXPECT_TRUE(std::any_of(flow.instrs.begin(), flow.instrs.end(),
                                [](const FlowInstr& e) { return e.gpr_writes.any(); }));
        EXPECT_NE(std::count(in.begin(), in.end(), kGprs), std::ptrdiff_t(n));
    }
}

} // namespace
