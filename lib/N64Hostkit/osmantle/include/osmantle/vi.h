#pragma once
// The video interface: the game's VI settings, double-buffered between the
// console-library VI functions and the VI Thread, and the VI registers the
// renderer presents from.
#include <chrono>
#include <cstdint>

namespace osmantle {

// An OSViMode record as it stands in emulated RAM: words in host order.
struct OSViCommonRegs {
    std::uint32_t control, width, burst, v_sync, h_sync, leap, h_start, x_scale, v_current;
};
struct OSViFieldRegs {
    std::uint32_t origin, y_scale, v_start, v_burst, v_intr;
};
struct OSViMode {
    std::uint32_t type_word;  // the type in the most significant byte
    OSViCommonRegs common;
    OSViFieldRegs field[2];
};
static_assert(sizeof(OSViMode) == 0x50, "OSViMode layout");

namespace vi_flag {
constexpr std::uint32_t black = 0x20;        // blank picture
constexpr std::uint32_t repeat_line = 0x40;  // no vertical scaling
} // namespace vi_flag

// One of the two VI records, current or next.
struct ViRecord {
    const OSViMode* mode = nullptr;  // host pointer to the game's record; null until set
    std::uint32_t framebuffer = 0;
    std::uint32_t event_queue = 0;  // 0: no VI message
    std::uint32_t event_message = 0;
    std::uint32_t flags = 0;
    std::uint32_t control = 0;
    std::uint32_t retrace_count = 1;  // VIs between two VI messages
};

// The console's VI registers in register order.
struct ViRegisters {
    std::uint32_t status, origin, width, v_intr, v_current, burst, v_sync, h_sync, leap, h_start, v_start, v_burst,
        x_scale, y_scale;
};
static_assert(sizeof(ViRegisters) == 14 * 4, "fourteen registers");

// The VI mode and framebuffers of the launcher's empty frames, shown while no game runs.
const OSViMode& launcher_vi_mode();
constexpr std::uint32_t launcher_vi_control = 0x311E;
constexpr std::uint32_t launcher_framebuffers[2] = {0x80700000u, 0x80725800u};

// The console-library VI functions: each writes the next record under the events mutex.
void vi_set_mode(std::uint8_t* rdram, std::uint32_t mode);
void vi_swap_buffer(std::uint32_t framebuffer);
void vi_black(bool active);
void vi_repeat_line(bool active);
void vi_set_special_features(std::uint32_t features);
void vi_set_event(std::uint32_t queue, std::uint32_t message, std::uint32_t retrace_count);
std::uint32_t vi_current_framebuffer();
std::uint32_t vi_next_framebuffer();
ViRecord vi_current_record();
ViRecord vi_next_record();

// The registers a record describes, from field 0 of its mode.
ViRegisters compute_vi_registers(const ViRecord& record);

// Pacing: VI n is due at the start time + floor(n * 1000000 / 60) microseconds.
// A deadline already past, or 2 seconds or more ahead, becomes `now`.
std::chrono::steady_clock::time_point vi_deadline(std::uint64_t vi, std::chrono::steady_clock::time_point now);
// The number of the next VI after `now`: missed VIs are skipped, not caught up.
std::uint64_t next_vi_after(std::chrono::steady_clock::time_point now);
// The VI Thread's counter: the number of the next VI.
std::uint64_t vi_counter();
// Yields the host thread until the VI counter changes.
void wait_for_next_vi();

} // namespace osmantle
