#pragma once
// Makes chosen system calls fail in this test program: the definitions in
// fault_injection.cpp take the place of the C library's for everything linked
// into the executable.
#include <atomic>

namespace storage_test {

struct Faults {
    std::atomic<bool> fsync{false};
    std::atomic<bool> rename{false};
};
extern Faults faults;

// Clears every fault when it leaves scope.
struct FaultScope {
    FaultScope() = default;
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;
    ~FaultScope() {
        faults.fsync = false;
        faults.rename = false;
    }
};

} // namespace storage_test
