#include "mavlen/game_status.h"

namespace mavlen {
std::atomic<bool> exit_flag{false};
} // namespace mavlen
