#pragma once
// Well-known folders, in place of the shell's known-folder lookup.
#include <filesystem>

namespace platform {

// The per-user local application-data folder: $XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share. Empty when neither can be found.
std::filesystem::path local_app_data_folder();

// The folder holding the running executable.
std::filesystem::path executable_folder();

} // namespace platform
