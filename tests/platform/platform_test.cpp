#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/thread_name.h"
#include "platform/virtual_memory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <thread>

namespace {

// A write in a child process; true when the child died of it (a signal, or the
// sanitizer's report and exit) instead of reaching its normal exit.
bool write_faults(volatile unsigned char* at) {
    pid_t child = fork();
    if (child == 0) {
        *at = 1;
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ThreadName, FullNameKeptAndOsNameShortened) {
    std::string full, os;
    std::thread t([&] {
        platform::set_current_thread_name("Game Start Thread");
        full = platform::current_thread_name();
        os = platform::current_os_thread_name();
    });
    t.join();
    EXPECT_EQ(full, "Game Start Thread");
    EXPECT_EQ(os, "Game Start Thre");
}

TEST(ThreadName, ShorteningNeverSplitsUtf8) {
    const struct { const char* in; const char* out; } cases[] = {
        {"VI Thread", "VI Thread"},
        {"exactly15chars!", "exactly15chars!"},
        {"sixteen chars!!!", "sixteen chars!!"},
        // 14 ASCII bytes then a two-byte character straddling the limit.
        {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::os_thread_name(c.in), c.out) << c.in;
}

TEST(VirtualMemory, ReservedPagesFaultUntilCommitted) {
    const std::size_t size = std::size_t(64) << 20;
    void* base = platform::reserve_memory(size);
    ASSERT_NE(base, nullptr);
    auto* bytes = static_cast<volatile unsigned char*>(base);
    EXPECT_TRUE(write_faults(bytes + 4096));

    ASSERT_TRUE(platform::commit_memory(base, 1 << 20, platform::Protection::read_write));
    EXPECT_FALSE(write_faults(bytes + 4096));
    bytes[4096] = 0x5A;
    EXPECT_EQ(bytes[4096], 0x5A);
    EXPECT_EQ(bytes[8192], 0);  // committed pages start zeroed

    platform::Protection old = platform::Protection::none;
    ASSERT_TRUE(platform::protect_memory(base, 1 << 20, platform::Protection::read, &old));
    EXPECT_EQ(old, platform::Protection::read_write);
    EXPECT_EQ(bytes[4096], 0x5A);
    EXPECT_TRUE(write_faults(bytes + 4096));
    EXPECT_TRUE(write_faults(bytes + (2 << 20)));  // beyond the committed megabyte
    EXPECT_TRUE(platform::release_memory(base, size));
}

TEST(VirtualMemory, FourGigabyteReservationWithCommittedPrefix) {
    // The emulated RAM's shape: 4 GiB of address space, the first 512 MiB usable.
    const std::size_t size = std::size_t(4) << 30;
    void* base = platform::reserve_memory(size);
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(platform::commit_memory(base, std::size_t(512) << 20, platform::Protection::read_write));
    static_cast<unsigned char*>(base)[(std::size_t(512) << 20) - 1] = 7;
    EXPECT_TRUE(platform::release_memory(base, size));
}

TEST(VirtualMemory, PageLockingIsBestEffort) {
    std::vector<unsigned char> buffer(1 << 16, 1);
    // May be refused by RLIMIT_MEMLOCK; it must not crash and unlocking must match.
    if (platform::lock_pages(buffer.data(), buffer.size())) {
        EXPECT_TRUE(platform::unlock_pages(buffer.data(), buffer.size()));
    }
    EXPECT_FALSE(platform::commit_memory(nullptr, 4096, platform::Protection::read));
}

TEST(Paths, LocalAppDataFollowsXdgRules) {
    const char* saved_xdg = std::getenv("XDG_DATA_HOME");
    const std::string saved = saved_xdg ? saved_xdg : "";
    const char* home = std::getenv("HOME");

    setenv("XDG_DATA_HOME", "/tmp/xdg-test-data", 1);
    EXPECT_EQ(platform::local_app_data_folder(), "/tmp/xdg-test-data");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    if (home) {
        EXPECT_EQ(platform::local_app_data_folder(), std::filesystem::path(home) / ".local" / "share");
    }
    unsetenv("XDG_DATA_HOME");
    if (home) {
        EXPECT_EQ(platform::local_app_data_folder(), std::filesystem::path(home) / ".local" / "share");
    }

    if (saved_xdg) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    EXPECT_TRUE(std::filesystem::exists(platform::executable_folder()));
}

TEST(Clock, CounterAdvancesAtItsFrequency) {
    // Each counter reading is bracketed by two steady-clock readings, so the
    // counted span lies between the inner and the outer span however long the
    // thread is held up between them; 10 us allow for the frequency's rounding.
    using steady = std::chrono::steady_clock;
    auto seconds = [](steady::duration d) { return std::chrono::duration<double>(d).count(); };
    const auto f = platform::high_resolution_frequency();
    const auto before_a = steady::now();
    const auto a = platform::high_resolution_counter();
    const auto after_a = steady::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto before_b = steady::now();
    const auto b = platform::high_resolution_counter();
    const auto after_b = steady::now();
    const double counted = double(b - a) / double(f);
    EXPECT_GT(b, a);
    EXPECT_GE(counted, seconds(before_b - after_a) - 1e-5);
    EXPECT_LE(counted, seconds(after_b - before_a) + 1e-5);
    EXPECT_GE(counted, 0.05 - 1e-5);
}

TEST(Clock, TimerResolutionRequestsPairUp) {
    EXPECT_FALSE(platform::begin_timer_resolution(0));
    EXPECT_FALSE(platform::end_timer_resolution(3));  // never begun
    EXPECT_TRUE(platform::begin_timer_resolution(3));
    EXPECT_TRUE(platform::begin_timer_resolution(3));
    EXPECT_FALSE(platform::end_timer_resolution(4));  // another resolution
    EXPECT_TRUE(platform::end_timer_resolution(3));
    EXPECT_TRUE(platform::end_timer_resolution(3));
    EXPECT_FALSE(platform::end_timer_resolution(3));  // both ended
}

} // namespace
