/*
 * Presents a zip archive, or one folder of it, as a read-only file system. The constructor opens
 * the archive and builds a table from normalized names to entry data; after that the table does
 * not change, and name lookups and iterators work from it. To load a file, the code goes back to
 * the reader for the data offset and bytes, decodes into the caller's buffer and compares the
 * checksum. Going through create gives null instead of an object whose archive did not open.
 */
#include "textures/file_system_zip.h"

#include <zip/zip_reader.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace Lumra {

namespace {

// Inflates a raw deflate stream into exactly `size` bytes of `destination`.
bool inflateExactly(const uint8_t* source, uint64_t sourceSize, uint8_t* destination, uint64_t size) {
    // Negative window bits tell zlib that the data has no zlib header or trailer, which is how zip
    // stores deflate.
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(source);
    stream.next_out = destination;
    uint64_t inLeft = sourceSize, outLeft = size;
    int result = Z_OK;
    // zlib counts its buffers in 32 bits, so larger sizes are handed over in slices; the pointers
    // run on by themselves because the slices are adjacent. A stream longer than declared fills
    // the output, makes no further progress and breaks out; a shorter one ends with total_out
    // below size. Both fail.
    while (result == Z_OK) {
        if (stream.avail_in == 0 && inLeft > 0) {
            stream.avail_in = uInt(std::min<uint64_t>(inLeft, UINT_MAX));
            inLeft -= stream.avail_in;
        }
        if (stream.avail_out == 0 && outLeft > 0) {
            stream.avail_out = uInt(std::min<uint64_t>(outLeft, UINT_MAX));
            outLeft -= stream.avail_out;
        }
        const uInt inBefore = stream.avail_in, outBefore = stream.avail_out;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_BUF_ERROR || (result == Z_OK && inBefore == stream.avail_in && outBefore == stream.avail_out)) {
            break; // out of input or of room before the stream ended
        }
    }
    const bool ended = result == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return ended;
}

} // namespace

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
    // The slash keeps folder hd from matching hd2/a.png.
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
            // Done before the prefix test, so that hd\a.png is found under hd/ and the table holds
            // only forward slashes.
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
            // Continues the outer loop: an entry with another method is left out of the table and
            // so does not exist for callers.
            default: continue;
            }
            // The declared size is what callers allocate: refuse one the data cannot hold.
            std::string refused;
            if (!mavlen::zip::ZipReader::checkDeclaredSize(source, refused)) {
                std::fprintf(stderr, "Texture pack %s: %s\n", archivePath.string().c_str(), refused.c_str());
                continue;
            }
            // A repeated name: the first entry of the central directory, as the reader's lookup picks.
            const auto [slot, added] = state->entries.try_emplace(name);
            if (!added) continue;
            ZipEntry& entry = slot->second;
            entry.localHeaderOffset = source.localHeaderOffset;
            entry.compressedSize = source.compressedSize;
            entry.uncompressedSize = source.uncompressedSize;
            entry.crc32 = source.crc32;
            entry.method = method;
            // Index in the reader's full list, not in the filtered table, so load can find the
            // same entry again.
            entry.readerIndex = index;
        }
    }
    state->endIterator = std::make_shared<FileSystemZipIterator>(state->entries.cend());
}

// Defined here because the unique_ptr needs the complete State to destroy it.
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

// Returns false for an unknown name, a buffer that is too small or data that does not decode to
// the declared size and checksum. The content can only be judged after decoding, so a failed load
// may have overwritten the destination. In a larger buffer, bytes past the declared size stay
// untouched.
bool FileSystemZip::load(const std::string& path, uint8_t* destination, size_t size) {
    auto it = state->entries.find(path);
    if (it == state->entries.end()) return false;
    const ZipEntry& entry = it->second;
    if (size < entry.uncompressedSize) return false;
    // The reader checked every local header and data range when it opened the
    // archive; entries are decoded straight into the destination.
    const mavlen::zip::ZipEntry& source = state->reader->stat(entry.readerIndex);
    const std::span<const uint8_t> archive = state->reader->bytes();
    // The offset is tested first, so the subtraction cannot wrap; adding offset and size instead
    // could overflow.
    if (source.isEncrypted || source.dataOffset > archive.size() ||
        entry.compressedSize > archive.size() - source.dataOffset) {
        return false;
    }
    const uint8_t* data = archive.data() + source.dataOffset;
    const uint64_t size64 = entry.uncompressedSize;
    switch (entry.method) {
    case ZipEntryMethod::Store:
        if (entry.compressedSize != size64) return false;
        if (size64 > 0) std::memcpy(destination, data, size_t(size64));
        break;
    case ZipEntryMethod::Deflate:
        if (!inflateExactly(data, entry.compressedSize, destination, size64)) return false;
        break;
    case ZipEntryMethod::Zstd: {
        // The capacity is the declared size, so longer content is an error and shorter content
        // fails the comparison.
        const size_t produced = ZSTD_decompress(destination, size_t(size64), data, size_t(entry.compressedSize));
        if (ZSTD_isError(produced) || produced != size64) return false;
        break;
    }
    }
    // A size that matches is not enough: damaged data must not pass as a texture.
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 takes a 32-bit length, hence the slices. An empty entry skips the loop and must have
    // checksum 0.
    for (uint64_t done = 0; done < size64;) {
        const uInt chunk = uInt(std::min<uint64_t>(size64 - done, UINT_MAX));
        crc = crc32(crc, destination + done, chunk);
        done += chunk;
    }
    return uint32_t(crc) == entry.crc32;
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

// Both iterators should come from the same archive, as positions in different tables are not
// comparable.
bool FileSystemZipIterator::equals(const FileSystemIteratorImplementation& other) const {
    const auto* zip = dynamic_cast<const FileSystemZipIterator*>(&other);
    return zip != nullptr && position == zip->position;
}

} // namespace Lumra
