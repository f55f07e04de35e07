#pragma once
// High-resolution counter and timer resolution, in place of the Windows
// performance counter and multimedia timer services.
#include <cstdint>

namespace platform {

// A monotonic counter and its ticks per second.
std::uint64_t high_resolution_counter();
std::uint64_t high_resolution_frequency();

// Requests a system timer resolution in milliseconds. Linux timers are already
// fine-grained, so these only check the request and keep the begin/end pairing
// the callers expect: begin fails for 0 or a resolution the clock cannot give,
// end fails for a resolution with no begin left open.
bool begin_timer_resolution(unsigned milliseconds);
bool end_timer_resolution(unsigned milliseconds);

} // namespace platform
