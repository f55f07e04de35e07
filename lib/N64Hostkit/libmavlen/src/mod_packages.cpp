// Reading mod packages (zip archives and folders) and loading native libraries.
#include "mavlen/mods/mod_packages.h"

#include "mavlen/mods/mod_manifest.h"
#include "mavlen/safe_file.h"
#include "zip/zip_reader.h"

#include <dlfcn.h>

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace mavlen::mods {

// The constructor reports its outcome through error. When it ends in ReadError or InvalidZip,
// archive_ stays empty, and read_file and file_exists then treat each name as absent. The object
// itself therefore needs no check of its own.
ZipModFileHandle::ZipModFileHandle(const fs::path& mod_path, ModOpenError& error) {
    // Told apart from a file that is no archive: one that cannot be read at all.
    std::ifstream probe(mod_path, std::ios::binary);
    if (!probe) {
        error = ModOpenError::ReadError;
        return;
    }
    // The probe only answers whether the file opens. ZipReader opens the file again by its path.
    probe.close();
    std::string why;
    archive_ = zip::ZipReader::openFile(mod_path, why);
    error = archive_ ? ModOpenError::Good : ModOpenError::InvalidZip;
}

// Bytes in memory have no open step that could fail, so anything ZipReader turns down is
// InvalidZip here, and ReadError cannot occur.
ZipModFileHandle::ZipModFileHandle(std::span<const std::uint8_t> mod_bytes, ModOpenError& error) {
    std::string why;
    archive_ = zip::ZipReader::openMemory(mod_bytes, why);
    error = archive_ ? ModOpenError::Good : ModOpenError::InvalidZip;
}

ZipModFileHandle::~ZipModFileHandle() = default;

// There are three outcomes. If exists is true, the bytes are the file, and they may be empty. If
// exists is false and read_error_ is empty, the name is not in the archive. If exists is false and
// read_error_ holds text, the entry was found but could not be extracted.
std::vector<std::uint8_t> ZipModFileHandle::read_file(const std::string& filepath, bool& exists) {
    exists = false;
    read_error_.clear();
    if (!archive_) return {};
    const std::optional<std::uint32_t> index = archive_->locate(filepath);
    if (!index) return {};
    std::vector<std::uint8_t> bytes;
    if (!archive_->extract(*index, bytes, read_error_)) return {};
    exists = true;
    return bytes;
}

bool ZipModFileHandle::file_exists(const std::string& filepath) {
    return archive_ && archive_->locate(filepath).has_value();
}

LooseModFileHandle::LooseModFileHandle(const fs::path& root, ModOpenError& error) : root_path(root) {
    std::error_code ec;
    const fs::file_status status = fs::status(root_path, ec);
    if (ec) error = ModOpenError::ReadError;
    else if (!fs::is_directory(status)) error = ModOpenError::NotFileOrFolder;
    else error = ModOpenError::Good;
}

// This keeps the same contract as the zip handle: a missing file leaves read_error_ empty, while
// any other failure puts the quoted name and the reason there.
std::vector<std::uint8_t> LooseModFileHandle::read_file(const std::string& filepath, bool& exists) {
    exists = false;
    read_error_.clear();
    const fs::path path = root_path / fs::path(filepath);
    std::string why;
    // The reason text also selects the outcome below. The two messages compared there have to
    // match those of read_regular_file word for word, or a file that is merely missing would be
    // reported as a read error.
    std::optional<std::vector<std::uint8_t>> bytes = read_regular_file(path, {max_file_size}, &why);
    if (!bytes) {
        // A folder of the name is no file of it.
        if (why != "it does not exist" && why != "it is a folder") read_error_ = "\"" + filepath + "\": " + why;
        return {};
    }
    exists = true;
    // The move is needed because *bytes is not a local variable by itself. Without it, the whole
    // vector would be copied.
    return std::move(*bytes);
}

bool LooseModFileHandle::file_exists(const std::string& filepath) {
    std::error_code ec;
    const fs::file_status status = fs::status(root_path / fs::path(filepath), ec);
    // A path that is missing or cannot be queried gives false, and so does a folder, in line with
    // read_file.
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

DynamicLibrary::DynamicLibrary(const fs::path& path) {
    std::error_code ec;
    // dlopen looks up a name without a slash in the system's library search path. An absolute path
    // makes it load exactly this file.
    const fs::path full = fs::absolute(path, ec);
    if (ec) throw fs::filesystem_error("absolute", path, ec);
    // RTLD_NOW resolves undefined symbols at once, so a library with a missing function fails here
    // and not at its first call. RTLD_LOCAL keeps its symbols from being used to resolve those of
    // libraries loaded later.
    handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    // mavlen_api_version is a variable exported by the library, not a function, so its value is
    // read through the pointer. A library without it leaves api_version as it was.
    if (const auto* version = static_cast<const std::int32_t*>(dlsym(handle, "mavlen_api_version"))) {
        api_version = *version;
    }
}

DynamicLibrary::~DynamicLibrary() {
    if (handle != nullptr) dlclose(handle);
}

void* DynamicLibrary::get_symbol(const char* name) const { return handle != nullptr ? dlsym(handle, name) : nullptr; }

// The library lies beside the mod, not inside it: for the mod path mods/a.zip and the name b, the
// result is mods/b followed by the suffix.
fs::path native_library_path(const fs::path& mod_path, std::string_view library_name) {
    return mod_path.parent_path() / fs::path(std::string(library_name) + std::string(native_library_suffix));
}

} // namespace mavlen::mods
