#include "mavlen/safe_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unistd.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace mavlen {
namespace {

fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Flushes a file's data to the disk through a descriptor of its own.
bool sync_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// Makes a rename durable. Some file systems cannot sync a folder; the rename
// itself has happened by then, so this is best effort.
void sync_folder_of(const fs::path& path) {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    (void)::close(fd);
}

// Creates the ".temp" file with exactly `bytes`, synced. Removes it on failure.
bool write_temp_file(const fs::path& temp, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// Keeps the current contents of `path` as its ".bak" copy. A missing file has
// nothing to keep. The copy goes through a ".temp" of its own and a rename, so
// a kill mid-copy never leaves a torn ".bak".
bool copy_to_backup(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return true;
    // A FIFO or a device holds no contents to keep, and copying one would block.
    if (!fs::is_regular_file(status)) return !fs::is_directory(status);
    const fs::path backup = backup_file_path(path);
    // Past what any reader reads back, a copy is only cost (a huge unparseable
    // file would be copied whole): the file itself becomes the backup, which
    // readers fall back to until the new file is renamed in.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return false;
    if (size > max_json_file_size) {
        if (::rename(path.c_str(), backup.c_str()) != 0) return false;
        sync_folder_of(backup);
        return true;
    }
    const fs::path temp = temp_file_path(backup);
    if (!fs::copy_file(path, temp, fs::copy_options::overwrite_existing, ec) || ec || !sync_file(temp) ||
        ::rename(temp.c_str(), backup.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool swap_in(const fs::path& path, const fs::path& temp, bool keep_backup) {
    if (keep_backup && !copy_to_backup(path)) return false;
    if (::rename(temp.c_str(), path.c_str()) != 0) return false;
    sync_folder_of(path);
    return true;
}

bool write_and_swap_in(const fs::path& path, std::span<const std::uint8_t> bytes, bool keep_backup) {
    const fs::path temp = temp_file_path(path);
    if (!write_temp_file(temp, bytes)) return false;
    if (swap_in(path, temp, keep_backup)) return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace

fs::path temp_file_path(const fs::path& path) { return with_suffix(path, ".temp"); }
fs::path backup_file_path(const fs::path& path) { return with_suffix(path, ".bak"); }

bool write_file_with_backup(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return write_and_swap_in(path, bytes, true);
}

bool write_file_atomically(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return write_and_swap_in(path, bytes, false);
}

std::ofstream open_output_file_with_backup(const fs::path& path, std::ios_base::openmode mode) {
    return std::ofstream(temp_file_path(path), mode | std::ios_base::out | std::ios_base::trunc);
}

bool finalize_output_file_with_backup(const fs::path& path, std::ofstream& stream) {
    bool ok = stream.is_open();
    if (ok) {
        stream.flush();
        ok = stream.good();
        stream.close();
        ok = ok && !stream.fail();
    }
    if (!ok) {
        ::unlink(temp_file_path(path).c_str());
        return false;
    }
    return finalize_output_file_with_backup(path);
}

bool finalize_output_file_with_backup(const fs::path& path) {
    const fs::path temp = temp_file_path(path);
    return sync_file(temp) && swap_in(path, temp, true);
}

std::ifstream open_input_file_with_backup(const fs::path& path, std::ios_base::openmode mode) {
    std::ifstream stream(path, mode | std::ios_base::in);
    if (stream.good()) return stream;
    return open_input_backup_file(path, mode);
}

std::ifstream open_input_backup_file(const fs::path& path, std::ios_base::openmode mode) {
    return std::ifstream(backup_file_path(path), mode | std::ios_base::in);
}

bool read_json(std::istream& stream, nlohmann::json& out) {
    if (!stream.good()) return false;
    try {
        out = nlohmann::json::parse(stream, nullptr, true, false);
    } catch (const nlohmann::json::exception&) {
        return false;
    } catch (const std::ios_base::failure&) {
        // The parser reads the stream buffer directly, so read errors (a
        // folder in place of the file) arrive as exceptions.
        return false;
    }
    return true;
}

bool read_json_file(const fs::path& path, nlohmann::json& out) {
    const auto bytes = read_regular_file(path, {max_json_file_size});
    if (!bytes) return false;
    try {
        out = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, true, false);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}

bool read_json_with_backup(const fs::path& path, nlohmann::json& out) {
    return read_json_file(path, out) || read_json_file(backup_file_path(path), out);
}

bool write_json_with_backup(const fs::path& path, const nlohmann::json& json) {
    // Invalid UTF-8 in a string value is replaced rather than thrown.
    const std::string text = json.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    return write_file_with_backup(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool is_portable_file_name(std::string_view name, std::size_t max_length) {
    if (!is_plain_file_name(name) || name.size() > max_length) return false;
    if (name.front() == ' ' || name.back() == ' ') return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::strchr("<>:\"|?*", c) != nullptr) return false;
    }
    return true;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

} // namespace mavlen
