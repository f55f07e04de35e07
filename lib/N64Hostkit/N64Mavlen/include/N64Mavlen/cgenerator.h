#pragma once
// Writes translated functions as C source: function bodies only, in the form
// that mavlen.h gives meaning to. No includes, no tables.
#include "N64Mavlen/generator.h"
#include "N64Mavlen/narrow_registers.h"

#include <array>
#include <bitset>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace N64Mavlen {

// Fills context.context_effects: what each function may read and change of
// the context, its callees included. own_code[i]: function i is translated
// from its own words (not a native or a replacement). Without it the C form
// stores and loads every register around every call.
void summarise_context_effects(TranslationContext& context, const std::vector<bool>& own_code);
// The same from the functions as decode_function left them (decoded[i] for
// function i, where own_code[i]), so that one decode serves the summaries
// and the translation.
void summarise_context_effects(TranslationContext& context, const std::vector<bool>& own_code,
                               const std::vector<DecodedFunction>& decoded);
// The function that a jal (or a jump or branch out of the function) at
// `address` calls by name as a local function, when nothing else can be meant:
// no relocation but one into the caller's own section, one function there.
std::optional<std::size_t> local_call_target(const TranslationContext& context, const TranslatedFunction& function,
                                             std::uint32_t address, std::uint32_t target);
// What a direct call of a callee with these effects must store before it and
// load after it: the callee's own, and what the calling convention lets code
// that replaces it at run time read and return.
ContextEffects call_site_effects(const ContextEffects& callee);

class CGenerator final : public Generator {
public:
    explicit CGenerator(std::ostream& output) : output_(output) {}

    // The registers of the function that begin_function opens next. Without
    // it (single operations, as tests write them) no locals are declared,
    // saved or loaded.
    void set_register_use(const RegisterUse& use);
    // The registers that may differ from the context at the write-backs that
    // follow (a subset of the written ones); set_register_use makes it all of them.
    void set_dirty(const std::bitset<32>& gprs, const std::bitset<32>& fprs);
    // Around text that reads or writes the context (hook texts): the locals
    // written back, and loaded again.
    void save_registers();
    void load_registers();
    // The 32-bit locals of the function's narrow register values (declared
    // here, before the first instruction); null keeps every value in the
    // 64-bit locals. The instruction whose text follows, and the one whose
    // write-backs follow (or the end's), choose which local each names.
    void set_narrow_registers(const NarrowRegisters* narrow);
    void at_instruction(std::size_t index);
    void save_at(std::size_t index);
    void save_at_end();

    void write_two_operand_op(const TwoOperandOperation& op, const InstructionOperands& operands) override;
    void write_unary_op(const UnaryOperation& op, const InstructionOperands& operands) override;
    void write_store(const StoreOperation& op, const InstructionOperands& operands) override;
    void begin_function(const std::string& name, std::size_t function_index) override;
    void end_function() override;
    void call_by_address(std::uint32_t target_vram) override;
    void call_by_register(std::uint32_t reg) override;
    void call_reference_symbol(const TranslationContext& context, std::uint16_t section, std::size_t symbol_index,
                               std::uint32_t target_section_offset) override;
    void call_local_function(const TranslationContext& context, std::size_t function_index) override;
    void call_by_name(const std::string& name) override;
    void jump_to_label(LabelId label) override;
    void place_label(LabelId label) override;
    void declare_jump_table_addend(const JumpTable& table, std::uint32_t reg) override;
    void begin_branch(const BranchCondition& condition, const InstructionOperands& operands) override;
    void end_branch() override;
    void begin_switch(const TranslationContext& context, const JumpTable& table, std::uint32_t reg) override;
    void switch_case(std::uint32_t case_index, LabelId label) override;
    void switch_default(std::uint32_t jr_vram, std::uint32_t table_vram) override;
    void end_switch() override;
    void return_from_function(const TranslationContext& context, std::size_t function_index) override;
    void check_float_mode(std::uint32_t fpr) override;
    void check_nan(std::uint32_t fpr, bool is_double) override;
    void read_status(std::uint32_t reg) override;
    void write_status(std::uint32_t reg) override;
    void read_rounding_mode(std::uint32_t reg) override;
    void write_rounding_mode(std::uint32_t reg) override;
    void multiply_divide(rabbitizer::InstrId::UniqueId instruction, std::uint32_t rs, std::uint32_t rt) override;
    void system_call(std::uint32_t vram) override;
    void break_trap(std::uint32_t vram) override;
    void pause_thread() override;
    void trigger_event(std::size_t event_index) override;
    void comment(const std::string& text) override;
    // Takes the function's register use, its write-back sets and its 32-bit
    // locals (a hook text keeps every value in the 64-bit locals).
    void prepare_function(const FunctionTranslation& translation) override;
    void at_instruction(std::size_t index, InstructionPoint point) override;
    void hook_text(const std::string& text) override;
    bool returns_in_place(std::size_t index) const override;
    bool reads_comments() const override { return true; }

    // (function name, operator) per TwoOperandOpKind; empty means none.
    static const std::array<std::pair<std::string_view, std::string_view>, 47> two_operand_op_texts;

    // The text of one operand, without its operand operation. Throws
    // std::runtime_error for a relocation type other than HI16 and LO16.
    static void format_operand(std::string& out, OperandKind kind, const InstructionOperands& operands);
    static void format_reloc_imm(std::string& out, const InstructionOperands& operands);
    // The operand text wrapped by its operand operation.
    static void format_operand_with(std::string& out, OperandKind kind, UnaryOpKind operation,
                                    const InstructionOperands& operands);
    // The expression of a two-operand operation whose output text is `output`.
    static void format_two_operand_expr(std::string& out, TwoOperandOpKind kind, const std::array<OperandKind, 2>& kinds,
                                        const std::array<UnaryOpKind, 2>& operations,
                                        const InstructionOperands& operands, std::string_view output);

private:
    // The call-out statement `call` between the save and the load of the locals.
    void call_out(std::string_view call);
    // The same for a call whose effects are known: only what it may read is
    // stored, only what it may change loaded again.
    void call_out_known(std::string_view call, const ContextEffects& effects);
    void check_written(OperandKind kind, const InstructionOperands& operands);
    void set_save_names(const RegisterNames& names);
    void make_save_text();
    void store_entry(std::size_t head);

    std::ostream& output_;
    // The function being translated, and what the C form made of it.
    const FunctionTranslation* translation_ = nullptr;
    std::optional<DirtySets> dirty_;
    CallEffects calls_;  // per instruction: the direct call made there, where its effects are known
    std::vector<std::size_t> callees_;  // the function called there
    std::uint32_t switch_cases_ = 0;    // entries of the jump table being written
    std::optional<NarrowRegisters> narrow_registers_;
    bool narrow_pending_ = false;  // its locals not declared yet
    std::size_t current_ = 0;      // the instruction whose text is being written
    std::optional<RegisterUse> use_;
    std::bitset<32> dirty_gprs_, dirty_fprs_;
    // The statements that write the locals back and load them again, made once per function.
    std::string save_text_, load_text_;
    const NarrowRegisters* narrow_ = nullptr;
    const RegisterNames* reads_ = nullptr;
    const RegisterNames* writes_ = nullptr;
    RegisterNames save_names_{};
};

} // namespace N64Mavlen
