#pragma once
// The game's graphics microcode, made known to the renderer's detection.
namespace port {

// Adds the text and data segment rows the game image derives (as F3DEX2's) to
// the renderer's built-in tables, in their size order; before the renderer
// starts, once per process.
void register_game_microcode();

} // namespace port
