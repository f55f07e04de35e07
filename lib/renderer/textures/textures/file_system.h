#pragma once
// Read access to a texture pack, whether a folder tree or a zip archive. Every
// path is a UTF-8 string relative to the pack's root; paths that would leave
// the root ("..", absolute paths, links to outside) are treated as absent.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace Lumra {

class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    // Valid until the next increment.
    virtual const std::string& currentPath() = 0;
    virtual void increment() = 0;
    virtual bool equals(const FileSystemIteratorImplementation& other) const = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // A new iterator on the first file.
    virtual std::shared_ptr<FileSystemIteratorImplementation> begin() = 0;
    // The same end iterator on every call, alive as long as the file system.
    virtual std::shared_ptr<FileSystemIteratorImplementation> end() = 0;
    // Reads up to `size` bytes of the file into `destination`; never allocates.
    virtual bool load(const std::string& path, uint8_t* destination, size_t size) = 0;
    // 0 when the size cannot be determined, the file is not a regular file or
    // it is larger than kMaxPackFileSize: callers allocate what this returns.
    virtual size_t getSize(const std::string& path) = 0;
    // Whether anything (a folder too) is at the path; false for the empty path.
    virtual bool exists(const std::string& path) = 0;
    // The root-relative canonical form; empty when the file is absent.
    virtual std::string makeCanonical(const std::string& path) = 0;
};

// The largest file a pack supplies (the zip reader's own limit for an entry).
inline constexpr uint64_t kMaxPackFileSize = uint64_t(1) << 31;

// A pack folder. Construction does not touch the disk.
class FileSystemDirectory : public FileSystem {
public:
    explicit FileSystemDirectory(const std::filesystem::path& root);

    // Errors of the walk (a root that cannot be opened, an entry whose status
    // cannot be read) raise std::filesystem::filesystem_error.
    std::shared_ptr<FileSystemIteratorImplementation> begin() override;
    std::shared_ptr<FileSystemIteratorImplementation> end() override;
    bool load(const std::string& path, uint8_t* destination, size_t size) override;
    size_t getSize(const std::string& path) override;
    // Raises std::filesystem::filesystem_error for errors other than absence.
    bool exists(const std::string& path) override;
    std::string makeCanonical(const std::string& path) override;

private:
    // The file's platform path, or empty when the path would leave the root.
    std::filesystem::path resolve(const std::string& path) const;

    std::filesystem::path root;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;
};

// Walks regular files (links followed when they stay inside the root), folders
// in the platform's order.
class FileSystemDirectoryIterator : public FileSystemIteratorImplementation {
public:
    FileSystemDirectoryIterator() = default; // the end position
    explicit FileSystemDirectoryIterator(const std::filesystem::path& root);

    const std::string& currentPath() override;
    void increment() override;
    bool equals(const FileSystemIteratorImplementation& other) const override;

private:
    // Steps until a regular file inside the root, or the end.
    void skipToFile();

    std::filesystem::recursive_directory_iterator walk;
    std::filesystem::path root;
    std::filesystem::path canonicalRoot;
    std::string cachedPath;
    bool cachedPathValid = false;
};

// `canonicalBase` is weakly canonical; empty when `canonicalPath` is not below it.
std::filesystem::path relativeInside(const std::filesystem::path& canonicalPath,
                                     const std::filesystem::path& canonicalBase);

} // namespace Lumra
