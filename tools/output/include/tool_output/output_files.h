#pragma once
// A tool's outputs written as a set: each to a temporary file beside it,
// flushed to the disk, then renamed into place once every one was written.
// A failed write or close (a full disk, a file size limit) leaves the old
// outputs as they were and no temporary file behind.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tool_output {

struct OutputFile {
    std::filesystem::path path;
    std::string_view contents;
};

// False with the reason in `error` (naming the file) when any output could
// not be written; then none was replaced.
bool write_all_or_none(const std::vector<OutputFile>& files, std::string& error);

} // namespace tool_output
