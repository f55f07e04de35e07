/*
 * Turns a parsed SPIR-V module into a specialised copy: specialisation constants receive their
 * values and, when optimising, branches and switches that those values decide are folded and the
 * code they cut off is erased. Run edits the output words in place, overwriting erased words with
 * a marker so that the parser's word indices stay valid until compact() closes the gaps. Two
 * counts drive the erasing: references to labels, which keep blocks alive, and uses of results,
 * which keep instructions alive. The order is patch, resolve, removal of decorations, repair of
 * phis, compact. Working arrays live in a context shared by these steps, so a helper may overwrite
 * another's scratch lists.
 */
#include "spirv_optimizer.h"

#include <cstdio>
#include <spirv/unified1/spirv.hpp>

#include "spirv_grammar.h"

namespace Lumra {

namespace {

using spv::Op;
// Marks an erased word. Read as an instruction header it would mean 65535 words of opcode 65535,
// so removed() has to be tested before a count or opcode is trusted.
constexpr uint32_t Removed = 0xFFFFFFFFu;

constexpr uint32_t op(Op o) {
    return static_cast<uint32_t>(o);
}

// One pass over one module. s is the parsed input and stays untouched, out is the copy being
// edited, and c holds the counts, resolutions and scratch stacks that the methods consume.
struct Run {
    SpirvOptimizerContext& c;
    const SpirvShader& s;
    std::vector<uint32_t>& out;

    // Valid only while out keeps its original layout, that is until compact() moves words.
    uint32_t* at(uint32_t instruction) { return out.data() + s.instructions[instruction].wordIndex; }
    bool removed(uint32_t instruction) { return *at(instruction) == Removed; }
    uint32_t opcodeOf(uint32_t instruction) { return *at(instruction) & 0xFFFFu; }
    uint32_t countOf(uint32_t instruction) { return *at(instruction) >> 16; }
    uint32_t defining(uint32_t id) { return id < s.results.size() ? s.results[id] : SpirvNone; }

    // The count is read before the loop because the first write destroys the header. Calling this
    // on an erased instruction would take the marker for a header and wipe up to 65535 words, so
    // callers check first.
    void remove(uint32_t instruction) {
        uint32_t* w = at(instruction);
        const uint32_t count = w[0] >> 16;
        for (uint32_t k = 0; k < count; k++) {
            w[k] = Removed;
        }
    }

    // Each ID on the stack stands for one lost use. When an instruction loses its last use it is
    // erased and its own operands are pushed in turn, so whole chains of dead values go without
    // recursion. Results that already had no uses are skipped, which keeps their count from
    // dropping below zero.
    void release() {
        while (!c.releaseStack.empty()) {
            const uint32_t id = c.releaseStack.back();
            c.releaseStack.pop_back();
            const uint32_t ins = defining(id);
            if (ins == SpirvNone || removed(ins) || c.outDegrees[ins] == 0) {
                continue;
            }
            if (--c.outDegrees[ins] == 0) {
                // Operands are gathered before remove(), which wipes the words that name them.
                SpirvOps::forEachIdOperand(at(ins), countOf(ins), [&](uint32_t, uint32_t operand) {
                    c.releaseStack.push_back(operand);
                    return true;
                });
                remove(ins);
            }
        }
    }

    // Takes one reference away from a label. If it was the last, the block is erased from its
    // label to its terminator, and each label named inside loses a reference too, which can spread
    // to further blocks. Overwrites c.collected and c.releaseStack, so callers must not keep data
    // there across the call.
    void loseReference(uint32_t label) {
        c.labelStack.clear();
        c.collected.clear();
        c.labelStack.push_back(label);
        while (!c.labelStack.empty()) {
            const uint32_t id = c.labelStack.back();
            c.labelStack.pop_back();
            const uint32_t labelIns = defining(id);
            if (labelIns == SpirvNone || c.inDegrees[labelIns] == 0) {
                continue;
            }
            if (--c.inDegrees[labelIns] != 0) {
                continue;
            }
            for (uint32_t i = labelIns; i < s.instructions.size(); i++) {
                if (removed(i)) {
                    continue;
                }
                uint32_t* w = at(i);
                const uint32_t count = w[0] >> 16;
                const uint32_t opcode = w[0] & 0xFFFFu;
                SpirvOps::forEachLabelOperand(w, count, [&](uint32_t, uint32_t l) {
                    c.labelStack.push_back(l);
                    return true;
                });
                SpirvOps::forEachIdOperand(w, count, [&](uint32_t, uint32_t operand) {
                    c.collected.push_back(operand);
                    return true;
                });
                remove(i);
                if (SpirvOps::isBlockTerminator(opcode)) {
                    break;
                }
            }
        }
        // Operand uses are released only after the blocks are gone. Values defined inside them are
        // then already erased and skipped by release(), leaving just the values from surviving
        // code to be counted down.
        c.releaseStack.assign(c.collected.begin(), c.collected.end());
        release();
    }

    // Drops the incoming pairs of a phi whose parent block is gone or no longer branches to the
    // phi's block, since SPIR-V wants exactly one pair per predecessor. It can be run again on the
    // same phi: pairs that still hold are kept as they are.
    bool repairPhi(uint32_t phi) {
        uint32_t own = SpirvNone;
        // Searches back for the label of the phi's own block. Opcodes come from the unedited
        // input, so erased instructions on the way do no harm. Stopping at 1 also ends the loop
        // properly, as an unsigned index is never below 0.
        for (uint32_t i = phi; i >= 1; i--) {
            const uint32_t header = s.words[s.instructions[i].wordIndex];
            if ((header & 0xFFFFu) == op(Op::OpLabel) && (header >> 16) >= 2) {
                own = at(i)[1];
                break;
            }
        }
        if (own == SpirvNone) {
            fprintf(stderr, "Unable to find a label before OpPhi.\n");
            return false;
        }
        uint32_t* w = at(phi);
        const uint32_t count = w[0] >> 16;
        uint32_t kept = 0;
        c.collected.clear();
        for (uint32_t p = 3; p + 1 < count; p += 2) {
            const uint32_t value = w[p];
            const uint32_t parent = w[p + 1];
            const uint32_t parentIns = defining(parent);
            bool keep = false;
            if (parentIns != SpirvNone && !removed(parentIns)) {
                // Finds the parent's terminator, the first one at or after its label, and asks
                // whether it still names this block. A return or other ending has no successor, so
                // the pair is dropped.
                for (uint32_t i = parentIns; i < s.instructions.size(); i++) {
                    if (removed(i) || !SpirvOps::isBlockTerminator(opcodeOf(i))) {
                        continue;
                    }
                    const uint32_t t = opcodeOf(i);
                    if (t == op(Op::OpBranch) || t == op(Op::OpBranchConditional) || t == op(Op::OpSwitch)) {
                        SpirvOps::forEachLabelOperand(at(i), countOf(i), [&](uint32_t, uint32_t l) {
                            keep = keep || l == own;
                            return true;
                        });
                    }
                    break;
                }
            }
            if (keep) {
                // Kept pairs slide down over dropped ones; the write position never passes the
                // read position. With 7 words and the first of two pairs dropped, words 5 and 6
                // move to 3 and 4, the new count is 5 and words 5 and 6 are erased.
                w[3 + 2 * kept] = value;
                w[4 + 2 * kept] = parent;
                kept++;
            } else {
                c.collected.push_back(value);
            }
        }
        const uint32_t newCount = 3 + 2 * kept;
        for (uint32_t k = newCount; k < count; k++) {
            w[k] = Removed;
        }
        w[0] = (newCount << 16) | op(Op::OpPhi);
        c.releaseStack.assign(c.collected.begin(), c.collected.end());
        release();
        return true;
    }

    // Gives specialisation constants their final values. An ID the module does not declare is
    // skipped, but a wrong value count or an opcode other than OpSpecConstant fails the run.
    // Listing the same ID twice fails too, because the first pass has already turned the
    // instruction into OpConstant.
    bool patch(const SpirvSpecConstant* constants, uint32_t constantCount) {
        for (uint32_t k = 0; k < constantCount; k++) {
            const SpirvSpecConstant& sc = constants[k];
            if (sc.specId >= s.specializations.size() ||
                s.specializations[sc.specId].constantInstructionIndex == SpirvNone) {
                continue;
            }
            const SpirvSpecialization& spec = s.specializations[sc.specId];
            uint32_t* w = at(spec.constantInstructionIndex);
            const uint32_t count = w[0] >> 16;
            const uint32_t opcode = w[0] & 0xFFFFu;
            if (opcode != op(Op::OpSpecConstant)) {
                fprintf(stderr, "Optimization error. Can't patch opCode %u.\n", opcode);
                return false;
            }
            if (count < 4) {
                fprintf(stderr, "Optimization error. Specialization constant has less words than expected.\n");
                return false;
            }
            // Three words are header, type and result ID; the rest is the value. A 32-bit constant
            // has 4 words and needs one value, a 64-bit one has 5 and needs two.
            if (sc.values.size() != count - 3) {
                fprintf(stderr, "Optimization error. Value count for specialization constant %u differs from the "
                                "expected size.\n", sc.specId);
                return false;
            }
            // Both opcodes share one layout, so only the header and value words change. The SpecId
            // decoration goes because it may not target an ordinary constant. Constants left
            // unpatched keep their opcode, and evaluate() treats them as variable.
            w[0] = (count << 16) | op(Op::OpConstant);
            for (uint32_t v = 0; v < sc.values.size(); v++) {
                w[3 + v] = sc.values[v];
            }
            remove(spec.decorationInstructionIndex);
        }
        return true;
    }

    // Evaluates an instruction whose ID operands are all Constant.
    SpirvResolution evaluate(const uint32_t* w, uint32_t count, uint32_t opcode) {
        const SpirvResolution variable{SpirvResolution::Variable, 0};
        // Words 3 and 4 are literals for some opcodes; those never read them.
        auto value = [&](uint32_t pos) {
            return pos < count && w[pos] < c.resolutions.size() ? c.resolutions[w[pos]].value : 0u;
        };
        // Results are raw 32-bit words, with booleans as 0 or 1. Arithmetic is done unsigned so
        // that it wraps: 3 - 5 gives 0xFFFFFFFE, which the signed comparisons read as -2.
        auto constant = [](uint32_t v) { return SpirvResolution{SpirvResolution::Constant, v}; };
        const uint32_t a = value(3);
        const uint32_t b = value(4);
        const int32_t sa = static_cast<int32_t>(a);
        const int32_t sb = static_cast<int32_t>(b);
        switch (static_cast<Op>(opcode)) {
        case Op::OpConstantTrue: return constant(1);
        case Op::OpConstantFalse: return constant(0);
        case Op::OpConstant: {
            const uint32_t type = defining(w[1]);
            const uint32_t* t = s.words + s.instructions[type].wordIndex;
            // Only 32-bit integers are tracked. Floats and other widths become variable, so what
            // depends on them is left for the device. This also means a folded switch has case
            // literals of a single word.
            if ((t[0] & 0xFFFFu) == op(Op::OpTypeInt) && (t[0] >> 16) >= 3 && t[2] == 32 && count >= 4) {
                return constant(w[3]);
            }
            return variable;
        }
        case Op::OpBitcast: return constant(a);
        case Op::OpIAdd: return constant(a + b);
        case Op::OpISub: return constant(a - b);
        case Op::OpIMul: return constant(a * b);
        // Division by zero and the one overflowing signed quotient stay for
        // the device to compute.
        case Op::OpUDiv: return b == 0 ? variable : constant(a / b);
        case Op::OpSDiv:
            if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu)) {
                return variable;
            }
            return constant(static_cast<uint32_t>(sa / sb));
        case Op::OpLogicalEqual: return constant((a != 0) == (b != 0));
        case Op::OpLogicalNotEqual: return constant((a != 0) != (b != 0));
        case Op::OpLogicalOr: return constant((a | b) != 0);
        case Op::OpLogicalAnd: return constant(a != 0 && b != 0);
        case Op::OpLogicalNot: return constant(a == 0);
        // The condition is word 3, so a holds its value, and the resolution of the chosen operand
        // is passed on whole.
        case Op::OpSelect: return count >= 6 ? c.resolutions[a != 0 ? w[4] : w[5]] : variable;
        case Op::OpIEqual: return constant(a == b);
        case Op::OpINotEqual: return constant(a != b);
        case Op::OpUGreaterThan: return constant(a > b);
        case Op::OpUGreaterThanEqual: return constant(a >= b);
        case Op::OpULessThan: return constant(a < b);
        case Op::OpULessThanEqual: return constant(a <= b);
        case Op::OpSGreaterThan: return constant(sa > sb);
        case Op::OpSGreaterThanEqual: return constant(sa >= sb);
        case Op::OpSLessThan: return constant(sa < sb);
        case Op::OpSLessThanEqual: return constant(sa <= sb);
        // The mask keeps the shift in 0 to 31, as C++ leaves larger shifts of a 32-bit value
        // undefined; a shift by 33 acts as a shift by 1.
        case Op::OpShiftRightLogical: return constant(a >> (b & 31));
        case Op::OpShiftRightArithmetic: return constant(static_cast<uint32_t>(sa >> (b & 31)));
        case Op::OpShiftLeftLogical: return constant(a << (b & 31));
        case Op::OpBitwiseOr: return constant(a | b);
        case Op::OpBitwiseXor: return constant(a ^ b);
        case Op::OpBitwiseAnd: return constant(a & b);
        case Op::OpNot: return constant(~a);
        // Five words means one incoming pair, so the phi simply equals that value. With more pairs
        // the result depends on the path taken and stays variable, even if the values agree.
        case Op::OpPhi: return count == 5 ? c.resolutions[w[3]] : variable;
        default: return variable;
        }
    }

    // Replaces a decided conditional branch with OpBranch. The taken label keeps its count, since
    // the new branch still names it; the other label loses one reference.
    void foldBranchConditional(uint32_t instruction, uint32_t value) {
        const uint32_t start = s.instructions[instruction].wordIndex;
        uint32_t* w = at(instruction);
        const uint32_t count = w[0] >> 16;
        const uint32_t condition = w[1];
        const uint32_t taken = value != 0 ? w[2] : w[3];
        const uint32_t other = value != 0 ? w[3] : w[2];
        loseReference(other);
        uint32_t rewrite = start;
        // A selection merge may not stand before a plain branch, so the branch is written over it
        // and the merge label loses that reference. With start 100 and 4 words, OpBranch fills
        // words 97 and 98, and 99 to 103 are erased. A loop merge is left in place, as it may
        // precede OpBranch.
        if (start >= 3 && (out[start - 3] & 0xFFFFu) == op(Op::OpSelectionMerge) && (out[start - 3] >> 16) == 3) {
            loseReference(out[start - 2]);
            rewrite = start - 3;
        }
        out[rewrite] = (2u << 16) | op(Op::OpBranch);
        out[rewrite + 1] = taken;
        for (uint32_t k = rewrite + 2; k < start + count; k++) {
            out[k] = Removed;
        }
        c.releaseStack.assign(1, condition);
        release();
    }

    // Reduces a decided switch to its default target alone. For value 2 with cases 1 to A and 2 to
    // B and default D, A and D lose a reference and B becomes the target. Without a match the
    // default stays. Keeping the OpSwitch opcode lets a selection merge before it remain valid.
    void foldSwitch(uint32_t instruction, uint32_t value) {
        uint32_t* w = at(instruction);
        const uint32_t count = w[0] >> 16;
        const uint32_t selector = w[1];
        const uint32_t defaultLabel = w[2];
        uint32_t target = defaultLabel;
        bool matched = false;
        // Copy the pairs first: losing references may remove words elsewhere.
        c.collected.clear();
        for (uint32_t p = 3; p + 1 < count; p += 2) {
            c.collected.push_back(w[p]);
            c.collected.push_back(w[p + 1]);
        }
        // loseReference() clears c.collected, so the pairs need a list of their own while it runs.
        std::vector<uint32_t>& pairs = c.pairs;
        pairs.assign(c.collected.begin(), c.collected.end());
        uint32_t matchedLabel = SpirvNone;
        for (size_t p = 0; p + 1 < pairs.size(); p += 2) {
            if (pairs[p] == value) {
                if (matched) {
                    loseReference(matchedLabel);
                }
                matched = true;
                matchedLabel = pairs[p + 1];
            } else {
                loseReference(pairs[p + 1]);
            }
        }
        if (matched) {
            target = matchedLabel;
            loseReference(defaultLabel);
        }
        w = at(instruction);
        w[0] = (3u << 16) | op(Op::OpSwitch);
        w[1] = s.defaultSwitchOpConstantInt;
        w[2] = target;
        for (uint32_t k = 3; k < count; k++) {
            w[k] = Removed;
        }
        // The constant that becomes the selector gains a use before the old selector loses one. If
        // both are the same constant with a single use, the other order would erase it while the
        // switch still names it.
        c.outDegrees[s.results[s.defaultSwitchOpConstantInt]]++;
        c.releaseStack.assign(1, selector);
        release();
    }

    // Walks the instructions in the parser's order, giving each result a constant or variable
    // resolution and folding branches as their conditions become known. Computed values are not
    // written into the module; they only decide branches, and a calculation disappears once
    // folding removes its last use.
    bool resolve() {
        for (uint32_t instruction : s.instructionOrder) {
            if (removed(instruction)) {
                continue;
            }
            const uint32_t opcode = opcodeOf(instruction);
            bool hasResult = false;
            bool hasType = false;
            SpirvGrammar::HasResultAndType(opcode, &hasResult, &hasType);
            if (hasResult) {
                // Earlier folds may have cut incoming edges. Repairing first can leave a single
                // pair, which evaluate() can then resolve to a constant.
                if (opcode == op(Op::OpPhi) && !repairPhi(instruction)) {
                    return false;
                }
                const uint32_t* w = at(instruction);
                const uint32_t count = w[0] >> 16;
                // The result ID follows the type when there is one: word 2 for OpIAdd, word 1 for
                // OpLabel.
                const uint32_t resultId = w[hasType ? 2 : 1];
                bool variable = false;
                bool failed = false;
                const bool isPhi = opcode == op(Op::OpPhi);
                SpirvOps::forEachIdOperand(w, count, [&](uint32_t, uint32_t id) {
                    const uint32_t type = c.resolutions[id].type;
                    if (type == SpirvResolution::Variable) {
                        variable = true;
                        return false;
                    }
                    // Operands must come before their users in instructionOrder. Phis are exempt,
                    // because a loop feeds them values defined later.
                    if (type == SpirvResolution::Unsolved && !isPhi) {
                        fprintf(stderr, "Error in resolution of the operations. Operand %u was not solved.\n", id);
                        failed = true;
                        return false;
                    }
                    return true;
                });
                if (failed) {
                    return false;
                }
                c.resolutions[resultId] = variable ? SpirvResolution{SpirvResolution::Variable, 0}
                                                   : evaluate(w, count, opcode);
            } else if (opcode == op(Op::OpBranchConditional) || opcode == op(Op::OpSwitch)) {
                const uint32_t* w = at(instruction);
                // Too short to name its targets: nothing to fold.
                const uint32_t needed = opcode == op(Op::OpBranchConditional) ? 4 : 3;
                if ((w[0] >> 16) < needed) {
                    continue;
                }
                // Word 1 is the condition of a branch and the selector of a switch alike.
                const SpirvResolution r = c.resolutions[w[1]];
                if (r.type != SpirvResolution::Constant) {
                    continue;
                }
                if (opcode == op(Op::OpBranchConditional)) {
                    foldBranchConditional(instruction, r.value);
                } else {
                    foldSwitch(instruction, r.value);
                }
            }
        }
        return true;
    }

    // Erases decorations whose target was erased, as they would otherwise name an ID that nothing
    // defines. Word 1 of a decoration is its target.
    void removeDecorations() {
        for (uint32_t d : s.decorations) {
            if (removed(d) || countOf(d) < 2) {
                continue;
            }
            const uint32_t target = defining(at(d)[1]);
            if (target != SpirvNone && removed(target)) {
                remove(d);
            }
        }
    }

    // Moves the surviving instructions together behind the five-word module header. IDs are not
    // renumbered, so the bound in that header still holds. Words left over from a shortened
    // instruction lie beyond its new count and are not copied.
    void compact() {
        uint32_t written = 5;
        for (uint32_t i = 0; i < s.instructions.size(); i++) {
            const uint32_t* w = at(i);
            const uint32_t count = w[0] >> 16;
            const uint32_t opcode = w[0] & 0xFFFFu;
            if (w[0] == Removed || count == 0) {
                continue;
            }
            // Source and name instructions only serve debugging, so they are dropped when
            // optimising.
            if (c.options == SpirvOptimizer::OptionOptimize &&
                (opcode == op(Op::OpSource) || opcode == op(Op::OpName) || opcode == op(Op::OpMemberName))) {
                continue;
            }
            const uint32_t from = s.instructions[i].wordIndex;
            for (uint32_t k = 0; k < count; k++) {
                out[written + k] = out[from + k];
            }
            written += count;
        }
        out.resize(written);
    }
};

} // namespace

// Returns false on the first failure, leaving output partly edited and not usable as a module.
// output must not be the buffer that shader.words points into, because the original words are
// still read after editing starts.
bool SpirvOptimizer::run(const SpirvShader& shader, const SpirvSpecConstant* constants, uint32_t constantCount,
                         std::vector<uint32_t>& output, uint32_t options) {
    // One context per thread lets threads run at once and keeps the arrays' capacity for the next
    // call. Each array used as input is refilled below, since a run uses up its counts.
    thread_local SpirvOptimizerContext context;
    SpirvOptimizerContext& c = context;
    c.shader = &shader;
    c.options = options;
    c.words = &output;
    c.resolutions.assign(shader.results.size(), SpirvResolution{});
    c.inDegrees.assign(shader.instructionInDegrees.begin(), shader.instructionInDegrees.end());
    c.outDegrees.assign(shader.instructionOutDegrees.begin(), shader.instructionOutDegrees.end());
    output.assign(shader.words, shader.words + shader.wordCount);
    Run run{c, shader, output};
    if (!run.patch(constants, constantCount)) {
        return false;
    }
    // Other option values skip folding, so the result is the patched module with its phis checked.
    if (options == OptionOptimize) {
        if (!run.resolve()) {
            return false;
        }
        run.removeDecorations();
    }
    // A phi resolved early can lose an edge to a branch folded after it, such as the back edge of
    // a loop, so the surviving phis are checked once more when no more folding will happen.
    for (uint32_t phi : shader.phis) {
        if (!run.removed(phi) && !run.repairPhi(phi)) {
            return false;
        }
    }
    run.compact();
    return true;
}

} // namespace Lumra
