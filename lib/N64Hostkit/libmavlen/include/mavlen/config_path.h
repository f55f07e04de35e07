#pragma once
// The configuration folder: stored ROMs, saves, the mod list, mod
// configurations and the settings pages all live below it.
#include <filesystem>

namespace mavlen {

void set_config_path(const std::filesystem::path& path);
std::filesystem::path get_config_path();

} // namespace mavlen
