#pragma once
// The CPU count register at 46.875 MHz and the Timer Thread that runs the
// game's timers.
#include <chrono>
#include <cstdint>
#include <variant>

namespace osmantle {

constexpr std::uint64_t count_rate = 46'875'000;  // counts per second

// Counts since the start time (the steady clock read during static initialisation).
std::uint64_t current_count();
std::chrono::steady_clock::time_point start_time();
std::chrono::steady_clock::time_point count_to_time_point(std::uint64_t count);

// osGetTime's offset: osGetTime returns the count minus it.
std::uint64_t time_offset();
void set_time_offset(std::uint64_t offset);

// Offsets of the OSTimer fields the layer writes.
namespace timer_field {
constexpr std::uint32_t interval = 0x08;  // native 64-bit value
constexpr std::uint32_t value = 0x10;     // native 64-bit value
constexpr std::uint32_t queue = 0x18;
constexpr std::uint32_t message = 0x1C;
} // namespace timer_field

// A timer as armed by osSetTimer. The Timer Thread keeps this copy, so the game
// may rewrite the record while the timer is pending without disturbing the order.
struct AddTimerAction {
    std::uint32_t timer;
    std::uint64_t value;     // absolute count of the next expiry
    std::uint64_t interval;  // 0: one-shot
    std::uint32_t queue;
    std::uint32_t message;
};
struct RemoveTimerAction {
    std::uint32_t timer;
};
using TimerAction = std::variant<AddTimerAction, RemoveTimerAction>;

// From game threads: hand a timer to the Timer Thread, or take it back.
void add_timer(const AddTimerAction& action);
void remove_timer(std::uint32_t timer);

// Starts the detached Timer Thread; it runs until the process ends.
void start_timer_thread(std::uint8_t* rdram);

} // namespace osmantle
