// The translation driver on hand-assembled functions: delay slots, likely
// branches, calls, jump tables, tail calls, the coprocessor registers, and
// the messages and refusals for what it cannot translate.
#include "N64Mavlen/driver.h"
#include "decoder_config.h"
#include "mips_tools.h"
#include "one_section.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace N64Mavlen;
using translator_test::assemble_lines;

namespace {

// The section spans 0x80001000 up to 0x80002000. Tests lean on that: 0x80001300 lies inside it
// with no function there, while 0x80400000 lies outside.
constexpr std::uint32_t kBase = 0x80001000;
constexpr std::uint32_t kSectionSize = 0x1000;

// What one translation leaves behind: the returned flag, the generated text, and the driver's
// messages kept apart by stream, since some checks look in stdout and others in stderr.
struct Result {
    bool ok;
    std::string text, out, err;
};

// gtest builds a fresh fixture for each test, so functions, relocations and flags set on the
// context end with the test. Within one test they pile up, so a test that translates several
// functions must mind their addresses.
class Driver : public ::testing::Test {
protected:
    // Places a function at `vram` in section 0; returns its index.
    std::size_t add(const std::string& name, std::uint32_t vram, const std::vector<std::string>& lines) {
        // The assembler is not told where the function goes. Labels therefore serve in branches,
        // whose offsets are relative, while j and jal are written with absolute addresses.
        const auto words = assemble_lines(lines);
        return add_words(name, vram, words);
    }
    // Takes ready encodings, for a branch whose target lies outside the lines that could be
    // assembled. The index returned is the function's place in context.functions, which tests use
    // to set hooks and flags before translating.
    std::size_t add_words(const std::string& name, std::uint32_t vram, const std::vector<std::uint32_t>& words) {
        return section.add_words(name, vram, words);
    }
    // Writes one data word at an absolute guest address in the section; the jump table tests build
    // their tables with it.
    void place_word(std::uint32_t address, std::uint32_t word) { section.place_word(address, word); }

    // Runs the driver on one function with a new text stream, while the context and the static
    // lists carry over from call to call. A test can so translate the same index again after
    // changing the context and compare the two outcomes.
    Result translate(std::size_t index, bool through_interface = false) {
        std::ostringstream text;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok;
        if (through_interface) {
            CGenerator concrete(text);
            // Binding to the base class makes the driver call the generator through its interface,
            // while the other arm leaves the choice of generator to translate_function.
            Generator& gen = concrete;
            ok = translate_function_with_generator(gen, context, index, text, statics, false);
        } else {
            ok = translate_function(context, index, text, statics, false);
        }
        // Both captures must be ended on every path before returning; gtest allows one running
        // capture per stream, so the next call could not start its own.
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        return {ok, text.str(), out, err};
    }

    // The statements of the text in order, comments and blank lines left out.
    static std::vector<std::string> statements(const std::string& text) {
        // Leading spaces are cut and comments dropped, so tests built on this compare code and
        // order but not indentation or the disassembly comments. Those are checked on the raw text
        // instead.
        std::vector<std::string> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            const auto first = line.find_first_not_of(' ');
            // The test for npos has to come first: on a blank line compare would be given a start
            // past the end and throw.
            if (first == std::string::npos || line.compare(first, 2, "//") == 0) continue;
            out.push_back(line.substr(first));
        }
        return out;
    }
    static std::vector<std::string> body(const std::string& text) {
        // Needs the text of a successful translation. A refused function leaves no text, and
        // stepping three statements in would then run past the end.
        auto s = statements(text);
        // Declaration, the two locals and the register locals (64-bit, then the
        // narrow ones) first, ";}" last.
        auto first = s.begin() + 3;
        // Register locals are skipped by prefix, as their number depends on the function. The
        // prefixes include the register letter, so a statement such as "gpr jr_addend_8000101C =
        // ..." in the middle of a body is not taken for a local.
        while (first != s.end() && (first->starts_with("gpr r") || first->starts_with("fpr f") ||
                                    first->starts_with("int32_t r") || first->starts_with("int fr_mode")))
            ++first;
        return {first, s.end() - 1};
    }

    // Members are built in the order of declaration, so this exists before the section is made and
    // before anything is assembled or decoded, and it is destroyed last.
    translator_test::TranslatorDecoderConfig config_;
    translator_test::OneSection section{kBase, kSectionSize};
    // An alias into the section, which must be declared before it. What a test changes here is
    // what both the section helper and the driver see.
    TranslationContext& context = section.context;
    // One list, for section 0, where the calling functions of these tests stand. A jal to an
    // address in that section with no function adds the address here.
    StaticFunctionLists statics = StaticFunctionLists(1);
};

// The branch target is a bare return, so the return is written inside the if, with a write-back of
// its own, instead of a goto. With r4 = 0, r2_1 is 1, the slot makes r2_2 4, and r2_2 is stored;
// the other path stores r2_3. Each write of $2 gets its own local because no read can see two of
// them.
TEST_F(Driver, GoldenTextOfASmallLeafFunction) {
    const auto f = add("func_80001000_0", kBase, {"addiu $2, $4, 1", "beq $4, $0, done", "sll $2, $2, 2",
                                                  "addu $2, $2, $5", "done: jr $31", "nop"});
    const Result r = translate(f);
    ASSERT_TRUE(r.ok) << r.err;
    // The one comparison of a whole text, with indentation, disassembly and blank lines. The
    // second write-back before the closing brace belongs to the end of the text, behind the
    // return.
    EXPECT_EQ(r.text,
              "MAVLEN_FUNC void func_80001000_0(uint8_t* MAVLEN_RESTRICT rdram, mavlen_context* MAVLEN_RESTRICT ctx) {\n"
              "    uint64_t hi = 0, lo = 0, result = 0;\n"
              "    int c1cs = 0;\n"
              "    gpr r2 = ctx->r2, r4 = ctx->r4, r5 = ctx->r5;\n"
              "    int32_t r2_1 = 0, r2_2 = 0, r2_3 = 0;\n"
              "    // 0x80001000: addiu       $v0, $a0, 0x1\n"
              "    r2_1 = ADD32(r4, 0X1);\n"
              "    // 0x80001004: beq         $a0, $zero, L_80001010\n"
              "    if (r4 == 0) {\n"
              "        // 0x80001008: sll         $v0, $v0, 2\n"
              "        r2_2 = S32(U64(r2_1) << 2);\n"
              "    ctx->r2 = U64(r2_2);\n"
              "    return;\n"
              "    }\n"
              "    // 0x80001008: sll         $v0, $v0, 2\n"
              "    r2_2 = S32(U64(r2_1) << 2);\n"
              "    // 0x8000100C: addu        $v0, $v0, $a1\n"
              "    r2_3 = ADD32(U64(r2_2), r5);\n"
              "L_80001010:\n"
              "    // 0x80001010: jr          $ra\n"
              "    // 0x80001014: nop\n"
              "\n"
              "    ctx->r2 = U64(r2_3);\n"
              "    return;\n"
              "    // 0x80001014: nop\n"
              "\n"
              "    ctx->r2 = U64(r2_3);\n"
              "    ;}\n")
        << r.text;
}

TEST_F(Driver, BothInstantiationsWriteTheSameText) {
    add("callee", kBase + 0x100, {"jr $31", "nop"});
    // Mixes the shapes that are written in more than one place: a call with a filled slot, a
    // likely branch, and a return with a filled slot. The branch goes to that return.
    const auto f = add("caller", kBase, {"addiu $29, $29, -24", "jal 0x80001100", "addiu $4, $0, 3",
                                         "bnel $2, $0, out", "lw $3, 0($2)", "out: jr $31", "addiu $29, $29, 24"});
    const Result direct = translate(f);
    // Same context and same index as the direct run, so any difference in the text comes from how
    // the generator is called.
    const Result virt = translate(f, true);
    ASSERT_TRUE(direct.ok && virt.ok);
    EXPECT_EQ(direct.text, virt.text);
}

TEST_F(Driver, EndlessLoopBecomesPause) {
    // The jump goes to its own address, 0x80001000. Translated as a plain goto it would spin
    // without giving way to other threads; the pause takes its place, and the label stays.
    const auto f = add("idle", kBase, {"j 0x80001000", "nop"});
    const Result r = translate(f);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(body(r.text), (std::vector<std::string>{"L_80001000:", "pause_self(rdram);"}));
    EXPECT_EQ(r.text.find("goto"), std::string::npos);
    // The slot's disassembly is still written although the loop has no statement for it.
    EXPECT_NE(r.text.find("// 0x80001004: nop\n\n"), std::string::npos);
}

// Nothing changes between the call's load and the return, so it stores nothing.
TEST_F(Driver, CallDelaySlotRunsOnceBeforeTheCall) {
    add("callee", kBase + 0x100, {"jr $31", "nop"});
    // The slot's statement appears twice: ahead of the call, where the processor would run it, and
    // at its own address, where goto after_0 passes it by. Run both times, it would lower r29 by
    // 48 instead of 24.
    const auto f = add("caller", kBase, {"jal 0x80001100", "addiu $29, $29, -24", "jr $31", "nop"});
    const Result r = translate(f);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(body(r.text), (std::vector<std::string>{
                                "r29_1 = ADD32(r29, -0X18);", "ctx->r29 = U64(r29_1);", "callee(rdram, ctx);",
                                "r29 = ctx->r29;", "goto after_0;", "r29_1 = ADD32(r29, -0X18);", "after_0:",
                                "return;", "ctx->r29 = r29;"}));
    EXPECT_NE(r.text.find("// 0x80001000: jal         0x80001100"), std::string::npos);
}

// A save stores what may have changed since the last load: the first call
// what came before it, the loop's call only what the back edge brings. A
// branch in a delay slot leaves the paths unknown, so every save stores all.
TEST_F(Driver, SavesStoreOnlyWhatMayHaveChangedSinceTheLastLoad) {
    add("callee", kBase + 0x100, {"jr $31", "nop"});
    // Translates one function at kBase and gives back its stores in text order. It uses EXPECT
    // because gtest's ASSERT macros return without a value and do not compile in a lambda that
    // returns one.
    auto saves = [&](const std::vector<std::string>& lines) {
        const Result r = translate(add("f", kBase, lines));
        EXPECT_TRUE(r.ok) << r.err;
        // Loads such as "r4 = ctx->r4;" do not start with "ctx->", so the list holds stores alone,
        // one entry per save even when it stores several registers.
        std::vector<std::string> found;
        for (const std::string& line : statements(r.text))
            if (line.starts_with("ctx->")) found.push_back(line);
        // Takes the function out of all three lists, so the next one can stand at the same address
        // without a second entry there. The callee was added first and stays, since these pops
        // remove the newest entry.
        context.functions.pop_back();
        context.functions_by_vram[kBase].pop_back();
        context.section_functions[0].pop_back();
        return found;
    };
    // $6 is changed after the loop's call, so it reaches that call by the back edge, and reaches
    // the return when the loop ends. The fourth entry is the write-back behind the return, which
    // no known load precedes, so it names all three written registers.
    EXPECT_EQ(saves({"addiu $4, $0, 1", "jal 0x80001100", "addiu $5, $0, 2", "loop: jal 0x80001100", "nop",
                     "addiu $6, $6, 1", "bne $6, $0, loop", "nop", "jr $31", "nop"}),
              (std::vector<std::string>{"ctx->r4 = U64(r4_1); ctx->r5 = U64(r5_1);", "ctx->r6 = r6;", "ctx->r6 = r6;",
                                        "ctx->r4 = r4; ctx->r5 = r5; ctx->r6 = r6;"}));
    // Written on one arm only, before the join's call.
    EXPECT_EQ(saves({"jal 0x80001100", "nop", "beq $4, $0, join", "nop", "addiu $7, $0, 3", "join: jal 0x80001100",
                     "nop", "jr $31", "nop"}),
              (std::vector<std::string>{"ctx->r7 = r7;", "ctx->r7 = r7;"}));
    // The four stores are those of the two calls, the return and the end of the text. $4 and $5
    // are read but not written, so even a save that stores all leaves them out.
    EXPECT_EQ(saves({"jal 0x80001100", "nop", "beq $4, $0, a", "bne $5, $0, a", "addiu $2, $0, 7",
                     "a: jal 0x80001100", "nop", "jr $31", "nop"}),
              (std::vector<std::string>(4, "ctx->r2 = r2;")));
}

// A value gets a 32-bit local when every write that a read may see is a
// 32-bit result; the value at entry and after a call is not known to be one.
TEST_F(Driver, ThirtyTwoBitValuesGetLocalsOfTheirOwn) {
    add("callee", kBase + 0x100, {"jr $31", "nop"});
    // A suffixed name such as r2_1 is a 32-bit local, a plain r2 the 64-bit one. or $2, $3, $0
    // after an andi stays narrow, but with $4 as operand it widens, as the entry value may use all
    // 64 bits. lwu is wide too: a loaded 0x80000000 must stay 2147483648, while a signed 32-bit
    // local would make it negative.
    const struct {
        std::vector<std::string> lines;
        const char* statement;
    } cases[] = {
        {{"addiu $2, $4, 1"}, "r2_1 = ADD32(r4, 0X1);"},
        {{"or $2, $4, $0"}, "r2 = r4 | 0;"},
        {{"lui $2, 1", "ori $2, $2, 5"}, "r2_2 = U64(r2_1) | 0X5;"},
        {{"andi $3, $4, 0xFF", "or $2, $3, $4"}, "r2 = U64(r3_1) | r4;"},
        {{"andi $3, $4, 0xFF", "or $2, $3, $0"}, "r2_1 = U64(r3_1) | 0;"},
        {{"dsll $2, $4, 2"}, "r2 = r4 << 2;"},
        {{"lw $2, 0($4)", "lwu $3, 0($4)"}, "r3 = MEM_WU(r4, 0X0);"},
        {{"mult $4, $5", "mflo $2"}, "r2_1 = lo;"},
        {{"dmult $4, $5", "mflo $2"}, "r2 = lo;"},
        // Written on one path only: the write-back at the join may store the entry value.
        {{"beq $4, $0, out", "nop", "addiu $2, $0, 1", "out: jr $31", "addiu $3, $0, 0"}, "r2 = ADD32(0, 0X1);"},
        // Unless the branch returns in place, with write-backs of its own path.
        {{"beq $4, $0, out", "nop", "addiu $2, $0, 1", "out: jr $31", "nop"}, "r2_1 = ADD32(0, 0X1);"},
        // After a call the value is the context's.
        {{"addiu $2, $0, 1", "jal 0x80001100", "nop", "addiu $3, $2, 1"}, "r3_1 = ADD32(r2, 0X1);"},
        {{"addiu $2, $0, 1", "jal 0x80001100", "nop", "addiu $2, $2, 1"}, "ctx->r2 = U64(r2_1);"},
        // Falling off the end after a call writes back what the call left.
        {{"addiu $2, $0, 1", "jal 0x80001100", "nop"}, "ctx->r2 = r2;"},
        // The skipped slot of a likely branch leaves the entry value.
        {{"beql $4, $0, out", "addiu $2, $0, 1", "out: jr $31", "addiu $3, $0, 0"}, "r2 = ADD32(0, 0X1);"},
    };
    std::uint32_t vram = kBase;
    for (const auto& c : cases) {
        std::vector<std::string> lines = c.lines;
        // A case ending in nop is taken as it stands: it has its own return or is meant to fall
        // off the end. Others get a return appended; where the case already returns with a filled
        // slot, no path reaches the added one.
        if (lines.back() != "nop") {
            lines.push_back("jr $31");
            lines.push_back("nop");
        }
        const auto f = add("f", vram, lines);
        vram += 0x40;
        const Result r = translate(f);
        ASSERT_TRUE(r.ok) << r.err;
        const auto s = body(r.text);
        // Looks for the one statement anywhere in the body, so a case does not depend on the
        // write-backs and calls around it. On failure the whole text is shown.
        EXPECT_NE(std::find(s.begin(), s.end(), c.statement), s.end()) << c.statement << "\n" << r.text;
    }
}

// The slot is needed in two places: inside the if for the taken branch, and at L_80001008 for the
// later bne. The fall-through must jump over the second copy.
TEST_F(Driver, LikelyBranchSkipsItsDelaySlotOnFallThrough) {
    // The delay slot at 0x80001008 is also the target of the last branch.
    const auto f = add("likely", kBase, {"addiu $2, $0, 0", "beql $4, $0, out", "again: addiu $2, $2, 1",
                                         "bne $5, $0, again", "nop", "out: jr $31", "nop"});
    const Result r = translate(f);
    ASSERT_TRUE(r.ok) << r.err;
    const auto s = body(r.text);
    // With r4 = 0 the slot inside the if runs and 1 is returned. With r4 = 1 and r5 = 0, goto
    // skip_0 leaves r2_1 at 0 and 0 is returned. All writes share r2_1, because the copy at
    // L_80001008 may read either the first value or its own from the last round.
    const std::vector<std::string> expected = {
        "r2_1 = ADD32(0, 0X0);",
        "if (r4 == 0) {", "r2_1 = ADD32(U64(r2_1), 0X1);", "ctx->r2 = U64(r2_1);", "return;", "}",
        "goto skip_0;", "L_80001008:", "r2_1 = ADD32(U64(r2_1), 0X1);", "skip_0:",
        "if (r5 != 0) {", "goto L_80001008;", "}",
        "L_80001014:", "ctx->r2 = U64(r2_1);", "return;", "ctx->r2 = U64(r2_1);"};
    EXPECT_EQ(s, expected) << r.text;
}

TEST_F(Driver, BranchAsLastInstructionHasNoDelaySlot) {
    // Two words in all, so there is nothing after the bne to read as a slot. The driver must write
    // the bare goto rather than reach past the function's words.
    const auto f = add("last", kBase, {"top: nop", "bne $4, $0, top"});
    const Result r = translate(f);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(body(r.text), (std::vector<std::string>{"L_80001000:", "if (r4 != 0) {", "goto L_80001000;", "}"}));
}

TEST_F(Driver, BranchInADelaySlotEmitsItsOwnDelaySlotInside) {
    // a is 0x80001014 and b is 0x80001018, the slot of the return at a. The inner branch is thus
    // written whole inside the outer if: taken, it leaves for b, otherwise the outer goto to a
    // follows.
    const auto f = add("nested", kBase, {"beq $4, $0, a", "bne $5, $0, b", "addiu $2, $0, 7",
                                         "jr $31", "nop", "a: jr $31", "b: nop"});
    const Result r = translate(f);
    ASSERT_TRUE(r.ok) << r.err;
    const auto s = body(r.text);
    const std::vector<std::string> head = {"if (r4 == 0) {", "if (r5 != 0) {",
                                           "r2 = ADD32(0, 0X7);", "goto L_80001018;", "}",
                                           "goto L_80001014;", "}"};
    // Guards the iterator arithmetic below. Just the opening statements are compared, as the
    // nesting is what matters here.
    ASSERT_GE(s.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + std::ptrdiff_t(head.size())), head) << r.text;
}

TEST_F(Driver, HookTextsAreWrittenWithEveryCopyOfTheirInstruction) {
    add("callee", kBase + 0x100, {"jr $31", "nop"});
    const auto f = add("hooked", kBase, {"jal 0x80001100", "addiu $4, $0, 1", "jr $31", "nop"});
    // Key -1 is the function's entry, ahead of instruction 0; other keys are instruction indices,
    // so 1 is the slot of the jal.
    context.functions[f].hook_texts[-1] = "ENTRY_HOOK();";
    context.functions[f].hook_texts[1] = "SLOT_HOOK();";
    const Result r = translate(f);
    ASSERT_TRUE(r.ok);
    const auto s = body(r.text);
    // Hook texts may use the context: the register locals go there before and come back after.
    EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + 3),
              (std::vector<std::string>{"ctx->r4 = r4;", "ENTRY_HOOK();", "r4 = ctx->r4;"}));
    // Two, because the slot is written ahead of the call and again at its own address. A hook on
    // it has to go with both copies, or one path would run the instruction without it.
    EXPECT_EQ(std::count(s.begin(), s.end(), "SLOT_HOOK();"), 2);
    // Checks each copy for its own store and load. Neighbours exist on both sides, since the entry
    // hook's statements come before and each copy is followed at least by its load.
    for (auto it = std::find(s.begin(), s.end(), "SLOT_HOOK();"); it != s.end();
         it = std::find(it + 1, s.end(), "SLOT_HOOK();")) {
        EXPECT_EQ(*(it - 1), "ctx->r4 = r4;");
        EXPECT_EQ(*(it + 1), "r4 = ctx->r4;");
    }
}

TEST_F(Driver, TraceModeAddsEntryAndReturnLines) {
    const auto f = add("traced", kBase, {"jr $31", "nop"});
    // Tracing is a setting of the context and has to be on before translating. The entry line
    // comes directly after the two fixed locals here because this function uses no registers that
    // need locals.
    context.trace_mode = true;
    const Result r = translate(f);
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.text.find("    int c1cs = 0;\n    TRACE_ENTRY()\n"), std::string::npos);
    EXPECT_NE(r.text.find("TRACE_RETURN()\n    return;\n"), std::string::npos);
}

TEST_F(Driver, StubbedFunctionHasAnEmptyBody) {
    const auto f = add("stub", kBase, {"addiu $2, $0, 1", "jr $31", "nop"});
    // The words stay in the function; the flag alone keeps them from being translated. The
    // declaration and closing brace are still written, so callers have something to call.
    context.functions[f].stubbed = true;
    const Result r = translate(f);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(body(r.text).empty());
}

TEST_F(Driver, JumpTableBecomesATableOfLabels) {
    // lui/addiu table address, sll index, addu, lw, jr: the compiler's shape.
    const std::uint32_t table = kBase + 0x800;
    // lui 0x8000 and addiu 0x1800 make 0x80001800, the table's address. The sll sits in the slot
    // of the range check, so the index is scaled on both paths. The jr is at 0x8000101C, which
    // gives the table and the saved index their names.
    const auto f = add("dispatch", kBase, {
        "sltiu $1, $4, 3", "beq $1, $0, out", "sll $2, $4, 2",
        "lui $3, 0x8000", "addiu $3, $3, 0x1800", "addu $2, $2, $3", "lw $2, 0($2)", "jr $2", "nop",
        "addiu $2, $0, 10", "jr $31", "nop",
        "addiu $2, $0, 20", "jr $31", "nop",
        "addiu $2, $0, 30", "out: jr $31", "nop"});
    // Each arm is three instructions, 12 bytes, and the first starts at 0x24. The entries are
    // 0x80001024, 0x80001030 and 0x8000103C.
    for (std::uint32_t i = 0; i < 3; ++i) place_word(table + 4 * i, kBase + 0x24 + 12 * i);
    const Result r = translate(f);
    ASSERT_TRUE(r.ok) << r.err;
    const auto s = body(r.text);
    auto at = [&s](const std::string& line) { return std::find(s.begin(), s.end(), line); };
    // The scaled index is kept before the table's address is added to it, since the addu
    // overwrites $2. With r4 = 2 it is 8, and 8 >> 2 picks entry 2, L_8000103C.
    EXPECT_NE(at("gpr jr_addend_8000101C = U64(r2_1);"), s.end()) << r.text;
    EXPECT_NE(at("r2_3 = ADD32(U64(r2_2), 0X0);"), s.end()) << "the table load is an addiu\n" << r.text;
    // Guest memory is not read for the jump: the entries were resolved during translation, and the
    // former load merely adds its offset, 0.
    EXPECT_EQ(r.text.find("MEM_W"), std::string::npos);
    // Entry k of the table is the label of entry k; an index past it stores
    // what changed and stops.
    const auto sw = at("{ static void* const jump_table_8000101C[] = {");
    ASSERT_NE(sw, s.end()) << r.text;
    // The slice below takes the seven lines after the opening one, so eight must be there.
    ASSERT_GE(s.end() - sw, 8);
    const std::vector<std::string> cases(sw + 1, sw + 8);
    EXPECT_EQ(cases, (std::vector<std::string>{
                         "&&L_80001024,", "&&L_80001030,", "&&L_8000103C,", "};",
                         "if (__builtin_expect((jr_addend_8000101C >> 2) < 3, 1)) goto *jump_table_8000101C[jr_addend_8000101C >> 2];",
                         "ctx->r1 = U64(r1_1); ctx->r2 = U64(r2_3); ctx->r3 = U64(r3_2);",
                         "switch_error(__func__, 0x8000101C, 0x80001800);"}))
        << r.text;
}

TEST_F(Driver, TableWithoutEntriesInTheFunctionIsRefused) {
    const auto f = add("bad_table", kBase, {"sll $2, $4, 2", "lui $3, 0x8000", "addiu $3, $3, 0x1800",
                                            "addu $2, $2, $3", "lw $2, 0($2)", "jr $2", "nop"});
    // The first entry already leaves the function, so no entry counts and no size can be found.
    // The reason goes to stdout, the refusal naming the function to stderr.
    place_word(kBase + 0x800, 0x80004000);  // outside the function
    const Result r = translate(f);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "");
    EXPECT_NE(r.out.find("Failed to determine size of jump table at 0x80001800"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Failed to analyze bad_table\n"), std::string::npos) << r.err;
}

TEST_F(Driver, RegisterJumpsAndCalls) {
    // No table load feeds $25, so the jr becomes a call by lookup followed by a return. The slot
    // runs first, and its result is stored before the call because the target reads the context.
    const auto tail = add("tail", kBase, {"jr $25", "addiu $4, $0, 1"});
    Result r = translate(tail);
    ASSERT_TRUE(r.ok);
    // A 32-bit result in a narrow local; after the call the values are in the 64-bit ones.
    EXPECT_EQ(body(r.text), (std::vector<std::string>{"r4_1 = ADD32(0, 0X1);", "ctx->r4 = U64(r4_1);",
                                                      "LOOKUP_FUNC(r25)(rdram, ctx);", "r4 = ctx->r4; r25 = ctx->r25;",
                                                      "ctx->r4 = r4;", "return;", "r4_1 = ADD32(0, 0X1);",
                                                      "ctx->r4 = U64(r4_1);"}));
    EXPECT_NE(r.out.find("[Info] Indirect tail call in tail\n"), std::string::npos);

    // With a nop in the slot, the goto and its label have nothing between them but a comment.
    const auto link = add("link", kBase + 0x40, {"jalr $31, $25", "nop", "jr $31", "nop"});
    r = translate(link);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(body(r.text), (std::vector<std::string>{"LOOKUP_FUNC(r25)(rdram, ctx);", "r25 = ctx->r25;",
                                                      "goto after_0;", "after_0:", "return;"}));

    // A translated call comes back as a host call does and leaves no address in a register, so a
    // link in any register but $31 is refused.
    const auto bad = add("bad_link", kBase + 0x80, {"jalr $2, $25", "nop", "jr $31", "nop"});
    r = translate(bad);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "");
    EXPECT_NE(r.err.find("Invalid return address reg for jalr: f2\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Error in mavlenizing bad_link, clearing output file\n"), std::string::npos);
}

TEST_F(Driver, SyscallReturnsAndBreakDoesNot) {
    const auto f = add("traps", kBase, {"syscall", "break", "jr $31", "nop"});
    const Result r = translate(f);
    ASSERT_TRUE(r.ok);
    // The first return belongs to the syscall, the second to the jr; the break adds none. The
    // break's address, 0x80001004, is written in decimal as 2147487748, unlike the syscall's.
    EXPECT_EQ(body(r.text), (std::vector<std::string>{"mavlen_syscall_handler(rdram, ctx, 0x80001000);", "return;",
                                                      "do_break(2147487748);", "return;"}));
}

TEST_F(Driver, CoprocessorRegistersOutsideStatusAndControlAreRefused) {
    // Each row is accepted with a statement or refused with a message, the other pointer being
    // null. Of the cop0 registers tried, 12 passes; of the FP control registers tried, 31 does.
    const struct {
        const char* line;
        const char* statement;  // nullptr: refused with the message
        const char* message;
    } cases[] = {
        {"mfc0 $4, $12", "r4_1 = cop0_status_read(ctx);", nullptr},
        {"mtc0 $4, $12", "cop0_status_write(ctx, r4);", nullptr},
        {"cfc1 $4, $31", "r4_1 = get_cop1_cs();", nullptr},
        {"ctc1 $4, $31", "set_cop1_cs(r4);", nullptr},
        {"mfc0 $4, $9", nullptr, "Unhandled cop0 register in mfc0: 9\n"},
        {"mtc0 $4, $11", nullptr, "Unhandled cop0 register in mtc0: 11\n"},
        {"cfc1 $4, $0", nullptr, "Invalid FP control register for cfc1: 0\n"},
        {"ctc1 $4, $30", nullptr, "Invalid FP control register for ctc1: 30\n"},
        {"trunc.l.s $f0, $f2", nullptr, "Unhandled instruction: trunc.l.s\n"},
        {"teq $4, $5", nullptr, "Unhandled instruction: teq\n"},
    };
    std::uint32_t vram = kBase;
    for (const auto& c : cases) {
        // Three words take 12 bytes, so steps of 0x10 keep the functions apart.
        const auto f = add("cop", vram, {c.line, "jr $31", "nop"});
        vram += 0x10;
        const Result r = translate(f);
        if (c.statement) {
            ASSERT_TRUE(r.ok) << c.line << r.err;
            EXPECT_NE(r.text.find(c.statement), std::string::npos) << c.line << "\n" << r.text;
        } else {
            EXPECT_FALSE(r.ok) << c.line;
            // A refusal must leave no half-written function, or the generated source would not
            // compile.
            EXPECT_EQ(r.text, "") << c.line;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.line << ": " << r.err;
        }
    }
}

TEST_F(Driver, FailureKeepsWhatTheStreamHeldBefore) {
    const auto f = add("fails", kBase, {"mfc0 $4, $9", "jr $31", "nop"});
    // Calls the driver directly, because translate() starts every run with an empty stream and
    // could not show what happens to earlier text.
    std::ostringstream text;
    text << "// earlier functions\n";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(translate_function(context, f, text, statics, false));
    testing::internal::GetCapturedStderr();
    // Writing on after the failure shows that the stream is still good and that its write position
    // is back at the end of the kept text.
    text << "next\n";
    EXPECT_EQ(text.str(), "// earlier functions\nnext\n");
}

TEST_F(Driver, JumpsOutOfTheFunction) {
    add("other", kBase + 0x100, {"jr $31", "nop"});
    // The target is the start of another function, so the jump becomes a call and a return. As
    // with the indirect form, the slot is stored before the call and its second copy lies behind
    // the return.
    const auto tail = add("tail_j", kBase, {"j 0x80001100", "addiu $4, $0, 2"});
    Result r = translate(tail);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(body(r.text), (std::vector<std::string>{"r4_1 = ADD32(0, 0X2);", "ctx->r4 = U64(r4_1);",
                                                      "other(rdram, ctx);", "r4 = ctx->r4;", "ctx->r4 = r4;", "return;",
                                                      "r4_1 = ADD32(0, 0X2);", "ctx->r4 = U64(r4_1);"}));
    EXPECT_NE(r.out.find("[Info] Tail call in tail_j to 0x80001100\n"), std::string::npos);

    // bne $4, $0 to 0x80001100, an offset the assembler would want a symbol for.
    const auto branch_tail = add_words("tail_b", kBase + 0x20, {0x14800037, 0, 0x03E00008, 0});
    r = translate(branch_tail);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_NE(r.out.find("Tail call in tail_b to 0x80001100\n"), std::string::npos) << r.out;
    // Statement 0 is the if, so the call stands inside it and is made when the branch is taken.
    EXPECT_EQ(body(r.text)[1], "other(rdram, ctx);") << r.text;

    // 0x80001200 is inside the section, but no function starts there. A jal to such an address
    // would name a static function; a plain jump is refused.
    const auto nowhere = add("nowhere", kBase + 0x40, {"j 0x80001200", "nop"});
    r = translate(nowhere);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.err.find("Unhandled branch in nowhere at 0x80001040 to 0x80001200\n"), std::string::npos) << r.err;
}

TEST_F(Driver, CallTargetsByFunctionLookup) {
    // A jal into the section where no function starts names a static function.
    const auto to_static = add("calls_static", kBase, {"jal 0x80001300", "nop", "jr $31", "nop"});
    Result r = translate(to_static);
    ASSERT_TRUE(r.ok) << r.err;
    // The name is built from the section index and the address, and the same address is recorded
    // in the list below, so that the function named here can be produced later.
    EXPECT_EQ(body(r.text)[0], "static_0_80001300(rdram, ctx);");
    EXPECT_EQ(statics[0], std::vector<std::uint32_t>{0x80001300});

    // Outside the section with nothing there.
    const auto missing = add("calls_missing", kBase + 0x20, {"jal 0x80400000", "nop", "jr $31", "nop"});
    r = translate(missing);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.err.find("No function found for jal target: 0x80400000\n"), std::string::npos);

    // Two non-relocatable sections hold a function at the target.
    for (int i = 0; i < 2; ++i) {
        // Both sections claim the same address, as overlays that take turns in memory do. Which
        // one is meant is known only at run time, hence the lookup.
        TranslatedSection other;
        other.ram_addr = 0x80400000;
        other.size = 0x100;
        context.sections.push_back(other);
        // Kept in step with context.sections: one list of functions per section.
        context.section_functions.emplace_back();
        TranslatedFunction g;
        g.vram = 0x80400000;
        g.name = "overlay_fn_" + std::to_string(i);
        g.section_index = std::uint16_t(1 + i);
        // A single nop. Without any words the function would not count as a target.
        g.words = {0};
        // The size before the push is the index the function is about to get, so this line must
        // come first.
        context.functions_by_vram[g.vram].push_back(context.functions.size());
        context.functions.push_back(g);
    }
    // The same function that was refused above now translates, because the added sections supply
    // candidates for its target.
    r = translate(missing);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(body(r.text)[0], "LOOKUP_FUNC(0x80400000)(rdram, ctx);");
    EXPECT_NE(r.err.find("[Info] Ambiguous jal target 0x80400000 in function calls_missing, falling back to function "
                         "lookup\n"),
              std::string::npos);

    // Forces the lookup even where one function matches. The empty stderr below shows that this is
    // not reported as an ambiguity.
    context.lookup_all_calls = true;
    add("callee", kBase + 0x100, {"jr $31", "nop"});
    const auto direct = add("calls_direct", kBase + 0x40, {"jal 0x80001100", "nop", "jr $31", "nop"});
    r = translate(direct);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(body(r.text)[0], "LOOKUP_FUNC(0x80001100)(rdram, ctx);");
    EXPECT_EQ(r.err, "");
}

TEST_F(Driver, FindJalTargetCodes) {
    const auto code = add("code", kBase + 0x100, {"jr $31", "nop"});
    TranslatedFunction empty;
    empty.vram = kBase + 0x200;
    context.functions_by_vram[empty.vram].push_back(context.functions.size());
    context.functions.push_back(empty);
    // A value that is no index in this context, so the check after the first search proves that it
    // was set.
    std::size_t index = 99;
    EXPECT_EQ(find_jal_target(context, 0, kBase + 0x100, index), JalTargetResult::Found);
    EXPECT_EQ(index, code);
    // Only a function without words: inside the section it is a static one, outside nothing.
    EXPECT_EQ(find_jal_target(context, 0, kBase + 0x200, index), JalTargetResult::InSection);
    // The section now ends at 0x80001180, below the target at 0x80001200, so the same query
    // changes from InSection to None.
    context.sections[0].size = 0x180;
    EXPECT_EQ(find_jal_target(context, 0, kBase + 0x200, index), JalTargetResult::None);
    // The natives' range counts without words.
    TranslatedFunction native;
    // Outside the section and without words, either of which would rule out an ordinary function;
    // the address range makes it count.
    native.vram = 0x8F000010;
    native.section_index = 0;
    context.functions_by_vram[native.vram].push_back(context.functions.size());
    context.functions.push_back(native);
    EXPECT_EQ(find_jal_target(context, 0, 0x8F000010, index), JalTargetResult::Found);
}

TEST_F(Driver, ReferenceRelocations) {
    context.ref_sections.push_back({0x1000, false});  // fixed base section
    context.ref_sections.push_back({0x2000, true});   // relocatable base section
    // base_fn stands in reference section 0 at offset 0x40. The jal's relocation below gives the
    // same section and offset, so the call has no addend.
    context.ref_symbols.push_back({"base_fn", 0, 0x40, true});
    const auto f = add("refs", kBase, {"lui $4, 0x8012", "addiu $4, $4, 0x10", "lui $5, 0", "lw $5, 0($5)",
                                       "jal 0", "nop", "jr $31", "nop"});
    // Each entry is tied to an instruction by its address, so the five relocations cover the first
    // five instructions in order.
    auto& relocs = context.sections[0].relocs;
    relocs.push_back({kBase + 0x0, 0x10, 0, 0, R_MIPS_HI16, true});
    relocs.push_back({kBase + 0x4, 0x10, 0, 0, R_MIPS_LO16, true});
    relocs.push_back({kBase + 0x8, 0x20, 0, 1, R_MIPS_HI16, true});
    relocs.push_back({kBase + 0xC, 0x20, 0, 1, R_MIPS_LO16, true});
    relocs.push_back({kBase + 0x10, 0x40, 0, 0, R_MIPS_26, true});
    std::ostringstream text;
    testing::internal::CaptureStderr();
    // The last argument is true in this run and yields the REF_RELOC names; the later run with
    // false yields RELOC_HI16 for its first instruction.
    ASSERT_TRUE(translate_function(context, f, text, statics, true));
    testing::internal::GetCapturedStderr();
    const auto s = body(text.str());
    EXPECT_EQ(s[0], "r4_1 = S32(0X8012 << 16);") << "fixed section: own immediate";
    EXPECT_EQ(s[1], "r4_2 = ADD32(U64(r4_1), 0X10);");
    EXPECT_EQ(s[2], "r5_1 = S32(REF_RELOC_HI16(1, 0X20) << 16);");
    // The cast makes the low half signed, as the instruction's own immediate is: a low half of
    // 0x8000 counts as -0x8000, and the high half is rounded up to match.
    EXPECT_EQ(s[3], "r5_2 = MEM_W(U64(r5_1), (int16_t)REF_RELOC_LO16(1, 0X20));");
    EXPECT_EQ(s[4], "ctx->r4 = U64(r4_2); ctx->r5 = U64(r5_2);");
    EXPECT_EQ(s[5], "base_fn(rdram, ctx);") << "a call still names the symbol";

    // With every reference relocatable, the fixed section's relocation stays too.
    context.all_ref_sections_relocatable = true;
    // Empties the stream, so that body() sees the second text alone.
    text.str("");
    ASSERT_TRUE(translate_function(context, f, text, statics, false));
    EXPECT_EQ(body(text.str())[0], "r4_1 = S32(RELOC_HI16(0, 0X10) << 16);");

    // A call whose relocation is not R_MIPS_26, and an addend the check refuses.
    relocs[4].type = R_MIPS_LO16;
    // The jal's entry now has type 6, a low-half relocation, which cannot describe a 26-bit jump
    // target.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(translate_function(context, f, text, statics, false));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unsupported reloc type 6 on jal instruction in refs\n"),
              std::string::npos);
    // Puts the type back, so that the next refusal can come from the addend alone.
    relocs[4].type = R_MIPS_26;
    // Four bytes past the start of base_fn, so an addend of 4. Clearing the skip flag makes the
    // driver compare the offset with the symbol's.
    relocs[4].target_section_offset = 0x44;
    context.skip_ref_symbol_addend_check = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(translate_function(context, f, text, statics, false));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Function refs uses a MIPS_R_26 addend, which is not supported yet\n"),
              std::string::npos);
}

TEST_F(Driver, InternalRelocationsFollowTheTargetSection) {
    TranslatedSection data;
    data.ram_addr = 0x0F000000;
    data.size = 0x100;
    // This flag decides the outcome: addresses in this section are settled at run time, so its
    // relocations are written as macros instead of immediates.
    data.relocatable = true;
    context.sections.push_back(data);
    context.section_functions.emplace_back();
    const auto f = add("internal", kBase, {"lui $4, 0x0F00", "addiu $4, $4, 0x10", "lui $5, 0x8000",
                                           "lw $5, 0x1000($5)", "jr $31", "nop"});
    // The second section is pushed before this reference is taken, so the list does not grow while
    // the reference is in use.
    auto& relocs = context.sections[0].relocs;
    relocs.push_back({kBase + 0x0, 0x10, 0, 1, R_MIPS_HI16, false});
    relocs.push_back({kBase + 0x4, 0x10, 0, 1, R_MIPS_LO16, false});
    // These two target section 0, which stays where it was linked. The address 0x80001000 in the
    // instructions is then already final, and the relocations change nothing in the text.
    relocs.push_back({kBase + 0x8, 0x0, 0, 0, R_MIPS_HI16, false});
    relocs.push_back({kBase + 0xC, 0x0, 0, 0, R_MIPS_LO16, false});
    const Result r = translate(f);
    ASSERT_TRUE(r.ok);
    const auto s = body(r.text);
    EXPECT_EQ(s[0], "r4_1 = S32(RELOC_HI16(1, 0X10) << 16);");
    EXPECT_EQ(s[1], "r4_2 = ADD32(U64(r4_1), (int16_t)RELOC_LO16(1, 0X10));");
    EXPECT_EQ(s[2], "r5_1 = S32(0X8000 << 16);") << "a fixed section keeps the immediate";
    EXPECT_EQ(s[3], "r5_2 = MEM_W(U64(r5_1), 0X1000);");
}

} // namespace
