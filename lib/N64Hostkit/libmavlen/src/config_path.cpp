/*
 * Holds one process-wide path behind a mutex; readers get their own copy, so a later set cannot
 * change it under them.
 */
#include "mavlen/config_path.h"

#include <mutex>

namespace mavlen {
namespace {

std::mutex config_path_mutex;
std::filesystem::path config_path;

} // namespace

void set_config_path(const std::filesystem::path& path) {
    std::lock_guard lock(config_path_mutex);
    config_path = path;
}

std::filesystem::path get_config_path() {
    std::lock_guard lock(config_path_mutex);
    return config_path;
}

} // namespace mavlen
