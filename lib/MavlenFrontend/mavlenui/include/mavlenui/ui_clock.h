#pragma once
// The one clock of the UI's timed behaviour: key repeat, the focus pulse and
// the recording dot. Tests set it to freeze or step time; unset, it is the
// steady clock. Any thread.
#include <cstdint>
#include <functional>

namespace mavlenui {

// The clock in 100 ns ticks; empty: the steady clock.
void set_frame_clock(std::function<int64_t()> clock);
int64_t frame_clock_ticks();
// The same clock in whole milliseconds.
uint64_t frame_clock_ms();

} // namespace mavlenui
