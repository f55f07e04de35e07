#include "platform/clock.h"

#include <map>
#include <mutex>
#include <time.h>

namespace platform {

std::uint64_t high_resolution_counter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t high_resolution_frequency() { return 1'000'000'000ull; }

namespace {
std::mutex requests_mutex;
std::map<unsigned, unsigned> open_requests;  // resolution -> begins not yet ended
} // namespace

bool begin_timer_resolution(unsigned milliseconds) {
    // The monotonic clock must be at least that fine; 0 is no resolution.
    timespec res{};
    if (milliseconds == 0 || clock_getres(CLOCK_MONOTONIC, &res) != 0 ||
        res.tv_sec > 0 || res.tv_nsec > static_cast<long>(milliseconds) * 1'000'000L) {
        return false;
    }
    std::lock_guard lock(requests_mutex);
    ++open_requests[milliseconds];
    return true;
}

bool end_timer_resolution(unsigned milliseconds) {
    // Only a request that was begun can end, as with the Windows service.
    std::lock_guard lock(requests_mutex);
    const auto it = open_requests.find(milliseconds);
    if (it == open_requests.end()) return false;
    if (--it->second == 0) open_requests.erase(it);
    return true;
}

} // namespace platform
