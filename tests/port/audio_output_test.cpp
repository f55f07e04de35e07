// Audio output on SDL's disk driver: the file holds the game's samples with
// the channels swapped and scaled by 2^-16; at 32000 Hz the queued data is what
// SDL's own converter makes of them; a backlog thins the data out; rate 0 and
// the frames-remaining arithmetic.
#include "port/audio_output.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

std::filesystem::path disk_file() {
    return std::filesystem::temp_directory_path() / ("port1_audio_" + std::to_string(getpid()) + ".raw");
}

// The disk driver in place of a sound card; a delay per buffer of `delay_ms`.
void open_disk_device(const char* delay_ms) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk_file().c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", delay_ms, 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_TRUE(port::audio::init_audio(48000));
}

std::vector<std::int16_t> samples(std::size_t count, int seed) {
    std::vector<std::int16_t> s(count);
    for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<std::int16_t>(((i * 2654435761u + seed) >> 7) | 1);
    return s;
}

std::vector<float> drain_and_read() {
    for (int i = 0; i < 4000 && SDL_GetQueuedAudioSize(port::audio::device_id()) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(SDL_GetQueuedAudioSize(port::audio::device_id()), 0u) << "the queue did not drain in 20 s";
    // An empty queue means the device thread's callback has taken the last
    // buffer (the size is read under the mixer lock the callback holds); the
    // thread writes that buffer before it sees the close, which joins it and
    // closes the file. The device takes the port's format as it is, so no
    // converter of SDL's holds samples back.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::ifstream in(disk_file(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(disk_file());
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Index of the first float that is not 0.
std::size_t first_sound(const std::vector<float>& f) {
    std::size_t i = 0;
    while (i < f.size() && f[i] == 0.0f) ++i;
    return i;
}

TEST(AudioOutput, SameRateWritesTheSwappedScaledSamples) {
    ASSERT_NO_FATAL_FAILURE(open_disk_device("1"));
    EXPECT_EQ(port::audio::history_skip(), 4u);
    std::vector<std::int16_t> a = samples(1600, 1), b = samples(1600, 2);
    // Paused, the device plays silence and keeps the queue, so nothing can
    // come between the two buffers.
    SDL_PauseAudioDevice(port::audio::device_id(), 1);
    port::audio::queue_samples(a.data(), a.size());
    port::audio::queue_samples(b.data(), b.size());
    SDL_PauseAudioDevice(port::audio::device_id(), 0);
    std::vector<float> file = drain_and_read();
    std::vector<std::int16_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    const std::size_t start = first_sound(file);
    // Everything but the last two frames, which wait as history.
    const std::size_t expected_floats = all.size() - 4;
    ASSERT_GE(file.size() - start, expected_floats);
    for (std::size_t j = 0; j < expected_floats; j += 2) {
        ASSERT_EQ(file[start + j], static_cast<float>(all[j + 1] / 65536.0)) << j;
        ASSERT_EQ(file[start + j + 1], static_cast<float>(all[j] / 65536.0)) << j;
    }
}

TEST(AudioOutput, OtherRatesMatchSdlsConverter) {
    ASSERT_NO_FATAL_FAILURE(open_disk_device("1"));
    port::audio::set_frequency(32000);
    EXPECT_EQ(port::audio::history_skip(), 6u);
    std::vector<std::int16_t> a = samples(1280, 3);
    SDL_PauseAudioDevice(port::audio::device_id(), 1);
    port::audio::queue_samples(a.data(), a.size());
    SDL_PauseAudioDevice(port::audio::device_id(), 0);
    // The oracle: SDL's converter on the same floats, the zero history first.
    SDL_AudioCVT cvt;
    ASSERT_GE(SDL_BuildAudioCVT(&cvt, AUDIO_F32, 2, 32000, AUDIO_F32, 2, 48000), 0);
    std::vector<float> work((a.size() + 8) * cvt.len_mult, 0.0f);
    for (std::size_t j = 0; j < a.size(); j += 2) {
        work[8 + j] = static_cast<float>(a[j + 1] / 65536.0);
        work[8 + j + 1] = static_cast<float>(a[j] / 65536.0);
    }
    cvt.buf = reinterpret_cast<Uint8*>(work.data());
    cvt.len = static_cast<int>((a.size() + 8) * 4);
    ASSERT_EQ(SDL_ConvertAudio(&cvt), 0);
    std::vector<float> expected(work.begin() + 6, work.begin() + 6 + (cvt.len_cvt - 8 * 6) / 4);
    std::vector<float> file = drain_and_read();
    // The file starts with the device's silence; the data follows it whole.
    std::size_t start = first_sound(file);
    std::size_t lead = first_sound(expected);
    ASSERT_GE(start, lead);
    ASSERT_GE(file.size(), start - lead + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(file[start - lead + i], expected[i]) << i;
}

TEST(AudioOutput, BacklogKeepsEverySecondThenEveryFourthFrame) {
    // Paused, the device takes nothing from the queue: the sizes read around
    // each call are the call's alone, however the device thread is scheduled.
    ASSERT_NO_FATAL_FAILURE(open_disk_device("3000"));
    SDL_PauseAudioDevice(port::audio::device_id(), 1);
    std::vector<std::int16_t> filler = samples(2 * 4000, 4), probe = samples(2 * 800, 5);
    port::audio::queue_samples(filler.data(), filler.size());  // 0.083 s: no thinning
    port::audio::queue_samples(filler.data(), filler.size());
    std::uint32_t before = SDL_GetQueuedAudioSize(port::audio::device_id());
    ASSERT_GE(before / 8, 4800u) << "at least 0.1 s waits";
    ASSERT_LT(before / 8, 9600u);
    port::audio::queue_samples(probe.data(), probe.size());
    std::uint32_t after = SDL_GetQueuedAudioSize(port::audio::device_id());
    EXPECT_EQ(after - before, 800u * 8 / 2) << "between 0.1 s and 0.2 s: every second frame";
    port::audio::queue_samples(filler.data(), filler.size());
    before = SDL_GetQueuedAudioSize(port::audio::device_id());
    ASSERT_GE(before / 8, 9600u);
    ASSERT_LT(before / 8, 14400u);
    port::audio::queue_samples(probe.data(), probe.size());
    after = SDL_GetQueuedAudioSize(port::audio::device_id());
    EXPECT_EQ(after - before, 800u * 8 / 4) << "between 0.2 s and 0.3 s: every fourth frame";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::filesystem::remove(disk_file());
}

TEST(AudioOutput, ThinningKeepsTheRightFrames) {
    std::vector<std::uint64_t> frames(16);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = 0x1000 + i;
    auto* data = reinterpret_cast<std::uint8_t*>(frames.data());
    EXPECT_EQ(port::audio::thin_out(data, 128, 0), 128u);
    EXPECT_EQ(port::audio::thin_out(data, 128, 2), 32u);
    EXPECT_EQ(frames[0], 0x1000u);
    EXPECT_EQ(frames[1], 0x1004u);
    EXPECT_EQ(frames[2], 0x1008u);
    EXPECT_EQ(frames[3], 0x100Cu);
}

TEST(AudioOutput, RateZeroKeepsTheRateAndRemainingFrames) {
    port::audio::set_frequency(0);
    EXPECT_EQ(port::audio::game_rate(), 48000u);
    EXPECT_EQ(port::audio::history_skip(), 4u);
    // A rate SDL cannot convert from: reported, not thrown, and the old rate stays.
    EXPECT_NO_THROW(port::audio::set_frequency(0x80000000u));
    EXPECT_EQ(port::audio::game_rate(), 48000u);
    port::audio::set_frequency(32000);
    EXPECT_EQ(port::audio::history_skip(), 6u);
    port::audio::set_frequency(48000);
    EXPECT_EQ(port::audio::frames_remaining_for(16000), 1200u);
    EXPECT_EQ(port::audio::frames_remaining_for(6400), 0u);
    EXPECT_EQ(port::audio::frames_remaining_for(0), 0u);
    std::vector<std::int16_t> a = samples(16, 1);
    port::audio::queue_samples(a.data(), a.size());  // no device: nothing happens
}

TEST(AudioOutput, UsersAudioDriverIsLeftAlone) {
    setenv("SDL_AUDIODRIVER", "users-own-choice", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0, false) << "no such driver";
    port::audio::init_audio(48000);
    EXPECT_STREQ(getenv("SDL_AUDIODRIVER"), "users-own-choice");
}

} // namespace
