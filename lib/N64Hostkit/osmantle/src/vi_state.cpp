// The double-buffered VI state: game threads write the next record through the
// console-library VI functions, the VI Thread makes it current once per VI.
#include "mavlen.h"
#include "mavlen_core/rdram.h"
#include "osmantle/events.h"
#include "osmantle/message_queues.h"
#include "vi_records.h"

#include <mutex>

namespace osmantle {
namespace {

// Guarded by the events mutex.
ViRecord current_record;
// Never reset after a VI, so a setting made once holds until a later call changes it.
ViRecord next_record;

constexpr OSViFieldRegs launcher_field{0x280, 0x400, 0x002501FF, 0x000E0204, 2};
// Has static storage, so a record may keep pointing at it for the whole run.
constexpr OSViMode launcher_mode{
    2u << 24,
    {launcher_vi_control, 320, 0x3E52239, 0x20D, 0xC15, 0x0C150C15, 0x006C02EC, 0x200, 0},
    {launcher_field, launcher_field},
};

// Runs the change with the events mutex held, so the VI Thread sees all the fields of one call
// together or none of them.
template <typename F>
void change_next(F&& change) {
    std::lock_guard lock(events_mutex());
    change(next_record);
}

// Touches just the given flag, so black and line repeat can be switched independently.
void set_flag(std::uint32_t& flags, std::uint32_t flag, bool on) {
    flags = on ? (flags | flag) : (flags & ~flag);
}

} // namespace

const OSViMode& launcher_vi_mode() { return launcher_mode; }

// The record keeps a pointer into guest memory, so the mode must stay in place while it is in use.
// The control word is copied instead, because vi_set_special_features edits it; setting a mode
// thus discards earlier feature changes.
void vi_set_mode(std::uint8_t* rdram, std::uint32_t mode) {
    const auto* record = reinterpret_cast<const OSViMode*>(mavlen::host_address(rdram, mode));
    change_next([&](ViRecord& next) {
        next.mode = record;
        next.control = record->common.control;
    });
}

void vi_swap_buffer(std::uint32_t framebuffer) {
    change_next([&](ViRecord& next) { next.framebuffer = framebuffer; });
}

void vi_black(bool active) {
    change_next([&](ViRecord& next) { set_flag(next.flags, vi_flag::black, active); });
}

void vi_repeat_line(bool active) {
    change_next([&](ViRecord& next) { set_flag(next.flags, vi_flag::repeat_line, active); });
}

// Each feature has an on bit and an off bit, and the pairs are handled in order, so off wins when
// both are given. Features with neither bit set keep their state. With control 0x08, features 0x12
// first clear gamma, then set divot, giving 0x10.
void vi_set_special_features(std::uint32_t features) {
    change_next([&](ViRecord& next) {
        std::uint32_t& control = next.control;
        if (features & 0x01) control |= 0x08;  // gamma
        if (features & 0x02) control &= ~0x08u;
        if (features & 0x04) control |= 0x04;  // gamma dither
        if (features & 0x08) control &= ~0x04u;
        if (features & 0x10) control |= 0x10;  // divot
        if (features & 0x20) control &= ~0x10u;
        if (features & 0x40) control = (control & ~0x10300u) | 0x10000;  // dither filter, no anti-aliasing
        // Turning the filter off brings back the anti-aliasing bits of the mode, which turning it
        // on had cleared: control 0x10000 with a mode control of 0x200 becomes 0x200. Without a
        // mode there is nothing to restore from.
        if (features & 0x80) {
            control &= ~0x10000u;
            if (next.mode != nullptr) control |= next.mode->common.control & 0x300;
        }
    });
}

// The three fields change under one lock, so a message never goes to a queue from a different
// call. A new retrace count takes effect at the next reload of the countdown.
void vi_set_event(std::uint32_t queue, std::uint32_t message, std::uint32_t retrace_count) {
    change_next([&](ViRecord& next) {
        next.event_queue = queue;
        next.event_message = message;
        next.retrace_count = retrace_count;
    });
}

// The lock makes these consistent with the VI Thread's swap; it is never held long.
std::uint32_t vi_current_framebuffer() { return vi_current_record().framebuffer; }
std::uint32_t vi_next_framebuffer() { return vi_next_record().framebuffer; }

// Returns a copy taken under the lock, so the caller can read its fields without holding it. The
// mode pointer in the copy still refers to the shared mode.
ViRecord vi_current_record() {
    std::lock_guard lock(events_mutex());
    return current_record;
}

ViRecord vi_next_record() {
    std::lock_guard lock(events_mutex());
    return next_record;
}

// Turns a record into register values without taking the lock, so it should be given a copy, as
// advance_vi_records returns.
ViRegisters compute_vi_registers(const ViRecord& record) {
    // Stands in until a mode is set: the mode's registers come out as 0, while status and
    // framebuffer address still come from the record.
    static constexpr OSViMode no_mode{};
    const OSViMode& mode = record.mode != nullptr ? *record.mode : no_mode;
    const OSViFieldRegs& field = mode.field[0];
    const bool black = (record.flags & vi_flag::black) != 0;
    const bool repeat_line = (record.flags & vi_flag::repeat_line) != 0;
    // No framebuffer yet is not worth a failed lookup on every VI.
    const std::uint32_t physical = record.framebuffer == 0 ? 0 : _tlb_lookup_raw(record.framebuffer);
    ViRegisters regs{};
    regs.status = record.control;
    // Line repeat drops the field's offset here and zeroes the vertical scale below, so the
    // display stays on the buffer's first line. With a buffer at 0x100000 and an offset of 0x280,
    // the origin is 0x100280 normally and 0x100000 when repeating.
    regs.origin = physical + (repeat_line ? 0 : field.origin);
    regs.width = mode.common.width;
    regs.v_intr = field.v_intr;
    regs.burst = mode.common.burst;
    regs.v_sync = mode.common.v_sync;
    regs.h_sync = mode.common.h_sync;
    regs.leap = mode.common.leap;
    // An empty horizontal range shows no pixels, which blanks the picture while the sync registers
    // keep their values.
    regs.h_start = black ? 0 : mode.common.h_start;
    regs.v_start = field.v_start;
    regs.v_burst = field.v_burst;
    regs.x_scale = mode.common.x_scale;
    regs.y_scale = repeat_line ? 0 : field.y_scale;
    return regs;
}

ViRecord advance_vi_records(std::optional<std::uint32_t> launcher_framebuffer) {
    std::lock_guard lock(events_mutex());
    if (launcher_framebuffer) {
        next_record.mode = &launcher_mode;
        next_record.control = launcher_vi_control;
        next_record.framebuffer = *launcher_framebuffer;
    }
    // A copy and not a swap: the next record keeps the latest state, so a call that changes one
    // field builds on it.
    current_record = next_record;
    return current_record;
}

// The counter must be at least 1 on entry, since decrementing 0 would wrap around to a huge count.
// With a retrace count of 2, every second call posts a message.
void count_down_vi_message(std::uint32_t& down_counter) {
    std::lock_guard lock(events_mutex());
    if (--down_counter != 0) return;
    if (current_record.event_queue != 0) {
        post_external_message(current_record.event_queue, current_record.event_message, false, false);
    }
    // Reloaded even without a queue, so that a queue set later is served at once;
    // a retrace count of 0 counts as 1.
    down_counter = current_record.retrace_count != 0 ? current_record.retrace_count : 1;
}

} // namespace osmantle
