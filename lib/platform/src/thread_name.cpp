/*
 * Names the calling thread twice: in full in a thread-local string, and shortened for the
 * operating system.
 */
#include "platform/thread_name.h"

#include <pthread.h>

namespace platform {
namespace {
thread_local std::string g_thread_name;
// Linux keeps 16 bytes per thread name including the terminator, and setting a longer one fails.
constexpr std::size_t kOsNameLimit = 15;
} // namespace

std::string os_thread_name(std::string_view name) {
    if (name.size() <= kOsNameLimit) {
        return std::string(name);
    }
    std::size_t cut = kOsNameLimit;
    // Step back over UTF-8 continuation bytes so the kernel never holds half a character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) {
    g_thread_name.assign(name);
    pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
}

const std::string& current_thread_name() { return g_thread_name; }

std::string current_os_thread_name() {
    char buffer[64] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) != 0) {
        return {};
    }
    return buffer;
}

} // namespace platform
