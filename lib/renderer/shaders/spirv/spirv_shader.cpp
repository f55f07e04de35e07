/*
 * Turns the raw words of a SPIR-V module into tables that can be walked without parsing again.
 * parseWords() splits the stream into instructions and records which one defines each ID,
 * process() checks opcodes and IDs and links the instructions into a graph, and sort() derives
 * degrees and an evaluation order from it. The operand layouts in SpirvOps tell process() which
 * words are IDs, labels or literals. Instructions refer to each other by index, with SpirvNone
 * marking an empty slot or list end. The first failure prints to stderr and ends the parse.
 */
#include "spirv_shader.h"

#include <algorithm>
#include <cstdio>
#include <spirv/unified1/spirv.hpp>

#include "spirv_grammar.h"

namespace Lumra {

namespace {

using spv::Op;

// process() refuses a module at the first opcode absent from this table: OpSpecConstant passes,
// for example, while OpSpecConstantTrue and OpSpecConstantOp do not. An opcode added here also
// needs its operands described in idOperands() or labelOperands(), because one without a layout
// passes silently with no operand edges.
constexpr Op SupportedOps[] = {
    Op::OpUndef, Op::OpSource, Op::OpName, Op::OpMemberName, Op::OpExtension, Op::OpExtInstImport, Op::OpExtInst,
    Op::OpMemoryModel, Op::OpEntryPoint, Op::OpExecutionMode, Op::OpCapability, Op::OpTypeVoid, Op::OpTypeBool,
    Op::OpTypeInt, Op::OpTypeFloat, Op::OpTypeVector, Op::OpTypeMatrix, Op::OpTypeImage, Op::OpTypeSampler,
    Op::OpTypeSampledImage, Op::OpTypeArray, Op::OpTypeRuntimeArray, Op::OpTypeStruct, Op::OpTypePointer,
    Op::OpTypeFunction, Op::OpConstantTrue, Op::OpConstantFalse, Op::OpConstant, Op::OpConstantComposite,
    Op::OpConstantNull, Op::OpSpecConstant, Op::OpFunction, Op::OpFunctionParameter, Op::OpFunctionEnd,
    Op::OpFunctionCall, Op::OpVariable, Op::OpLoad, Op::OpStore, Op::OpAccessChain, Op::OpDecorate,
    Op::OpMemberDecorate, Op::OpVectorShuffle, Op::OpCompositeConstruct, Op::OpCompositeExtract,
    Op::OpCompositeInsert, Op::OpCopyObject, Op::OpTranspose, Op::OpSampledImage, Op::OpImageSampleImplicitLod,
    Op::OpImageSampleExplicitLod, Op::OpImageSampleDrefImplicitLod, Op::OpImageSampleDrefExplicitLod,
    Op::OpImageSampleProjImplicitLod, Op::OpImageSampleProjExplicitLod, Op::OpImageSampleProjDrefImplicitLod,
    Op::OpImageSampleProjDrefExplicitLod, Op::OpImageFetch, Op::OpImageGather, Op::OpImageDrefGather,
    Op::OpImageRead, Op::OpImageWrite, Op::OpImage, Op::OpImageQuerySizeLod, Op::OpImageQueryLevels,
    Op::OpConvertFToU, Op::OpConvertFToS, Op::OpConvertSToF, Op::OpConvertUToF, Op::OpBitcast, Op::OpSNegate,
    Op::OpFNegate, Op::OpIAdd, Op::OpFAdd, Op::OpISub, Op::OpFSub, Op::OpIMul, Op::OpFMul, Op::OpUDiv, Op::OpSDiv,
    Op::OpFDiv, Op::OpUMod, Op::OpSRem, Op::OpSMod, Op::OpFRem, Op::OpFMod, Op::OpVectorTimesScalar,
    Op::OpMatrixTimesScalar, Op::OpVectorTimesMatrix, Op::OpMatrixTimesVector, Op::OpMatrixTimesMatrix,
    Op::OpOuterProduct, Op::OpDot, Op::OpIAddCarry, Op::OpISubBorrow, Op::OpUMulExtended, Op::OpSMulExtended,
    Op::OpAny, Op::OpAll, Op::OpLogicalEqual, Op::OpLogicalNotEqual, Op::OpLogicalOr, Op::OpLogicalAnd,
    Op::OpLogicalNot, Op::OpSelect, Op::OpIEqual, Op::OpINotEqual, Op::OpUGreaterThan, Op::OpSGreaterThan,
    Op::OpUGreaterThanEqual, Op::OpSGreaterThanEqual, Op::OpULessThan, Op::OpSLessThan, Op::OpULessThanEqual,
    Op::OpSLessThanEqual, Op::OpFOrdEqual, Op::OpFUnordEqual, Op::OpFOrdNotEqual, Op::OpFUnordNotEqual,
    Op::OpFOrdLessThan, Op::OpFUnordLessThan, Op::OpFOrdGreaterThan, Op::OpFUnordGreaterThan,
    Op::OpFOrdLessThanEqual, Op::OpFUnordLessThanEqual, Op::OpFOrdGreaterThanEqual, Op::OpFUnordGreaterThanEqual,
    Op::OpShiftRightLogical, Op::OpShiftRightArithmetic, Op::OpShiftLeftLogical, Op::OpBitwiseOr, Op::OpBitwiseXor,
    Op::OpBitwiseAnd, Op::OpNot, Op::OpBitFieldInsert, Op::OpBitFieldSExtract, Op::OpBitFieldUExtract,
    Op::OpBitReverse, Op::OpBitCount, Op::OpDPdx, Op::OpDPdy, Op::OpFwidth, Op::OpPhi, Op::OpLoopMerge,
    Op::OpSelectionMerge, Op::OpLabel, Op::OpBranch, Op::OpBranchConditional, Op::OpSwitch, Op::OpKill,
    Op::OpReturn, Op::OpReturnValue, Op::OpUnreachable, Op::OpCopyLogical,
};
static_assert(std::size(SupportedOps) == 153);

bool isTwoOperandArithmetic(Op op) {
    // OpIAdd through OpBitwiseAnd, plus the products and extended arithmetic.
    const uint32_t v = static_cast<uint32_t>(op);
    // Leans on the consecutive numbering of these opcodes in SPIR-V. Opcodes in the range that
    // SupportedOps lacks also give true, but process() has turned those away before it asks for a
    // layout.
    if (v >= static_cast<uint32_t>(Op::OpIAdd) && v <= static_cast<uint32_t>(Op::OpBitwiseAnd)) {
        // Inside that range only these are one- or three-operand forms.
        return op != Op::OpLogicalNot && op != Op::OpSelect && op != Op::OpAny && op != Op::OpAll &&
               op != Op::OpIsNan && op != Op::OpIsInf && op != Op::OpIsFinite && op != Op::OpIsNormal &&
               op != Op::OpSignBitSet;
    }
    return false;
}

} // namespace

namespace SpirvOps {

bool isSupported(uint32_t opcode) {
    for (Op op : SupportedOps) {
        if (static_cast<uint32_t>(op) == opcode) {
            return true;
        }
    }
    return false;
}

// Positions count from the opcode word at 0. The result type is left out, as process() links it
// separately, and so are branch and merge labels, which labelOperands() covers. Trailing literals
// fall outside the count: OpCompositeExtract takes word 3 and ignores the indexes after it. A
// layout may reach past a short instruction, because forEachIdOperand() stops at the last word.
bool idOperands(uint32_t opcode, SpirvOperandLayout& l) {
    const Op op = static_cast<Op>(opcode);
    l = SpirvOperandLayout{};
    auto set = [&](uint32_t start, uint32_t count, uint32_t stride = 1, uint32_t skip = SpirvNone) {
        l.start = start;
        l.count = count;
        l.stride = stride;
        l.skip = skip;
        return true;
    };
    constexpr uint32_t All = SpirvNone;
    switch (op) {
    case Op::OpExecutionMode: case Op::OpDecorate: case Op::OpMemberDecorate: case Op::OpBranchConditional:
    case Op::OpSwitch: case Op::OpReturnValue:
        return set(1, 1);
    case Op::OpStore:
        return set(1, 2);
    // Image, coordinate and texel are words 1 to 3. The image operands mask in word 4 is a
    // literal, and the IDs it calls for start at word 5.
    case Op::OpImageWrite:
        return set(1, All, 1, 3);
    case Op::OpTypeVector: case Op::OpTypeImage: case Op::OpTypeSampledImage: case Op::OpTypeRuntimeArray:
        return set(2, 1);
    case Op::OpTypeArray:
        return set(2, 2);
    case Op::OpTypeStruct: case Op::OpTypeFunction:
        return set(2, All);
    // The function ID is word 2 and the name starts at word 3. A name such as "main" fills two
    // words with its nul, so the interface IDs then start at word 5.
    case Op::OpEntryPoint:
        set(2, All, 1, 1);
        l.skipIsString = true;
        return true;
    case Op::OpTypePointer: case Op::OpLoad: case Op::OpCompositeExtract: case Op::OpCopyObject:
    case Op::OpTranspose: case Op::OpImage: case Op::OpImageQueryLevels: case Op::OpConvertFToU:
    case Op::OpConvertFToS: case Op::OpConvertSToF: case Op::OpConvertUToF: case Op::OpBitcast: case Op::OpSNegate:
    case Op::OpFNegate: case Op::OpAny: case Op::OpAll: case Op::OpLogicalNot: case Op::OpNot:
    case Op::OpBitReverse: case Op::OpBitCount: case Op::OpDPdx: case Op::OpDPdy: case Op::OpFwidth:
    case Op::OpCopyLogical:
        return set(3, 1);
    case Op::OpVectorShuffle: case Op::OpCompositeInsert: case Op::OpSampledImage: case Op::OpImageQuerySizeLod:
        return set(3, 2);
    case Op::OpSelect: case Op::OpBitFieldSExtract: case Op::OpBitFieldUExtract:
        return set(3, 3);
    case Op::OpBitFieldInsert:
        return set(3, 4);
    case Op::OpConstantComposite: case Op::OpFunctionCall: case Op::OpAccessChain: case Op::OpCompositeConstruct:
        return set(3, All);
    case Op::OpExtInst:
        return set(3, All, 1, 1);
    case Op::OpImageSampleImplicitLod: case Op::OpImageSampleExplicitLod: case Op::OpImageSampleProjImplicitLod:
    case Op::OpImageSampleProjExplicitLod: case Op::OpImageFetch: case Op::OpImageRead:
        return set(3, All, 1, 2);
    case Op::OpImageSampleDrefImplicitLod: case Op::OpImageSampleDrefExplicitLod:
    case Op::OpImageSampleProjDrefImplicitLod: case Op::OpImageSampleProjDrefExplicitLod: case Op::OpImageGather:
    case Op::OpImageDrefGather:
        return set(3, All, 1, 3);
    // Value and parent pairs begin at word 3, so stride 2 yields the values at 3, 5 and 7;
    // process() links the parents itself.
    case Op::OpPhi:
        return set(3, All, 2);
    case Op::OpFunction: case Op::OpVariable:
        return set(4, 1);
    default:
        break;
    }
    if (isTwoOperandArithmetic(op) || op == Op::OpIAddCarry || op == Op::OpISubBorrow ||
        op == Op::OpUMulExtended || op == Op::OpSMulExtended) {
        return set(3, 2);
    }
    return false;
}

bool labelOperands(uint32_t opcode, SpirvOperandLayout& l) {
    l = SpirvOperandLayout{};
    switch (static_cast<Op>(opcode)) {
    case Op::OpLoopMerge: l.start = 1; l.count = 2; return true;
    case Op::OpSelectionMerge: l.start = 1; l.count = 1; return true;
    case Op::OpBranch: l.start = 1; l.count = 1; return true;
    // Stops after the two targets so that optional branch weights in words 4 and 5 are not taken
    // for labels.
    case Op::OpBranchConditional: l.start = 2; l.count = 2; return true;
    // Word 2 is the default label and pairs of literal and label follow, so stride 2 lands on
    // labels alone: words 2, 4 and 6 for two cases.
    case Op::OpSwitch: l.start = 2; l.count = SpirvNone; l.stride = 2; return true;
    default: return false;
    }
}

bool isBlockTerminator(uint32_t opcode) {
    switch (static_cast<Op>(opcode)) {
    case Op::OpBranch: case Op::OpBranchConditional: case Op::OpSwitch: case Op::OpKill: case Op::OpReturn:
    case Op::OpReturnValue: case Op::OpUnreachable:
        return true;
    default:
        return false;
    }
}

} // namespace SpirvOps

// Returns the object to its default state so that parse() can run again. The vectors keep their
// capacity, and the words are merely forgotten because they are not owned.
void SpirvShader::clear() {
    words = nullptr;
    wordCount = 0;
    instructions.clear();
    instructionInDegrees.clear();
    instructionOutDegrees.clear();
    instructionOrder.clear();
    results.clear();
    specializations.clear();
    decorations.clear();
    phis.clear();
    listNodes.clear();
    defaultSwitchOpConstantInt = SpirvNone;
}

// Puts a node in front of the list starting at listIndex and returns the new head, which the
// caller must store. Links are indexes because listNodes may reallocate as it grows. Adding 5 and
// then 9 gives a list that reads 9, 5.
uint32_t SpirvShader::addToList(uint32_t instructionIndex, uint32_t listIndex) {
    listNodes.push_back({instructionIndex, listIndex});
    return static_cast<uint32_t>(listNodes.size() - 1);
}

// Places from before to in the final order. Repeats are kept: an OpIAdd that uses one value twice
// gets two edges from it, and sort() counts and removes both.
void SpirvShader::addEdge(uint32_t from, uint32_t to) {
    instructions[from].adjacentListIndex = addToList(to, instructions[from].adjacentListIndex);
}

// The order is fixed: process() looks up IDs that may be defined further on, so results must
// already cover the whole module, and sort() needs every edge. After a failure the tables stay
// partly filled until the next clear().
bool SpirvShader::parse(const void* data, size_t size) {
    clear();
    return parseWords(data, size) && process() && sort();
}

bool SpirvShader::parseWords(const void* data, size_t size) {
    words = static_cast<const uint32_t*>(data);
    wordCount = static_cast<uint32_t>(std::min<size_t>(size / 4, UINT32_MAX));
    // The header is five words, so 20 bytes are needed before any of the reads below.
    if (size <= 19) {
        fprintf(stderr, "Not enough words in SPIR-V.\n");
        return false;
    }
    if (words[0] != spv::MagicNumber) {
        fprintf(stderr, "Invalid SPIR-V Magic Number on header.\n");
        return false;
    }
    if (words[1] >= 0x10601u) {
        fprintf(stderr, "SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n", 0x10600u);
        return false;
    }
    const uint32_t bound = words[3];
    if (bound > MaxIdBound) {
        fprintf(stderr, "SPIR-V Parsing error. Invalid ID bound: %u.\n", bound);
        return false;
    }
    instructions.reserve(bound);
    listNodes.reserve(bound);
    results.assign(bound, SpirvNone);
    uint32_t pos = 5;
    while (pos < wordCount) {
        const uint32_t opcode = words[pos] & 0xFFFFu;
        const uint32_t count = words[pos] >> 16;
        // A count of zero would never advance pos. Comparing with the words left, instead of
        // adding count to pos, cannot overflow.
        if (count == 0 || count > wordCount - pos) {
            fprintf(stderr, "SPIR-V Parsing error. Invalid word count %u at word %u.\n", count, pos);
            return false;
        }
        bool hasResult = false;
        bool hasType = false;
        SpirvGrammar::HasResultAndType(opcode, &hasResult, &hasType);
        const uint32_t index = static_cast<uint32_t>(instructions.size());
        if (hasResult) {
            // The result ID follows the result type where there is one: word 2 for OpIAdd, word 1
            // for OpLabel.
            const uint32_t at = hasType ? 2 : 1;
            if (at >= count) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid word count %u at word %u.\n", count, pos);
                return false;
            }
            const uint32_t id = words[pos + at];
            if (id >= bound) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Result ID: %u.\n", id);
                return false;
            }
            results[id] = index;
        }
        if (opcode == static_cast<uint32_t>(spv::Op::OpDecorate) ||
            opcode == static_cast<uint32_t>(spv::Op::OpMemberDecorate)) {
            decorations.push_back(index);
        } else if (opcode == static_cast<uint32_t>(spv::Op::OpPhi)) {
            phis.push_back(index);
        }
        instructions.push_back({pos, SpirvNone});
        pos += count;
    }
    return true;
}

// Checks instructions in module order and adds their edges. Definitions point to their users,
// while branches and merges point to labels, so a label's in-degree is the number of branch and
// merge operands naming it.
bool SpirvShader::process() {
    bool hasSwitch = false;
    const uint32_t resultCount = static_cast<uint32_t>(results.size());
    // An ID below the bound may still have no defining instruction, so both tests must pass before
    // results[id] serves as an index.
    auto defined = [&](uint32_t id) { return id < resultCount && results[id] != SpirvNone; };
    for (uint32_t i = 0; i < instructions.size(); i++) {
        const uint32_t* ins = words + instructions[i].wordIndex;
        const uint32_t opcode = ins[0] & 0xFFFFu;
        const uint32_t count = ins[0] >> 16;
        if (!SpirvOps::isSupported(opcode)) {
            fprintf(stderr, "%s is not supported yet.\n", SpirvGrammar::OpToString(opcode));
            return false;
        }
        bool hasResult = false;
        bool hasType = false;
        SpirvGrammar::HasResultAndType(opcode, &hasResult, &hasType);
        if (hasType) {
            const uint32_t type = ins[1];
            if (type >= resultCount) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Type ID: %u.\n", type);
                return false;
            }
            if (results[type] == SpirvNone) {
                fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", type);
                return false;
            }
            addEdge(results[type], i);
            // Remembers the first integer OpConstant by its result ID, unlike results and
            // specializations, which hold instruction indexes. A module with a switch is refused
            // after the loop if none was found.
            if (opcode == static_cast<uint32_t>(spv::Op::OpConstant) && defaultSwitchOpConstantInt == SpirvNone &&
                (words[instructions[results[type]].wordIndex] & 0xFFFFu) == static_cast<uint32_t>(spv::Op::OpTypeInt)) {
                defaultSwitchOpConstantInt = ins[2];
            }
        }
        const bool operandsOk = SpirvOps::forEachIdOperand(ins, count, [&](uint32_t, uint32_t id) {
            if (id >= resultCount) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", id);
                return false;
            }
            if (results[id] == SpirvNone) {
                fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", id);
                return false;
            }
            addEdge(results[id], i);
            return true;
        });
        if (!operandsOk) {
            return false;
        }
        const bool labelsOk = SpirvOps::forEachLabelOperand(ins, count, [&](uint32_t, uint32_t id) {
            if (!defined(id)) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", id);
                return false;
            }
            addEdge(i, results[id]);
            return true;
        });
        if (!labelsOk) {
            return false;
        }
        if (opcode == static_cast<uint32_t>(spv::Op::OpDecorate) && count >= 4 &&
            ins[2] == static_cast<uint32_t>(spv::DecorationSpecId)) {
            if (!defined(ins[1])) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", ins[1]);
                return false;
            }
            const uint32_t specId = ins[3];
            if (specId >= MaxSpecId) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Specialization ID: %u.\n", specId);
                return false;
            }
            // The table is indexed by SpecId, so gaps get empty entries: IDs 0 and 3 give four
            // entries, with 1 and 2 holding SpirvNone.
            if (specializations.size() <= specId) {
                specializations.resize(specId + 1);
            }
            specializations[specId] = {results[ins[1]], i};
        }
        if (opcode == static_cast<uint32_t>(spv::Op::OpSwitch)) {
            hasSwitch = true;
        }
        if (opcode == static_cast<uint32_t>(spv::Op::OpPhi) && count >= 4) {
            // Parent labels sit in words 4, 6 and 8, between the values already linked above.
            // Their edges put the phi after the labels of the blocks it can be entered from.
            for (uint32_t p = 4; p < count; p += 2) {
                if (!defined(ins[p])) {
                    fprintf(stderr, "SPIR-V Parsing error. Invalid Parent ID: %u.\n", ins[p]);
                    return false;
                }
                addEdge(results[ins[p]], i);
            }
        }
    }
    if (hasSwitch && defaultSwitchOpConstantInt == SpirvNone) {
        fprintf(stderr, "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
                        "automatically is not supported yet.\n");
        return false;
    }
    return true;
}

// Kahn's algorithm finds a topological order and exposes cycles; a second pass turns that order
// into levels, which decide the final one.
bool SpirvShader::sort() {
    const uint32_t n = static_cast<uint32_t>(instructions.size());
    instructionInDegrees.assign(n, 0);
    instructionOutDegrees.assign(n, 0);
    for (uint32_t a = 0; a < n; a++) {
        for (uint32_t node = instructions[a].adjacentListIndex; node != SpirvNone; node = listNodes[node].nextListIndex) {
            instructionInDegrees[listNodes[node].instructionIndex]++;
            instructionOutDegrees[a]++;
        }
    }
    // The loop below counts these down to zero, so it works on a copy and the member keeps the
    // full in-degrees.
    std::vector<uint32_t> remaining = instructionInDegrees;
    std::vector<uint32_t> stack;
    stack.reserve(n);
    for (uint32_t i = 0; i < n; i++) {
        if (remaining[i] == 0) {
            stack.push_back(i);
        }
    }
    std::vector<uint32_t> topological;
    topological.reserve(n);
    while (!stack.empty()) {
        const uint32_t a = stack.back();
        stack.pop_back();
        topological.push_back(a);
        for (uint32_t node = instructions[a].adjacentListIndex; node != SpirvNone; node = listNodes[node].nextListIndex) {
            const uint32_t b = listNodes[node].instructionIndex;
            if (--remaining[b] == 0) {
                stack.push_back(b);
            }
        }
    }
    // Instructions on a cycle, and those that depend on them, never reach zero and are missing
    // here. A loop counter does this: its phi takes the incremented value, which is computed from
    // the phi.
    if (topological.size() < n) {
        fprintf(stderr, "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly "
                        "from loop operations).\n");
        return false;
    }
    // A level is the length of the longest path to an instruction. With edges A to B, B to C and A
    // to C, C gets level 2, not 1. Walking in topological order makes level[a] final before it is
    // passed on.
    std::vector<uint32_t> level(n, 0);
    for (uint32_t a : topological) {
        for (uint32_t node = instructions[a].adjacentListIndex; node != SpirvNone; node = listNodes[node].nextListIndex) {
            const uint32_t b = listNodes[node].instructionIndex;
            level[b] = std::max(level[b], level[a] + 1);
        }
    }
    instructionOrder.resize(n);
    for (uint32_t i = 0; i < n; i++) {
        instructionOrder[i] = i;
    }
    // Every edge climbs at least one level, so sorting by level keeps definitions before users.
    // The stable sort leaves equal levels in module order, whatever order the stack was emptied
    // in.
    std::stable_sort(instructionOrder.begin(), instructionOrder.end(),
                     [&](uint32_t x, uint32_t y) { return level[x] < level[y]; });
    return true;
}

} // namespace Lumra
