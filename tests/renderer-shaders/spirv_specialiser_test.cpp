// The SPIR-V parser and specialiser on modules assembled by spirv-as, their
// outputs checked by spirv-val and read back through spirv-dis.
#include "spirv_optimizer.h"
#include "spirv_shader.h"
#include "spirv_tools_support.h"

#include <gtest/gtest.h>
#include <spirv/unified1/spirv.hpp>

using namespace Lumra;
using spirv_tools::assemble;
using spirv_tools::disassemble;
using spirv_tools::validate;

namespace {

// The text stops right after the entry label, so each test appends the body of main and its
// OpFunctionEnd. The two spec constants use IDs 0 and 7 with a gap between them and default to 0.
// The constants 0.25 and 0.75 serve as markers: nothing here uses them, so whether they survive
// shows which code survived.
const char* const Prologue = R"(
OpCapability Shader
%glsl = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main" %out
OpExecutionMode %main OriginUpperLeft
OpSource HLSL 500
OpName %main "main"
OpDecorate %out Location 0
OpDecorate %a SpecId 0
OpDecorate %b SpecId 7
%void = OpTypeVoid
%fn = OpTypeFunction %void
%float = OpTypeFloat 32
%v4 = OpTypeVector %float 4
%uint = OpTypeInt 32 0
%int = OpTypeInt 32 1
%bool = OpTypeBool
%ptr = OpTypePointer Output %v4
%out = OpVariable %ptr Output
%a = OpSpecConstant %uint 0
%b = OpSpecConstant %uint 0
%u0 = OpConstant %uint 0
%u1 = OpConstant %uint 1
%u2 = OpConstant %uint 2
%i0 = OpConstant %int 0
%f0 = OpConstant %float 0
%f1 = OpConstant %float 1
%ftrue = OpConstant %float 0.25
%ffalse = OpConstant %float 0.75
%ctrue = OpConstantTrue %bool
%main = OpFunction %void None %fn
%entry = OpLabel
)";

// A module branching on %c, which `condition` defines: the true side stores
// 0.25, the false side 0.75, and a phi in the merge block picks between them.
std::string branchModule(const std::string& condition) {
    // Each marker is used by the vector of one side only. When that side is removed, its constant
    // loses its last user, and this is how the tests tell which side was dropped.
    return std::string(Prologue) + condition + R"(
OpSelectionMerge %merge None
OpBranchConditional %c %t %f
%t = OpLabel
%vt = OpCompositeConstruct %v4 %ftrue %f0 %f0 %f1
OpBranch %merge
%f = OpLabel
%vf = OpCompositeConstruct %v4 %ffalse %f0 %f0 %f1
OpBranch %merge
%merge = OpLabel
%phi = OpPhi %v4 %vt %t %vf %f
OpStore %out %phi
OpReturn
OpFunctionEnd
)";
}

struct Parsed {
    std::vector<uint32_t> words;
    SpirvShader shader;
};

// Expectations are used because the ASSERT macros of googletest return without a value and cannot
// stand in a function that returns one. A module that fails to assemble is therefore still handed
// to the parser, and the failures add up in the log.
std::unique_ptr<Parsed> parseText(const std::string& text) {
    auto p = std::make_unique<Parsed>();
    std::string log;
    p->words = assemble(text, &log);
    EXPECT_FALSE(p->words.empty()) << log;
    EXPECT_TRUE(validate(p->words, &log)) << log;
    EXPECT_TRUE(p->shader.parse(p->words.data(), p->words.size() * 4));
    return p;
}

std::vector<uint32_t> specialise(const SpirvShader& shader, std::vector<SpirvSpecConstant> constants,
                                 uint32_t options = SpirvOptimizer::OptionOptimize) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(SpirvOptimizer::run(shader, constants.data(), uint32_t(constants.size()), out, options));
    return out;
}

// (opcode, word count) of every instruction after the header.
std::vector<std::pair<uint32_t, uint32_t>> listing(const std::vector<uint32_t>& words) {
    std::vector<std::pair<uint32_t, uint32_t>> l;
    for (size_t pos = 5; pos < words.size();) {
        const uint32_t count = words[pos] >> 16;
        l.push_back({words[pos] & 0xFFFFu, count});
        // A zero count is listed first and then ends the walk, because the position would never
        // move on.
        if (count == 0) break;
        pos += count;
    }
    return l;
}

size_t countOp(const std::vector<uint32_t>& words, spv::Op op) {
    size_t n = 0;
    for (auto [o, c] : listing(words)) n += o == uint32_t(op);
    return n;
}

// True only when the parser refuses the words and prints exactly this message to stderr. A byte
// count of SIZE_MAX means the whole vector; a smaller one tests truncated input.
bool parseFails(const std::vector<uint32_t>& words, const std::string& message, size_t bytes = SIZE_MAX) {
    SpirvShader shader;
    testing::internal::CaptureStderr();
    const bool ok = shader.parse(words.data(), bytes == SIZE_MAX ? words.size() * 4 : bytes);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, ok ? "" : message);
    return !ok && err == message;
}

} // namespace

TEST(SpirvShaderParse, HeaderOnlyAndHeaderFaults) {
    // Magic number, version 1.6, generator, ID bound and schema. A bound of 10 allows IDs up to 9,
    // and the results table gets one slot for each number below the bound.
    std::vector<uint32_t> header = {0x07230203u, 0x00010600u, 0, 10, 0};
    SpirvShader shader;
    EXPECT_TRUE(shader.parse(header.data(), 20));
    EXPECT_TRUE(shader.instructions.empty());
    EXPECT_TRUE(shader.instructionOrder.empty());
    EXPECT_EQ(shader.results.size(), 10u);
    EXPECT_EQ(shader.defaultSwitchOpConstantInt, SpirvNone);

    EXPECT_TRUE(parseFails(header, "Not enough words in SPIR-V.\n", 19));
    auto bad = header;
    // The magic number with its bytes reversed, as a module of the other byte order would start,
    // is refused and not swapped.
    bad[0] = 0x03022307u;
    EXPECT_TRUE(parseFails(bad, "Invalid SPIR-V Magic Number on header.\n"));
    bad = header;
    bad[1] = 0x00010601u;
    EXPECT_TRUE(parseFails(bad, "SPIR-V Version is too new for the library. Max version for the library is 0x10600.\n"));
    bad = header;
    bad[3] = 0xFFFFFFFFu;
    EXPECT_TRUE(parseFails(bad, "SPIR-V Parsing error. Invalid ID bound: 4294967295.\n"));
    // An instruction of no words, and one running past the module's end.
    auto zero = header;
    zero.push_back(0x00000011u);
    EXPECT_TRUE(parseFails(zero, "SPIR-V Parsing error. Invalid word count 0 at word 5.\n"));
    auto past = header;
    // This claims three words at word 5 while the module ends after word 6, so reading the third
    // would run out of the buffer.
    past.push_back((3u << 16) | 17u);
    past.push_back(1);
    EXPECT_TRUE(parseFails(past, "SPIR-V Parsing error. Invalid word count 3 at word 5.\n"));
    // A result ID at or above the bound.
    auto result = header;
    result.insert(result.end(), {(2u << 16) | 19u, 10u});
    EXPECT_TRUE(parseFails(result, "SPIR-V Parsing error. Invalid Result ID: 10.\n"));
}

TEST(SpirvShaderParse, RejectsOpcodesOutsideTheSupportedSetAndUndefinedIds) {
    std::string log;
    // Assembled but not validated, since a constant inside the function body is not a legal
    // module; the parser rejects the opcode itself.
    auto boolSpec = assemble(std::string(Prologue) + "%s = OpSpecConstantTrue %bool\nOpReturn\nOpFunctionEnd\n", &log);
    ASSERT_FALSE(boolSpec.empty()) << log;
    EXPECT_TRUE(parseFails(boolSpec, "OpSpecConstantTrue is not supported yet.\n"));
    // An opcode outside the grammar is named "Unknown".
    std::vector<uint32_t> unknown = {0x07230203u, 0x00010000u, 0, 4, 0, (1u << 16) | 0xFFF0u};
    EXPECT_TRUE(parseFails(unknown, "Unknown is not supported yet.\n"));
    // OpTypeVector naming a type that nothing defines.
    std::vector<uint32_t> undefined = {0x07230203u, 0x00010000u, 0, 4, 0, (4u << 16) | 23u, 1u, 2u, 4u};
    EXPECT_TRUE(parseFails(undefined, "SPIR-V Parsing error. Result 2 is not valid.\n"));
    std::vector<uint32_t> outside = {0x07230203u, 0x00010000u, 0, 4, 0, (4u << 16) | 23u, 1u, 9u, 4u};
    EXPECT_TRUE(parseFails(outside, "SPIR-V Parsing error. Invalid Operand ID: 9.\n"));
}

TEST(SpirvShaderParse, SpecializationTableSwitchConstantAndOperandLayouts) {
    auto p = parseText(branchModule("%c = OpIEqual %bool %a %b\n"));
    const SpirvShader& s = p->shader;
    // The table is indexed by SpecId, so its size is the highest ID plus one, 7 + 1 = 8, and the
    // gaps 1 to 6 hold SpirvNone.
    ASSERT_EQ(s.specializations.size(), 8u);
    for (uint32_t i = 1; i < 7; i++) {
        EXPECT_EQ(s.specializations[i].constantInstructionIndex, SpirvNone);
        EXPECT_EQ(s.specializations[i].decorationInstructionIndex, SpirvNone);
    }
    for (uint32_t id : {0u, 7u}) {
        const uint32_t* c = p->words.data() + s.instructions[s.specializations[id].constantInstructionIndex].wordIndex;
        const uint32_t* d = p->words.data() + s.instructions[s.specializations[id].decorationInstructionIndex].wordIndex;
        EXPECT_EQ(c[0] & 0xFFFF, uint32_t(spv::OpSpecConstant));
        EXPECT_EQ(d[3], id);
        // Word 1 of OpDecorate is its target and word 2 of OpSpecConstant is its result ID, so
        // equality ties the decoration to the right constant.
        EXPECT_EQ(d[1], c[2]);
    }
    EXPECT_EQ(s.decorations.size(), 3u);
    EXPECT_EQ(s.phis.size(), 1u);
    // The first integer constant is the switch replacement.
    const uint32_t* first = p->words.data() + s.instructions[s.results[s.defaultSwitchOpConstantInt]].wordIndex;
    EXPECT_EQ(first[0] & 0xFFFF, uint32_t(spv::OpConstant));
    EXPECT_EQ(first[3], 0u);

    // The order is a permutation that respects every edge, levels ascending,
    // module order within a level: here the leading instructions without
    // dependencies come first, in module order.
    const uint32_t n = uint32_t(s.instructions.size());
    ASSERT_EQ(s.instructionOrder.size(), n);
    // Inverse of the order: position[a] is where instruction a comes. With n entries and no slot
    // left at SpirvNone, no instruction can be missing or listed twice.
    std::vector<uint32_t> position(n, SpirvNone);
    for (uint32_t i = 0; i < n; i++) position[s.instructionOrder[i]] = i;
    uint32_t inDegreeSum = 0, outDegreeSum = 0;
    for (uint32_t a = 0; a < n; a++) {
        ASSERT_NE(position[a], SpirvNone);
        uint32_t out = 0;
        // The users of an instruction form a linked list through listNodes, and each must come
        // later in the order than what it depends on.
        for (uint32_t node = s.instructions[a].adjacentListIndex; node != SpirvNone; node = s.listNodes[node].nextListIndex) {
            EXPECT_LT(position[a], position[s.listNodes[node].instructionIndex]);
            out++;
        }
        EXPECT_EQ(out, s.instructionOutDegrees[a]);
        inDegreeSum += s.instructionInDegrees[a];
        outDegreeSum += s.instructionOutDegrees[a];
    }
    EXPECT_EQ(inDegreeSum, outDegreeSum);
    EXPECT_EQ(s.instructionOrder[0], 0u); // OpCapability
    EXPECT_EQ(s.instructionOrder[1], 1u); // OpExtInstImport
    EXPECT_EQ(s.instructionOrder[2], 2u); // OpMemoryModel
    // The merge label is named by the selection merge and both branches.
    const uint32_t merge = s.results[p->words[s.instructions[s.phis[0]].wordIndex + 4]];
    EXPECT_EQ(s.instructionInDegrees[merge - 0], 1u); // the true block's label: one branch names it
}

TEST(SpirvShaderParse, SwitchNeedsAnIntegerConstantOfAnyWidth) {
    const std::string body = R"(
OpSelectionMerge %m None
OpSwitch %sel %m
%m = OpLabel
OpReturn
OpFunctionEnd
)";
    // The only constants here are a float and a spec constant, and neither counts as a
    // replacement. Int64 is declared for the second module's 64-bit type.
    const std::string head = R"(
OpCapability Shader
OpCapability Int64
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main"
OpExecutionMode %main OriginUpperLeft
%void = OpTypeVoid
%fn = OpTypeFunction %void
%float = OpTypeFloat 32
%fc = OpConstant %float 2
%uint = OpTypeInt 32 0
%sel = OpSpecConstant %uint 0
)";
    const std::string fn = "%main = OpFunction %void None %fn\n%e = OpLabel\n";
    std::string log;
    auto floats = assemble(head + fn + body, &log);
    ASSERT_FALSE(floats.empty()) << log;
    EXPECT_TRUE(parseFails(floats, "Unable to find an OpConstantInt to use as replacement for switches. Adding this "
                                   "instruction automatically is not supported yet.\n"));
    // The 64-bit constant comes before the 32-bit one. Its literal takes two words, so it has five
    // words against four, and the word count tells which one was chosen.
    auto wide = assemble(head + "%u64 = OpTypeInt 64 0\n%big = OpConstant %u64 5\n%two = OpConstant %uint 2\n" + fn + body, &log);
    ASSERT_FALSE(wide.empty()) << log;
    SpirvShader shader;
    ASSERT_TRUE(shader.parse(wide.data(), wide.size() * 4));
    const uint32_t* c = wide.data() + shader.instructions[shader.results[shader.defaultSwitchOpConstantInt]].wordIndex;
    EXPECT_EQ(c[0] >> 16, 5u); // the 64-bit constant, the first integer one
}

TEST(SpirvShaderParse, ExtInstNumberAndEntryPointNameAreNotIds) {
    // Sqrt is instruction 31, above this module's bound: read as an ID it would
    // fail. The long entry-point name spans several words.
    auto p = parseText(std::string(Prologue).replace(std::string(Prologue).find("\"main\""), 6,
                                                     "\"a_rather_long_entry_point_name\"") +
                       R"(
%r = OpExtInst %float %glsl Sqrt %f1
%v = OpCompositeConstruct %v4 %r %r %r %r
OpStore %out %v
OpReturn
OpFunctionEnd
)");
    ASSERT_LT(p->words[3], 31u);
    // The output variable is used by the entry point (its interface), its
    // decoration and the store.
    const SpirvShader& s = p->shader;
    uint32_t outVar = SpirvNone;
    for (uint32_t i = 0; i < s.instructions.size(); i++) {
        const uint32_t* w = p->words.data() + s.instructions[i].wordIndex;
        if ((w[0] & 0xFFFF) == spv::OpVariable) outVar = i;
    }
    ASSERT_NE(outVar, SpirvNone);
    EXPECT_EQ(s.instructionOutDegrees[outVar], 3u);
}

// %i takes %next from the loop body and %next is computed from %i, so no order can put both after
// their inputs. parseText is avoided because it expects parsing to succeed.
TEST(SpirvShaderParse, LoopCarriedPhisAreACycle) {
    std::string log;
    auto words = assemble(std::string(Prologue) + R"(
OpBranch %head
%head = OpLabel
%i = OpPhi %uint %u0 %entry %next %body
OpLoopMerge %exit %body None
OpBranch %body
%body = OpLabel
%next = OpIAdd %uint %i %u1
%done = OpUGreaterThan %bool %next %u2
OpBranchConditional %done %exit %head
%exit = OpLabel
OpReturn
OpFunctionEnd
)", &log);
    ASSERT_FALSE(words.empty()) << log;
    EXPECT_TRUE(parseFails(words, "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph "
                                  "(possibly from loop operations).\n"));
}

// Which side of the branch survives, for conditions the host evaluates.
TEST(SpirvSpecialiser, FoldsIntegerAndBooleanConditions) {
    // Kept means that the host leaves the branch to the device, so both sides remain.
    enum Expect { True, False, Kept };
    struct Case {
        const char* condition;
        // Values for SpecId 0 and SpecId 7 as raw bits, so 0xFFFFFFFF is the largest number to the
        // unsigned operations and -1 to the signed ones.
        uint32_t a, b;
        Expect expect;
    };
    // Arithmetic wraps at 32 bits: 0xFFFFFFFF + 2 is 1, 1 - 0xFFFFFFFF is 2 and 0x10000 * 0x10000
    // is 0. Signed division truncates, so 7 / -3 is -2 and adding 2 gives 0. A shift by 33 counts
    // as 1, and 0x80000000 shifted right arithmetically by 31 is all ones, whose complement is 0.
    // In the first select row a value of 0 makes %p false, which picks 2 and not 9. The float row
    // would be true, 0 < 1, but still expects Kept.
    const Case cases[] = {
        {"%c = OpIEqual %bool %a %b", 3, 3, True},
        {"%c = OpINotEqual %bool %a %b", 3, 3, False},
        {"%c = OpULessThan %bool %a %b", 0xFFFFFFFF, 1, False},
        {"%c = OpSLessThan %bool %a %b", 0xFFFFFFFF, 1, True},
        {"%c = OpSGreaterThanEqual %bool %a %b", 0x80000000, 0x7FFFFFFF, False},
        {"%c = OpUGreaterThanEqual %bool %a %b", 0x80000000, 0x7FFFFFFF, True},
        {"%c = OpULessThanEqual %bool %a %b", 5, 5, True},
        {"%c = OpSGreaterThan %bool %a %b", 1, 0xFFFFFFFE, True},
        {"%c = OpSLessThanEqual %bool %a %b", 1, 0xFFFFFFFE, False},
        {"%c = OpUGreaterThan %bool %a %b", 1, 0xFFFFFFFE, False},
        {"%x = OpIAdd %uint %a %b\n%c = OpIEqual %bool %x %u1", 0xFFFFFFFF, 2, True},
        {"%x = OpISub %uint %a %b\n%c = OpIEqual %bool %x %u2", 1, 0xFFFFFFFF, True},
        {"%x = OpIMul %uint %a %b\n%c = OpIEqual %bool %x %u0", 0x10000, 0x10000, True},
        {"%x = OpUDiv %uint %a %b\n%c = OpIEqual %bool %x %u2", 7, 3, True},
        {"%x = OpSDiv %uint %a %b\n%y = OpIAdd %uint %x %u2\n%c = OpIEqual %bool %y %u0", 7, 0xFFFFFFFD, True},
        // Division by zero and the overflowing quotient stay for the device.
        {"%x = OpUDiv %uint %a %b\n%c = OpIEqual %bool %x %u0", 7, 0, Kept},
        {"%x = OpSDiv %uint %a %b\n%c = OpIEqual %bool %x %u0", 7, 0, Kept},
        {"%x = OpSDiv %uint %a %b\n%c = OpIEqual %bool %x %u0", 0x80000000, 0xFFFFFFFF, Kept},
        {"%x = OpSDiv %uint %a %b\n%c = OpIEqual %bool %x %u0", 0x80000000, 0xFFFFFFFE, False},
        // Shifts use the low five bits of the count.
        {"%x = OpShiftLeftLogical %uint %a %b\n%c = OpIEqual %bool %x %u2", 1, 33, True},
        {"%x = OpShiftRightLogical %uint %a %b\n%c = OpIEqual %bool %x %u1", 0x80000000, 31, True},
        {"%x = OpShiftRightArithmetic %uint %a %b\n%y = OpNot %uint %x\n%c = OpIEqual %bool %y %u0", 0x80000000, 31, True},
        {"%x = OpBitwiseAnd %uint %a %b\n%c = OpINotEqual %bool %x %u0", 0xF0, 0x0F, False},
        {"%x = OpBitwiseOr %uint %a %b\n%c = OpIEqual %bool %x %a", 0xF0, 0x10, True},
        {"%x = OpBitwiseXor %uint %a %b\n%c = OpIEqual %bool %x %u0", 0xAB, 0xAB, True},
        {"%x = OpBitcast %int %a\n%c = OpSLessThan %bool %x %i0", 0x80000000, 0, True},
        {"%p = OpIEqual %bool %a %u1\n%q = OpIEqual %bool %b %u1\n%c = OpLogicalAnd %bool %p %q", 1, 0, False},
        {"%p = OpIEqual %bool %a %u1\n%q = OpIEqual %bool %b %u1\n%c = OpLogicalOr %bool %p %q", 1, 0, True},
        {"%p = OpIEqual %bool %a %u1\n%q = OpIEqual %bool %b %u1\n%c = OpLogicalEqual %bool %p %q", 0, 0, True},
        {"%p = OpIEqual %bool %a %u1\n%q = OpIEqual %bool %b %u1\n%c = OpLogicalNotEqual %bool %p %q", 0, 1, True},
        {"%p = OpIEqual %bool %a %u1\n%c = OpLogicalNot %bool %p", 1, 0, False},
        {"%p = OpIEqual %bool %a %u1\n%x = OpSelect %uint %p %b %u2\n%c = OpIEqual %bool %x %u2", 0, 9, True},
        {"%p = OpIEqual %bool %a %u1\n%x = OpSelect %uint %p %b %u2\n%c = OpIEqual %bool %x %u2", 1, 9, False},
        {"%c = OpLogicalNot %bool %ctrue", 0, 0, False},
        // Floats are never evaluated on the host.
        {"%x = OpConvertUToF %float %a\n%c = OpFOrdLessThan %bool %x %f1", 0, 0, Kept},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.condition);
        auto p = parseText(branchModule(std::string(k.condition) + "\n"));
        const auto out = specialise(p->shader, {{0, {k.a}}, {7, {k.b}}});
        std::string log;
        EXPECT_TRUE(validate(out, &log)) << log;
        const std::string text = disassemble(out);
        const bool hasTrue = text.find("OpConstant %float 0.25") != std::string::npos;
        const bool hasFalse = text.find("OpConstant %float 0.75") != std::string::npos;
        EXPECT_EQ(hasTrue, k.expect != False);
        EXPECT_EQ(hasFalse, k.expect != True);
        EXPECT_EQ(countOp(out, spv::OpBranchConditional), k.expect == Kept ? 1u : 0u);
        EXPECT_EQ(countOp(out, spv::OpSelectionMerge), k.expect == Kept ? 1u : 0u);
        // Debug names and source go in the optimising mode, and patched spec constants become
        // plain constants without a SpecId.
        EXPECT_EQ(countOp(out, spv::OpName), 0u);
        EXPECT_EQ(countOp(out, spv::OpSource), 0u);
        EXPECT_EQ(countOp(out, spv::OpSpecConstant), 0u);
        EXPECT_EQ(text.find("SpecId"), std::string::npos);
        if (k.expect != Kept) {
            // The merge block's phi keeps only the taken side; the not-taken
            // block is gone.
            EXPECT_EQ(countOp(out, spv::OpLabel), 3u);
            for (auto [op, count] : listing(out)) {
                if (op == spv::OpPhi) {
                    // Opcode, type and result plus one value and parent pair make 5 words; with
                    // both sides it would be 7.
                    EXPECT_EQ(count, 5u);
                }
            }
        }
    }
}

TEST(SpirvSpecialiser, ConstantTrueBranchBecomesABranchAtTheMergePosition) {
    auto p = parseText(branchModule("%c = OpIEqual %bool %a %u1\n"));
    const auto out = specialise(p->shader, {{0, {1}}});
    const auto l = listing(out);
    // The block that held the selection now ends with a two-word branch where
    // the merge instruction was.
    size_t entryLabel = 0;
    size_t labels = 0;
    for (size_t i = 0; i < l.size(); i++) {
        if (l[i].first == spv::OpLabel && labels++ == 0) entryLabel = i;
    }
    ASSERT_LT(entryLabel + 1, l.size());
    EXPECT_EQ(l[entryLabel + 1], std::make_pair(uint32_t(spv::OpBranch), 2u));
    // The condition, used only by the branch, is gone too.
    EXPECT_EQ(countOp(out, spv::OpIEqual), 0u);
    EXPECT_LT(out.size(), p->words.size());
    // Dropping instructions does not shrink the bound, so IDs taken over from the input module
    // remain within it.
    EXPECT_EQ(out[3], p->words[3]); // the bound stays
}

TEST(SpirvSpecialiser, SwitchesFoldToTheirCaseOrDefault) {
    // Case 1 stores the marker 0.25, case 2 stores 0.75, and the default uses %f1, which is no
    // marker, so selector 5 is recognised by the absence of both.
    const std::string module = std::string(Prologue) + R"(
OpSelectionMerge %merge None
OpSwitch %a %def 1 %one 2 %two
%one = OpLabel
%v1 = OpCompositeConstruct %v4 %ftrue %f0 %f0 %f1
OpBranch %merge
%two = OpLabel
%v2 = OpCompositeConstruct %v4 %ffalse %f0 %f0 %f1
OpBranch %merge
%def = OpLabel
%vd = OpCompositeConstruct %v4 %f1 %f0 %f0 %f1
OpBranch %merge
%merge = OpLabel
%phi = OpPhi %v4 %v1 %one %v2 %two %vd %def
OpStore %out %phi
OpReturn
OpFunctionEnd
)";
    auto p = parseText(module);
    struct Case {
        uint32_t selector;
        bool keepsOne, keepsTwo;
    };
    for (const Case& k : {Case{1, true, false}, Case{2, false, true}, Case{5, false, false}}) {
        SCOPED_TRACE(k.selector);
        const auto out = specialise(p->shader, {{0, {k.selector}}});
        std::string log;
        EXPECT_TRUE(validate(out, &log)) << log;
        const std::string text = disassemble(out);
        EXPECT_EQ(text.find("OpConstant %float 0.25") != std::string::npos, k.keepsOne);
        EXPECT_EQ(text.find("OpConstant %float 0.75") != std::string::npos, k.keepsTwo);
        // Unlike a folded conditional branch, a folded switch stays an OpSwitch with its merge
        // instruction, since SPIR-V wants a selection merge in front of a switch.
        EXPECT_EQ(countOp(out, spv::OpSelectionMerge), 1u);
        EXPECT_EQ(countOp(out, spv::OpLabel), 3u); // entry, target, merge
        for (auto [op, count] : listing(out)) {
            if (op == spv::OpSwitch) {
                // Opcode, selector and default: the case that was taken is now the default target
                // and no literals are left.
                EXPECT_EQ(count, 3u);
            }
            if (op == spv::OpPhi) {
                EXPECT_EQ(count, 5u);
            }
        }
    }
}

TEST(SpirvSpecialiser, PatchingErrorsAndIgnoredIds) {
    auto p = parseText(branchModule("%c = OpIEqual %bool %a %b\n"));
    std::vector<uint32_t> out;
    // IDs the module does not decorate are ignored.
    const SpirvSpecConstant unknown[] = {{3, {1}}, {200, {1, 2}}};
    EXPECT_TRUE(SpirvOptimizer::run(p->shader, unknown, 2, out, SpirvOptimizer::OptionOptimize));
    EXPECT_TRUE(validate(out));
    // Unpatched constants stay specialisable, so the branch on %a == %b is not folded although
    // both defaults are 0.
    EXPECT_EQ(countOp(out, spv::OpSpecConstant), 2u);
    EXPECT_EQ(countOp(out, spv::OpBranchConditional), 1u);
    // %b is a 32-bit constant with one word, so two values are an error and not a truncation.
    const SpirvSpecConstant wrong[] = {{7, {1, 2}}};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SpirvOptimizer::run(p->shader, wrong, 1, out, SpirvOptimizer::OptionOptimize));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Optimization error. Value count for specialization constant 7 differs from the expected size.\n");
}

TEST(SpirvSpecialiser, WithoutOptimisationOnlyPatchesAndDropsTheSpecIds) {
    auto p = parseText(branchModule("%c = OpIEqual %bool %a %b\n"));
    // Options of 0 leave out the optimisation: 4 == 4 would fold, yet the branch has to remain.
    const auto out = specialise(p->shader, {{0, {4}}, {7, {4}}}, 0);
    std::string log;
    EXPECT_TRUE(validate(out, &log)) << log;
    // The expected text is made from the input's own disassembly, so another change to the module
    // would show as a difference.
    std::string expected = disassemble(p->words, true);
    std::string got = disassemble(out, true);
    // Remove the two SpecId lines and rename the patched constants.
    std::string filtered;
    std::istringstream lines(expected);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("SpecId") != std::string::npos) continue;
        // The patched constants: OpConstant with the given value.
        const size_t at = line.find("OpSpecConstant %");
        if (at != std::string::npos) {
            // The default is swapped by cutting the last two characters, which works only if the
            // line ends in a single-digit 0.
            ASSERT_EQ(line.substr(line.size() - 2), " 0");
            // OpSpecConstant has 14 characters. The line gets shorter here, so the next step
            // measures its end again.
            line.replace(at, 14, "OpConstant");
            line.replace(line.size() - 2, 2, " 4");
        }
        filtered += line + "\n";
    }
    EXPECT_EQ(got, filtered);
    EXPECT_EQ(countOp(out, spv::OpName), 1u);
    EXPECT_EQ(countOp(out, spv::OpSource), 1u);
}
