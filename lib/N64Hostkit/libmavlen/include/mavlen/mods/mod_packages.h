#pragma once
// Mod packages: a zip archive (from a file or from memory) or a folder, read
// through one interface, and the native libraries that mods bind.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mavlen::zip {
class ZipReader;
}

namespace mavlen::mods {

enum class ModOpenError : std::uint32_t;

// The file name suffix of a native library on this platform.
inline constexpr std::string_view native_library_suffix = ".so";

// Reads files from the root of a package. Paths are relative, '/'-separated
// and case-sensitive.
class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The whole file; an empty vector with `exists` false when there is no
    // such file or it cannot be read.
    virtual std::vector<std::uint8_t> read_file(const std::string& filepath, bool& exists) = 0;
    virtual bool file_exists(const std::string& filepath) = 0;
    // Why the last `read_file` refused a file that is there (not a regular
    // file, too large, damaged data, out of memory); empty after a read that
    // succeeded or found nothing.
    const std::string& read_error() const { return read_error_; }

    // The largest file read from a package (the zip reader's own limit for an entry).
    static constexpr std::uint64_t max_file_size = std::uint64_t(1) << 31;

protected:
    std::string read_error_;
};

class ZipModFileHandle final : public ModFileHandle {
public:
    // `error` is ReadError when the file cannot be opened and InvalidZip when
    // it is no readable zip archive; Good otherwise.
    ZipModFileHandle(const std::filesystem::path& mod_path, ModOpenError& error);
    // Reads `mod_bytes` in place: they must outlive the handle.
    ZipModFileHandle(std::span<const std::uint8_t> mod_bytes, ModOpenError& error);
    ~ZipModFileHandle() override;
    std::vector<std::uint8_t> read_file(const std::string& filepath, bool& exists) override;
    bool file_exists(const std::string& filepath) override;

    // The archive, for callers that list or extract entries themselves; null
    // when opening failed.
    const zip::ZipReader* archive() const { return archive_.get(); }

private:
    std::unique_ptr<zip::ZipReader> archive_;
};

class LooseModFileHandle final : public ModFileHandle {
public:
    // `error` is ReadError when the folder cannot be queried and
    // NotFileOrFolder when it is not a folder.
    LooseModFileHandle(const std::filesystem::path& root_path, ModOpenError& error);
    std::vector<std::uint8_t> read_file(const std::string& filepath, bool& exists) override;
    bool file_exists(const std::string& filepath) override;

private:
    std::filesystem::path root_path;
};

// A loaded native library; freed when destroyed.
class DynamicLibrary {
public:
    // Throws std::filesystem::filesystem_error ("absolute") when the path
    // cannot be made absolute; a library that does not load leaves `good()` false.
    explicit DynamicLibrary(const std::filesystem::path& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool good() const { return handle != nullptr; }
    // The library's exported int "mavlen_api_version", -1 without one.
    std::int32_t get_api_version() const { return api_version; }
    // The address of an exported symbol, or null.
    void* get_symbol(const char* name) const;

private:
    void* handle = nullptr;
    std::int32_t api_version = -1;
};

// Where a native library named in a manifest lies: beside the package.
std::filesystem::path native_library_path(const std::filesystem::path& mod_path, std::string_view library_name);

} // namespace mavlen::mods
