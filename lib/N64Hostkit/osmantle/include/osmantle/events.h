#pragma once
// Hardware events that the game binds to its queues with osSetEventMesg.
#include <cstdint>
#include <mutex>

namespace osmantle {

// The console library's event numbers that the layer serves.
namespace event {
constexpr std::uint32_t sp = 4;  // SP task done
constexpr std::uint32_t si = 5;  // controllers
constexpr std::uint32_t ai = 6;  // audio
constexpr std::uint32_t dp = 9;  // display lists done
} // namespace event

// Guards the event slots and the VI state.
std::mutex& events_mutex();

// Binds an event to a queue and message; other event numbers are ignored.
void set_event_message(std::uint32_t event, std::uint32_t queue, std::uint32_t message);

// Post the bound message of an event (nothing when no queue is bound). The SP,
// DP and SI messages are retried when their queue is full; the AI message is dropped.
void post_sp_event();
void post_dp_event();
void post_si_event();
void post_ai_event();

// Display-list events: a message posted once when a graphics task with that
// display list is taken (kind 0) or has been processed (kinds 1 and 2).
namespace display_list_event {
constexpr std::uint32_t taken = 0;
} // namespace display_list_event
void register_display_list_event(std::uint32_t queue, std::uint32_t message, std::uint32_t display_list,
                                 std::uint32_t kind);
// Posts and removes every entry with that display list and kind.
void trigger_display_list_event(std::uint32_t display_list, std::uint32_t kind);

} // namespace osmantle
