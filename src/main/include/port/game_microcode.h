#pragma once
// The game's graphics microcode for the renderer: the rows of the generated
// facts header (game_rom_facts.h) by which its text and data are taken as
// F3DEX2's.

namespace port {

// Adds the rows to the renderer's built-in microcode tables (in their size
// order once a renderer has sorted them); rows already there are not added
// again. Call before the renderer starts: the tables are not locked.
void register_game_microcode();

} // namespace port
