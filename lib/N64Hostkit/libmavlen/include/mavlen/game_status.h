#pragma once
#include <atomic>

namespace mavlen {

// Set once when the program quits; every host loop that ends at shutdown polls it.
extern std::atomic<bool> exit_flag;

} // namespace mavlen
