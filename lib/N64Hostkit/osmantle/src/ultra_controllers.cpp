// Natives of the console library's controller, rumble and audio functions,
// served by the port's input and audio callbacks.
#include "osmantle/callbacks.h"
#include "osmantle/controllers.h"
#include "osmantle/events.h"
#include "osmantle/ultra.h"

#include "mavlen_core/helpers.h"
#include "mavlen_core/rdram.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

using mavlen::get_arg;

namespace osmantle::input {
namespace {

// Only game threads touch it, one at a time.
int served_controllers = 4;

// Also the starting error of each pad in osContGetReadData_mavlen, where it marks a pad that has
// nothing to write.
constexpr std::uint8_t no_response = 8;
// Two bytes of type, one of pak status and one of error.
constexpr std::uint32_t status_record_size = 4;
// Two bytes of buttons, then stick x, stick y and error; the sixth byte is not written.
constexpr std::uint32_t pad_record_size = 6;
// Offset in the game's pfs record where osMotorInit_mavlen keeps the channel for the later motor
// calls.
constexpr std::uint32_t pfs_channel = 0x08;

// Fills the status records; returns the pattern of connected channels.
std::uint8_t fill_status(std::uint8_t* rdram, std::uint32_t records) {
    const auto device_info = installed_callbacks().input.device_info;
    std::uint8_t pattern = 0;
    for (int channel = 0; channel < served_controllers; ++channel) {
        const std::uint32_t record = records + status_record_size * std::uint32_t(channel);
        const DeviceInfo info = device_info ? device_info(channel) : DeviceInfo{};
        if (info.device_kind == 0) {
            // Only the error byte is written for an absent device, so type and pak status keep
            // their old contents and mean nothing until the error has been checked.
            mavlen::write_u8(rdram, record + 3, no_response);
            continue;
        }
        mavlen::write_u16(rdram, record, info.device_kind == 1 ? 5 : 0);
        mavlen::write_u8(rdram, record + 2, info.pak_kind != 0 ? 1 : 0);
        mavlen::write_u8(rdram, record + 3, 0);
        // One bit per channel: devices on channels 0 and 2 give 1 + 4 = 5.
        pattern |= std::uint8_t(1u << channel);
    }
    return pattern;
}

// Without a rumble callback the request is dropped, and the motor functions still report success.
void set_rumble(int channel, bool on) {
    if (const auto rumble = installed_callbacks().input.set_rumble) rumble(channel, on);
}

int pfs_channel_of(std::uint8_t* rdram, std::uint32_t pfs) { return mavlen::read_s32(rdram, pfs + pfs_channel); }

} // namespace

// Maps a stick position in the unit circle onto an eight-sided range. Full tilt along an axis
// reaches about 82, and full tilt on a diagonal has length 98.4, which is 69 on each axis, so the
// results fit in a signed byte.
StickPosition map_stick(float x, float y) {
    const float theta = std::atan2(y, x);
    // The added full turn keeps the angle positive, as fmod takes the sign of its first operand.
    // Folding then brings any direction into 0 to 45 degrees: -30 becomes 330, then 60, then 30.
    float phi = std::fmod(theta + 6.2831855f, 1.5707964f);
    if (phi > 0.7853982f) phi = 1.5707964f - phi;
    // The law of sines gives the distance from the centre to the octagon's edge at the folded
    // angle, so one edge formula serves all directions.
    const float r = 80.7239f / std::sin(3.1415927f - phi - 1.3941457f);
    // Host input can reach outside the circle, as (1, 1) does with length 1.41, and is cut to full
    // tilt. At rest the factor is 0, so the angle does not matter.
    const float m = std::min(1.0f, std::sqrt(x * x + y * y));
    return {std::int8_t(std::cos(theta) * r * m), std::int8_t(std::sin(theta) * r * m)};
}

int controller_count() { return served_controllers; }

} // namespace osmantle::input

using namespace osmantle::input;

MAVLEN_FUNC void osContInit_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    // Reset before fill_status, which loops up to this count; otherwise an earlier
    // osContSetCh_mavlen would hide channels.
    served_controllers = 4;
    const std::uint8_t pattern = fill_status(rdram, get_arg<2>(rdram, ctx));
    mavlen::write_u8(rdram, get_arg<1>(rdram, ctx), pattern);
    mavlen::set_return(ctx, 0);
}

MAVLEN_FUNC void osContSetCh_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    // Only the low byte counts, and more than 4 is cut to 4. With 0, no channel is served.
    served_controllers = std::min<int>(4, get_arg<0>(rdram, ctx) & 0xFF);
    mavlen::set_return(ctx, 0);
}

// There is no transfer to wait for, so the completion event is posted at once and the status is
// gathered in osContGetQuery_mavlen.
MAVLEN_FUNC void osContStartQuery_mavlen(std::uint8_t*, mavlen_context* ctx) {
    osmantle::post_si_event();
    mavlen::set_return(ctx, 0);
}

MAVLEN_FUNC void osContGetQuery_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    fill_status(rdram, get_arg<0>(rdram, ctx));
}

MAVLEN_FUNC void osContStartReadData_mavlen(std::uint8_t*, mavlen_context* ctx) {
    // Polled before the event is posted, so the game is not told the read is done until the host
    // input has been refreshed.
    if (const auto poll = osmantle::installed_callbacks().input.poll) poll();
    osmantle::post_si_event();
    mavlen::set_return(ctx, 0);
}

MAVLEN_FUNC void osContGetReadData_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const auto read_controller = osmantle::installed_callbacks().input.read_controller;
    // With no reader installed, the game's records stay untouched.
    if (read_controller == nullptr) return;
    struct Pad {
        std::uint16_t buttons = 0;
        StickPosition stick;
        std::uint8_t error = no_response;
    };
    std::array<Pad, 4> pads{};
    for (int channel = 0; channel < served_controllers; ++channel) {
        std::uint16_t buttons = 0;
        float x = 0.0f, y = 0.0f;
        // Every controller is read, but only the first one is handed to the game.
        if (read_controller(channel, &buttons, &x, &y) && channel == 0) {
            pads[0] = {buttons, map_stick(x, y), 0};
        }
    }
    const std::uint32_t records = get_arg<0>(rdram, ctx);
    for (std::uint32_t i = 0; i < pads.size(); ++i) {
        // Pads that were not filled above are skipped, and their records in game memory keep their
        // contents.
        if (pads[i].error != 0) continue;
        const std::uint32_t record = records + pad_record_size * i;
        mavlen::write_u16(rdram, record, pads[i].buttons);
        mavlen::write_u8(rdram, record + 2, std::uint8_t(pads[i].stick.x));
        mavlen::write_u8(rdram, record + 3, std::uint8_t(pads[i].stick.y));
        mavlen::write_u8(rdram, record + 4, 0);
    }
}

// Only records the channel and reports success; no callback is asked whether a rumble device is
// present.
MAVLEN_FUNC void osMotorInit_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::write_u32(rdram, get_arg<1>(rdram, ctx) + pfs_channel, get_arg<2>(rdram, ctx));
    mavlen::set_return(ctx, 0);
}

MAVLEN_FUNC void motor_access_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    set_rumble(pfs_channel_of(rdram, get_arg<0>(rdram, ctx)), get_arg<1>(rdram, ctx) != 0);
    mavlen::set_return(ctx, 0);
}

MAVLEN_FUNC void osMotorStart_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    set_rumble(pfs_channel_of(rdram, get_arg<0>(rdram, ctx)), true);
    mavlen::set_return(ctx, 0);
}

MAVLEN_FUNC void osMotorStop_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    set_rumble(pfs_channel_of(rdram, get_arg<0>(rdram, ctx)), false);
    mavlen::set_return(ctx, 0);
}

MAVLEN_FUNC void osAiSetFrequency_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t frequency = get_arg<0>(rdram, ctx);
    ctx->r2 = frequency;  // zero-extended
    osmantle::audio::set_frequency(frequency);
}

MAVLEN_FUNC void osAiSetNextBuffer_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t size = get_arg<1>(rdram, ctx);
    const auto submit = osmantle::installed_callbacks().audio.submit_samples;
    // The size is in bytes while the callback takes a count of 16-bit samples: 1024 bytes become
    // 512. Sizes under 2 hold no whole sample and are skipped.
    if (size >= 2 && submit != nullptr) {
        const auto* samples = reinterpret_cast<const std::int16_t*>(mavlen::host_address(rdram, get_arg<0>(rdram, ctx)));
        submit(samples, size / 2);
    }
    mavlen::set_return(ctx, 0);
}

MAVLEN_FUNC void osAiGetLength_mavlen(std::uint8_t*, mavlen_context* ctx) {
    const auto remaining = osmantle::installed_callbacks().audio.remaining_samples;
    // Signed 64-bit, so that the subtraction below can go negative and be clamped to 0 instead of
    // wrapping. At 32000 Hz, 1000 remaining samples give 4000 - 533 = 3467; without a callback,
    // 100 - 533 gives 0.
    const std::int64_t queued = remaining ? 4 * std::int64_t(remaining()) : 100;
    const std::int64_t per_frame = osmantle::audio::get_frequency() / 60;
    ctx->r2 = gpr(std::uint32_t(std::max<std::int64_t>(0, queued - per_frame)));
}

MAVLEN_FUNC void ultra_noop_mavlen(std::uint8_t*, mavlen_context*) {}

MAVLEN_FUNC void ultra_return_zero_mavlen(std::uint8_t*, mavlen_context* ctx) { mavlen::set_return(ctx, 0); }

MAVLEN_FUNC void ultra_debug_output_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t text = get_arg<0>(rdram, ctx);
    const std::uint32_t length = get_arg<1>(rdram, ctx);
    // The length alone ends the text, so a zero byte does not stop it.
    for (std::uint32_t i = 0; i < length; ++i) std::putchar(mavlen::read_u8(rdram, text + i));
    std::fflush(stdout);
    mavlen::set_return(ctx, std::int32_t(length));
}
