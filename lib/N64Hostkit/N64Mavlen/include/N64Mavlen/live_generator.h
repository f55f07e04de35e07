#pragma once
// Translates MIPS functions into x86-64 machine code while the program runs (the
// code of mods and the base functions they hook). Every produced function has
// the translated-function form, (rdram, context) in the host's C calling
// convention, and has every MIPS register in the context whenever it calls or
// returns, so it calls and is called by ahead-of-time translated code directly.
#include "N64Mavlen/driver.h"
#include "N64Mavlen/generator.h"
#include "platform/code_memory.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct mavlen_context;

namespace N64Mavlen {

using LiveFunction = void (*)(std::uint8_t* rdram, mavlen_context* ctx);

// What produced code calls and reads; copied into the generator.
struct LiveGeneratorInputs {
    std::uint32_t base_event_index = 0;  // added to every triggered event index
    void (*cop0_status_write)(mavlen_context* ctx, std::uint32_t value) = nullptr;
    std::int32_t (*cop0_status_read)(mavlen_context* ctx) = nullptr;
    void (*switch_error)(const char* func, std::uint32_t vram, std::uint32_t jtbl) = nullptr;
    void (*do_break)(std::uint32_t vram) = nullptr;
    LiveFunction (*get_function)(std::uint32_t vram) = nullptr;
    // The runtime's table of functions by word of the direct segment (slot
    // (A - 0x80000000) / 4, null where nothing is), read first by indirect
    // calls; null leaves every such call to get_function.
    const LiveFunction* function_table = nullptr;
    std::uint32_t function_table_entries = 0;
    // May be null; a function with a syscall then fails to translate.
    void (*syscall_handler)(std::uint8_t* rdram, mavlen_context* ctx, std::int32_t vram) = nullptr;
    void (*pause_self)(std::uint8_t* rdram) = nullptr;
    void (*trigger_event)(std::uint8_t* rdram, mavlen_context* ctx, std::uint32_t event_index) = nullptr;
    // Load address of each base section by section index; read when the code runs.
    const std::int32_t* reference_section_addresses = nullptr;
    // Load address of each of the context's own sections; read when the code runs.
    const std::int32_t* local_section_addresses = nullptr;
    void (*run_hook)(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t slot) = nullptr;
    std::unordered_map<std::uint64_t, std::uint64_t> entry_hooks{};   // function index -> hook slot
    std::unordered_map<std::uint64_t, std::uint64_t> return_hooks{};  // function index -> hook slot
    // One entry per context section: its index in the runtime's tables in the
    // low 16 bits. Empty when the context's own indices are meant.
    std::vector<std::uint64_t> section_indices{};
};

// A call whose target is patched after generation: the reference is the
// section index in the low 16 bits and the target section offset in the high
// 32 bits; the patch address is where the call's 64-bit target constant lives.
struct ReferenceJumpSlot {
    std::uint64_t reference = 0;
    std::uint8_t* patch_address = nullptr;
};

class LiveGeneratorOutput {
public:
    LiveGeneratorOutput() = default;
    ~LiveGeneratorOutput();
    LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput(const LiveGeneratorOutput&) = delete;
    LiveGeneratorOutput& operator=(const LiveGeneratorOutput&) = delete;

    std::size_t num_reference_symbol_jumps() const { return reference_symbol_jumps.size(); }
    std::pair<std::uint16_t, std::uint32_t> get_reference_symbol_jump(std::size_t slot) const;
    // False when a call site could not be patched (or the slot does not
    // exist): the code would call a placeholder, so the loader reports a load error.
    bool set_reference_symbol_jump(std::size_t slot, const void* target);
    bool populate_import_symbol_jumps(std::uint64_t import_index, const void* target);

    bool good = false;
    std::vector<std::unique_ptr<char[]>> kept_strings;
    std::vector<std::unique_ptr<std::uint64_t[]>> jump_tables;
    platform::CodeMemory code{};
    std::uint64_t code_size = 0;
    std::vector<LiveFunction> functions;  // by function index; null when never translated
    std::vector<ReferenceJumpSlot> reference_symbol_jumps;
    std::multimap<std::uint64_t, std::uint8_t*> import_symbol_jumps;  // import index -> patch address
    std::ptrdiff_t executable_offset = 0;  // executable minus writable address of the code
    std::vector<std::uint8_t> unwind_frames;  // registered while the code lives

private:
    bool patch(std::uint8_t* patch_address, const void* target);
    void release();
};

class LiveGenerator final : public Generator {
public:
    LiveGenerator(std::size_t function_count, const LiveGeneratorInputs& inputs);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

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
    // Chooses the function's host-register copies and takes its flow.
    void prepare_function(const FunctionTranslation& translation) override;
    // Only an instruction's beginning concerns the generator; the driver's
    // loop sees the other points inline.
    void at_instruction(std::size_t index, InstructionPoint point) override {
        if (point == InstructionPoint::Begin) begin_instruction(index);
    }
    void hook_text(const std::string& text) override;
    bool returns_in_place(std::size_t) const override { return false; }
    bool reads_comments() const override { return false; }
    bool reads_register_use() const override { return false; }
    bool emits_checks() const override { return false; }

    // Links the functions, generates the code into executable memory and hands
    // it over. Call once; the output is not good when any operation met a form
    // it cannot emit or a call names a function that was never begun.
    LiveGeneratorOutput finish();

    bool failed() const { return failed_; }


    struct State;

private:
    void begin_instruction(std::size_t index);

    std::unique_ptr<State> state_;
    LiveGeneratorInputs inputs_;
    bool failed_ = false;
};

// Switches the decoder to the forms the driver expects; call once before the
// first translation of the process.
void init_live_generation();

// Translates one function of the context with the live generator. The stream
// receives the driver's layout text only and may be discarded.
bool translate_function_live(LiveGenerator& generator, const TranslationContext& context, std::size_t function_index,
                             std::ostream& output, StaticFunctionLists& static_funcs, bool tag_reference_relocs);

// An entry of the translated-function form that calls target(rdram, ctx, argument).
struct LiveTrampoline {
    platform::CodeMemory code{};
    void* entry = nullptr;
    void free();
};
using ExtendedTarget = void (*)(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t argument);
LiveTrampoline compile_hook_trampoline(ExtendedTarget target, std::uint64_t argument);

} // namespace N64Mavlen
