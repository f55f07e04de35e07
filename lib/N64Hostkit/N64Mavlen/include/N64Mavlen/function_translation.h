#pragma once
// One function's translation as the driver and the generators see it: the
// function and where its output goes, its decoded instructions, jump tables
// and labels, the registers it names, and its control flow with the effects
// of each instruction. Built once per function, before either generator
// begins it, and handed to the generator whole.
#include "N64Mavlen/analysis.h"
#include "N64Mavlen/context.h"
#include "N64Mavlen/function_flow.h"
#include "N64Mavlen/operations.h"
#include "rabbitizer.hpp"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <ostream>
#include <vector>

namespace N64Mavlen {

// One list of static-function addresses per section, indexed by section index.
using StaticFunctionLists = std::vector<std::vector<std::uint32_t>>;

// The guest registers one function names. In the C form they live in locals
// of the function (r1..r31, f0..f31): loaded from the context at entry,
// written back before every call out and at every return, loaded again after
// every call out, since callers and callees meet only in the context. A
// write-back stores only what may have changed since the context was last in
// step; around a direct call of a function whose effects are known, only what
// that function may read is stored and what it may change loaded.
struct RegisterUse {
    std::bitset<32> gprs;          // named anywhere (never r0)
    std::bitset<32> gprs_written;  // results written to
    std::bitset<32> fprs;
    std::bitset<32> fprs_written;
    bool odd_words = false;  // an odd register's word, which follows the FPU register mode
};

// The operation-table rows of one instruction id (null where the tables have none).
struct InstructionRows {
    const TwoOperandOperation* two_operand = nullptr;
    const UnaryOperation* unary = nullptr;
    const BranchCondition* branch = nullptr;
    const StoreOperation* store = nullptr;
};
InstructionRows rows_of(rabbitizer::InstrId::UniqueId id);

// Addresses in ascending order, each once: filled, then sorted once.
class AddressList {
public:
    void clear() { addresses_.clear(); }
    void add(std::uint32_t address) { addresses_.push_back(address); }
    template <typename It>
    void add(It first, It last) {
        addresses_.insert(addresses_.end(), first, last);
    }
    // Sorts and drops repeats; call after the last add.
    void seal() {
        std::sort(addresses_.begin(), addresses_.end());
        addresses_.erase(std::unique(addresses_.begin(), addresses_.end()), addresses_.end());
    }
    std::size_t count(std::uint32_t address) const {
        return std::binary_search(addresses_.begin(), addresses_.end(), address) ? 1 : 0;
    }
    std::size_t size() const { return addresses_.size(); }
    std::vector<std::uint32_t>::const_iterator begin() const { return addresses_.begin(); }
    std::vector<std::uint32_t>::const_iterator end() const { return addresses_.end(); }

private:
    std::vector<std::uint32_t> addresses_;
};

// A function's words decoded once, ahead of its translation, for a pass
// that reads every function before any is translated (the call summaries):
// the translation then takes the instructions and the register use from here
// instead of decoding the words again.
struct DecodedFunction {
    bool present = false;
    std::vector<rabbitizer::InstructionCpu> instructions;
    RegisterUse use;
};
// Decodes the function's words (nothing for a stubbed function).
void decode_function(const TranslatedFunction& function, DecodedFunction& decoded);

struct FunctionTranslation {
    // The lists' storage is taken over from the last translation the thread
    // finished, so that a function's translation rarely allocates.
    FunctionTranslation(const TranslationContext& context_, std::size_t function_index_, std::ostream& output_,
                        StaticFunctionLists& static_funcs_, bool tag_reference_relocs_);
    ~FunctionTranslation();
    FunctionTranslation(const FunctionTranslation&) = delete;
    FunctionTranslation& operator=(const FunctionTranslation&) = delete;

    const TranslationContext& context;
    std::size_t function_index;
    const TranslatedFunction& function;
    std::ostream& output;  // the C text, or a scratch stream for the driver's layout text
    StaticFunctionLists& static_funcs;
    bool tag_reference_relocs;

    // Empty for a stubbed function.
    std::vector<rabbitizer::InstructionCpu> instructions;
    // The ids as the driver translates them: a jump table's load becomes an
    // addiu, since the register gets the entry's address.
    std::vector<rabbitizer::InstrId::UniqueId> ids;
    std::vector<InstructionRows> rows;  // of ids, looked up once
    // The register and immediate fields of each instruction, decoded once
    // (the driver adds the relocation fields per copy).
    std::vector<InstructionOperands> operands;
    FunctionAnalysis analysis;
    bool analysed = false;  // the jump tables are known; without them the function does not translate
    std::vector<std::uint32_t> jump_table_loads;
    AddressList labels;  // addresses that get an "L_" label
    // Empty when register_use was false at prepare, and so are the flow's
    // C-form reads and writes: what only the C form reads.
    RegisterUse use;
    bool register_use = true;
    FunctionFlow flow;
    // Whether the driver's layout text (indentation, blank lines) is read;
    // the generator's reads_comments says.
    bool text = true;
    // The function decoded before, or null: prepare decodes it then.
    const DecodedFunction* decoded = nullptr;

    // Decodes the function and runs the analyses; prints the analysis'
    // message when it fails (analysed stays false).
    void prepare();
};

} // namespace N64Mavlen
