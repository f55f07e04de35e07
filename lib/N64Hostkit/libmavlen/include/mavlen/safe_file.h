#pragma once
// Files that are rewritten while the program runs are never left half written:
// new contents go to "<file>.temp", the current file is copied to "<file>.bak",
// and the complete ".temp" file is then renamed over the file. Readers fall back
// to the ".bak" copy when the file is missing or unreadable.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json_fwd.hpp>
#include <platform/regular_file.h>
#include <optional>
#include <span>
#include <vector>
#include <string_view>

namespace mavlen {

std::filesystem::path temp_file_path(const std::filesystem::path& path);
std::filesystem::path backup_file_path(const std::filesystem::path& path);

// Writes `bytes` to the ".temp" sibling (every write checked, then synced to
// disk), copies the current file to ".bak" and renames the ".temp" file over
// `path`. Returns false when any step fails; `path` then keeps its old contents.
bool write_file_with_backup(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The same without the ".bak" copy, for large files that are written once.
bool write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Stream form for callers that write incrementally: open the ".temp" output,
// write, then finalize. The form that takes the stream closes it and swaps the
// file in only when every write succeeded; the other form trusts the caller to
// have checked and closed the stream.
std::ofstream open_output_file_with_backup(const std::filesystem::path& path,
                                           std::ios_base::openmode mode = std::ios_base::out);
bool finalize_output_file_with_backup(const std::filesystem::path& path, std::ofstream& stream);
bool finalize_output_file_with_backup(const std::filesystem::path& path);

// Opens `path`, or its ".bak" copy when `path` cannot be opened. The caller
// checks whether the returned stream is good.
std::ifstream open_input_file_with_backup(const std::filesystem::path& path,
                                          std::ios_base::openmode mode = std::ios_base::in);
std::ifstream open_input_backup_file(const std::filesystem::path& path,
                                     std::ios_base::openmode mode = std::ios_base::in);

// Files read whole go through the platform's bounded read.
using platform::RegularFileLimit;
using platform::read_regular_file;

// The largest JSON file (configuration, mod state) read.
constexpr std::uint64_t max_json_file_size = 16u << 20;

// Parses the whole stream (no comments). False when the stream is not good or
// does not hold valid JSON; `out` is changed only on success.
bool read_json(std::istream& stream, nlohmann::json& out);
// One regular file of at most max_json_file_size bytes, parsed whole.
bool read_json_file(const std::filesystem::path& path, nlohmann::json& out);
// `path`, then its ".bak" copy.
bool read_json_with_backup(const std::filesystem::path& path, nlohmann::json& out);
// Pretty-printed with an indent of 4, through write_file_with_backup.
bool write_json_with_backup(const std::filesystem::path& path, const nlohmann::json& json);

// A name that stays inside the folder it is joined to: not empty, not "." or
// "..", and without path separators. For names that come from mods.
bool is_plain_file_name(std::string_view name);

// A plain file name that every file system takes as it stands: at most
// `max_length` bytes, no control characters and none of < > : " | ? *, and
// no leading or trailing space. For names that become folder or file names.
bool is_portable_file_name(std::string_view name, std::size_t max_length = 200);

// ASCII letters compare without regard to case; other bytes as they are.
bool equals_ignore_case(std::string_view a, std::string_view b);

} // namespace mavlen
