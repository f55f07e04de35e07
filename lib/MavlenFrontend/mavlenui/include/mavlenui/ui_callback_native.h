#pragma once
// The native that game-side code calls (at guest address 0x8F0000C8) to run
// the queued mod UI callbacks on its own thread.
#include "mavlen.h"

#include <cstdint>

namespace mavlenui {
constexpr std::uint32_t run_ui_callbacks_address = 0x8F0000C8u;
}

MAVLEN_FUNC void mavlen_run_ui_callbacks(std::uint8_t* rdram, mavlen_context* ctx);
