#pragma once
// The UI's handles are keys of the shared slot map.
#include "slot_map/slot_map.h"

namespace mavlenui {

using mavlen::SlotMap;

} // namespace mavlenui
