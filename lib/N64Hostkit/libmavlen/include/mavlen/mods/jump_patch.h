#pragma once
// Replacing a translated function in place: its first bytes become a jump to
// the replacement, and the saved bytes undo it.
#include <array>
#include <cstdint>

namespace mavlen::mods {

inline constexpr std::size_t patched_bytes = 16;
using SavedBytes = std::array<std::uint8_t, patched_bytes>;

// The bytes at the start of `function` before it is patched.
SavedBytes save_patched_bytes(const void* function);

// Writes `mov rax, replacement; jmp rax` (12 bytes) over the start of
// `function`. The pages stay executable throughout: other threads may run
// code that shares them.
void write_jump_patch(void* function, const void* replacement);
void restore_patched_bytes(void* function, const SavedBytes& saved);

} // namespace mavlen::mods
