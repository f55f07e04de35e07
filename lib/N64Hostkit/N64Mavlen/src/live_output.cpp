// Linking of live-generated code: out-of-range stubs, executable memory, the
// addresses of functions, jump tables and patchable calls, unwind tables, and
// the trampolines that give a three-argument native the translated form.
#include "N64Mavlen/live_generator.h"

#include "live_state.h"
#include "live_unwind.h"

#include <cstring>

namespace N64Mavlen {

using namespace live;
using asmjit::Imm;

// ---- Output ------------------------------------------------------------------------

LiveGeneratorOutput::~LiveGeneratorOutput() { release(); }

// Delegates to the move assignment, whose release() finds no unwind frames registered yet in the
// new object.
LiveGeneratorOutput::LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept { *this = std::move(other); }

// Ownership moves with the code record: the old code is released first, then the source's record
// is blanked. The record is plainly copied, so without that reset both destructors would free the
// same memory.
LiveGeneratorOutput& LiveGeneratorOutput::operator=(LiveGeneratorOutput&& other) noexcept {
    if (this == &other) return *this;
    release();
    good = other.good;
    kept_strings = std::move(other.kept_strings);
    jump_tables = std::move(other.jump_tables);
    code = other.code;
    code_size = other.code_size;
    functions = std::move(other.functions);
    reference_symbol_jumps = std::move(other.reference_symbol_jumps);
    import_symbol_jumps = std::move(other.import_symbol_jumps);
    executable_offset = other.executable_offset;
    // Moving the vector hands over its buffer, so the address registered in finish() is still the
    // one release() passes when deregistering.
    unwind_frames = std::move(other.unwind_frames);
    other.code = {};
    other.good = false;
    other.code_size = 0;
    other.unwind_frames.clear();
    return *this;
}

void LiveGeneratorOutput::release() {
    // The frames describe addresses inside the code, so they are withdrawn before that memory is
    // freed. An output that never registered any skips the call.
    if (!unwind_frames.empty()) platform::deregister_unwind_frames(unwind_frames.data());
    unwind_frames.clear();
    platform::free_code_memory(code);
    code_size = 0;
}

// Undoes the packing done in finish(): section in the low 16 bits, offset in the high 32. For
// example 0x0000012000000003 gives section 3, offset 0x120. The slot is not checked here, so it
// must be below the number of recorded jumps.
std::pair<std::uint16_t, std::uint32_t> LiveGeneratorOutput::get_reference_symbol_jump(std::size_t slot) const {
    const std::uint64_t reference = reference_symbol_jumps[slot].reference;
    return {std::uint16_t(reference & 0xFFFF), std::uint32_t(reference >> 32)};
}

// Overwrites the eight bytes at patch_address with the target's absolute address. The address is
// one in the executable mapping, as finish() records it.
bool LiveGeneratorOutput::patch(std::uint8_t* patch_address, const void* target) {
    const auto value = reinterpret_cast<std::uint64_t>(target);
    return platform::patch_code_memory(code, patch_address, &value, sizeof value);
}

bool LiveGeneratorOutput::set_reference_symbol_jump(std::size_t slot, const void* target) {
    return slot < reference_symbol_jumps.size() && patch(reference_symbol_jumps[slot].patch_address, target);
}

// One import can have several call sites, and each gets the target. patch() stands before `&& ok`
// so that one failure doesn't keep the remaining sites from being patched. An import with no sites
// yields true.
bool LiveGeneratorOutput::populate_import_symbol_jumps(std::uint64_t import_index, const void* target) {
    const auto [first, last] = import_symbol_jumps.equal_range(import_index);
    bool ok = true;
    for (auto it = first; it != last; ++it) ok = patch(it->second, target) && ok;
    return ok;
}

// ---- finish -------------------------------------------------------------------------

namespace {

// Flattens the holder's code into fresh memory based at its run address; an
// empty record on failure.
platform::CodeMemory place_code(asmjit::CodeHolder& code) {
    // Flattening gives the sections their offsets, which link resolution and the size below depend
    // on.
    if (code.flatten() != asmjit::kErrorOk || code.resolveUnresolvedLinks() != asmjit::kErrorOk ||
        code.hasUnresolvedLinks()) {
        return {};
    }
    const std::size_t size = code.codeSize();
    platform::CodeMemory memory = platform::allocate_code_memory(size);
    if (memory.writable == nullptr) return {};
    // Absolute addresses are worked out for the executable mapping, while the bytes are written
    // through the writable one; the two may differ.
    if (code.relocateToBase(reinterpret_cast<std::uint64_t>(memory.executable)) != asmjit::kErrorOk ||
        code.copyFlattenedData(memory.writable, size, asmjit::CopySectionFlags::kPadSectionBuffer) !=
            asmjit::kErrorOk) {
        platform::free_code_memory(memory);
        return {};
    }
    return memory;
}

} // namespace

// Can succeed only once, because the code holder is reset at the end. Every failure returns early,
// before good is set.
LiveGeneratorOutput LiveGenerator::finish() {
    State& s = *state_;
    auto& a = s.a;
    if (s.in_function) {
        s.flow = &State::no_flow;  // its translation failed and is gone
        end_function();
    }
    LiveGeneratorOutput out;
    if (failed_) return out;
    // A local call refers to its callee by index, so each callee must have been begun; otherwise
    // its entry label would have no code behind it.
    for (std::size_t index : s.local_calls) {
        if (index >= s.begun.size() || !s.begun[index]) return out;
    }

    // Out-of-range stubs run in the frame of the function that jumped to them.
    std::vector<std::pair<asmjit::Label, asmjit::Label>> stub_region;
    if (!s.stubs.empty()) {
        if (inputs_.switch_error == nullptr) return out;
        a.align(asmjit::AlignMode::kCode, 16);
        const asmjit::Label begin = a.newLabel(), exit = a.newLabel(), end = a.newLabel();
        a.bind(begin);
        for (const State::Stub& stub : s.stubs) {
            // The code embeds this copy's address as an immediate. Keeping the heap block in
            // kept_strings lets the output move without changing that address.
            auto name = std::make_unique<char[]>(stub.function_name.size() + 1);
            std::memcpy(name.get(), stub.function_name.c_str(), stub.function_name.size() + 1);
            a.bind(stub.label);
            a.mov(kArg0, Imm(reinterpret_cast<std::uint64_t>(name.get())));
            a.mov(kArg1.r32(), Imm(stub.jr_vram));
            a.mov(kArg2.r32(), Imm(stub.table_vram));
            a.mov(x::r11, Imm(reinterpret_cast<std::uint64_t>(inputs_.switch_error)));
            s.keep_in_block(3);
            a.call(x::r11);
            s.jump(exit);
            out.kept_strings.push_back(std::move(name));
        }
        // All stubs share this exit: once switch_error returns, the epilogue leaves the function
        // that made the jump.
        a.bind(exit);
        s.epilogue();
        a.bind(end);
        stub_region.emplace_back(begin, end);
    }
    // A jump to a label never bound would land on its placeholder.
    if (failed_ || a.pending_jumps() != 0) return LiveGeneratorOutput{};

    platform::CodeMemory memory = place_code(s.code);
    if (memory.writable == nullptr) return LiveGeneratorOutput{};
    const auto base = reinterpret_cast<std::uint64_t>(memory.executable);
    // Label offsets count from the start of the text section, so addresses need the section's own
    // offset added to the base.
    const std::uint64_t text = base + s.code.textSection()->offset();
    auto at = [&](const asmjit::Label& label) { return text + a.label_offset(label); };

    // From here on the output owns the memory, so the failed return after sealing frees it through
    // the destructor.
    out.code = memory;
    out.code_size = s.code.codeSize();
    out.executable_offset = memory.executable - memory.writable;
    out.functions.assign(s.entry_labels.size(), nullptr);
    for (std::size_t i = 0; i < s.entry_labels.size(); ++i) {
        // An index that was given a label but never begun stays null.
        if (s.begun[i]) out.functions[i] = reinterpret_cast<LiveFunction>(at(s.entry_labels[i]));
    }
    for (const State::ReferenceCall& call : s.reference_calls) {
        // Slots follow the order in which the calls were recorded.
        out.reference_symbol_jumps.push_back(
            {std::uint64_t(call.section) | (std::uint64_t(call.offset) << 32), memory.executable + call.patch_offset});
    }
    for (const auto& [import_index, patch_offset] : s.import_calls) {
        out.import_symbol_jumps.emplace(import_index, memory.executable + patch_offset);
    }
    for (State::ResolvedTable& table : s.resolved_tables) {
        // Table entries can be filled only now that the final base is known; addresses must
        // already have room for one entry per label.
        for (std::size_t i = 0; i < table.labels.size(); ++i) table.addresses[i] = at(table.labels[i]);
        out.jump_tables.push_back(std::move(table.addresses));
    }

    std::vector<CodeRange> functions, regions;
    // A range begins at a label but ends at a plain text offset, hence the two different
    // conversions.
    for (const State::FunctionRange& range : s.ranges) functions.push_back({at(range.begin), text + range.end});
    for (const auto& [begin, end] : stub_region) regions.push_back({at(begin), at(end)});
    if (!platform::seal_code_memory(out.code)) return LiveGeneratorOutput{};
    out.unwind_frames = build_unwind_frames(functions, regions);
    platform::register_unwind_frames(out.unwind_frames.data());

    // The generator is spent: its code buffers go now.
    s.code.reset();
    out.good = true;
    return out;
}

// ---- Trampolines -------------------------------------------------------------------------

LiveTrampoline compile_hook_trampoline(ExtendedTarget target, std::uint64_t argument) {
    asmjit::CodeHolder code;
    code.init(asmjit::Environment::host());
    x::Assembler a(&code);
    // rdram and the context stay in the first two argument registers; the
    // target's return goes straight to the trampoline's caller.
    const asmjit::Label start = a.newLabel();
    a.bind(start);
    // Only the third argument and rax are written. Jumping rather than calling leaves the stack as
    // the caller set it up, so the trampoline needs no frame of its own.
    a.mov(kArg2, Imm(argument));
    a.mov(x::rax, Imm(reinterpret_cast<std::uint64_t>(target)));
    a.jmp(x::rax);
    LiveTrampoline trampoline;
    trampoline.code = place_code(code);
    if (trampoline.code.writable == nullptr || !platform::seal_code_memory(trampoline.code)) {
        // Covers both failures, placing and sealing; the caller sees a null entry.
        trampoline.free();
        return trampoline;
    }
    trampoline.entry = trampoline.code.executable + code.labelOffsetFromBase(start);
    return trampoline;
}

void LiveTrampoline::free() {
    platform::free_code_memory(code);
    entry = nullptr;
}

} // namespace N64Mavlen
