#pragma once
// The audio microcode that runs the game's type-2 signal-processor tasks. The
// translator for signal-processor code is outside this system; what links here
// stands for its output.
#include "mavlen/rsp.h"

namespace port {

extern mavlen::rsp::RspUcodeFunc audio_microcode;

} // namespace port
