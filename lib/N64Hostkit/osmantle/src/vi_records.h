#pragma once
// What the VI Thread does with the VI records, under the events mutex.
#include "osmantle/vi.h"

#include <optional>

namespace osmantle {

// Gives the next record the launcher's mode and `launcher_framebuffer` when
// one is given, makes it current (the next record stays a copy of it) and
// returns it. A game's VI call can land before or after, never in between.
ViRecord advance_vi_records(std::optional<std::uint32_t> launcher_framebuffer);

// Counts one VI down; when the count runs out, posts the current record's VI
// message (dropped when its queue is full) and reloads the count.
void count_down_vi_message(std::uint32_t& down_counter);

} // namespace osmantle
