// The live generator's operations: each emits x86-64 code that computes what
// the C generator's text for the same operation computes. The RAM base, the
// context, hi, lo and the FPU condition flag live in host registers, and so do
// a function's most used MIPS registers (live_state.h); everything else is
// read from and written to the register context, one operation at a time.
// This file holds the generator's state and the per-function set-up;
// the operations are in live_arithmetic.cpp, live_memory.cpp,
// live_control.cpp and live_system.cpp, the register choice in
// live_registers.cpp.
#include "live_emit.h"

#include <algorithm>

namespace N64Mavlen {

LiveGenerator::State::State(std::size_t function_count, const LiveGeneratorInputs& inputs_, bool& failed_)
    : inputs(inputs_), failed(failed_) {
    errors.failed = &failed_;
    code.init(asmjit::Environment::host());
    code.setErrorHandler(&errors);
    // Room for a few thousand instructions up front: growing from asmjit's
    // small first buffer copies the code several times over.
    code.reserveBuffer(&code.textSection()->_buffer, 64 * 1024);
    code.attach(&a);
    a.addEncodingOptions(asmjit::EncodingOptions::kOptimizedAlign);  // multi-byte NOPs
    entry_labels.resize(function_count);
    begun.resize(function_count, false);
}

asmjit::Label LiveGenerator::State::entry_label(std::size_t index) {
    if (index >= entry_labels.size()) {
        entry_labels.resize(index + 1);
        begun.resize(index + 1, false);
    }
    if (!entry_labels[index].isValid()) entry_labels[index] = a.newLabel();
    return entry_labels[index];
}

LiveGenerator::State::NamedLabel& LiveGenerator::State::named(LabelId label) {
    if (label.kind == LabelId::Kind::Address) return named_address(label.value);
    auto& list = label.kind == LabelId::Kind::AfterCall ? after_call_labels : skip_likely_labels;
    if (label.value >= list.size()) list.resize(std::size_t(label.value) + 1);
    NamedLabel& l = list[label.value];
    if (!l.label.isValid()) l.label = a.newLabel();
    return l;
}

LiveGenerator::State::NamedLabel& LiveGenerator::State::named_address(std::uint32_t address) {
    const std::uint32_t offset = address - label_base;
    NamedLabel& l = offset % 4 == 0 && offset / 4 < address_labels.size() ? address_labels[offset / 4]
                                                                          : other_addresses[address];
    if (!l.label.isValid()) l.label = a.newLabel();
    return l;
}

const LiveGenerator::State::NamedLabel* LiveGenerator::State::find_address(std::uint32_t address) const {
    const std::uint32_t offset = address - label_base;
    if (offset % 4 == 0 && offset / 4 < address_labels.size()) {
        const NamedLabel& l = address_labels[offset / 4];
        return l.label.isValid() ? &l : nullptr;
    }
    const auto it = other_addresses.find(address);
    return it == other_addresses.end() ? nullptr : &it->second;
}

LiveGenerator::LiveGenerator(std::size_t function_count, const LiveGeneratorInputs& inputs)
    : inputs_(inputs) {
    state_ = std::make_unique<State>(function_count, inputs_, failed_);
}

LiveGenerator::~LiveGenerator() = default;

void LiveGenerator::prepare_function(const FunctionTranslation& translation) {
    if (!state_->callees_known) {
        state_->callees.reset(&translation.context, &inputs_);
        state_->callees_known = true;
    }
    state_->next_pinned.choose(translation.function.words);
    state_->next_flow = &translation.flow;
    state_->next_translation = &translation;
    auto& heads = state_->next_loop_heads;
    heads.clear();
    heads = translation.flow.loop_heads;
    std::sort(heads.begin(), heads.end());
}

} // namespace N64Mavlen
