#pragma once
#include <cstdio>
#include <cstdlib>

namespace mavlen {

// Traps end the process at once: other threads may still run game code, so no
// static destructors; the printed text must still reach a pipe.
[[noreturn]] inline void end_process(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace mavlen
