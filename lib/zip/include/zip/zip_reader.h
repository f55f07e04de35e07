#pragma once

// A small zip reader for mod packages and texture packs.
//
// An archive is read from a file (mapped read-only into memory), from bytes it
// takes ownership of, or from a block of memory the caller keeps alive. The
// central directory (zip64 included) is read once when the archive is opened,
// and every entry's local header is checked then: an archive whose entries
// point outside it, overlap one another or the central directory, or carry a
// name with a ".." part, an absolute path or a NUL is refused as a whole.
// Reading an entry never touches memory outside the archive and checks the
// declared size and the CRC-32 of what it produced.
//
// Methods: stored (0), deflate (8) and Zstandard (93). Encrypted entries are
// listed but cannot be read.
//
// An open archive is immutable: reads from several threads at once are safe.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mavlen::zip {

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;
inline constexpr uint16_t kMethodZstd = 93;

// What the central directory says of one entry, checked against its local header.
struct ZipEntry {
    uint32_t index = 0;             // position in the central directory
    std::string name;               // as stored, '/'-separated
    bool isDirectory = false;       // the name ends in '/'
    bool isEncrypted = false;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0; // from the start of the archive
    uint64_t dataOffset = 0;        // first byte of the entry's (compressed) data
};

class ZipReader {
public:
    // Maps the file at `path`. Returns null and sets `error` when the file
    // cannot be opened or is not a readable zip archive.
    static std::unique_ptr<ZipReader> openFile(const std::filesystem::path& path, std::string& error);
    // Takes ownership of `bytes`.
    static std::unique_ptr<ZipReader> openBytes(std::vector<uint8_t> bytes, std::string& error);
    // Reads `bytes` in place: the caller keeps them alive and unchanged while the reader lives.
    static std::unique_ptr<ZipReader> openMemory(std::span<const uint8_t> bytes, std::string& error);

    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Entries in central-directory order.
    const std::vector<ZipEntry>& entries() const { return entries_; }
    size_t entryCount() const { return entries_.size(); }

    // The entry whose name is exactly `name` (letter case respected; the first
    // one when a name repeats), or nullopt.
    std::optional<uint32_t> locate(std::string_view name) const;
    const ZipEntry& stat(uint32_t index) const { return entries_.at(index); }

    // The whole uncompressed entry. Returns false and sets `error` for an
    // unknown method, an encrypted entry, corrupt data, or data whose size or
    // CRC-32 differs from what the central directory declares.
    bool extract(uint32_t index, std::vector<uint8_t>& out, std::string& error) const;
    // By exact name; nullopt when the entry is absent or unreadable.
    std::optional<std::vector<uint8_t>> extract(std::string_view name) const;

    // The entry in pieces of at most kChunkSize bytes, handed to `sink` in
    // order with the offset each belongs at, without holding the entry in
    // memory. A sink that returns false stops it. The same checks as
    // `extract`; size and CRC-32 are known only at the end, so a sink may
    // have taken bytes of an entry that then fails.
    using ChunkSink = std::function<bool(uint64_t offset, const uint8_t* data, size_t size)>;
    bool extractChunked(uint32_t index, const ChunkSink& sink, std::string& error) const;
    static constexpr size_t kChunkSize = 64 * 1024;

    // The archive's bytes (the mapping for a file), for callers that read an
    // entry's raw data from its `dataOffset` themselves.
    std::span<const uint8_t> bytes() const { return bytes_; }

    // The largest entry `extract` produces; bigger ones are refused before
    // anything is allocated.
    static constexpr uint64_t kMaxEntrySize = uint64_t(1) << 31;

    // False (with `error`) when the entry's declared size is more than
    // `kMaxEntrySize`, more than its compressed data can yield, or its method
    // is one `extract` cannot read: the checks `extract` makes before it
    // allocates, for callers that decode entries themselves.
    static bool checkDeclaredSize(const ZipEntry& entry, std::string& error);

private:
    ZipReader() = default;
    bool readDirectory(std::string& error);
    bool checkReadable(const ZipEntry& entry, std::string& error) const;
    // The entry when it exists and can be read, else null with `error` set.
    const ZipEntry* readableEntry(uint32_t index, std::string& error) const;
    static std::unique_ptr<ZipReader> finish(std::unique_ptr<ZipReader> reader, std::string& error);

    std::span<const uint8_t> bytes_;
    std::vector<uint8_t> owned_;
    void* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    std::vector<ZipEntry> entries_;
    std::unordered_map<std::string_view, uint32_t> byName_;
};

// True for a non-empty relative name with no ".." part (split at '/' and '\\'),
// no leading separator, no drive letter and no NUL: a name that stays inside
// the folder it would be extracted into.
bool isSafeEntryName(std::string_view name);

} // namespace mavlen::zip
