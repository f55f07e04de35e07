// The executable preload: the locked view holds the program's own bytes, the
// lock limit is raised only by what it needs and lowered again, and a lock the
// system refuses leaves one message and nothing taken.
#include "port/preload.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Locked memory of the process in KiB, from the kernel's own account.
long locked_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::vector<std::uint8_t> own_file() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool has_lock_capability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_IPC_LOCK / 32].effective & (1u << (CAP_IPC_LOCK % 32))) != 0;
}

void drop_lock_capability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    syscall(SYS_capget, &header, data);
    const std::uint32_t bit = 1u << (CAP_IPC_LOCK % 32);
    data[CAP_IPC_LOCK / 32].effective &= ~bit;
    data[CAP_IPC_LOCK / 32].permitted &= ~bit;
    data[CAP_IPC_LOCK / 32].inheritable &= ~bit;
    syscall(SYS_capset, &header, data);
}

TEST(ProgramPreload, LocksTheProgramsOwnBytesAndReleasesThem) {
    rlimit before{};
    getrlimit(RLIMIT_MEMLOCK, &before);
    const std::vector<std::uint8_t> bytes = own_file();
    const bool room = before.rlim_max == RLIM_INFINITY || before.rlim_max >= before.rlim_cur + bytes.size();
    if (!room && !has_lock_capability()) GTEST_SKIP() << "the lock limit leaves no room for the file";

    const long locked_before = locked_kib();
    port::PreloadedExecutable p;
    ASSERT_TRUE(port::preload_executable(p));
    ASSERT_NE(p.view, nullptr);
    ASSERT_EQ(p.size, bytes.size());
    EXPECT_EQ(std::memcmp(p.view, bytes.data(), bytes.size()), 0);
    EXPECT_GE(locked_kib() - locked_before, long(bytes.size() / 1024));
    rlimit during{};
    getrlimit(RLIMIT_MEMLOCK, &during);
    EXPECT_EQ(during.rlim_max, before.rlim_max);
    if (room && before.rlim_cur != RLIM_INFINITY) {
        EXPECT_EQ(during.rlim_cur, before.rlim_cur + bytes.size());
    }

    port::release_preloaded_executable(p);
    EXPECT_EQ(p.view, nullptr);
    EXPECT_EQ(p.file, -1);
    EXPECT_EQ(p.size, 0u);
    EXPECT_EQ(locked_kib(), locked_before);
    rlimit after{};
    getrlimit(RLIMIT_MEMLOCK, &after);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);
    // A cleared record is left alone.
    port::release_preloaded_executable(p);
}

// No lock allowance and no capability to pass it: the lock fails with the
// system's error number, and the record is cleared with nothing left locked.
TEST(ProgramPreload, RefusedLockLeavesOneMessageAndNothingTaken) {
    const runtime_test::ChildResult r = runtime_test::run_in_child([] {
        rlimit zero{0, 0};
        setrlimit(RLIMIT_MEMLOCK, &zero);
        drop_lock_capability();
        port::PreloadedExecutable p;
        const bool ok = port::preload_executable(p);
        std::printf("ok %d view %p file %d size %llu locked %ld\n", int(ok), p.view, p.file,
                    static_cast<unsigned long long>(p.size), locked_kib());
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.out, "ok 0 view (nil) file -1 size 0 locked 0\n");
    // EPERM for a limit of 0 (ENOMEM for a limit too small), as eight hex digits.
    EXPECT_TRUE(r.err == "Failed to lock view of executable! (Error: 00000001)\n" ||
                r.err == "Failed to lock view of executable! (Error: 0000000c)\n")
        << r.err;
}

} // namespace
