// A process that keeps saving is killed at random moments; what is read back
// afterwards must always be one complete version.
#include "mavlen/config_path.h"
#include "mavlen/safe_file.h"
#include "mavlen/save.h"
#include "temp_folder.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t save_size = 2048;
constexpr int kills = 200;

// The version is mixed into each byte so that a file torn between two versions shows. Byte 4 is
// 131 + 28 = 159 for version 1 and (262 + 28) mod 256 = 34 for version 2.
std::uint8_t pattern(std::uint32_t version, std::size_t i) {
    return static_cast<std::uint8_t>((version * 131u + static_cast<std::uint32_t>(i) * 7u) ^ (version >> 8));
}

std::vector<std::uint8_t> version_bytes(std::uint32_t version) {
    std::vector<std::uint8_t> bytes(save_size);
    // The version leads the save in host byte order, so the parent can read it back and rebuild
    // the bytes it expects.
    std::memcpy(bytes.data(), &version, 4);
    for (std::size_t i = 4; i < save_size; ++i) bytes[i] = pattern(version, i);
    return bytes;
}

// Reports each finished write through `progress`.
[[noreturn]] void save_forever(std::uint32_t version, int progress) {
    for (;; ++version) {
        const std::vector<std::uint8_t> bytes = version_bytes(version);
        mavlen::save_write_bytes(bytes.data(), 0, bytes.size());
        // _exit skips the exit handlers and stream buffers that fork copied from the parent. The
        // codes 3 and 4 tell a failed save from a failed pipe write.
        if (!mavlen::write_save_file()) ::_exit(3);
        const char done = 1;
        if (::write(progress, &done, 1) != 1) ::_exit(4);
    }
}

// Waits until the child has finished at least one write.
bool first_write_done(int progress) {
    pollfd ready{progress, POLLIN, 0};
    char done;
    // The parent has closed its own write end by now, so if the child exits early, poll wakes and
    // read returns 0 instead of waiting out the 20 seconds.
    return ::poll(&ready, 1, 20000) == 1 && ::read(progress, &done, 1) == 1;
}

TEST(SaveCrashSafety, AKilledWriterLeavesTheOldOrTheNewVersion) {
    storage_test::TempFolder dir;
    mavlen::set_config_path(dir.path());
    mavlen::set_save_type(mavlen::SaveType::save_eeprom_16k);
    ASSERT_EQ(mavlen::init_saving(nullptr, "crash.us.1.0"), mavlen::SaveFileStatus::missing);
    mavlen::join_save_thread(); // the children write themselves; no thread may hold the save mutex at fork
    const fs::path file = mavlen::get_save_file_path();

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 3000);
    std::uint32_t last = 0;
    int killed_mid_write = 0;
    for (int round = 0; round < kills; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe2(progress, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Starting at last + 1 lets the parent take a version above last as proof that a finished
        // write of this child survived.
        if (child == 0) save_forever(last + 1, progress[1]);
        ::close(progress[1]);
        // Kill at a random moment of the writes that follow the first one.
        const bool started = first_write_done(progress[0]);
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        ::close(progress[0]);
        int status = 0;
        // The child must be gone before its files are read, since kill does not wait for the
        // process to end.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(started) << "the child never finished a write";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child stopped by itself";
        // remove returns true if the file existed: a leftover temporary file means the kill came
        // before it was swapped in.
        if (fs::remove(mavlen::temp_file_path(file))) ++killed_mid_write;

        const mavlen::SaveFileStatus read = mavlen::read_save_file();
        std::vector<std::uint8_t> data(save_size);
        mavlen::save_read_bytes(data.data(), 0, data.size());
        std::uint32_t version;
        std::memcpy(&version, data.data(), 4);
        ASSERT_EQ(read, mavlen::SaveFileStatus::loaded) << "kill " << round;
        ASSERT_GT(version, last) << "kill " << round << " lost a finished write";
        ASSERT_EQ(data, version_bytes(version)) << "kill " << round << " left a torn file";
        last = version;
    }
    std::printf("%d kills, %u versions written, %d kills during a write\n", kills, last, killed_mid_write);
    // Without such a kill the rounds would have tested little more than finished saves.
    EXPECT_GT(killed_mid_write, 0) << "no kill landed during a write";
}

} // namespace
