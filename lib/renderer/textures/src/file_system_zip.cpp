#include "textures/file_system_zip.h"

#include <zip/zip_reader.h>

#include <algorithm>
#include <cstring>

namespace Lumra {

struct FileSystemZip::State {
    ZipEntryTable entries;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;
    std::filesystem::path archivePath;
    // The reader holds the archive's read-only mapping for the file system's life.
    std::unique_ptr<mavlen::zip::ZipReader> reader;
    std::string prefix;
    bool valid = false;
};

FileSystemZip::FileSystemZip(const std::filesystem::path& archivePath, const std::string& subdirectory)
    : state(std::make_unique<State>()) {
    state->archivePath = archivePath;
    state->prefix = subdirectory.empty() ? std::string() : subdirectory + "/";
    std::string error;
    state->reader = mavlen::zip::ZipReader::openFile(archivePath, error);
    state->valid = state->reader != nullptr;
    if (state->valid) {
        const std::vector<mavlen::zip::ZipEntry>& entries = state->reader->entries();
        for (uint32_t index = 0; index < entries.size(); index++) {
            const mavlen::zip::ZipEntry& source = entries[index];
            if (source.isDirectory) continue;
            std::string name = source.name;
            std::replace(name.begin(), name.end(), '\\', '/');
            if (!state->prefix.empty()) {
                if (name.compare(0, state->prefix.size(), state->prefix) != 0) continue;
                name.erase(0, state->prefix.size());
                if (name.empty()) continue;
            }
            ZipEntryMethod method;
            switch (source.method) {
            case mavlen::zip::kMethodStored: method = ZipEntryMethod::Store; break;
            case mavlen::zip::kMethodDeflate: method = ZipEntryMethod::Deflate; break;
            case mavlen::zip::kMethodZstd: method = ZipEntryMethod::Zstd; break;
            default: continue;
            }
            // A repeated name: the later entry of the central directory wins.
            ZipEntry& entry = state->entries[name];
            entry.localHeaderOffset = source.localHeaderOffset;
            entry.compressedSize = source.compressedSize;
            entry.uncompressedSize = source.uncompressedSize;
            entry.crc32 = source.crc32;
            entry.method = method;
            entry.readerIndex = index;
        }
    }
    state->endIterator = std::make_shared<FileSystemZipIterator>(state->entries.cend());
}

FileSystemZip::~FileSystemZip() = default;

std::unique_ptr<FileSystem> FileSystemZip::create(const std::filesystem::path& archivePath,
                                                  const std::string& subdirectory) {
    std::unique_ptr<FileSystemZip> fileSystem(new FileSystemZip(archivePath, subdirectory));
    if (!fileSystem->isValid()) return nullptr;
    return fileSystem;
}

bool FileSystemZip::isValid() const {
    return state->valid;
}

std::shared_ptr<FileSystemIteratorImplementation> FileSystemZip::begin() {
    return std::make_shared<FileSystemZipIterator>(state->entries.cbegin());
}

std::shared_ptr<FileSystemIteratorImplementation> FileSystemZip::end() {
    return state->endIterator;
}

bool FileSystemZip::load(const std::string& path, uint8_t* destination, size_t size) {
    auto it = state->entries.find(path);
    if (it == state->entries.end()) return false;
    const ZipEntry& entry = it->second;
    if (size < entry.uncompressedSize) return false;
    // The reader checks the local header, the bounds, the produced size and the CRC-32.
    std::vector<uint8_t> bytes;
    std::string error;
    if (!state->reader->extract(entry.readerIndex, bytes, error)) return false;
    if (bytes.size() != entry.uncompressedSize) return false;
    if (!bytes.empty()) std::memcpy(destination, bytes.data(), bytes.size());
    return true;
}

size_t FileSystemZip::getSize(const std::string& path) {
    auto it = state->entries.find(path);
    return it != state->entries.end() ? size_t(it->second.uncompressedSize) : 0;
}

bool FileSystemZip::exists(const std::string& path) {
    return state->entries.count(path) != 0;
}

std::string FileSystemZip::makeCanonical(const std::string& path) {
    return path;
}

bool FileSystemZipIterator::equals(const FileSystemIteratorImplementation& other) const {
    const auto* zip = dynamic_cast<const FileSystemZipIterator*>(&other);
    return zip != nullptr && position == zip->position;
}

} // namespace Lumra
