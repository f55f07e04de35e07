#pragma once
// The output side of the translator: the driver says what each instruction
// means through these operations, and a generator turns them into C text or
// machine code. The C text of each operation is the reference meaning.
#include "N64Mavlen/analysis.h"
#include "N64Mavlen/context.h"
#include "N64Mavlen/function_translation.h"
#include "N64Mavlen/operations.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace N64Mavlen {

// Where the driver is in a function's instructions (at_instruction).
enum class InstructionPoint {
    Place,   // instruction i's own place in address order: the write-backs that follow are its
    Begin,   // instruction i's text begins (at its place, or as a copy in a delay slot)
    Resume,  // instruction i's text goes on after its delay slot
};

// A label of the function being translated, by number: the place of an
// address (the C text's "L_<address>"), the point after the delay slot of
// the function's call number n ("after_<n>"), or after the slot of its likely
// branch number n ("skip_<n>"). Unique within the function; generators that
// need a name make it with label_name.
struct LabelId {
    enum class Kind : std::uint8_t { Address, AfterCall, SkipLikely };
    Kind kind = Kind::Address;
    std::uint32_t value = 0;  // the address, or n

    static LabelId address(std::uint32_t a) { return {Kind::Address, a}; }
    static LabelId after_call(std::uint32_t n) { return {Kind::AfterCall, n}; }
    static LabelId skip_likely(std::uint32_t n) { return {Kind::SkipLikely, n}; }
    friend bool operator==(LabelId a, LabelId b) { return a.kind == b.kind && a.value == b.value; }
};

// The C text's name of a label.
std::string label_name(LabelId label);

// The slot order is part of the interface; no virtual destructor, so a
// generator is owned and destroyed through its concrete type. The driver
// talks to every generator through this class alone.
class Generator {
public:
    virtual void write_two_operand_op(const TwoOperandOperation& op, const InstructionOperands& operands) = 0;
    virtual void write_unary_op(const UnaryOperation& op, const InstructionOperands& operands) = 0;
    virtual void write_store(const StoreOperation& op, const InstructionOperands& operands) = 0;
    virtual void begin_function(const std::string& name, std::size_t function_index) = 0;
    virtual void end_function() = 0;
    virtual void call_by_address(std::uint32_t target_vram) = 0;
    virtual void call_by_register(std::uint32_t reg) = 0;
    virtual void call_reference_symbol(const TranslationContext& context, std::uint16_t section,
                                       std::size_t symbol_index, std::uint32_t target_section_offset) = 0;
    virtual void call_local_function(const TranslationContext& context, std::size_t function_index) = 0;
    virtual void call_by_name(const std::string& name) = 0;
    virtual void jump_to_label(LabelId label) = 0;
    virtual void place_label(LabelId label) = 0;
    virtual void declare_jump_table_addend(const JumpTable& table, std::uint32_t reg) = 0;
    virtual void begin_branch(const BranchCondition& condition, const InstructionOperands& operands) = 0;
    virtual void end_branch() = 0;
    virtual void begin_switch(const TranslationContext& context, const JumpTable& table, std::uint32_t reg) = 0;
    virtual void switch_case(std::uint32_t case_index, LabelId label) = 0;
    virtual void switch_default(std::uint32_t jr_vram, std::uint32_t table_vram) = 0;
    virtual void end_switch() = 0;
    virtual void return_from_function(const TranslationContext& context, std::size_t function_index) = 0;
    virtual void check_float_mode(std::uint32_t fpr) = 0;
    virtual void check_nan(std::uint32_t fpr, bool is_double) = 0;
    virtual void read_status(std::uint32_t reg) = 0;
    virtual void write_status(std::uint32_t reg) = 0;
    virtual void read_rounding_mode(std::uint32_t reg) = 0;
    virtual void write_rounding_mode(std::uint32_t reg) = 0;
    virtual void multiply_divide(rabbitizer::InstrId::UniqueId instruction, std::uint32_t rs, std::uint32_t rt) = 0;
    virtual void system_call(std::uint32_t vram) = 0;
    virtual void break_trap(std::uint32_t vram) = 0;
    virtual void pause_thread() = 0;
    virtual void trigger_event(std::size_t event_index) = 0;
    virtual void comment(const std::string& text) = 0;

    // What the driver tells every generator of the function it translates.
    // The function that begin_function opens next, whole; it lives until
    // end_function or the function's failure.
    virtual void prepare_function(const FunctionTranslation& translation) = 0;
    virtual void at_instruction(std::size_t index, InstructionPoint point) = 0;
    // A hook text of the function goes here; the C form writes it between
    // the write-back of its locals and their load.
    virtual void hook_text(const std::string& text) = 0;
    // Whether the jump or branch at `index` to a bare return returns in place.
    virtual bool returns_in_place(std::size_t index) const = 0;
    // Whether comment texts (and the driver's layout text) are read; else
    // the driver makes neither.
    virtual bool reads_comments() const = 0;
    // Whether the translation's register use is read; else the driver leaves
    // it empty.
    virtual bool reads_register_use() const { return true; }
    // Whether check_float_mode and check_nan emit anything; else the driver
    // works out no checks.
    virtual bool emits_checks() const { return true; }

protected:
    Generator() = default;
    Generator(const Generator&) = default;
    Generator& operator=(const Generator&) = default;
    ~Generator() = default;
};

} // namespace N64Mavlen
