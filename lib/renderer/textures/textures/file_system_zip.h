#pragma once
// A texture pack inside a zip archive (a ".tpz" pack, or a folder of an
// archive). The archive stays mapped read-only while the file system lives;
// its central directory is read once by the project's zip reader, and entries
// (stored, deflate, zstd) are decompressed only when asked for, straight from
// the mapping into the caller's buffer.
#include "textures/file_system.h"

#include <unordered_map>

namespace mavlen::zip {
class ZipReader;
}

namespace Lumra {

enum class ZipEntryMethod : uint32_t { Store = 0, Deflate = 1, Zstd = 2 };

struct ZipEntry {
    uint64_t localHeaderOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc32 = 0;
    ZipEntryMethod method = ZipEntryMethod::Store;
    uint32_t readerIndex = 0; // the entry's index in the zip reader
};

using ZipEntryTable = std::unordered_map<std::string, ZipEntry>;

class FileSystemZip : public FileSystem {
public:
    // Null when the archive cannot be mapped or the zip reader refuses it (an
    // archive with names that leave its root is refused as a whole).
    static std::unique_ptr<FileSystem> create(const std::filesystem::path& archivePath,
                                              const std::string& subdirectory = {});
    ~FileSystemZip() override;

    bool isValid() const;
    std::shared_ptr<FileSystemIteratorImplementation> begin() override;
    std::shared_ptr<FileSystemIteratorImplementation> end() override;
    // Decodes straight into `destination`; false unless exactly the entry's
    // size was produced, fits `size` and matches the entry's CRC-32.
    bool load(const std::string& path, uint8_t* destination, size_t size) override;
    size_t getSize(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::string makeCanonical(const std::string& path) override;

private:
    FileSystemZip(const std::filesystem::path& archivePath, const std::string& subdirectory);

    struct State;
    std::unique_ptr<State> state;
};

class FileSystemZipIterator : public FileSystemIteratorImplementation {
public:
    explicit FileSystemZipIterator(ZipEntryTable::const_iterator position) : position(position) {}

    const std::string& currentPath() override { return position->first; }
    void increment() override { ++position; }
    bool equals(const FileSystemIteratorImplementation& other) const override;

private:
    ZipEntryTable::const_iterator position;
};

} // namespace Lumra
