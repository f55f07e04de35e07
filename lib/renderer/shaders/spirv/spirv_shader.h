// A parsed SPIR-V module: the supported-subset check, the dependency graph
// between instructions and their evaluation order. Read only once parsed, so
// any number of specialisations on any threads can share one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Lumra {

inline constexpr uint32_t SpirvNone = 0xFFFFFFFFu;

struct SpirvInstruction {
    uint32_t wordIndex = 0;
    uint32_t adjacentListIndex = SpirvNone;
};

struct SpirvListNode {
    uint32_t instructionIndex = SpirvNone;
    uint32_t nextListIndex = SpirvNone;
};

struct SpirvSpecialization {
    uint32_t constantInstructionIndex = SpirvNone;
    uint32_t decorationInstructionIndex = SpirvNone;
};

// Where an opcode's ID (or label) operands lie within its words.
struct SpirvOperandLayout {
    uint32_t start = 0;
    uint32_t count = 0; // SpirvNone: up to the instruction's last word
    uint32_t stride = 1;
    uint32_t skip = SpirvNone; // operand number that is a literal, stepped over
    bool skipIsString = false;
};

namespace SpirvOps {
bool isSupported(uint32_t opcode);
bool idOperands(uint32_t opcode, SpirvOperandLayout& layout);
bool labelOperands(uint32_t opcode, SpirvOperandLayout& layout);
bool isBlockTerminator(uint32_t opcode);

// Calls f(wordPosition, id) for each ID operand of the instruction at `ins`
// (with `wordCount` words) in operand order; stops early when f returns false.
template <typename F>
bool forEachIdOperand(const uint32_t* ins, uint32_t wordCount, F&& f) {
    SpirvOperandLayout l;
    if (!idOperands(ins[0] & 0xFFFFu, l)) {
        return true;
    }
    uint32_t pos = l.start;
    for (uint32_t k = 0; l.count == SpirvNone || k < l.count; k++) {
        if (pos >= wordCount) {
            break;
        }
        if (k == l.skip) {
            if (l.skipIsString) {
                // A nul-terminated string padded to whole words.
                uint32_t length = 0;
                const uint32_t maxBytes = (wordCount - pos) * 4;
                while (length < maxBytes && ((ins[pos + length / 4] >> (8 * (length % 4))) & 0xFFu) != 0) {
                    length++;
                }
                pos += (length + 4) / 4;
            } else {
                pos += 1;
            }
            continue;
        }
        if (!f(pos, ins[pos])) {
            return false;
        }
        pos += l.stride;
    }
    return true;
}

template <typename F>
bool forEachLabelOperand(const uint32_t* ins, uint32_t wordCount, F&& f) {
    SpirvOperandLayout l;
    if (!labelOperands(ins[0] & 0xFFFFu, l)) {
        return true;
    }
    uint32_t pos = l.start;
    for (uint32_t k = 0; (l.count == SpirvNone || k < l.count) && pos < wordCount; k++) {
        if (!f(pos, ins[pos])) {
            return false;
        }
        pos += l.stride;
    }
    return true;
}
} // namespace SpirvOps

struct SpirvShader {
    const uint32_t* words = nullptr;
    uint32_t wordCount = 0;
    std::vector<SpirvInstruction> instructions;
    std::vector<uint32_t> instructionInDegrees;
    std::vector<uint32_t> instructionOutDegrees;
    std::vector<uint32_t> instructionOrder;
    std::vector<uint32_t> results;
    std::vector<SpirvSpecialization> specializations;
    std::vector<uint32_t> decorations;
    std::vector<uint32_t> phis;
    std::vector<SpirvListNode> listNodes;
    uint32_t defaultSwitchOpConstantInt = SpirvNone;

    // Largest accepted ID bound and SpecId: beyond them the tables indexed by
    // them would be unreasonably large for any shader.
    static constexpr uint32_t MaxIdBound = 1u << 22;
    static constexpr uint32_t MaxSpecId = 1u << 16;

    SpirvShader() = default;
    // The words are not owned and must outlive the shader.
    bool parse(const void* data, size_t size);
    void clear();
    uint32_t addToList(uint32_t instructionIndex, uint32_t listIndex);

private:
    bool parseWords(const void* data, size_t size);
    bool process();
    bool sort();
    void addEdge(uint32_t from, uint32_t to);
};

} // namespace Lumra
