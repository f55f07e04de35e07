// The live generator's system operations: instruction markers,
// coprocessor 0 and rounding-mode moves, system calls, traps and events.
#include "live_emit.h"

namespace N64Mavlen {

// ---- Checks, coprocessors and traps ------------------------------------------------------------

void LiveGenerator::check_float_mode(std::uint32_t) {}
void LiveGenerator::check_nan(std::uint32_t, bool) {}
void LiveGenerator::comment(const std::string&) {}

// Advances the hoist state by one step per marker. The hoisted slot's own address picks between
// Suppress and CopyRunning, and a marker at another address settles the hoist.
void LiveGenerator::begin_instruction(std::size_t index) {
    State& s = *state_;
    const std::uint32_t address = s.flow->vram + 4 * std::uint32_t(index);
    // An index past the last instruction leaves no current one, shown as -1.
    s.current = index < s.flow->instrs.size() ? std::ptrdiff_t(index) : -1;
    // Most instructions come with no hoisted slot about.
    if (s.hoist == State::Hoist::None) return;
    // Returning here keeps the new state in force until the next marker, which no longer matches
    // either case and so settles it.
    if (s.hoist == State::Hoist::AwaitCopy && address == s.hoist_slot) {
        s.hoist = State::Hoist::Suppress;
        return;
    }
    if (s.hoist == State::Hoist::CopyKept && address == s.hoist_slot) {
        s.hoist = State::Hoist::CopyRunning;
        return;
    }
    s.settle_hoist();
}

// Hook texts are the C form's; live code runs its hooks through the inputs.
void LiveGenerator::hook_text(const std::string&) {}

void LiveGenerator::read_status(std::uint32_t reg) {
    // MIPS register 0 is hardwired to zero, so there is no result to keep and even the call is
    // left out.
    if (reg == 0) return;
    Emit e(*state_);
    e.flush_pinned();
    e.a.mov(kArg0, kCtx);
    e.call_out(address_of(inputs_.cop0_status_read));
    // The call's result is 32 bits wide, while a MIPS register holds a word sign-extended:
    // 0x80000000 becomes 0xFFFFFFFF80000000.
    e.a.movsxd(x::rax, x::eax);
    e.set_gpr(reg, x::rax);
}

void LiveGenerator::write_status(std::uint32_t reg) {
    Emit e(*state_);
    e.flush_pinned();
    e.a.mov(kArg0, kCtx);
    // Register 0 reads as zero, so the argument is cleared without a register lookup.
    if (reg == 0) e.a.xor_(kArg1.r32(), kArg1.r32());
    else e.a.mov(kArg1.r32(), gpr32(reg));
    e.call_out(address_of(inputs_.cop0_status_write));
}

void LiveGenerator::read_rounding_mode(std::uint32_t reg) {
    if (reg == 0) return;
    Emit e(*state_);
    e.flush_pinned();
    e.call_out(address_of(&live_routines::get_rounding_mode));
    e.a.movsxd(x::rax, x::eax);
    e.set_gpr(reg, x::rax);
}

void LiveGenerator::write_rounding_mode(std::uint32_t reg) {
    Emit e(*state_);
    e.flush_pinned();
    // The 32-bit xor also clears the upper half, so the full 64-bit argument is zero.
    if (reg == 0) e.a.xor_(kArg0.r32(), kArg0.r32());
    else e.a.mov(kArg0, gpr64(reg));
    e.call_out(address_of(&live_routines::set_rounding_mode));
}

void LiveGenerator::system_call(std::uint32_t vram) {
    // Without a handler no code is emitted, as the call would go to a null address; failed_
    // records it.
    if (inputs_.syscall_handler == nullptr) {
        failed_ = true;
        return;
    }
    Emit e(*state_);
    e.flush_pinned();
    e.rdram_to(kArg0);
    e.a.mov(kArg1, kCtx);
    e.a.mov(kArg2.r32(), Imm(vram));
    e.call_out(address_of(inputs_.syscall_handler));
}

void LiveGenerator::break_trap(std::uint32_t vram) {
    Emit e(*state_);
    e.flush_pinned();
    e.a.mov(kArg0.r32(), Imm(vram));
    e.call_out(address_of(inputs_.do_break));
}

void LiveGenerator::pause_thread() {
    Emit e(*state_);
    e.flush_pinned();
    e.rdram_to(kArg0);
    e.call_out(address_of(inputs_.pause_self));
}

void LiveGenerator::trigger_event(std::size_t event_index) {
    Emit e(*state_);
    e.flush_pinned();
    e.rdram_to(kArg0);
    e.a.mov(kArg1, kCtx);
    // The sum is fixed into the code as it is emitted, so base_event_index must be set by then:
    // base 100 and event 3 pass 103.
    e.a.mov(kArg2.r32(), Imm(std::uint32_t(event_index + inputs_.base_event_index)));
    e.call_out(address_of(inputs_.trigger_event));
}

void init_live_generation() { configure_decoder(); }

} // namespace N64Mavlen
