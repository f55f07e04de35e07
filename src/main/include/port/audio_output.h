#pragma once
// The game's audio: 16-bit stereo buffers at the game's rate, converted to
// 32-bit float stereo at the device's rate and queued on SDL's audio device,
// thinned out when too much is already waiting.
#include "osmantle/callbacks.h"

#include <cstddef>
#include <cstdint>

namespace port::audio {

// Opens the default playback device at the rate; false (after a message) when
// there is none. SDL's audio subsystem must be initialised.
bool init_audio(std::uint32_t rate);

// The three callbacks of the runtime's audio set.
void set_frequency(std::uint32_t rate);
void queue_samples(const std::int16_t* samples, std::size_t count);
std::uint32_t get_frames_remaining();
osmantle::audio::AudioCallbacks callbacks();

// The main volume in percent. The UI's sound page will supply it; until then
// the program entry installs its own, and with none installed it is 100.
using MainVolumeQuery = double (*)();
void install_main_volume_query(MainVolumeQuery query);

// Keeps every 2^k-th 8-byte frame of data, in place; returns the new length.
std::size_t thin_out(std::uint8_t* data, std::size_t length, std::uint64_t k);
// Frames at the game rate that `queued_bytes` at the output rate stand for,
// less one 60th of a second.
std::uint32_t frames_remaining_for(std::uint64_t queued_bytes);

// For tests: the state the conversion works from.
std::uint32_t history_skip();
std::uint32_t device_id();
std::uint32_t game_rate();

} // namespace port::audio
