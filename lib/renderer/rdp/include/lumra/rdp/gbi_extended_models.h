#pragma once
// The extended commands that drive the RSP and RDP models: aligned rectangles, scissors
// and viewports, matrix groups, state stacks, vertex tests, float matrices and vertex
// overrides. They reach the models attached to the draw state.
namespace Lumra {
void installExtendedModelCommands();
} // namespace Lumra
