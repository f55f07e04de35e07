#pragma once
// The one way files a user or a mod supplies are read whole: only a regular
// file (links followed) of at most `max_size` bytes, never blocking on a FIFO,
// the result sized by what was read rather than by what the file claimed, and
// running out of memory reported like any other refusal.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct RegularFileLimit {
    std::uint64_t max_size;
    bool truncate = false;  // a larger file gives its first max_size bytes instead of nothing
};

// Nothing (and `why`, when given, a short reason: "it does not exist", "it is a
// folder", "it is not a regular file", "it is too large", "there is not enough
// memory to read it", "it cannot be opened", "it cannot be read") unless the
// file could be read; `file_size` receives the size the file system reports.
std::optional<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path, RegularFileLimit limit,
                                                           std::string* why = nullptr,
                                                           std::uint64_t* file_size = nullptr);

} // namespace platform
