/*
 * Serves the files under one folder as a texture pack, by walking them or by a path relative to
 * the folder. The iterator steps over what is not a regular file or resolves outside the root,
 * while load, getSize, exists and makeCanonical pass their path through resolve first. Both routes
 * rely on relativeInside to decide what counts as inside. Lookups keep nothing between calls, so
 * each sees the folder as it is then.
 */
#include "textures/file_system.h"

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace Lumra {

// Purely textual, so both paths must already be canonical. The first component is compared, not a
// string prefix: with base /packs/a, /packs/ab/x.png becomes ../ab/x.png and is refused. Empty
// means outside or the base itself.
fs::path relativeInside(const fs::path& canonicalPath, const fs::path& canonicalBase) {
    fs::path relative = canonicalPath.lexically_relative(canonicalBase);
    if (relative.empty() || relative == ".") return {};
    if (*relative.begin() == "..") return {};
    return relative;
}

FileSystemDirectoryIterator::FileSystemDirectoryIterator(const fs::path& root)
    : walk(root), root(root), canonicalRoot(fs::weakly_canonical(root)) {
    skipToFile();
}

// Tests the current entry before moving, so increment has to step first or it would stay in place.
// The path cached is that of a link's target, so a link to b.png is listed as b.png.
void FileSystemDirectoryIterator::skipToFile() {
    const fs::recursive_directory_iterator endWalk;
    while (walk != endWalk) {
        if (fs::is_regular_file(walk->path())) {
            // A link that leads out of the pack is passed over like a folder.
            const fs::path relative = relativeInside(fs::weakly_canonical(walk->path()), canonicalRoot);
            if (!relative.empty()) {
                cachedPath = relative.string();
                cachedPathValid = true;
                return;
            }
        }
        ++walk;
    }
}

const std::string& FileSystemDirectoryIterator::currentPath() {
    if (!cachedPathValid) {
        const fs::path relative = relativeInside(fs::weakly_canonical(walk->path()), canonicalRoot);
        if (relative.empty()) {
            throw fs::filesystem_error("path leaves the pack folder", walk->path(),
                                       std::make_error_code(std::errc::invalid_argument));
        }
        cachedPath = relative.string();
        cachedPathValid = true;
    }
    return cachedPath;
}

// The cache is dropped first, since skipToFile fills it only if it finds another file.
void FileSystemDirectoryIterator::increment() {
    cachedPathValid = false;
    ++walk;
    skipToFile();
}

bool FileSystemDirectoryIterator::equals(const FileSystemIteratorImplementation& other) const {
    const auto* directory = dynamic_cast<const FileSystemDirectoryIterator*>(&other);
    return directory != nullptr && walk == directory->walk;
}

FileSystemDirectory::FileSystemDirectory(const fs::path& root)
    : root(root), endIterator(std::make_shared<FileSystemDirectoryIterator>()) {}

std::shared_ptr<FileSystemIteratorImplementation> FileSystemDirectory::begin() {
    return std::make_shared<FileSystemDirectoryIterator>(root);
}

std::shared_ptr<FileSystemIteratorImplementation> FileSystemDirectory::end() {
    return endIterator;
}

// The text checks come before the join, because joining an absolute path would replace the root. A
// .. component is refused even in a/../b.png. weakly_canonical accepts a missing file, so a result
// does not mean that the file exists.
fs::path FileSystemDirectory::resolve(const std::string& path) const {
    if (path.empty()) return {};
    const fs::path relative(path);
    if (relative.has_root_name() || relative.has_root_directory()) return {};
    for (const fs::path& component : relative) {
        if (component == "..") return {};
    }
    const fs::path joined = root / relative;
    // Links inside the pack may point anywhere in it, never out of it.
    std::error_code error;
    const fs::path canonicalRoot = fs::weakly_canonical(root, error);
    if (error) return {};
    const fs::path canonical = fs::weakly_canonical(joined, error);
    if (error || relativeInside(canonical, canonicalRoot).empty()) return {};
    return joined;
}

bool FileSystemDirectory::load(const std::string& path, uint8_t* destination, size_t size) {
    const fs::path file = resolve(path);
    if (file.empty()) return false;
    // A FIFO would block the open; a device has no end.
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return false;
    std::ifstream stream(file, std::ios::binary);
    if (!stream.is_open()) return false;
    stream.read(reinterpret_cast<char*>(destination), std::streamsize(size));
    return !stream.bad();
}

// Zero stands for refused, missing, too large and truly empty alike.
size_t FileSystemDirectory::getSize(const std::string& path) {
    const fs::path file = resolve(path);
    if (file.empty()) return 0;
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return 0;
    const uintmax_t size = fs::file_size(file, error);
    if (error) return 0;
    if (size > kMaxPackFileSize) {
        std::fprintf(stderr, "Texture pack file %s is larger than 2 GiB; ignored.\n", path.c_str());
        return 0;
    }
    return size_t(size);
}

bool FileSystemDirectory::exists(const std::string& path) {
    const fs::path file = resolve(path);
    if (file.empty()) return false;
    return fs::exists(file);
}

// Needs an existing file, unlike resolve, and returns its path with links resolved, in the form
// the iterator lists.
std::string FileSystemDirectory::makeCanonical(const std::string& path) {
    const fs::path file = resolve(path);
    if (file.empty()) return {};
    std::error_code error;
    const fs::path canonical = fs::canonical(file, error);
    if (error) return {};
    const fs::path canonicalRoot = fs::weakly_canonical(root, error);
    if (error) return {};
    return relativeInside(canonical, canonicalRoot).string();
}

} // namespace Lumra
