/*
 * Maps the running executable and locks its pages in memory, first trying to raise the soft lock
 * limit by the file's size. The record is filled step by step, so release_preloaded_executable can
 * undo whatever was reached, and every failure ends there. A limit that cannot be raised is no
 * failure yet: the lock call decides.
 */
#include "port/preload.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace port {
namespace {

void fail(PreloadedExecutable& preload, const char* message) {
    std::fprintf(stderr, "%s\n", message);
    release_preloaded_executable(preload);
}

// The soft limit goes up by the file's size where the hard limit leaves room;
// a privileged process locks past it anyway, an unprivileged one then fails to lock.
bool raise_lock_limit(std::uint64_t size) {
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0) return false;
    if (limit.rlim_cur == RLIM_INFINITY) return false;
    // A soft limit of 8 MiB and a 40 MiB file ask for 48 MiB; under a hard limit of 32 MiB the
    // soft one stays at 8.
    const rlim_t wanted = limit.rlim_cur + size;
    if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) return false;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_MEMLOCK, &limit) == 0;
}

void lower_lock_limit(std::uint64_t size) {
    rlimit limit{};
    // Subtracts from the current limit instead of restoring a saved one, so changes made in
    // between survive.
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur < size) return;
    limit.rlim_cur -= size;
    setrlimit(RLIMIT_MEMLOCK, &limit);
}

// The system calls themselves: AddressSanitizer turns the library's mlock into
// a no-op, and the lock must hold in every build.
int lock_pages(void* view, std::uint64_t size) { return static_cast<int>(syscall(SYS_mlock, view, size)); }
void unlock_pages(void* view, std::uint64_t size) { syscall(SYS_munlock, view, size); }

} // namespace

bool preload_executable(PreloadedExecutable& preload) {
    preload = {};
    preload.file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (preload.file < 0) {
        fail(preload, "Failed to load executable into memory!");
        return false;
    }
    struct stat info{};
    if (fstat(preload.file, &info) != 0 || info.st_size <= 0) {
        fail(preload, "Failed to get size of executable!");
        return false;
    }
    preload.size = static_cast<std::uint64_t>(info.st_size);
    void* view = mmap(nullptr, preload.size, PROT_READ, MAP_PRIVATE, preload.file, 0);
    if (view == MAP_FAILED) {
        fail(preload, "Failed to map view of of executable!");
        return false;
    }
    // Stored only after the check, because MAP_FAILED is not null and the release would try to
    // unmap it.
    preload.view = view;
    preload.limit_raised = raise_lock_limit(preload.size);
    if (lock_pages(preload.view, preload.size) != 0) {
        // Saved first, since the calls below may overwrite errno.
        const int error = errno;
        std::fprintf(stderr, "Failed to lock view of executable! (Error: %08lx)\n", static_cast<unsigned long>(error));
        release_preloaded_executable(preload);
        return false;
    }
    return true;
}

void release_preloaded_executable(PreloadedExecutable& preload) {
    if (preload.view != nullptr) {
        unlock_pages(preload.view, preload.size);
        munmap(preload.view, preload.size);
    }
    if (preload.limit_raised) lower_lock_limit(preload.size);
    if (preload.file >= 0) close(preload.file);
    // Cleared last, as the steps above need size; a second call then finds nothing to undo.
    preload = {};
}

} // namespace port
