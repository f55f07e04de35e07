#pragma once
// The renderer's own extended command set: the control command that switches it on and
// the dispatcher of its 53-entry table.
#include "lumra/core/display_list.h"

#include <cstdint>

namespace Lumra {
namespace GBIExtended {

constexpr std::uint32_t magic = 0x517A76;  // "Qzv"
constexpr std::uint32_t tableSize = 53;

void setupTable();
GBIHandler tableEntry(std::uint32_t index);
// The entries that drive the RSP and RDP models come with those models.
void install(std::uint32_t index, GBIHandler handler);
void dispatch(State& state, DisplayList*& cursor);
void control(State& state, DisplayList*& cursor);

} // namespace GBIExtended

namespace GBICommands {

// Shared by the families: display-list call and end, the no-op.
void noOp(State& state, DisplayList*& cursor);
void displayList(State& state, DisplayList*& cursor);
void endDisplayList(State& state, DisplayList*& cursor);
// Points the cursor 8 bytes before the segmented target, or ends the list with a
// message when the target is not in emulated RAM.
void branchTo(State& state, DisplayList*& cursor, std::uint32_t segmented);

} // namespace GBICommands
} // namespace Lumra
