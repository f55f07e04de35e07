#pragma once
// The test game's stand-in microcode, made known to the renderer as F3DEX2's.

namespace renderer_boot {

// Adds the text and data hashes to the built-in rows, before any detection.
void register_test_microcode();

} // namespace renderer_boot
