/*
 * While their flag is set, fsync and rename fail with EIO and EXDEV; otherwise they pass the call
 * on to the next definition.
 */
#include "fault_injection.h"

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace storage_test {
Faults faults;
} // namespace storage_test

namespace {

template <typename Fn> Fn next_definition(const char* name) {
    // RTLD_NEXT skips the definition in this executable, which would otherwise call itself without
    // end.
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    if (storage_test::faults.fsync) {
        errno = EIO;
        return -1;
    }
    static const auto real = next_definition<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    if (storage_test::faults.rename) {
        errno = EXDEV;
        return -1;
    }
    static const auto real = next_definition<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}
