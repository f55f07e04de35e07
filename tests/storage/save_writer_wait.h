#pragma once
// Waits on the save writer's passes rather than on time: a change made before
// `from` was read is on disk once two more passes have ended.
#include "mavlen/save.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace storage_test {

// False when the writer made no such pass within 10 s.
inline bool wait_for_writer_passes(std::uint64_t from, std::uint64_t passes = 2) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mavlen::save_writer_pass_count() < from + passes) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// False when the writer still runs after 10 s.
inline bool wait_for_writer_end() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mavlen::save_writer_running()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace storage_test
