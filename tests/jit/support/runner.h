#pragma once
// Running translated code on the runtime's contract: the emulated RAM, the
// register context and the runtime routines that produced code calls.
#include "N64Mavlen/live_generator.h"
#include "guest_program.h"
#include "mavlen.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jit_test {

// The unicorn harness's RAM size, stack and return address, so that both
// sides of a comparison see the same addresses.
constexpr std::uint32_t kRamSize = 16u << 20;
constexpr std::uint32_t kStackPointer = (0x80000000u + kRamSize - 64) & ~7u;
constexpr std::uint32_t kReturnAddress = 0x80000100u;

// The emulated RAM, reserved once per process as the runtime reserves it.
std::uint8_t* rdram();

// Guest bytes in the console's big-endian order.
void write_guest(std::uint8_t* rdram, std::uint32_t address, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_guest(std::uint8_t* rdram, std::uint32_t address, std::uint32_t size);
// Copies the program's loaded bytes in, bss zeroed.
void load_image(std::uint8_t* rdram, const Program& program);

// Events raised by translated code, in order: stands in for the runtime's
// event dispatch.
std::vector<std::uint32_t>& triggered_events();

// Inputs with the runtime's own routines (events go to triggered_events());
// the local section table is the program's (or none).
N64Mavlen::LiveGeneratorInputs runtime_inputs(const Program* program);

// Translates every function. With `leave_out`, functions whose forms the live
// generator refuses are left out, with the functions that call them, and
// their indices go there; without it, any refusal fails the output.
N64Mavlen::LiveGeneratorOutput translate_live(const N64Mavlen::TranslationContext& context,
                                              const N64Mavlen::LiveGeneratorInputs& inputs,
                                              std::vector<std::size_t>* leave_out = nullptr);

// The function of a generated section table at a guest address, or null.
mavlen_func_t table_function(const mavlen_SectionTableEntry* table, std::uint64_t count, std::uint32_t vram);

// Makes get_function find `functions` (by function index of the context), so
// that indirect calls stay within one form.
void register_functions(const N64Mavlen::TranslationContext& context, const std::vector<mavlen_func_t>& functions);

// Calls a translated function as the harness calls the original: word
// arguments in a0-a3 and the o32 stack slots, sp and ra as the harness sets them.
void call_translated(mavlen_func_t function, mavlen_context& ctx, const std::vector<std::uint32_t>& args);

} // namespace jit_test
