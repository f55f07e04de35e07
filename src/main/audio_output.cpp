/*
 * Plays the game's 16-bit stereo samples through an SDL device in queue mode. init_audio opens the
 * device, set_frequency sets the game's rate, and queue_samples scales, resamples and queues each
 * buffer, carrying a few samples over so the resampler sees across the seams. A growing queue is
 * thinned out to limit the delay, and get_frames_remaining reports its length back in game-rate
 * frames. The functions share one state object that has no lock of its own.
 */
#include "port/audio_output.h"

#include "mavlen_core/error_handling.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace port::audio {
namespace {

struct AudioOutputState {
    std::uint32_t game_rate = 48000;
    std::uint32_t output_rate = 48000;
    SDL_AudioDeviceID device = 0;
    SDL_AudioCVT converter{};
    bool converter_ready = false;
    std::uint32_t history_skip = 4;
    // The last four stereo pairs of the previous buffer, already scaled and in output order.
    float history[8] = {};
    std::vector<float> work;
};

AudioOutputState state;
// Returns a percentage; while it is null, 100 is used.
MainVolumeQuery main_volume = nullptr;

// False (with the message) when SDL cannot convert between the two rates; the
// game thread then goes on without sound instead of meeting an exception.
bool update_audio_converter() {
    // SDL returns 0 when no conversion is needed, so only a negative result is a failure.
    if (SDL_BuildAudioCVT(&state.converter, AUDIO_F32, 2, static_cast<int>(state.game_rate), AUDIO_F32, 2,
                          static_cast<int>(state.output_rate)) < 0) {
        std::printf("Error creating SDL audio converter: %s\n", SDL_GetError());
        state.converter_ready = false;
        return false;
    }
    state.converter_ready = true;
    // Counted in floats, rounded down: from 32000 to 48000 Hz it is 48000 * 4 / 32000 = 6. That is
    // half of the eight history floats after conversion.
    state.history_skip = state.output_rate * 4 / state.game_rate;
    return true;
}

} // namespace

void install_main_volume_query(MainVolumeQuery query) { main_volume = query; }
std::uint32_t history_skip() { return state.history_skip; }
std::uint32_t device_id() { return state.device; }
std::uint32_t game_rate() { return state.game_rate; }

bool init_audio(std::uint32_t rate) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_F32;
    want.channels = 2;
    want.samples = 256;
    // Without a callback SDL plays what SDL_QueueAudio is given.
    want.callback = nullptr;
    // The 0 for allowed changes makes SDL keep the requested format and adapt to the hardware
    // itself, so the output rate below is really the requested one.
    state.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (state.device == 0) {
        osmantle::error_handling::message_box(
            std::string("No audio device could be found. Please make sure an audio device is available.\nError "
                        "opening audio device: ") +
            SDL_GetError());
        return false;
    }
    // SDL opens devices paused; without this call the queue would fill and nothing would play.
    SDL_PauseAudioDevice(state.device, 0);
    state.output_rate = rate;
    update_audio_converter();
    return true;
}

void set_frequency(std::uint32_t rate) {
    // A rate of 0 would divide by zero: the game keeps the rate it had.
    if (rate == 0) {
        std::printf("[audio] WARNING: sample rate 0 ignored; staying at %u Hz\n", state.game_rate);
        return;
    }
    const std::uint32_t previous = state.game_rate;
    // Set before the rebuild, because update_audio_converter reads the rate from state.
    state.game_rate = rate;
    if (!update_audio_converter()) {
        state.game_rate = previous;
        // The failed attempt cleared converter_ready, so the old converter has to be built again
        // for sound to go on.
        update_audio_converter();
    }
}

void queue_samples(const std::int16_t* samples, std::size_t count) {
    if (!state.converter_ready || state.device == 0) return;
    count &= ~std::size_t{1};  // whole stereo pairs only
    const std::size_t n = count + 8;
    // SDL converts in place, so the buffer must hold len_mult times the input.
    const std::size_t needed = std::max(n * static_cast<std::size_t>(std::max(state.converter.len_mult, 1)), n);
    if (state.work.size() < needed) state.work.resize(needed, 0.0f);
    float* work = state.work.data();
    std::memcpy(work, state.history, sizeof state.history);
    const double volume = (main_volume != nullptr ? main_volume() : 100.0) / 100.0;
    // Maps 16-bit samples to about -0.5 to 0.5, half of the full float range.
    constexpr double scale = 1.0 / 65536.0;
    for (std::size_t j = 0; j < count; j += 2) {
        // The two channels trade places here: the second sample of a pair is written first.
        work[8 + j] = static_cast<float>(samples[j + 1] * scale * volume);
        work[8 + j + 1] = static_cast<float>(samples[j] * scale * volume);
    }
    // Saved before the conversion overwrites the buffer. With count 2 this keeps six old floats
    // and adds the two new ones.
    std::memcpy(state.history, work + count, sizeof state.history);

    state.converter.buf = reinterpret_cast<Uint8*>(work);
    state.converter.len = static_cast<int>(n * sizeof(float));
    if (SDL_ConvertAudio(&state.converter) < 0) {
        std::printf("Error using SDL audio converter: %s\n", SDL_GetError());
        return;  // this buffer is dropped; the next one tries again
    }

    const std::uint64_t queued = SDL_GetQueuedAudioSize(state.device);
    // Queued time in tenths of a second. At 48000 Hz, 38400 bytes are 4800 frames or 100000
    // microseconds, so k is 1.
    const std::uint64_t k = ((queued / 8) * 1000000 / state.game_rate) / 100000;
    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(work + state.history_skip);
    const std::int64_t converted = state.converter.len_cvt;
    // Drops history_skip floats at the front and as many at the end, 4 bytes each. The dropped end
    // is heard with the next buffer, through its history.
    const std::int64_t length = converted - 8 * static_cast<std::int64_t>(state.history_skip);
    if (length <= 0) return;
    const std::size_t kept = thin_out(data, static_cast<std::size_t>(length), k);
    SDL_QueueAudio(state.device, data, static_cast<Uint32>(kept));
}

// Keeps one frame out of 2^k and returns the new length in bytes. With k = 1 and 64 bytes, frames
// 0, 2, 4 and 6 remain, in 32 bytes.
std::size_t thin_out(std::uint8_t* data, std::size_t length, std::uint64_t k) {
    if (k == 0) return length;
    const std::uint32_t shift = static_cast<std::uint32_t>(k % 32);
    length >>= shift;
    const std::size_t frames = length / 8;
    const std::size_t step = std::size_t{1} << shift;
    // Going upward is needed in place: the target never lies past the source, so unread frames are
    // not overwritten.
    for (std::size_t i = 0; i < frames; ++i) std::memmove(data + 8 * i, data + 8 * i * step, 8);
    return length;
}

std::uint32_t get_frames_remaining() {
    return frames_remaining_for(state.device != 0 ? SDL_GetQueuedAudioSize(state.device) : 0);
}

// Converts queued bytes to the game's rate and holds back one sixtieth of a second. With both
// rates at 48000, 16000 bytes less 800 frames of 8 bytes leave 9600, so the answer is 1200 frames;
// 6400 bytes or fewer give 0.
std::uint32_t frames_remaining_for(std::uint64_t queued) {
    const std::uint64_t a = ((queued * state.game_rate * 2) / state.output_rate) / 2;
    const float f = static_cast<float>(state.game_rate / 60);
    if (static_cast<float>(a) > 8 * f) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<float>(a) - 8 * f) / 8);
    }
    return 0;
}

osmantle::audio::AudioCallbacks callbacks() {
    osmantle::audio::AudioCallbacks set;
    set.submit_samples = queue_samples;
    set.remaining_samples = get_frames_remaining;
    set.set_sample_rate = set_frequency;
    return set;
}

} // namespace port::audio
